// The program's print back end of the DANFE: Qt's preview window receives the drawn sheets, and a print
// goes to the chosen printer with its copies.

#include "app/TImpressaoDANFEQt.h"
#include "fiscal/TFiscalNFe.h"

#include <QApplication>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString AMOSTRA = QStringLiteral(
    NOTIVO_REFERENCE_DIR "/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");

QString Ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(ImpressaoDANFEQt, PreviaMostraAsFolhasDesenhadas)
{
    TFiscalNFe fiscal;
    for (int i = 0; i < 2; ++i)
        fiscal.NotasFiscais.LoadFromString(Ler(AMOSTRA));
    TFiscalDANFE danfe;
    danfe.FiscalNFe = &fiscal;
    TFiscalDANFE::InstalarImpressao(std::make_shared<TImpressaoDANFEQt>());
    int paginas = -1;
    QString titulo;
    // the preview is modal: read it and close it once it is up
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* previa = qobject_cast<QPrintPreviewDialog*>(w)) {
                titulo = previa->windowTitle();
                if (auto* widget = previa->findChild<QPrintPreviewWidget*>())
                    paginas = widget->pageCount();
                if (!qEnvironmentVariableIsEmpty("NOTIVO_CAPTURA"))
                    previa->grab().save(qEnvironmentVariable("NOTIVO_CAPTURA"));
                previa->reject();
            }
    });
    danfe.ImprimirDANFE();
    TFiscalDANFE::InstalarImpressao(nullptr);
    EXPECT_EQ(titulo, QStringLiteral("Nota Fiscal Eletrônica"));
    EXPECT_EQ(paginas, 2); // the two NF-e of the list, one sheet each
}

TEST(ImpressaoDANFEQt, ImpressoraInexistenteEAvisada)
{
    TFiscalNFe fiscal;
    NotaFiscal& nota = fiscal.NotasFiscais.LoadFromString(Ler(AMOSTRA));
    TFiscalDANFE danfe;
    danfe.MostraPreview = false;
    danfe.Impressora = QStringLiteral("IMPRESSORA QUE NAO EXISTE");
    TFiscalDANFE::InstalarImpressao(std::make_shared<TImpressaoDANFEQt>());
    try {
        danfe.ImprimirDANFE(&nota);
        ADD_FAILURE() << "imprimiu";
    } catch (const std::exception& e) {
        EXPECT_EQ(
            QString::fromUtf8(e.what()), QStringLiteral("Impressora \"IMPRESSORA QUE NAO EXISTE\" não encontrada."));
    }
    TFiscalDANFE::InstalarImpressao(nullptr);
}
