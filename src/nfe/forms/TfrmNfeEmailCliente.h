#pragma once

#include "registries/forms/TfrmModalCadastro.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Sends one NF-e to its client: DANFE as PDF, XML and the PDFs of its events, through the emitter's SMTP
// settings. Opened by the NF-e list for its current row.
class TfrmNfeEmailCliente : public TfrmModalCadastro
{
    Q_OBJECT
public:
    TfrmNfeEmailCliente(int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai = nullptr);

    // Opens the window for an NF-e (the list's hook).
    static void doEnviarEmail(int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai);
    // The sending (number, series, environment, copy, recipient, progress); the client e-mail of the workflow
    // by default, replaced by tests.
    static std::function<void(
        int, int, const QString&, const QString&, const QString&, const std::function<void(const QString&)>&)>
        Enviar;

    QLineEdit* NUMERO;
    QLineEdit* NOME;
    QLineEdit* EMAIL_DESTINATARIO;
    QLineEdit* EMAIL_COPIA;
    QLabel* lblObservacao;
    QLabel* lblStatus;
    QPushButton* btnEnviar;

public slots:
    void btnEnviarClick();

private:
    int fNumero;
    int fSerie;
    QString fAmbiente;
};
