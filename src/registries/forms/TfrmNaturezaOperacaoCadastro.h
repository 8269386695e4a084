#pragma once

#include "TfrmPadraoCadastro.h"

class QPlainTextEdit;

class TfrmNaturezaOperacaoCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmNaturezaOperacaoCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

private:
    QPlainTextEdit* mmoDescricao;
};
