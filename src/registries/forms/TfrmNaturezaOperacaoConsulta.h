#pragma once

#include "TfrmPadraoConsulta.h"

class TfrmNaturezaOperacaoConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmNaturezaOperacaoConsulta(QWidget* aPai = nullptr);

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
};
