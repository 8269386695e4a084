#pragma once

#include "TfrmPadraoConsulta.h"

class TfrmMensagemRodapeConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmMensagemRodapeConsulta(QWidget* aPai = nullptr);

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void cdsRegistroNewRecord(TClientDataSet& aCDS) override;
};
