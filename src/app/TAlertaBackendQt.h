#pragma once

#include "TfrmAguardeJanela.h"
#include "TfrmWindowsAlertDialog.h"
#include "core/TfrmWindowsAlert.h"

#include <QPointer>
#include <QRegularExpression>

// The program's back end of the message façades: each dialog call replaces the dialog instance (a dialog
// still open is closed with cancel), the wait band lives for the whole run.
class TAlertaBackendQt : public iAlertaBackend
{
public:
    TAlertaBackendQt();
    ~TAlertaBackendQt() override;

    int ExibeDialog(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem) override;
    int ExibePerguntaPadraoNao(TTipoMensagem aTipo, const QString& aTitulo, const QString& aMensagem) override;
    void AguardeProcessamento(const QString& aMensagem) override;
    void FecharAguarde() override;

    // The dialog being shown (null when none), for tests.
    TfrmWindowsAlertDialog* frmWindowsAlert() const { return fDialogo.data(); }
    TfrmAguardeJanela* frmAguarde() const { return fAguarde.data(); }

private:
    int doExibe(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem, bool aPadraoNao);
    QPointer<TfrmWindowsAlertDialog> fDialogo;
    QPointer<TfrmAguardeJanela> fAguarde;
};
