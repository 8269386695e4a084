#include "TfrmUnidadeMedidaConsulta.h"

#include "TfrmUnidadeMedidaCadastro.h"
#include "registries/TServiceUnidadeMedida.h"

TfrmUnidadeMedidaConsulta::TfrmUnidadeMedidaConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmUnidadeMedidaConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - UNIDADE DE MEDIDA"),
        QStringLiteral("DIGITE A SIGLA OU A DESCRIÇÃO DA UNIDADE DE MEDIDA"));
    doDefineColunas({ { QStringLiteral("ID_UNIDADE"), QStringLiteral("Sigla"), 110, Qt::AlignCenter },
        { QStringLiteral("UNIDADE"), QStringLiteral("Descrição") } });
}

void TfrmUnidadeMedidaConsulta::doConsultar(const QString& aTermo)
{
    TServiceUnidadeMedida::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

TfrmPadraoCadastro* TfrmUnidadeMedidaConsulta::doCriaCadastro()
{
    return new TfrmUnidadeMedidaCadastro(cdsRegistro, this);
}

void TfrmUnidadeMedidaConsulta::doExcluirRegistro()
{
    TServiceUnidadeMedida::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_UNIDADE")).AsString().trimmed());
}
