#include "TfrmUnidadeMedidaCadastro.h"

#include <QLineEdit>

TfrmUnidadeMedidaCadastro::TfrmUnidadeMedidaCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("UNIDADE DE MEDIDA"), aPai)
{
    setObjectName(QStringLiteral("frmUnidadeMedidaCadastro"));
    doDefineTabela(QStringLiteral("TB_UNIDADE"), QStringLiteral("ID_UNIDADE"), false);
    edtSigla = new QLineEdit(this);
    edtSigla->setObjectName(QStringLiteral("edtSigla"));
    edtSigla->setMaximumWidth(120);
    edtDescricao = new QLineEdit(this);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    // The sigla addresses the row and products refer to it: an existing unit keeps its sigla.
    doCampo(QStringLiteral("Sigla"), edtSigla, QStringLiteral("ID_UNIDADE"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(6, QStringLiteral("SIGLA deve possuir no máximo 6 letras !"))
        .Chave()
        .Obrigatorio(QStringLiteral("Informe a SIGLA !"))
        .Unico({ QStringLiteral("ID_UNIDADE"), QStringLiteral("UNIDADE") },
            QStringLiteral("Esta sigla já está cadastrada: %1 !"));
    doCampo(QStringLiteral("Descrição"), edtDescricao, QStringLiteral("UNIDADE"))
        .Rotulo(QStringLiteral("DESCRIÇÃO"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(60)
        .Obrigatorio(QStringLiteral("Informe a Descrição da UNIDADE DE MEDIDA !"));
}
