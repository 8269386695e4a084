#include "TfrmNaturezaOperacaoConsulta.h"

#include "TfrmNaturezaOperacaoCadastro.h"
#include "registries/TServiceNaturezaOperacao.h"

TfrmNaturezaOperacaoConsulta::TfrmNaturezaOperacaoConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmNaturezaOperacaoConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - NATUREZA DA OPERAÇÃO"), QStringLiteral("DIGITE A NATUREZA DA OPERAÇÃO"));
    doDefineColunas({ { QStringLiteral("ID_NATOPERACAO"), QStringLiteral("Código"), 90, Qt::AlignCenter },
        { QStringLiteral("DESCRICAO"), QStringLiteral("Natureza da Operação") } });
}

void TfrmNaturezaOperacaoConsulta::doConsultar(const QString& aTermo)
{
    TServiceNaturezaOperacao::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

TfrmPadraoCadastro* TfrmNaturezaOperacaoConsulta::doCriaCadastro()
{
    return new TfrmNaturezaOperacaoCadastro(cdsRegistro, this);
}

void TfrmNaturezaOperacaoConsulta::doExcluirRegistro()
{
    TServiceNaturezaOperacao::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_NATOPERACAO")).AsInteger());
}
