#pragma once

#include "TfrmPadraoConsulta.h"

class TfrmTransportadoraConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmTransportadoraConsulta(QWidget* aPai = nullptr);

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
};
