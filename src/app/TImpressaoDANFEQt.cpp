#include "TImpressaoDANFEQt.h"

#include "fiscal/EFiscalNFe.h"

#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// The drawing places everything itself: full page, no printer margins of Qt's own.
// The print dialog names a PDF after the document (its key) in the working folder; with no printer installed
// a PDF is the only way out, so a dialog proposes it whole: the documents' PDF folder and the key.
void Preparar(
    QPrinter& aPrinter, const QString& aTitulo, const QPageLayout& aPagina, const QString& aPdf, bool aDialogo)
{
    aPrinter.setFullPage(true);
    aPrinter.setPageLayout(aPagina);
    if (aPdf.isEmpty()) {
        aPrinter.setDocName(aTitulo);
        return;
    }
    aPrinter.setDocName(QFileInfo(aPdf).completeBaseName());
    if (aDialogo && QPrinterInfo::availablePrinterNames().isEmpty() && QDir().mkpath(QFileInfo(aPdf).absolutePath()))
        aPrinter.setOutputFileName(aPdf);
}

} // namespace

void TImpressaoDANFEQt::Visualizar(
    const QString& aTitulo, const QPageLayout& aPagina, bool aMostraSetup, const Desenho& aDesenho)
{
    QPrinter printer(QPrinter::HighResolution);
    Preparar(printer, aTitulo, aPagina, ArquivoPdfProposto, true);
    QPrintPreviewDialog previa(&printer);
    previa.setWindowTitle(aTitulo);
    QString erro;
    QObject::connect(&previa, &QPrintPreviewDialog::paintRequested, &previa, [&](QPrinter* aPrinter) {
        try {
            aDesenho(*aPrinter);
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        }
    });
    Q_UNUSED(aMostraSetup); // the preview window has its own print setup button
    previa.exec();
    if (!erro.isEmpty())
        throw EFiscalNFe(erro);
}

void TImpressaoDANFEQt::Imprimir(const QString& aTitulo,
    const QPageLayout& aPagina,
    const QString& aImpressora,
    int aCopias,
    bool aMostraSetup,
    const Desenho& aDesenho)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!aImpressora.isEmpty()) {
        if (QPrinterInfo::printerInfo(aImpressora).isNull())
            throw EFiscalNFe(QStringLiteral("Impressora \"%1\" não encontrada.").arg(aImpressora));
        printer.setPrinterName(aImpressora);
    }
    Preparar(printer, aTitulo, aPagina, ArquivoPdfProposto, aMostraSetup);
    printer.setCopyCount(std::max(1, aCopias));
    if (aMostraSetup) {
        QPrintDialog dialogo(&printer);
        if (dialogo.exec() != QDialog::Accepted)
            return;
    }
    aDesenho(printer);
}
