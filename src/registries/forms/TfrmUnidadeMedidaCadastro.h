#pragma once

#include "TfrmPadraoCadastro.h"

class QLineEdit;

class TfrmUnidadeMedidaCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmUnidadeMedidaCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

private:
    QLineEdit* edtSigla;
    QLineEdit* edtDescricao;
};
