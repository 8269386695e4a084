#pragma once

#include "TfrmPadraoCadastro.h"

class QLineEdit;

class TfrmUnidadeMedidaCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmUnidadeMedidaCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

protected:
    void doValidar() override;
    void doGravar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    QLineEdit* edtSigla;
    QLineEdit* edtDescricao;
};
