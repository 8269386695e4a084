#include "TfrmCfopConsulta.h"

#include "TfrmCfopCadastro.h"
#include "registries/TServiceCfop.h"

TfrmCfopConsulta::TfrmCfopConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmCfopConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - CFOP"), QStringLiteral("DIGITE O CFOP OU DESCRIÇÃO"));
    doDefineColunas({ { QStringLiteral("CFOP"), QStringLiteral("CFOP"), 80, Qt::AlignCenter },
        { QStringLiteral("DESCRICAO"), QStringLiteral("Descrição") },
        { QStringLiteral("TIPO"), QStringLiteral("Entrada/Saída"), 110, Qt::AlignCenter },
        { QStringLiteral("OPERACAO"), QStringLiteral("Operação UF"), 110, Qt::AlignCenter } });
}

void TfrmCfopConsulta::doConsultar(const QString& aTermo) { TServiceCfop::doConsultarCfop(aTermo, cdsRegistro); }

TfrmPadraoCadastro* TfrmCfopConsulta::doCriaCadastro() { return new TfrmCfopCadastro(cdsRegistro, this); }

void TfrmCfopConsulta::doExcluirRegistro()
{
    TServiceCfop::doExcluiCfop(cdsRegistro.FieldByName(QStringLiteral("CFOP")).AsInteger());
}

void TfrmCfopConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS)
{
    aCDS.FieldByName(QStringLiteral("TIPO")).SetAsString(QStringLiteral("S"));
    aCDS.FieldByName(QStringLiteral("OPERACAO")).SetAsString(QStringLiteral("D"));
}
