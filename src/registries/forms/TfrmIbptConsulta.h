#pragma once

#include "TfrmPadraoConsulta.h"

#include <functional>

// List of the IBPT table (read only): "BAIXAR TABELA" replaces it with the state's file in the download
// window.
class TfrmIbptConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmIbptConsulta(QWidget* aPai = nullptr);

    void sSpeedButton1Click() override; // BAIXAR TABELA

    void doExcluir(int aLinha) override; // refused: the table comes from its download

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override { return nullptr; }
    void doExcluirRegistro() override { }
};
