#pragma once

#include "TfrmPadraoCadastro.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// Edit window of a product with every fiscal default the item window copies: identification and units,
// then the pages ICMS, CFOP, PIS, COFINS, IPI, Combustível, Info. Produto and Reforma Tributária. The CST
// and cClassTrib of IBS/CBS are checked when their fields are left and picked with the quick search; the
// save checks are those of TServiceProduto.
class TfrmProdutoCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    TfrmProdutoCadastro(TClientDataSet& aDts, QWidget* aPai = nullptr);

    // The quick search (replaceable for tests): fills the row of the choice, false when cancelled.
    static std::function<bool(QWidget* aPai, const QString& aCstTravado, TClientDataSet& aEscolha)> fConsultaRapida;

    QTabWidget* pgcProduto;
    QLineEdit* edtCodigo;
    QComboBox* cmbEscalaRelevante;
    QLineEdit* edtCnpjFabricante;
    QLineEdit* edtGtin;
    QLineEdit* edtDescricao;
    QLineEdit* edtValorUnitario;
    QLineEdit* edtNcm;
    QLineEdit* edtExtipi;
    QLineEdit* edtCest;
    QComboBox* cmbUnd;
    QComboBox* cmbUndTributavel;
    QLineEdit* edtQtdeTributavel;
    QComboBox* cmbEmpresaEmissora;
    QComboBox* cmbOrigem;
    QComboBox* cmbCst;
    QComboBox* cmbModalidadeIcms;
    QComboBox* cmbModalidadeIcmsSt;
    QComboBox* cmbCstPis;
    QComboBox* cmbCstCofins;
    QComboBox* cmbCstIpi;
    QPlainTextEdit* mmInfoProduto;
    QLineEdit* edtRefCST;
    QLineEdit* edtRefCClasstrib;
    QLineEdit* edtDescricaoCst;
    QLineEdit* edtNomeCClasstrib;
    QPlainTextEdit* mmDescricaoCClasstrib;
    QPlainTextEdit* mmRedacaoLC;
    QPushButton* btnCST;
    QPushButton* btnCClasstrib;

    // The field checks made when they are left; false when refused (its dialog shown, focus back on it).
    bool edtRefCSTExit();
    bool edtRefCClasstribExit();

public slots:
    void btnCSTClick();
    void btnCClasstribClick();

protected:
    void doValidar() override;
    void doGravar() override;
    void doAposCarregar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    // The window's parts, built in tab order: the product's fields, then one function per tab.
    void doCriaTopo();
    void doCriaAbaIcms();
    void doCriaAbaCfop();
    void doCriaAbasPisCofins();
    void doCriaAbaIpi();
    void doCriaAbaCombustivel();
    void doCriaAbaInfoProduto();
    void doCriaAbaReforma();
    void doPreencheModalidades();
    QLineEdit* doDecimal(const char* aNome, const char* aCampo, QWidget* aPai);
    void doMostraReforma(
        const QString& aDescricaoCst, const QString& aNome, const QString& aDescricao, const QString& aRedacao);
    void doRecusaReforma(const QString& aTitulo, const QString& aTexto, QLineEdit* aCampo);
    void doEscolheCClassTrib(const QString& aCstTravado);
    int doEmissorEscolhido() const;
    bool fCarregado = false;
    bool fVerificando = false;
};
