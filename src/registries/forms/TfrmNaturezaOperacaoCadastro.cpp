#include "TfrmNaturezaOperacaoCadastro.h"

#include <QPlainTextEdit>

TfrmNaturezaOperacaoCadastro::TfrmNaturezaOperacaoCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("NATUREZA DA OPERAÇÃO"), aPai)
{
    setObjectName(QStringLiteral("frmNaturezaOperacaoCadastro"));
    doDefineTabela(QStringLiteral("TB_NATOPERACAO"), QStringLiteral("ID_NATOPERACAO"), true);
    mmoDescricao = new QPlainTextEdit(this);
    mmoDescricao->setObjectName(QStringLiteral("mmoDescricao"));
    mmoDescricao->setFixedHeight(60);
    // The NF-e's natOp takes 60 characters.
    doCampo(QStringLiteral("Descrição"), mmoDescricao, QStringLiteral("DESCRICAO"))
        .Rotulo(QStringLiteral("DESCRIÇÃO"))
        .Mascara(TMascara::tmMaiusculas)
        .LinhaUnica()
        .Tamanho(60)
        .Obrigatorio(QStringLiteral("Informe a DESCRIÇÃO !"))
        .Unico({ QStringLiteral("ID_NATOPERACAO"), QStringLiteral("DESCRICAO") },
            QStringLiteral("Esta natureza da operação já está cadastrada: %1 !"));
}
