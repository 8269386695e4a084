#include "TfrmNaturezaOperacaoCadastro.h"

#include "registries/TServiceNaturezaOperacao.h"

#include <QPlainTextEdit>

TfrmNaturezaOperacaoCadastro::TfrmNaturezaOperacaoCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("NATUREZA DA OPERAÇÃO"), aPai)
{
    setObjectName(QStringLiteral("frmNaturezaOperacaoCadastro"));
    doDefineTabela(QStringLiteral("TB_NATOPERACAO"), QStringLiteral("ID_NATOPERACAO"), true);
    mmoDescricao = new QPlainTextEdit(this);
    mmoDescricao->setObjectName(QStringLiteral("mmoDescricao"));
    mmoDescricao->setFixedHeight(60);
    doCampo(QStringLiteral("Descrição"), mmoDescricao, QStringLiteral("DESCRICAO"))
        .Rotulo(QStringLiteral("DESCRIÇÃO"))
        .Mascara(TMascara::tmMaiusculas)
        .LinhaUnica()
        .Tamanho(TServiceNaturezaOperacao::TamanhoDescricao)
        .Obrigatorio(QStringLiteral("Informe a DESCRIÇÃO !"))
        .Unico({ QStringLiteral("ID_NATOPERACAO"), QStringLiteral("DESCRICAO") },
            QStringLiteral("Esta natureza da operação já está cadastrada: %1 !"));
}

void TfrmNaturezaOperacaoCadastro::doGravar() { TServiceNaturezaOperacao::doGravar(dts, fInserindo); }
