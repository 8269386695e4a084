#pragma once

#include "TfrmPadraoCadastro.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TBlocoEndereco;

// Edit window of a client: identification, emitter, flags, main address and the optional delivery place.
// The checks are those of TServiceCliente; a CNPJ/CPF the emitter already has is refused with the offer to
// open that client (aAbrirExistente gets its key).
class TfrmClienteCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmClienteCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

    // Called with the key of the existing client the user chose to open instead.
    std::function<void(int aIdPessoa)> fAbrirExistente;

    QLineEdit* edtRazaoSocial;
    QLineEdit* edtCnpj;
    QLabel* lblCnpj;
    QLineEdit* edtIE;
    QLabel* lblIE;
    QLineEdit* edtFone;
    QLineEdit* edtEmail;
    QComboBox* cmbEmpresaEmissora;
    QCheckBox* ckbAtivo;
    QCheckBox* ckbTipoPessoa;
    QCheckBox* ckbConsumidorFinal;
    QCheckBox* ckbCliente;
    QCheckBox* ckbFornecedor;
    QCheckBox* ckbContribuinte;
    TBlocoEndereco* fPrincipal; // main address
    TBlocoEndereco* fEntrega; // delivery place (edtCepEntrega, ...)
    QLineEdit* edtCnpjEntrega;
    QLineEdit* edtIEEntrega;
    QLabel* lblStatus;
    QPushButton* sSpeedButton3; // company lookup

public slots:
    void btnCEPClick();
    void btnCEPEntregaClick();
    void sSpeedButton3Click();
    void ckbTipoPessoaClick();

protected:
    void doValidar() override;
    void doGravar() override;
    void doAposCarregar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    void doCopiaDerivados();
    int doEmissorEscolhido() const;
    bool fCidadesCarregadas = false;
    bool fAvisou = false;
};
