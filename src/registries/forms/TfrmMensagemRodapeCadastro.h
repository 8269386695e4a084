#pragma once

#include "TfrmPadraoCadastro.h"

class QCheckBox;
class QPlainTextEdit;

class TfrmMensagemRodapeCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmMensagemRodapeCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

protected:
    void doValidar() override;
    void doGravar() override;

private:
    QPlainTextEdit* mmoMensagem;
    QCheckBox* ckbMensagemPadrao;
};
