#include "TAlertaBackendQt.h"

#include "TfrmAguardeJanela.h"
#include "TfrmWindowsAlertDialog.h"

#include <QApplication>

TAlertaBackendQt::TAlertaBackendQt()
    : fAguarde(new TfrmAguardeJanela())
{
}

TAlertaBackendQt::~TAlertaBackendQt()
{
    delete fDialogo.data();
    delete fAguarde.data();
}

int TAlertaBackendQt::ExibeDialog(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem)
{
    return doExibe(aTipo, aTitulo, aSegundos, aMensagem, false);
}

int TAlertaBackendQt::ExibePerguntaPadraoNao(TTipoMensagem aTipo, const QString& aTitulo, const QString& aMensagem)
{
    return doExibe(aTipo, aTitulo, 0, aMensagem, true);
}

int TAlertaBackendQt::doExibe(
    TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem, bool aPadraoNao)
{
    if (fDialogo) {
        TfrmWindowsAlertDialog* anterior = fDialogo.data();
        anterior->done(TModalResult::mrCancel);
        anterior->deleteLater();
    }
    // No parent: a window that goes away (an earlier dialog, an edit window) must not take the dialog along.
    auto* dialogo = new TfrmWindowsAlertDialog(nullptr);
    dialogo->setAttribute(Qt::WA_DeleteOnClose, false);
    fDialogo = dialogo;
    dialogo->doPrepara(aTipo, aTitulo, aSegundos, aMensagem);
    if (aPadraoNao)
        dialogo->doMarcaNao();
    const int resultado = dialogo->exec();
    if (fDialogo == dialogo) {
        fDialogo.clear();
        dialogo->deleteLater();
    }
    // exec() answers 0 when the dialog was replaced or closed from outside: that is a cancel.
    return resultado == 0 ? TModalResult::mrCancel : resultado;
}

void TAlertaBackendQt::AguardeProcessamento(const QString& aMensagem)
{
    if (!fAguarde)
        fAguarde = new TfrmAguardeJanela();
    fAguarde->AguardeProcessamento(aMensagem);
}

void TAlertaBackendQt::FecharAguarde()
{
    if (fAguarde)
        fAguarde->Fechar();
}
