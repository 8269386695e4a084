#pragma once

#include "TfrmPadraoCadastro.h"

class QLineEdit;
class QPlainTextEdit;
class TGrupoOpcoes;

// CFOP: the code's first digit fixes entry or exit and where the other party is (1/5 within the state,
// 2/6 another state, 3/7 abroad), so the two radio groups follow the code and are not typed.
class TfrmCfopCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmCfopCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);
    // "E"/"S" and "D"/"F"/"E" for a code; empty when its first digit is none of 1, 2, 3, 5, 6, 7.
    static QString doTipoDoCfop(const QString& aCfop);
    static QString doOperacaoDoCfop(const QString& aCfop);

protected:
    // A row stored with words that contradict its code shows (and saves) the code's words.
    void doAposCarregar() override;

private:
    void doAjustaGrupos(const QString& aCfop);
    QLineEdit* edtCfop;
    QPlainTextEdit* mmoDescricao;
    TGrupoOpcoes* rgTipo;
    TGrupoOpcoes* rgOperacao;
};
