#pragma once

#include "TfrmPadraoCadastro.h"

#include <QDate>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TBlocoEndereco;
class TGrupoOpcoes;

// Edit window of an emitter: identification and address, NF-e settings with the certificate, DANFE and
// web-service groups, and the mail server. The passwords are never shown back: an empty password field
// keeps the stored one. The checks are those of TServiceEmissor (the command line runs the same).
class TfrmEmissoresCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmEmissoresCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

    // File dialogs (replaceable for tests): the PFX to load and the logo image.
    static std::function<QString()> fEscolhePfx;
    static std::function<QString()> fEscolheLogo;
    // The certificate picker of A3 certificates: the chosen serial, empty when cancelled.
    static std::function<QString(QWidget*)> fEscolheCertificadoA3;
    // Asks the password of the chosen PFX (echo off): aArquivo is its file name, aAviso why it is asked
    // again (empty the first time); nothing when the user cancels.
    static std::function<std::optional<QString>(QWidget*, const QString& aArquivo, const QString& aAviso)>
        fPedeSenhaPfx;
    static std::function<QDate()> fHoje;

    QTabWidget* pgcEmissor;
    QLineEdit* edtRazaoSocial;
    QLineEdit* edtNomeFantasia;
    QLineEdit* edtCnpj;
    QLineEdit* edtIE;
    TBlocoEndereco* fEndereco;
    QLineEdit* edtFone;
    QLineEdit* edtEmail;
    QComboBox* cmbCRT;
    QLineEdit* edtCnpjAutorizado;
    QCheckBox* ckbEmissorPadrao;
    QLineEdit* edtAliquotaSN;
    QLineEdit* edtSerie;
    QLineEdit* edtNumeroNota;
    QLineEdit* edtSerieInicial;
    QComboBox* cmbSSLLib;
    QComboBox* cmbSSLType;
    TGrupoOpcoes* rgTipoCertificado;
    QLineEdit* edtCertificadoNumero;
    QLineEdit* edtSenhaCertificado;
    QLabel* lblValidadeCertificado;
    QPlainTextEdit* mmCadeia;
    QLineEdit* edtLogomarca;
    TGrupoOpcoes* rgOrientacao;
    QLineEdit* edtTimeout;
    QLineEdit* edtAguardaRetorno;
    QLineEdit* edtNumeroTentativas;
    QLineEdit* edtIntervaloTentativas;
    QComboBox* cmbVersaoNFe;
    TGrupoOpcoes* rgAmbiente;
    QCheckBox* ckbExibeFormaPagamento;
    QLineEdit* edtSmtpServidor;
    QLineEdit* edtSmtpPorta;
    QLineEdit* edtSmtpUsuario;
    QLineEdit* edtSmtpSenha;
    QLineEdit* edtEmailContador;
    QCheckBox* ckbSSL;
    QCheckBox* ckbTLS;
    QCheckBox* ckbEmailAutomatico;
    QLineEdit* edtEmailTeste;
    QLabel* lblStatus;
    QLabel* lblStatusEmail;
    QPushButton* sSpeedButton2; // load certificate
    QPushButton* sSpeedButton3; // company lookup
    QPushButton* sSpeedButton4; // test certificate
    QPushButton* sSpeedButton5; // logo
    QPushButton* sSpeedButton6; // test mail
    QPushButton* sSpeedButton7; // maker's mail settings

public slots:
    void btnCEPClick();
    void sSpeedButton2Click();
    void sSpeedButton3Click();
    void sSpeedButton4Click();
    void sSpeedButton5Click();
    void sSpeedButton6Click();
    void sSpeedButton7Click();

protected:
    void doValidar() override;
    void doGravar() override;
    void doAposCarregar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    // The pages, each declaring its controls; then their columns and the lists' entries.
    QWidget* doCriaPaginaCadastro();
    QWidget* doCriaPaginaConfiguracao();
    QGroupBox* doCriaGrupoCertificado(QWidget* aPai);
    QWidget* doCriaPaginaEmail();
    void doVinculaCampos();
    void doPreencheListas();
    QString doSenhaCertificado() const;
    void doCopiaSegredos();
    void doMostraCertificado(const QByteArray& aDER, const QDate& aValidade);
    void doProgressoEmail(const QString& aTexto);
    bool fCidadesCarregadas = false;
    // the environment the stored row had when the window opened ("P" production); empty for a new emitter
    QString fAmbienteGravado;
};
