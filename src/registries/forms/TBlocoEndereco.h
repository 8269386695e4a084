#pragma once

#include <QObject>
#include <QString>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TCampoCidade;
class TfrmPadraoCadastro;
struct TDadosEmpresa;

// The address fields of the client and emitter edit windows: CEP with its "Consultar CEP" button, street,
// number, district, city and complement, and (aComCodigo) the city's IBGE code and UF shown read-only. The
// window lays the widgets out; the block names them (edtCep, btnCEP, edtRua, ... each followed by aSufixo),
// binds them to their columns (CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, COMPLEMENTO, each followed by
// aSufixoCampo), keeps IBGE and UF in step with the city and fills the fields from a postal-code or a company
// lookup.
class TBlocoEndereco : public QObject
{
    Q_OBJECT
public:
    TBlocoEndereco(QWidget* aPai, const QString& aSufixo = QString(), bool aComCodigo = true);

    QLineEdit* edtCep;
    QPushButton* btnCEP;
    QLineEdit* edtRua;
    QLineEdit* edtNumero;
    QLineEdit* edtBairro;
    TCampoCidade* cmbCidade;
    QLineEdit* edtComplemento;
    QLineEdit* edtCodigoIbge = nullptr; // with aComCodigo only
    QLineEdit* edtUF = nullptr;

    // Rows "CEP" (with its button), "Rua", "Número", "Bairro", "Cidade", "Cód. IBGE" (with the UF, when
    // shown) and, with aComComplemento, "Complemento".
    void doAdicionaLinhas(QFormLayout* aFormulario, bool aComComplemento = true);
    // Binds the fields in the window, in the order CEP, street, number, district, city, complement.
    void doVincula(TfrmPadraoCadastro& aJanela, const QString& aSufixoCampo = QString());
    // IBGE code and UF of the city shown (after the row is shown).
    void doMostraCidade();
    // The city's name without its " - UF" ("" with no city chosen).
    QString NomeCidade() const;
    // Looks the CEP up and fills street, district and city; aStatus shows "Consultando CEP ..." meanwhile.
    // A refusal or failure is told in the danger dialog "ERRO" and changes nothing.
    void doConsultaCep(QLabel* aStatus);
    // The address part of a company lookup.
    void doMostraEmpresa(const TDadosEmpresa& aEmpresa);
};
