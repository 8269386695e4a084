#pragma once

#include "TfrmPadraoConsulta.h"

#include <functional>

class QPushButton;

// List of the products of the emitter in use with the "Duplicar" row button; the grid keeps its column
// widths (the tax-reform columns at the end). Bulk actions: products from the items of NF-e XML files, the
// grid to an .xlsx spreadsheet and the reform columns updated from one (.xlsx or .xls) in the same layout.
class TfrmProdutoConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmProdutoConsulta(QWidget* aPai = nullptr);

    // The file dialogs of the spreadsheet actions (replaceable for tests).
    static std::function<QString()> fEscolhePlanilhaGravar;
    static std::function<QString()> fEscolhePlanilhaLer;

    QPushButton* btnImportarXml;
    QPushButton* lblExportaExcel;
    QPushButton* lblImportarViaExcel;
    void doDuplicar(int aLinha);

public slots:
    void btnImportarXmlClick();
    void lblExportaExcelClick(); // "Exportar para Excel"
    void lblImportarViaExcelClick(); // "Importar via Excel"

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void cdsRegistroNewRecord(TClientDataSet& aCDS) override;
    void doBotao(int aBotao, int aLinha) override;
};
