#pragma once

#include "TfrmPadraoCadastro.h"

class QCheckBox;
class QPlainTextEdit;

// Footer message: one message at most is the default one (the NF-e entry takes it as the observations);
// marking another asks first and then unmarks the old one.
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
