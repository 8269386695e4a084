#include "TfrmMensagemRodapeCadastro.h"

#include "THelperControles.h"
#include "core/EErro.h"
#include "registries/TServiceCadastro.h"

#include <QCheckBox>
#include <QPlainTextEdit>

TfrmMensagemRodapeCadastro::TfrmMensagemRodapeCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("MENSAGEM RODAPÉ NF-E"), aPai)
{
    setObjectName(QStringLiteral("frmMensagemRodapeCadastro"));
    mmoMensagem = new QPlainTextEdit(this);
    mmoMensagem->setObjectName(QStringLiteral("mmoMensagem"));
    mmoMensagem->setMinimumHeight(160);
    THelperControles::doMaiusculas(mmoMensagem);
    ckbMensagemPadrao = new QCheckBox(QStringLiteral("Mensagem Padrão ?"), this);
    ckbMensagemPadrao->setObjectName(QStringLiteral("ckbMensagemPadrao"));
    doAdicionaCampo(QStringLiteral("Mensagem"), mmoMensagem);
    doAdicionaCampo(QString(), ckbMensagemPadrao);
    doVincula(mmoMensagem, QStringLiteral("DESCRICAO"));
    doVincula(ckbMensagemPadrao, QStringLiteral("MENSAGEM_PADRAO"));
}

void TfrmMensagemRodapeCadastro::doValidar()
{
    if (mmoMensagem->toPlainText().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a MENSAGEM !"));
}

void TfrmMensagemRodapeCadastro::doGravar()
{
    // Every UPDATE of a message carries its text.
    TServiceCadastro::doGravarRegistro(dts, QStringLiteral("TB_MENSAGEM_ADICIONAL"), QStringLiteral("ID_MENSAGEM"),
        fInserindo, true, { QStringLiteral("DESCRICAO") });
}
