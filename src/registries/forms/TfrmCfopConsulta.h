#pragma once

#include "TfrmPadraoConsulta.h"

class TfrmCfopConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmCfopConsulta(QWidget* aPai = nullptr);

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void cdsRegistroNewRecord(TClientDataSet& aCDS) override;
};
