#pragma once

#include "TfrmPadraoCadastro.h"
#include "registries/TConsultaCep.h"
#include "registries/THelperRequestPadrao.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TCampoCidade;

class TfrmTransportadoraCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmTransportadoraCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

    // The lookups the buttons call (replaceable, so the window can be driven without a network).
    static std::function<void(const QString&, TConsultaCep::TEndereco&)> fConsultaCep;
    static std::function<TDadosEmpresa(const QString&, bool)> fConsultaEmpresa;
    static std::function<bool()> fPossuiInternet;

    // The sentence shown for a failed online lookup: the service's own refusals as they are, any failure
    // to reach it as one Portuguese sentence (the technical text goes to the error log).
    static QString doMensagemConsulta(const QString& aServico, const QString& aErro);

public slots:
    void btnCEPClick();
    void btnConsultaCnpjClick();

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    QLineEdit* edtRazaoSocial;
    QLineEdit* edtCnpj;
    QLineEdit* edtIE;
    QLineEdit* edtFone;
    QLineEdit* edtCep;
    QLineEdit* edtRua;
    QLineEdit* edtNumero;
    QLineEdit* edtBairro;
    TCampoCidade* cmbCidade;
    QLineEdit* edtComplemento;
    QLineEdit* edtEmail;
    QLabel* lblStatus;
    QPushButton* btnCEP;
    QPushButton* btnConsultaCnpj;
    bool fCidadesCarregadas = false;
};
