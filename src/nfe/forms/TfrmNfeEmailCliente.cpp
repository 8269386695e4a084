/*
 * Builds the window that e-mails one NF-e to its client and runs the sending when the user presses
 * ENVIAR. The constructor fills the addresses from the database: first the emitter's row, then the
 * NF-e for its client code, then the client's name and e-mail. btnEnviarClick hands the typed
 * addresses to Enviar, a replaceable function that by default sends through TSaidaNfe and reports
 * progress back into lblStatus. Errors while loading end up in lblStatus, while errors in the
 * sending open a dialog and leave the window open for another try.
 */
#include "TfrmNfeEmailCliente.h"

#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TClientDataSet.h"
#include "data/TdmDados.h"
#include "nfe/TSaidaNfe.h"
#include "nfe/TSqlNfe.h"
#include "nfe/TdmNFe.h"
#include "registries/TServiceEmissor.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* campoTexto(QWidget* aPai, const char* aNome, bool aSomenteLeitura)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(QLatin1String(aNome));
    e->setReadOnly(aSomenteLeitura);
    // A read-only field takes no focus, so Tab goes straight to the addresses.
    if (aSomenteLeitura) {
        e->setFocusPolicy(Qt::NoFocus);
        e->setStyleSheet(QStringLiteral("background: rgb(235,235,235);"));
    }
    return e;
}

// Addresses are typed in lower case.
void minusculas(QLineEdit* aCampo)
{
    // textEdited fires for typing but not for setText, so the rewrite below does not call this
    // handler again. For the same reason, values filled in by code must be lowered there, as the
    // constructor does.
    QObject::connect(aCampo, &QLineEdit::textEdited, aCampo, [aCampo](const QString& aTexto) {
        const QString m = aTexto.toLower();
        if (m != aTexto) {
            // setText moves the cursor to the end, so the position is kept and put back; otherwise
            // a capital typed in the middle of an address would throw the cursor out of place.
            const int pos = aCampo->cursorPosition();
            aCampo->setText(m);
            aCampo->setCursorPosition(pos);
        }
    });
}

// Gives an empty string for a closed or empty dataset and for an absent column, so the constructor
// can treat a missing address like a blank one.
QString coluna(const TClientDataSet& aCds, const char* aNome)
{
    const TField* f = aCds.Active() && !aCds.IsEmpty() ? aCds.FindField(QLatin1String(aNome)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

std::function<void(
    int, int, const QString&, const QString&, const QString&, const std::function<void(const QString&)>&)>
    TfrmNfeEmailCliente::Enviar = [](int aNumero,
                                      int aSerie,
                                      const QString& aAmbiente,
                                      const QString& aCopia,
                                      const QString& aPara,
                                      const std::function<void(const QString&)>& aProgresso) {
        // saida is built on dm, so dm is declared first and outlives it. Exceptions pass through
        // to btnEnviarClick.
        TdmNFe dm;
        dm.SenhaCertificadoPadrao = qEnvironmentVariable("NOTIVO_CERT_SENHA");
        TSaidaNfe saida(dm);
        saida.OnProgresso = aProgresso;
        saida.doEnviarEmailAutomatico(aNumero, aSerie, aAmbiente, QString(), aCopia, aPara);
    };

TfrmNfeEmailCliente::TfrmNfeEmailCliente(int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("ENVIAR NF-E VIA E-MAIL"), aPai)
    , fNumero(aNumero)
    , fSerie(aSerie)
    , fAmbiente(aAmbiente)
{
    setObjectName(QStringLiteral("frmNfeEmailCliente"));
    auto* form = new QFormLayout();
    NUMERO = campoTexto(this, "NUMERO", true);
    NOME = campoTexto(this, "NOME", true);
    EMAIL_DESTINATARIO = campoTexto(this, "EMAIL_DESTINATARIO", false);
    EMAIL_COPIA = campoTexto(this, "EMAIL_COPIA", false);
    minusculas(EMAIL_DESTINATARIO);
    minusculas(EMAIL_COPIA);
    form->addRow(QStringLiteral("Número"), NUMERO);
    form->addRow(QStringLiteral("Cliente"), NOME);
    form->addRow(QStringLiteral("E-mail do Destinatário"), EMAIL_DESTINATARIO);
    form->addRow(QStringLiteral("E-mail Cópia ( mais emails, separar com \";\" )"), EMAIL_COPIA);
    fConteudo->addLayout(form);
    lblObservacao = new QLabel(QStringLiteral("1 - O e-mail será enviado com 2 anexos (DANFE em PDF e o XML)\n2 - "
                                              "Se existirem PDFs de Cartas de Correção ou Cancelamento também serão "
                                              "enviados"),
        this);
    lblObservacao->setObjectName(QStringLiteral("lblObservacao"));
    lblObservacao->setWordWrap(true);
    fConteudo->addWidget(lblObservacao);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    fConteudo->addWidget(lblStatus);
    btnEnviar = doBotao(QStringLiteral("btnEnviar"), QStringLiteral("ENVIAR"));
    connect(btnEnviar, &QPushButton::clicked, this, &TfrmNfeEmailCliente::btnEnviarClick);
    setMinimumWidth(560);

    // Pads to six digits: 42 shows as 000042, while 1234567 is shown whole.
    NUMERO->setText(QStringLiteral("%1").arg(aNumero, 6, 10, QLatin1Char('0')));
    // The client of the NF-e gets it, with a copy to the emitter; without the client's address, the emitter.
    QString emailEmissor;
    // Declared outside the try so that what was read before a failure survives: if the emitter
    // loads and the NF-e lookup throws, the recipient is still filled with the emitter's address.
    QString emailCliente;
    try {
        TClientDataSet emissor;
        TServiceEmissor::doCarregaEmissor(TSqlNfe::EmpresaEmUso(), emissor);
        emailEmissor = coluna(emissor, "EMAIL").toLower();
        const TLinhaNfe linha = TSaidaNfe::doLinhaNfe(aNumero, aSerie, aAmbiente);
        TClientDataSet cliente;
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("SELECT NOME, EMAIL FROM TB_PESSOA WHERE ID_PESSOA = :ID"))
            .ParamInteger(QStringLiteral("ID"), linha.CodigoCliente.toLongLong())
            .OpenSQL(&cliente);
        NOME->setText(coluna(cliente, "NOME"));
        emailCliente = coluna(cliente, "EMAIL").toLower();
    } catch (const std::exception& e) {
        lblStatus->setText(MensagemDe(e));
    }
    if (!emailCliente.isEmpty()) {
        EMAIL_DESTINATARIO->setText(emailCliente);
        EMAIL_COPIA->setText(emailEmissor);
    } else {
        EMAIL_DESTINATARIO->setText(emailEmissor);
    }
    EMAIL_DESTINATARIO->setFocus();
}

void TfrmNfeEmailCliente::doEnviarEmail(int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai)
{
    TfrmNfeEmailCliente frm(aNumero, aSerie, aAmbiente, aPai);
    frm.exec();
}

void TfrmNfeEmailCliente::btnEnviarClick()
{
    const QString para = EMAIL_DESTINATARIO->text().trimmed();
    if (para.isEmpty()) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ERRO"), QStringLiteral("Informe o E-mail do DESTINATÁRIO !"));
        EMAIL_DESTINATARIO->setFocus();
        return;
    }
    // Disabled during the sending so that a second click cannot start it again; both failure paths
    // enable it, and success closes the window.
    btnEnviar->setEnabled(false);
    try {
        Enviar(fNumero, fSerie, fAmbiente, EMAIL_COPIA->text().trimmed(), para, [this](const QString& aTexto) {
            lblStatus->setText(aTexto);
            // Draws the text at once, since this handler has not yet returned to the event loop
            // that would repaint the label.
            lblStatus->repaint();
        });
    } catch (const EAbort&) {
        // An abort is silent: the window stays open with the addresses as typed.
        btnEnviar->setEnabled(true);
        return;
    } catch (const std::exception& e) {
        btnEnviar->setEnabled(true);
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return;
    }
    TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"), QStringLiteral("E-mail enviado com sucesso !"));
    accept();
}
