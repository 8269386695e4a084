#pragma once

#include "nfe/TServiceContador.h"
#include "registries/forms/TfrmModalCadastro.h"

#include <QDate>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QMenu;

// "ENVIAR XML PARA CONTABILIDADE": the month's package (zips of the stored XML per folder and the report
// PDFs) or the yearly report e-mailed to the accountant with the emitter's SMTP settings, and the reports on
// screen. Modal; opened from the main window's menu.
class TfrmNfeEmailContador : public TfrmModalCadastro
{
    Q_OBJECT
public:
    explicit TfrmNfeEmailContador(QWidget* aPai = nullptr);

    // Today's date, for the proposed period (tests set it).
    static std::function<QDate()> Hoje;
    // The internet check before sending (tests point it elsewhere).
    static std::function<bool()> IsConectado;
    // Where the report PDFs are written (empty: TServiceContador::PastaRelatorios()).
    static QString PastaRelatorios;

    QLineEdit* EMAIL_CONTABILIDADE;
    QLineEdit* EMAIL_COPIA;
    QLineEdit* ASSUNTO;
    QPlainTextEdit* CORPO_EMAIL;
    QComboBox* cmbMes;
    QSpinBox* edtAno;
    QLabel* lblStatus;
    QPushButton* btnEnviarMensal;
    QPushButton* btnEnviarAnual;
    QPushButton* btnAtualizarSmtp;
    QPushButton* btnRelatorio;
    QMenu* mnuRelatorio;

    int Mes() const;
    int Ano() const;

public slots:
    void btnEnviarMensalClick();
    void btnEnviarAnualClick();
    void btnAtualizarSmtpClick();
    void doRelatorioTela(TServiceContador::TTipoRelatorio aTipo);

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    void doEnviar(const std::function<QStringList()>& aMontar);
    void doStatus(const QString& aTexto);
    TServiceContador::TDadosEmail Dados() const;
    QString Pasta() const;
    bool fIniciado = false;
};
