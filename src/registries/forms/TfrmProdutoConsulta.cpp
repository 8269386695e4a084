/*
 * Shows products in a searchable grid, from which they are edited, deleted, duplicated, imported
 * from XML and exchanged with an Excel sheet. The constructor only sets up columns, buttons and
 * links; the database work is left to the services. The dataset cdsRegistro ties the parts
 * together: the search fills it, and the edit window, the deletion and the export work on it. For
 * the spreadsheet, a replaceable function gives the path, a service does the work, and a
 * std::exception from it ends in an error dialog.
 */
#include "TfrmProdutoConsulta.h"

#include "TfrmProdutoCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "registries/TServicePlanilhaProduto.h"
#include "registries/TServiceProduto.h"
#include "registries/TServiceProdutoImportacao.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

// Held in a std::function so that the dialog can be replaced without touching the click handler.
// With no window object at hand here, the active window becomes the parent. An empty string means
// the user cancelled, and any replacement must keep to that.
std::function<QString()> TfrmProdutoConsulta::fEscolhePlanilhaGravar = [] {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Exportar para Excel"),
        QStringLiteral("PRODUTOS.xlsx"), QStringLiteral("Excel (*.xlsx)"));
};
std::function<QString()> TfrmProdutoConsulta::fEscolhePlanilhaLer = [] {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Importar via Excel"), QString(),
        QStringLiteral("Arquivo Excel (*.xlsx *.xls)"));
};

namespace {
// Formats with the default QLocale, so 17.5 reads "17,50" under Brazilian settings. A null value
// or text that is not a number converts to 0 and shows as zero with two decimals.
QString comDuasCasas(const QVariant& aValor) { return QLocale().toString(aValor.toDouble(), 'f', 2); }
} // namespace

TfrmProdutoConsulta::TfrmProdutoConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmProdutoConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - PRODUTOS"),
        QStringLiteral("DIGITE O CÓDIGO, DESCRIÇÃO OU CÓDIGO DE BARRAS DO PRODUTO"));
    // The product number is padded with zeros to six digits for display: 42 shows as 000042, while
    // 1234567 is shown whole, since the width is only a minimum.
    QList<TColunaGrade> colunas
        = { { QStringLiteral("ID_PRODUTO"), QStringLiteral("ID Produto"), 90, Qt::AlignCenter,
                [](const QVariant& v) { return QStringLiteral("%1").arg(v.toLongLong(), 6, 10, QLatin1Char('0')); } },
              { QStringLiteral("CODIGO"), QStringLiteral("Cód. Interno"), 110 },
              { QStringLiteral("DESCRICAO"), QStringLiteral("Descrição"), 320 },
              { QStringLiteral("UND"), QStringLiteral("UND"), 55 },
              { QStringLiteral("NCM"), QStringLiteral("NCM"), 85 },
              { QStringLiteral("VENDA_CFOP_DENTRO"), QStringLiteral("CFOP Venda"), 85 },
              { QStringLiteral("CST"), QStringLiteral("CST/CSOSN"), 85 },
              { QStringLiteral("ID_CSTPIS"), QStringLiteral("PIS"), 50 },
              { QStringLiteral("ID_CSTCOFINS"), QStringLiteral("COFINS"), 65 },
              { QStringLiteral("REF_CST"), QStringLiteral("CST"), 50 },
              { QStringLiteral("REF_CCLASSTRIB"), QStringLiteral("CClassTrib"), 85 } };
    // Pairs of dataset field and heading. The loop below gives them all the same width, right
    // alignment and two decimals, so another percentage column needs only a new pair.
    const char* const reforma[][2] = { { "REF_ALIQ_IBS_MUN", "% IBS Mun." }, { "REF_ALIQ_IBS_UF", "% IBS UF" },
        { "REF_ALIQ_CBS", "% CBS" }, { "REF_RED_IBS", "% Red. IBS" }, { "REF_RED_CBS", "% Red. CBS" },
        { "REF_DIF_IBS", "% Difer. IBS" }, { "REF_DIF_CBS", "% Difer. CBS" } };
    for (const auto& r : reforma)
        colunas << TColunaGrade { QLatin1String(r[0]), QString::fromUtf8(r[1]), 85, Qt::AlignRight | Qt::AlignVCenter,
            comDuasCasas };
    doDefineColunas(colunas);
    doDefineBotoes({ { QStringLiteral("Duplicar"), QColor(142, 68, 173) } });
    // Eighteen columns are wider than a 1366 px screen: the row's buttons come right after the product's
    // number, always in sight; the tax columns scroll.
    QHeaderView* cabecalho = cxGrid1->horizontalHeader();
    // moveSection takes visual positions, so the logical number of each button column is
    // translated first. The three land at positions 1, 2 and 3, behind the product number at 0.
    // Only the display order changes: logical numbers stay the same, so ColunaEditar() remains
    // valid after the move.
    for (int i = 0; i < 3; ++i)
        cabecalho->moveSection(cabecalho->visualIndex(ColunaEditar() + i), 1 + i);
    btnImportarXml
        = doBotaoPesquisa(QStringLiteral("IMPORTAR VIA XML"), QStringLiteral("btnImportarXml"), QColor(142, 68, 173));
    connect(btnImportarXml, &QPushButton::clicked, this, &TfrmProdutoConsulta::btnImportarXmlClick);

    // The reform columns to a spreadsheet and back (the same layout both ways).
    auto* grupo = new QGroupBox(QStringLiteral("Atualização Imposto Reforma Tributária"), this);
    grupo->setObjectName(QStringLiteral("grpReforma"));
    auto* caixa = new QGridLayout(grupo);
    caixa->setContentsMargins(8, 4, 8, 4);
    // Builds a push button that looks like a hyperlink, keeping the clicked signal and keyboard
    // focus of a real button. The group box is its parent and so deletes it.
    auto link = [grupo](const QString& aTexto, const char* aNome) {
        auto* b = new QPushButton(aTexto, grupo);
        b->setObjectName(QLatin1String(aNome));
        b->setFlat(true);
        // In a dialog, an auto-default button can be triggered by Enter; turning this off keeps
        // that key from starting an export or import.
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: rgb(41,128,185); font-weight: bold; border: none;"
                                        " text-decoration: underline; padding: 2px 6px; }"
                                        " QPushButton:hover { color: rgb(20,58,116); }"));
        return b;
    };
    lblExportaExcel = link(QStringLiteral("Exportar para Excel"), "lblExportaExcel");
    lblImportarViaExcel = link(QStringLiteral("Importar via Excel"), "lblImportarViaExcel");
    auto* nota = new QLabel(QStringLiteral("* Importação usar o mesmo layout exportado"), grupo);
    nota->setStyleSheet(QStringLiteral("color: rgb(192,57,43);"));
    caixa->addWidget(lblExportaExcel, 0, 0);
    caixa->addWidget(lblImportarViaExcel, 0, 1);
    caixa->addWidget(nota, 1, 0, 1, 2);
    lytPesquisa->addWidget(grupo, 0, Qt::AlignBottom);
    connect(lblExportaExcel, &QPushButton::clicked, this, &TfrmProdutoConsulta::lblExportaExcelClick);
    connect(lblImportarViaExcel, &QPushButton::clicked, this, &TfrmProdutoConsulta::lblImportarViaExcelClick);
}

void TfrmProdutoConsulta::doConsultar(const QString& aTermo)
{
    TServiceProduto::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

TfrmPadraoCadastro* TfrmProdutoConsulta::doCriaCadastro() { return new TfrmProdutoCadastro(cdsRegistro, this); }

// Deletes the product at the dataset's current position, so the cursor must already be on the
// chosen row when this is called.
void TfrmProdutoConsulta::doExcluirRegistro()
{
    TServiceProduto::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger());
}

void TfrmProdutoConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS) { TServiceProduto::doPreencheNovoRegistro(aCDS); }

// Button 2 is the extra "Duplicar" button given to doDefineBotoes; other numbers do nothing here.
// A further extra button would need its own branch.
void TfrmProdutoConsulta::doBotao(int aBotao, int aLinha)
{
    if (aBotao == 2)
        doDuplicar(aLinha);
}

// Passes on the names of the key and description fields together with the service's lookup by id.
void TfrmProdutoConsulta::doDuplicar(int aLinha)
{
    doDuplicarRegistro(aLinha, QStringLiteral("Produto"), QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"),
        &TServiceProduto::doConsultarPorId);
}

void TfrmProdutoConsulta::btnImportarXmlClick()
{
    // The lambda captures nothing, working only from the file list and company number it is given.
    // Progress is reported through two callbacks, one for files and one for the items being read.
    doImportarXml(QStringLiteral("Deseja IMPORTAR os produtos para o Emissor \r\n"),
        [](const QStringList& aArquivos, int aEmpresa) {
            const auto r = TServiceProdutoImportacao::doImportarProdutosXML(
                aArquivos, aEmpresa, &doAguardeArquivo, [](int aItem, int aItens) {
                    TfrmAguarde::AguardeProcessamento(
                        QStringLiteral("Lendo Produto %1 de %2 ...").arg(aItem).arg(aItens));
                });
            // The counts are matched by position, so their order must follow the fields of
            // TResultadoXml.
            return TResultadoXml { r.Lidos, r.Inseridos, r.Duplicados, r.Erros };
        });
}

void TfrmProdutoConsulta::lblExportaExcelClick()
{
    QString arquivo = fEscolhePlanilhaGravar();
    if (arquivo.isEmpty())
        return;
    // Completes a name typed without the extension: "lista" becomes "lista.xlsx" and "LISTA.XLSX"
    // stays as it is, but "lista.xls" becomes "lista.xls.xlsx".
    if (!arquivo.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        arquivo += QStringLiteral(".xlsx");
    try {
        TServicePlanilhaProduto::doExportar(cdsRegistro, arquivo);
        TfrmWindowsAlert::doExibeDialogSuccess(
            QStringLiteral("AVISO"), QStringLiteral("Exportado com sucesso !\r\nCaminho: ") + arquivo);
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmProdutoConsulta::lblImportarViaExcelClick()
{
    const QString arquivo = fEscolhePlanilhaLer();
    if (arquivo.isEmpty())
        return;
    try {
        TfrmAguarde::AguardeProcessamento(QStringLiteral("Carregano Planilha ..."));
        const int atualizados = TServicePlanilhaProduto::doAtualizarPlanilha(arquivo, [](int aLinha, int aUltima) {
            TfrmAguarde::AguardeProcessamento(
                QStringLiteral("Processando linha %1 de %2 ...").arg(aLinha).arg(aUltima));
        });
        TfrmAguarde::AguardeProcessamento(QStringLiteral("Atualização Finalizada..."));
        TfrmAguarde::Fechar();
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("FINALIZADO COM SUCESSO !"),
            QStringLiteral("Foram atualizados %1 registros.").arg(atualizados));
    } catch (const std::exception& e) {
        // The wait window is closed here as well, because an exception skips the call in the try
        // block; it must be gone before the error dialog appears.
        TfrmAguarde::Fechar();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
    // Placed after the try block so that the grid is searched again whether the import succeeded
    // or failed. A cancelled file choice has already returned and leaves the grid alone.
    doPesquisar();
}
