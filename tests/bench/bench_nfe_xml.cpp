// NF-e documents per second: generation + schema validation of a 50-item NF-e, reading of a 50-item
// nfeProc, reading and writing it back, and the same validation by `xmllint --schema` (an external process
// per document) for comparison. Run: bench_nfe_xml [--benchmark_min_time=2]
#include "FixtureNFe.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
const QString Schema = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/sped-nfe_PL_010_V1.30/nfe_v4.00.xsd");

TNFe Nota50()
{
    TNFe n = NotaExemplo(50);
    return n;
}

QByteArray Xml(TNFe n)
{
    TNFeXmlWriter w(n);
    w.GerarXml();
    return w.Document;
}

void BM_GerarXml50Itens(benchmark::State& state)
{
    TNFe n = Nota50();
    for (auto _ : state) {
        TNFeXmlWriter w(n);
        w.GerarXml();
        benchmark::DoNotOptimize(w.Document.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GerarEValidar50Itens(benchmark::State& state)
{
    TNFe n = Nota50();
    QString msg;
    for (auto _ : state) {
        TNFeXmlWriter w(n);
        w.GerarXml();
        if (!TValidadorSchema::Validar(w.Document, Schema, msg))
            state.SkipWithError(msg.toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

QByteArray NfeProc50()
{
    TNFe n = Nota50();
    n.procNFe.nProt = QStringLiteral("135240000000001");
    n.procNFe.verAplic = QStringLiteral("SP_NFE_PL009_V4");
    n.procNFe.dhRecbto = QDateTime(QDate(2024, 3, 15), QTime(10, 21, 0));
    n.procNFe.cStat = 100;
    n.procNFe.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    return Xml(n);
}

void BM_LerNfeProc50Itens(benchmark::State& state)
{
    const QByteArray xml = NfeProc50();
    for (auto _ : state) {
        TNFe lida;
        TNFeXmlReader(&lida).LerXml(xml);
        benchmark::DoNotOptimize(lida.det.size());
    }
    state.SetItemsProcessed(state.iterations());
}

// A stored nfeProc read into the model and written back (what regenerating a stored document costs).
void BM_LerEGerarNfeProc50Itens(benchmark::State& state)
{
    const QByteArray xml = NfeProc50();
    for (auto _ : state) {
        TNFe lida;
        TNFeXmlReader(&lida).LerXml(xml);
        TNFeXmlWriter w(lida);
        w.GerarXml();
        benchmark::DoNotOptimize(w.Document.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The same document validated by xmllint, one process per document (how a tool-based check runs).
void BM_XmllintSchema50Itens(benchmark::State& state)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("nfe50.xml"));
    QFile f(arquivo);
    f.open(QIODevice::WriteOnly);
    f.write(Xml(Nota50()));
    f.close();
    const QByteArray comando
        = QStringLiteral("xmllint --noout --schema '%1' '%2' 2>/dev/null").arg(Schema, arquivo).toLocal8Bit();
    for (auto _ : state)
        if (std::system(comando.constData()) != 0)
            state.SkipWithError("xmllint rejected the document");
    state.SetItemsProcessed(state.iterations());
}
}

BENCHMARK(BM_GerarXml50Itens);
BENCHMARK(BM_GerarEValidar50Itens);
BENCHMARK(BM_LerNfeProc50Itens);
BENCHMARK(BM_LerEGerarNfeProc50Itens);
BENCHMARK(BM_XmllintSchema50Itens)->UseRealTime();
BENCHMARK_MAIN();
