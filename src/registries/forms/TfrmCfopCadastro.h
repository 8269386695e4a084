#pragma once

#include "TfrmPadraoCadastro.h"

class QLineEdit;
class QPlainTextEdit;
class TGrupoOpcoes;

class TfrmCfopCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmCfopCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

protected:
    void doValidar() override;
    void doGravar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    QLineEdit* edtCfop;
    QPlainTextEdit* mmoDescricao;
    TGrupoOpcoes* rgTipo;
    TGrupoOpcoes* rgOperacao;
};
