#include "TfrmCfopCadastro.h"

#include "TGrupoOpcoes.h"
#include "THelperControles.h"
#include "core/EErro.h"
#include "registries/TServiceCadastro.h"

#include <QLineEdit>
#include <QPlainTextEdit>

TfrmCfopCadastro::TfrmCfopCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("CFOP"), aPai)
{
    setObjectName(QStringLiteral("frmCfopCadastro"));
    edtCfop = new QLineEdit(this);
    edtCfop->setObjectName(QStringLiteral("edtCfop"));
    edtCfop->setMaximumWidth(120);
    THelperControles::doSomenteDigitos(edtCfop, 6);
    mmoDescricao = new QPlainTextEdit(this);
    mmoDescricao->setObjectName(QStringLiteral("mmoDescricao"));
    mmoDescricao->setFixedHeight(90);
    THelperControles::doMaiusculas(mmoDescricao);
    rgTipo = new TGrupoOpcoes(QStringLiteral("Entrada ou Saída"), 2, this);
    rgTipo->setObjectName(QStringLiteral("rgTipo"));
    rgTipo->doAdiciona(QStringLiteral("ENTRADA"), QStringLiteral("E"));
    rgTipo->doAdiciona(QStringLiteral("SAÍDA"), QStringLiteral("S"));
    rgOperacao = new TGrupoOpcoes(QStringLiteral("Tipo de Operação UF"), 3, this);
    rgOperacao->setObjectName(QStringLiteral("rgOperacao"));
    rgOperacao->doAdiciona(QStringLiteral("DENTRO"), QStringLiteral("D"));
    rgOperacao->doAdiciona(QStringLiteral("FORA"), QStringLiteral("F"));
    rgOperacao->doAdiciona(QStringLiteral("EXTERIOR"), QStringLiteral("E"));
    doAdicionaCampo(QStringLiteral("CFOP"), edtCfop);
    doAdicionaCampo(QStringLiteral("Descrição do CFOP"), mmoDescricao);
    doAdicionaCampo(QString(), rgTipo);
    doAdicionaCampo(QString(), rgOperacao);
    doVincula(edtCfop, QStringLiteral("CFOP"));
    doVincula(mmoDescricao, QStringLiteral("DESCRICAO"));
    doVincula(rgTipo, QStringLiteral("TIPO"));
    doVincula(rgOperacao, QStringLiteral("OPERACAO"));
}

void TfrmCfopCadastro::showEvent(QShowEvent* aEvento)
{
    // The code addresses the row: an existing CFOP keeps its code.
    edtCfop->setReadOnly(!fInserindo);
    TfrmPadraoCadastro::showEvent(aEvento);
}

void TfrmCfopCadastro::doValidar()
{
    const QString cfop = edtCfop->text().trimmed();
    if (cfop.isEmpty())
        throw EErro(QStringLiteral("Informe o CFOP !"));
    if (cfop.size() != 4)
        throw EErro(QStringLiteral("CFOP deve possuir 4 dígitos !"));
    if (mmoDescricao->toPlainText().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a DESCRIÇÃO DO CFOP !"));
}

void TfrmCfopCadastro::doGravar()
{
    TServiceCadastro::doGravarRegistro(dts, QStringLiteral("TB_CFOP"), QStringLiteral("CFOP"), fInserindo, false);
}
