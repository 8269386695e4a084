#pragma once

#include "TfrmPadraoCadastro.h"
#include "registries/TConsultaCep.h"
#include "registries/THelperRequestPadrao.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmTransportadoraCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmTransportadoraCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

    // The lookups the buttons call (replaceable, so the window can be driven without a network).
    static std::function<void(const QString&, TEndereco&)> fConsultaCep;
    static std::function<TDadosEmpresa(const QString&, bool)> fConsultaEmpresa;
    static std::function<bool()> fPossuiInternet;

public slots:
    void btnCEPClick();
    void btnConsultaCnpjClick();

protected:
    void doValidar() override;
    void doGravar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    void doSelecionaCidade(const QString& aIbge);
    QLineEdit* edtRazaoSocial;
    QLineEdit* edtCnpj;
    QLineEdit* edtIE;
    QLineEdit* edtFone;
    QLineEdit* edtCep;
    QLineEdit* edtRua;
    QLineEdit* edtNumero;
    QLineEdit* edtBairro;
    QComboBox* cmbCidade;
    QLineEdit* edtComplemento;
    QLineEdit* edtEmail;
    QLabel* lblStatus;
    QPushButton* btnCEP;
    QPushButton* btnConsultaCnpj;
    bool fCidadesCarregadas = false;
};
