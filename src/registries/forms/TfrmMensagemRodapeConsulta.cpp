#include "TfrmMensagemRodapeConsulta.h"

#include "TfrmMensagemRodapeCadastro.h"
#include "registries/TServiceMensagemRodape.h"

TfrmMensagemRodapeConsulta::TfrmMensagemRodapeConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmMensagemRodapeConsulta"));
    // One name on every screen of this registry: "Mensagem Rodapé NF-e".
    doDefineTitulo(QStringLiteral("CADASTRO - MENSAGEM RODAPÉ NF-E"), QStringLiteral("DIGITE A MENSAGEM"));
    doDefineColunas({ { QStringLiteral("DESCRICAO"), QStringLiteral("Mensagem") },
        { QStringLiteral("MENSAGEM_PADRAO"), QStringLiteral("Padrão"), 80, Qt::AlignCenter,
            [](const QVariant& v) { return v.toInt() == 1 ? QStringLiteral("Sim") : QString(); } } });
}

void TfrmMensagemRodapeConsulta::doConsultar(const QString& aTermo)
{
    TServiceMensagemRodape::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

TfrmPadraoCadastro* TfrmMensagemRodapeConsulta::doCriaCadastro()
{
    return new TfrmMensagemRodapeCadastro(cdsRegistro, this);
}

void TfrmMensagemRodapeConsulta::doExcluirRegistro()
{
    TServiceMensagemRodape::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_MENSAGEM")).AsInteger());
}

void TfrmMensagemRodapeConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS)
{
    aCDS.FieldByName(QStringLiteral("MENSAGEM_PADRAO")).SetAsInteger(0);
}
