#include "TfrmClienteCadastro.h"

#include "TBlocoEndereco.h"
#include "TCampoCidade.h"
#include "TConsultasOnline.h"
#include "THelperControles.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceEmissor.h"
#include "registries/TValidadorCadastro.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QLineEdit* edit(const char* aNome, QWidget* aPai)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(QLatin1String(aNome));
    return e;
}

QPushButton* botao(const char* aNome, const QString& aTexto, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(QLatin1String(aNome));
    b->setAutoDefault(false);
    return b;
}

QCheckBox* caixa(const char* aNome, const QString& aTexto, QWidget* aPai)
{
    auto* c = new QCheckBox(aTexto, aPai);
    c->setObjectName(QLatin1String(aNome));
    return c;
}

QWidget* linha(QWidget* aPai, std::initializer_list<QWidget*> aControles)
{
    auto* w = new QWidget(aPai);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : aControles)
        l->addWidget(c);
    return w;
}

const char* const SIM_NAO[][2] = { { "ATIVO", "ckbAtivo" }, { "CLIENTE", "ckbCliente" },
    { "FORNECEDOR", "ckbFornecedor" }, { "CONTRIBUINTE", "ckbContribuinte" } };
} // namespace

TfrmClienteCadastro::TfrmClienteCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("CLIENTE"), aPai)
{
    setObjectName(QStringLiteral("frmClienteCadastro"));
    doDefineTabela(QStringLiteral("TB_PESSOA"), QStringLiteral("ID_PESSOA"), true);
    auto* corpo = new QWidget(this);
    auto* grade = new QGridLayout(corpo);
    grade->setContentsMargins(0, 0, 0, 0);
    auto* dados = new QFormLayout();
    dados->setLabelAlignment(Qt::AlignRight);
    edtRazaoSocial = edit("edtRazaoSocial", corpo);
    edtCnpj = edit("edtCnpj", corpo);
    THelperControles::doMascara(edtCnpj, TMascara::tmCnpjCpf);
    sSpeedButton3 = botao("sSpeedButton3", QStringLiteral("Consultar CNPJ"), corpo);
    edtIE = edit("edtIE", corpo);
    edtFone = edit("edtFone", corpo);
    THelperControles::doMascara(edtFone, TMascara::tmFone);
    edtEmail = edit("edtEmail", corpo);
    cmbEmpresaEmissora = new QComboBox(corpo);
    cmbEmpresaEmissora->setObjectName(QStringLiteral("cmbEmpresaEmissora"));
    lblCnpj = new QLabel(QStringLiteral("CNPJ"), corpo);
    lblIE = new QLabel(QStringLiteral("Inscrição Estadual"), corpo);
    dados->addRow(QStringLiteral("Razão Social"), edtRazaoSocial);
    dados->addRow(lblCnpj, linha(corpo, { edtCnpj, sSpeedButton3 }));
    dados->addRow(lblIE, edtIE);
    dados->addRow(QStringLiteral("Fone 1"), edtFone);
    dados->addRow(QStringLiteral("E-mail"), edtEmail);
    dados->addRow(QStringLiteral("Empresa Emissora"), cmbEmpresaEmissora);
    grade->addLayout(dados, 0, 0);

    auto* gFlags = new QGroupBox(corpo);
    auto* lFlags = new QGridLayout(gFlags);
    ckbAtivo = caixa("ckbAtivo", QStringLiteral("Ativo"), gFlags);
    ckbTipoPessoa = caixa("ckbTipoPessoa", QStringLiteral("Pessoa Jurídica"), gFlags);
    ckbConsumidorFinal = caixa("ckbConsumidorFinal", QStringLiteral("Consumidor Final"), gFlags);
    ckbCliente = caixa("ckbCliente", QStringLiteral("Cliente"), gFlags);
    ckbFornecedor = caixa("ckbFornecedor", QStringLiteral("Fornecedor"), gFlags);
    ckbContribuinte = caixa("ckbContribuinte", QStringLiteral("Contribuinte de ICMS"), gFlags);
    lFlags->addWidget(ckbAtivo, 0, 0);
    lFlags->addWidget(ckbTipoPessoa, 1, 0);
    lFlags->addWidget(ckbConsumidorFinal, 2, 0);
    lFlags->addWidget(ckbCliente, 0, 1);
    lFlags->addWidget(ckbFornecedor, 1, 1);
    lFlags->addWidget(ckbContribuinte, 2, 1);
    grade->addWidget(gFlags, 0, 1, Qt::AlignTop);

    auto* gPrincipal = new QGroupBox(QStringLiteral("Endereço Principal"), corpo);
    fPrincipal = new TBlocoEndereco(gPrincipal);
    auto* lPrincipal = new QFormLayout(gPrincipal);
    lPrincipal->setLabelAlignment(Qt::AlignRight);
    fPrincipal->doAdicionaLinhas(lPrincipal);
    grade->addWidget(gPrincipal, 1, 0);

    auto* gEntrega = new QGroupBox(QStringLiteral("Endereço de Entrega (Opcional)"), corpo);
    fEntrega = new TBlocoEndereco(gEntrega, QStringLiteral("Entrega"), false);
    edtCnpjEntrega = edit("edtCnpjEntrega", gEntrega);
    THelperControles::doMascara(edtCnpjEntrega, TMascara::tmCnpjCpf);
    edtIEEntrega = edit("edtIEEntrega", gEntrega);
    auto* lEntrega = new QFormLayout(gEntrega);
    lEntrega->setLabelAlignment(Qt::AlignRight);
    fEntrega->doAdicionaLinhas(lEntrega);
    lEntrega->addRow(QStringLiteral("CNPJ (Opcional)"), edtCnpjEntrega);
    lEntrega->addRow(QStringLiteral("Inscrição Estadual (Opcional)"), edtIEEntrega);
    grade->addWidget(gEntrega, 1, 1);
    doAdicionaCampo(QString(), corpo);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(223,113,2); font-weight: bold;"));
    doAdicionaCampo(QString(), lblStatus);

    doVincula(edtRazaoSocial, QStringLiteral("NOME")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtCnpj, QStringLiteral("CNPJ_CPF"));
    doVincula(edtIE, QStringLiteral("IE_RG")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtFone, QStringLiteral("FONE"));
    doVincula(edtEmail, QStringLiteral("EMAIL")).Mascara(TMascara::tmMinusculas);
    doVincula(ckbConsumidorFinal, QStringLiteral("CONSUMIDOR_FINAL"));
    fPrincipal->doVincula(*this);
    fEntrega->doVincula(*this, QStringLiteral("_ENTREGA"));
    doVincula(edtCnpjEntrega, QStringLiteral("CNPJ_CPF_ENTREGA"));
    doVincula(edtIEEntrega, QStringLiteral("IE_RG_ENTREGA")).Mascara(TMascara::tmMaiusculas);

    connect(ckbTipoPessoa, &QCheckBox::toggled, this, &TfrmClienteCadastro::ckbTipoPessoaClick);
    // 11 digits are a CPF (a person), 14 a CNPJ (a company): the kind and the labels follow what was typed
    connect(edtCnpj, &QLineEdit::editingFinished, this, [this] {
        const int digitos = TValidadorCadastro::doSoDigitos(edtCnpj->text()).size();
        if (digitos == 11 || digitos == 14)
            ckbTipoPessoa->setChecked(digitos == 14);
    });
    connect(fPrincipal->btnCEP, &QPushButton::clicked, this, &TfrmClienteCadastro::btnCEPClick);
    connect(fEntrega->btnCEP, &QPushButton::clicked, this, &TfrmClienteCadastro::btnCEPEntregaClick);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TfrmClienteCadastro::sSpeedButton3Click);
    setMinimumWidth(1000);
}

void TfrmClienteCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCidadesCarregadas) {
        fCidadesCarregadas = true;
        fPrincipal->cmbCidade->doCarregaCidades();
        fEntrega->cmbCidade->doCarregaCidades();
        try {
            TClientDataSet emissores;
            TServiceEmissor::doCarregarEmissores(emissores, QString());
            for (emissores.First(); !emissores.Eof(); emissores.Next())
                cmbEmpresaEmissora->addItem(emissores.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString(),
                    emissores.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
        } catch (const std::exception& e) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        }
    }
    TfrmPadraoCadastro::showEvent(aEvento);
}

void TfrmClienteCadastro::doAposCarregar()
{
    const int atual
        = fInserindo ? TServiceCliente::IdEmpresaAtual() : dts.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger();
    cmbEmpresaEmissora->setCurrentIndex(
        cmbEmpresaEmissora->findData(atual > 0 ? atual : TServiceCliente::IdEmpresaAtual()));
    cmbEmpresaEmissora->setEnabled(fHabilitaEmissor);
    for (const auto& par : SIM_NAO)
        if (auto* c = findChild<QCheckBox*>(QLatin1String(par[1])))
            c->setChecked(dts.FieldByName(QLatin1String(par[0])).AsString().trimmed() == QLatin1String("S"));
    ckbTipoPessoa->setChecked(
        dts.FieldByName(QStringLiteral("TIPO_PESSOA")).AsString().trimmed() != QLatin1String("F"));
    ckbTipoPessoaClick();
    fPrincipal->doMostraCidade();
}

void TfrmClienteCadastro::ckbTipoPessoaClick()
{
    const bool juridica = ckbTipoPessoa->isChecked();
    lblCnpj->setText(juridica ? QStringLiteral("CNPJ") : QStringLiteral("CPF"));
    lblIE->setText(juridica ? QStringLiteral("Inscrição Estadual") : QStringLiteral("RG"));
}

int TfrmClienteCadastro::doEmissorEscolhido() const
{
    return cmbEmpresaEmissora->currentIndex() >= 0 ? cmbEmpresaEmissora->currentData().toInt()
                                                   : TServiceCliente::IdEmpresaAtual();
}

void TfrmClienteCadastro::doCopiaDerivados()
{
    auto define = [this](const QString& aCampo, const QVariant& aValor) {
        TField& f = dts.FieldByName(aCampo);
        if (f.AsString().trimmed() != aValor.toString() || f.IsNull() != aValor.isNull())
            f.SetValue(aValor);
    };
    for (const auto& par : SIM_NAO)
        if (auto* c = findChild<QCheckBox*>(QLatin1String(par[1])))
            define(QLatin1String(par[0]), c->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
    define(QStringLiteral("TIPO_PESSOA"), ckbTipoPessoa->isChecked() ? QStringLiteral("J") : QStringLiteral("F"));
    for (const TBlocoEndereco* e : { fPrincipal, fEntrega }) {
        const bool cidade = e->cmbCidade->Codigo() > 0;
        const QString sufixo = e == fEntrega ? QStringLiteral("_ENTREGA") : QString();
        define(QStringLiteral("MUNICIPIO") + sufixo, cidade ? QVariant(e->NomeCidade()) : QVariant());
        define(QStringLiteral("UF") + sufixo, cidade ? QVariant(e->cmbCidade->UF()) : QVariant());
    }
}

void TfrmClienteCadastro::doValidar()
{
    doControlesParaRegistro();
    doCopiaDerivados();
    QStringList avisos;
    try {
        avisos = TServiceCliente::doValidar(
            dts, fInserindo ? doEmissorEscolhido() : dts.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
    } catch (const EDocumentoDuplicado& e) {
        // The client exists already: offer to open it instead of typing it again.
        if (fAbrirExistente
            && TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
                   e.Mensagem() + QStringLiteral("\r\n\r\nDeseja abrir o cadastro existente ?"))
                == TModalResult::mrYes) {
            const int id = e.IdPessoa;
            fAbrirExistente(id);
            done(QDialog::Rejected);
            throw EAbort();
        }
        throw EValidacao(e.Mensagem(), edtCnpj);
    }
    // The taxpayer without a state registration is warned about and saved all the same.
    for (const QString& aviso : avisos)
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ALERTA"), aviso);
}

void TfrmClienteCadastro::doGravar()
{
    doCopiaDerivados();
    TServiceCliente::doGravar(dts, fInserindo, doEmissorEscolhido());
}

void TfrmClienteCadastro::btnCEPClick() { fPrincipal->doConsultaCep(lblStatus); }

void TfrmClienteCadastro::btnCEPEntregaClick() { fEntrega->doConsultaCep(lblStatus); }

void TfrmClienteCadastro::sSpeedButton3Click()
{
    try {
        lblStatus->setText(QStringLiteral("Consultando dados ..."));
        lblStatus->repaint();
        const TDadosEmpresa empresa = TConsultasOnline::fConsultaEmpresa(edtCnpj->text(), false);
        lblStatus->setText(QStringLiteral("Lendo dados ..."));
        edtRazaoSocial->setText(empresa.RazaoSocial.toUpper());
        edtIE->setText(empresa.InscricaoEstadual.toUpper());
        fPrincipal->doMostraEmpresa(empresa);
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
