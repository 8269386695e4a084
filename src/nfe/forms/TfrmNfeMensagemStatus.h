#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;

// The status window of the NF-e workflow: one at a time, borderless, dark blue, the environment as its
// caption and the current step as its text. While it is open every other window of the program is disabled.
class TfrmNfeMensagemStatus : public QDialog
{
    Q_OBJECT
public:
    // Opens the window when it is closed, then shows the step and repaints at once.
    static void MensagemStatus(const QString& aAmbiente, const QString& aMensagem);
    // Closes it and enables the windows it disabled.
    static void Fechar();
    // The open window (nullptr when closed).
    static TfrmNfeMensagemStatus* Instancia();

    QLabel* lblMensagem;
    QLabel* lblAmbiente;

private:
    TfrmNfeMensagemStatus();
    QList<QPointer<QWidget>> fDesabilitadas;
};
