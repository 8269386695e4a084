// DANFE PDF: time and size of a 1-item and a 990-item NF-e, and PDFs per second over a batch of 1 000
// one-page DANFE (all written to files, as the program does). Run: bench_danfe [LOTE]
#include "TDocumentosTeste.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/danfe/TFiscalDANFE.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <ctime>

namespace {

double Mediana(QList<double> aValores)
{
    std::sort(aValores.begin(), aValores.end());
    return aValores.at(aValores.size() / 2);
}

NotaFiscal& Nota(TFiscalNFe& aFiscal, int aItens, int aNumero)
{
    NotaFiscal& n = aFiscal.NotasFiscais.LoadFromString(QString::fromUtf8(TDocumentosTeste::NFe(aItens, aNumero)));
    n.NFe.procNFe.nProt = QStringLiteral("135240000012345");
    n.NFe.procNFe.cStat = 100;
    n.NFe.procNFe.dhRecbto = QDateTime::currentDateTime();
    return n;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int lote = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QTextStream out(stdout);
    QTemporaryDir pasta;
    TFiscalNFe fiscal;
    TFiscalDANFE danfe;
    danfe.FiscalNFe = &fiscal;
    danfe.PathPDF = pasta.path();

    for (const int itens : { 1, 990 }) {
        NotaFiscal& nota = Nota(fiscal, itens, 1);
        QList<double> tempos, cpu;
        for (int r = 0; r < (itens == 1 ? 21 : 5); ++r) {
            QElapsedTimer t;
            t.start();
            const std::clock_t c0 = std::clock();
            danfe.ImprimirDANFEPDF(&nota);
            cpu << (std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
            tempos << t.nsecsElapsed() / 1e6;
        }
        out << QStringLiteral("DANFE %1 item(ns): mediana %2 ms (CPU %3 ms), mínimo %4 ms, %5 bytes\n")
                   .arg(itens)
                   .arg(Mediana(tempos), 0, 'f', 1)
                   .arg(Mediana(cpu), 0, 'f', 1)
                   .arg(*std::min_element(tempos.begin(), tempos.end()), 0, 'f', 1)
                   .arg(QFileInfo(danfe.ArquivoPDF()).size());
        fiscal.NotasFiscais.Clear();
    }

    QList<NotaFiscal*> notas;
    for (int i = 1; i <= lote; ++i)
        notas << &Nota(fiscal, 3, i);
    QElapsedTimer t;
    t.start();
    const std::clock_t c0 = std::clock();
    for (NotaFiscal* n : notas)
        danfe.ImprimirDANFEPDF(n);
    const double s = t.nsecsElapsed() / 1e9;
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    out << QStringLiteral("lote de %1 DANFE de uma folha: %2 s (CPU %3 s), %4 PDF/s (%5 PDF/s de CPU)\n")
               .arg(lote)
               .arg(s, 0, 'f', 2)
               .arg(cpu, 0, 'f', 2)
               .arg(lote / s, 0, 'f', 1)
               .arg(lote / cpu, 0, 'f', 1);
    return 0;
}
