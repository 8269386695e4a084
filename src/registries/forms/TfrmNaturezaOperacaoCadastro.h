#pragma once

#include "TfrmPadraoCadastro.h"

class QPlainTextEdit;

class TfrmNaturezaOperacaoCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmNaturezaOperacaoCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

protected:
    // The registry's service writes the row, with the checks notivo-cli applies too.
    void doGravar() override;

private:
    QPlainTextEdit* mmoDescricao;
};
