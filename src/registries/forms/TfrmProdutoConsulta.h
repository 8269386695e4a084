#pragma once

#include "TfrmPadraoConsulta.h"

// List of the products of the emitter in use with the "Duplicar" row button; the grid keeps its column
// widths (the tax-reform columns at the end).
class TfrmProdutoConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmProdutoConsulta(QWidget* aPai = nullptr);

    TClientDataSet cdsMatriz;
    void doDuplicar(int aLinha);

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void cdsRegistroNewRecord(TClientDataSet& aCDS) override;
    void doBotao(int aBotao, int aLinha) override;
};
