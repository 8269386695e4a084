#include "TfrmMensagemRodapeCadastro.h"

#include "core/TfrmWindowsAlert.h"
#include "registries/TServiceMensagemRodape.h"

#include <QCheckBox>
#include <QPlainTextEdit>

TfrmMensagemRodapeCadastro::TfrmMensagemRodapeCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("MENSAGEM RODAPÉ NF-E"), aPai)
{
    setObjectName(QStringLiteral("frmMensagemRodapeCadastro"));
    doDefineTabela(QStringLiteral("TB_MENSAGEM_ADICIONAL"), QStringLiteral("ID_MENSAGEM"), true);
    mmoMensagem = new QPlainTextEdit(this);
    mmoMensagem->setObjectName(QStringLiteral("mmoMensagem"));
    mmoMensagem->setMinimumHeight(160);
    ckbMensagemPadrao = new QCheckBox(QStringLiteral("Mensagem Padrão ?"), this);
    ckbMensagemPadrao->setObjectName(QStringLiteral("ckbMensagemPadrao"));
    ckbMensagemPadrao->setToolTip(QStringLiteral("A mensagem padrão entra sozinha nas observações de cada NF-e nova"));
    // Every UPDATE of a message carries its text.
    doCampo(QStringLiteral("Mensagem"), mmoMensagem, QStringLiteral("DESCRICAO"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(3000)
        .Obrigatorio(QStringLiteral("Informe a MENSAGEM !"))
        .SempreGravar();
    doCampo(QString(), ckbMensagemPadrao, QStringLiteral("MENSAGEM_PADRAO"));
}

void TfrmMensagemRodapeCadastro::doValidar()
{
    if (!ckbMensagemPadrao->isChecked())
        return;
    const TField* id = dts.FindField(QStringLiteral("ID_MENSAGEM"));
    const int proprio = fInserindo || !id ? 0 : id->AsInteger();
    const QString atual = TServiceMensagemRodape::doMensagemPadrao(proprio);
    if (atual.isEmpty())
        return;
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("A mensagem padrão hoje é:\r\n\r\n%1\r\n\r\nDeseja que esta passe a ser a mensagem padrão "
                           "no lugar dela ?")
                .arg(atual.left(300)))
        != TModalResult::mrYes)
        throw EAbort(); // the window stays open: the user may uncheck the box
}

void TfrmMensagemRodapeCadastro::doGravar()
{
    TfrmPadraoCadastro::doGravar();
    if (ckbMensagemPadrao->isChecked())
        TServiceMensagemRodape::doDefinePadrao(dts.FieldByName(QStringLiteral("ID_MENSAGEM")).AsInteger());
}
