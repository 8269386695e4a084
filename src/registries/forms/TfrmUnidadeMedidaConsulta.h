#pragma once

#include "TfrmPadraoConsulta.h"

class TfrmUnidadeMedidaConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmUnidadeMedidaConsulta(QWidget* aPai = nullptr);

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
};
