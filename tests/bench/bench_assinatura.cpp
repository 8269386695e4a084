// Signatures per second of a 50-item NF-e with an A1 key: Notivo's signer beside xmlsec1 --sign on the same
// document and key, in the same run. xmlsec1 is measured two ways: many documents per process (its signing
// speed) and one process per document (what calling the tool costs).

#include "TDocumentosTeste.h"
#include "TGeradorCertificadosTeste.h"
#include "fiscal/ssl/TDFeSSL.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const QString SENHA = QStringLiteral("bench");
constexpr int DOCUMENTOS_POR_PROCESSO = 50;

struct TAmbiente
{
    QTemporaryDir Pasta;
    QString Xml;
    QString Modelo; // the signed document with the values emptied: xmlsec1's template
    QString Chave;
    QString Certificado;

    TAmbiente()
    {
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        const TCertificadoTeste& cert = gerador.EmpresaTeste();
        Xml = QString::fromUtf8(TDocumentosTeste::NFe(50));
        Chave = Gravar(QStringLiteral("chave.pem"), cert.ChavePEM());
        Certificado = Gravar(QStringLiteral("cert.pem"), cert.PEM());
        Gravar(QStringLiteral("empresa.pfx"), gerador.PFX(cert, SENHA, true));

        TDFeSSL ssl;
        ssl.SetDadosPFX(gerador.PFX(cert, SENHA, true));
        ssl.SetSenha(SENHA);
        QString modelo = ssl.Assinar(Xml, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        for (const char* tag : { "DigestValue", "SignatureValue", "X509Certificate" })
            modelo.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(tag))),
                QStringLiteral("<%1/>").arg(QLatin1String(tag)));
        Modelo = Gravar(QStringLiteral("modelo.xml"), modelo.toUtf8());
    }

    QString Gravar(const QString& aNome, const QByteArray& aDados)
    {
        QFile f(Pasta.filePath(aNome));
        f.open(QIODevice::WriteOnly);
        f.write(aDados);
        return f.fileName();
    }

    static TAmbiente& Instancia()
    {
        static TAmbiente a;
        return a;
    }
};

void BM_AssinarNFe50_Notivo(benchmark::State& state)
{
    TAmbiente& a = TAmbiente::Instancia();
    TDFeSSL ssl;
    ssl.SetArquivoPFX(a.Pasta.filePath(QStringLiteral("empresa.pfx")));
    ssl.SetSenha(SENHA);
    ssl.CarregarCertificado();
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl.Assinar(a.Xml, QStringLiteral("NFe"), QStringLiteral("infNFe")));
    state.SetItemsProcessed(state.iterations());
}

void BM_VerificarNFe50_Notivo(benchmark::State& state)
{
    TAmbiente& a = TAmbiente::Instancia();
    TDFeSSL ssl;
    ssl.SetArquivoPFX(a.Pasta.filePath(QStringLiteral("empresa.pfx")));
    ssl.SetSenha(SENHA);
    const QByteArray assinado = ssl.Assinar(a.Xml, QStringLiteral("NFe"), QStringLiteral("infNFe")).toUtf8();
    QString erro;
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl.VerificarAssinatura(assinado, erro));
    state.SetItemsProcessed(state.iterations());
}

bool Xmlsec(const QStringList& aArquivos)
{
    TAmbiente& a = TAmbiente::Instancia();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("xmlsec1"),
        QStringList { QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
            a.Chave + QLatin1Char(',') + a.Certificado, QStringLiteral("--id-attr:Id"),
            QStringLiteral("http://www.portalfiscal.inf.br/nfe:infNFe") }
            + aArquivos);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_AssinarNFe50_Xmlsec1Lote(benchmark::State& state)
{
    const QStringList arquivos(DOCUMENTOS_POR_PROCESSO, TAmbiente::Instancia().Modelo);
    for (auto _ : state)
        if (!Xmlsec(arquivos))
            state.SkipWithError("xmlsec1 --sign falhou (instalado?)");
    state.SetItemsProcessed(state.iterations() * DOCUMENTOS_POR_PROCESSO);
}

void BM_AssinarNFe50_Xmlsec1Processo(benchmark::State& state)
{
    const QStringList arquivos { TAmbiente::Instancia().Modelo };
    for (auto _ : state)
        if (!Xmlsec(arquivos))
            state.SkipWithError("xmlsec1 --sign falhou (instalado?)");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AssinarNFe50_Notivo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VerificarNFe50_Notivo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AssinarNFe50_Xmlsec1Lote)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssinarNFe50_Xmlsec1Processo)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
