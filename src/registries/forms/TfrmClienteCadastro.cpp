#include "TfrmClienteCadastro.h"

#include "TCampoCidade.h"
#include "TConsultasOnline.h"
#include "THelperControles.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceEmissor.h"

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

QString nomeCidade(const QString& aTexto) { return aTexto.section(QStringLiteral(" - "), 0, 0).trimmed(); }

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
    auto* fPrincipal = new QFormLayout(gPrincipal);
    fPrincipal->setLabelAlignment(Qt::AlignRight);
    edtCep = edit("edtCep", gPrincipal);
    THelperControles::doMascara(edtCep, TMascara::tmCep);
    btnCEP = botao("btnCEP", QStringLiteral("Consultar CEP"), gPrincipal);
    edtRua = edit("edtRua", gPrincipal);
    edtNumero = edit("edtNumero", gPrincipal);
    edtBairro = edit("edtBairro", gPrincipal);
    cmbCidade = new TCampoCidade(gPrincipal);
    cmbCidade->setObjectName(QStringLiteral("cmbCidade"));
    edtCodigoIbge = edit("edtCodigoIbge", gPrincipal);
    edtCodigoIbge->setReadOnly(true);
    edtUF = edit("edtUF", gPrincipal);
    edtUF->setReadOnly(true);
    edtUF->setMaximumWidth(50);
    edtComplemento = edit("edtComplemento", gPrincipal);
    fPrincipal->addRow(QStringLiteral("CEP"), linha(gPrincipal, { edtCep, btnCEP }));
    fPrincipal->addRow(QStringLiteral("Rua"), edtRua);
    fPrincipal->addRow(QStringLiteral("Número"), edtNumero);
    fPrincipal->addRow(QStringLiteral("Bairro"), edtBairro);
    fPrincipal->addRow(QStringLiteral("Cidade"), cmbCidade);
    fPrincipal->addRow(QStringLiteral("Cód. IBGE"),
        linha(gPrincipal, { edtCodigoIbge, new QLabel(QStringLiteral("UF"), gPrincipal), edtUF }));
    fPrincipal->addRow(QStringLiteral("Complemento"), edtComplemento);
    grade->addWidget(gPrincipal, 1, 0);

    auto* gEntrega = new QGroupBox(QStringLiteral("Endereço de Entrega (Opcional)"), corpo);
    auto* fEntrega = new QFormLayout(gEntrega);
    fEntrega->setLabelAlignment(Qt::AlignRight);
    edtCepEntrega = edit("edtCepEntrega", gEntrega);
    THelperControles::doMascara(edtCepEntrega, TMascara::tmCep);
    btnCEPEntrega = botao("btnCEPEntrega", QStringLiteral("Consultar CEP"), gEntrega);
    edtRuaEntrega = edit("edtRuaEntrega", gEntrega);
    edtNumeroEntrega = edit("edtNumeroEntrega", gEntrega);
    edtBairroEntrega = edit("edtBairroEntrega", gEntrega);
    cmbCidadeEntrega = new TCampoCidade(gEntrega);
    cmbCidadeEntrega->setObjectName(QStringLiteral("cmbCidadeEntrega"));
    edtComplementoEntrega = edit("edtComplementoEntrega", gEntrega);
    edtCnpjEntrega = edit("edtCnpjEntrega", gEntrega);
    THelperControles::doMascara(edtCnpjEntrega, TMascara::tmCnpjCpf);
    edtIEEntrega = edit("edtIEEntrega", gEntrega);
    fEntrega->addRow(QStringLiteral("CEP"), linha(gEntrega, { edtCepEntrega, btnCEPEntrega }));
    fEntrega->addRow(QStringLiteral("Rua"), edtRuaEntrega);
    fEntrega->addRow(QStringLiteral("Número"), edtNumeroEntrega);
    fEntrega->addRow(QStringLiteral("Bairro"), edtBairroEntrega);
    fEntrega->addRow(QStringLiteral("Cidade"), cmbCidadeEntrega);
    fEntrega->addRow(QStringLiteral("Complemento"), edtComplementoEntrega);
    fEntrega->addRow(QStringLiteral("CNPJ (Opcional)"), edtCnpjEntrega);
    fEntrega->addRow(QStringLiteral("Inscrição Estadual (Opcional)"), edtIEEntrega);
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
    doVincula(edtCep, QStringLiteral("CEP"));
    doVincula(edtRua, QStringLiteral("ENDERECO")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtNumero, QStringLiteral("NUMERO")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtBairro, QStringLiteral("BAIRRO")).Mascara(TMascara::tmMaiusculas);
    doVincula(cmbCidade, QStringLiteral("CIDADE"));
    doVincula(edtComplemento, QStringLiteral("COMPLEMENTO")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtCepEntrega, QStringLiteral("CEP_ENTREGA"));
    doVincula(edtRuaEntrega, QStringLiteral("ENDERECO_ENTREGA")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtNumeroEntrega, QStringLiteral("NUMERO_ENTREGA")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtBairroEntrega, QStringLiteral("BAIRRO_ENTREGA")).Mascara(TMascara::tmMaiusculas);
    doVincula(cmbCidadeEntrega, QStringLiteral("CIDADE_ENTREGA"));
    doVincula(edtComplementoEntrega, QStringLiteral("COMPLEMENTO_ENTREGA")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtCnpjEntrega, QStringLiteral("CNPJ_CPF_ENTREGA"));
    doVincula(edtIEEntrega, QStringLiteral("IE_RG_ENTREGA")).Mascara(TMascara::tmMaiusculas);

    connect(cmbCidade, &TCampoCidade::CidadeEscolhida, this, [this](qint64 aCodigo) {
        edtCodigoIbge->setText(QString::number(aCodigo));
        edtUF->setText(cmbCidade->UF());
    });
    connect(ckbTipoPessoa, &QCheckBox::toggled, this, &TfrmClienteCadastro::ckbTipoPessoaClick);
    connect(btnCEP, &QPushButton::clicked, this, &TfrmClienteCadastro::btnCEPClick);
    connect(btnCEPEntrega, &QPushButton::clicked, this, &TfrmClienteCadastro::btnCEPEntregaClick);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TfrmClienteCadastro::sSpeedButton3Click);
    setMinimumWidth(1000);
}

void TfrmClienteCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCidadesCarregadas) {
        fCidadesCarregadas = true;
        cmbCidade->doCarregaCidades();
        cmbCidadeEntrega->doCarregaCidades();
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
    edtCodigoIbge->setText(cmbCidade->Codigo() > 0 ? QString::number(cmbCidade->Codigo()) : QString());
    edtUF->setText(cmbCidade->UF());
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
    auto define = [this](const char* aCampo, const QVariant& aValor) {
        TField& f = dts.FieldByName(QLatin1String(aCampo));
        if (f.AsString().trimmed() != aValor.toString() || f.IsNull() != aValor.isNull())
            f.SetValue(aValor);
    };
    for (const auto& par : SIM_NAO)
        if (auto* c = findChild<QCheckBox*>(QLatin1String(par[1])))
            define(par[0], c->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
    define("TIPO_PESSOA", ckbTipoPessoa->isChecked() ? QStringLiteral("J") : QStringLiteral("F"));
    define("MUNICIPIO", cmbCidade->Codigo() > 0 ? QVariant(nomeCidade(cmbCidade->text())) : QVariant());
    define("UF", cmbCidade->Codigo() > 0 ? QVariant(cmbCidade->UF()) : QVariant());
    define("MUNICIPIO_ENTREGA",
        cmbCidadeEntrega->Codigo() > 0 ? QVariant(nomeCidade(cmbCidadeEntrega->text())) : QVariant());
    define("UF_ENTREGA", cmbCidadeEntrega->Codigo() > 0 ? QVariant(cmbCidadeEntrega->UF()) : QVariant());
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
    } catch (const EErro& e) {
        const QString m = e.Mensagem();
        QWidget* campo = m.contains(QLatin1String("RAZÃO")) ? static_cast<QWidget*>(edtRazaoSocial)
            : m.contains(QLatin1String("CEP"))              ? static_cast<QWidget*>(edtCep)
            : m.contains(QLatin1String("RUA"))              ? static_cast<QWidget*>(edtRua)
            : m.contains(QLatin1String("NÚMERO"))           ? static_cast<QWidget*>(edtNumero)
            : m.contains(QLatin1String("IBGE")) || m.contains(QLatin1String("CIDADE"))
                || m.contains(QLatin1String("UF"))
            ? static_cast<QWidget*>(cmbCidade)
            : m.contains(QLatin1String("BAIRRO"))                ? static_cast<QWidget*>(edtBairro)
            : m.contains(QLatin1String("Inscrição"))             ? static_cast<QWidget*>(edtIE)
            : m.startsWith(QLatin1String("Endereço de entrega")) ? static_cast<QWidget*>(edtCnpjEntrega)
                                                                 : static_cast<QWidget*>(edtCnpj);
        throw EValidacao(m, campo);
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

void TfrmClienteCadastro::doConsultaCep(QLineEdit* aCep, QLineEdit* aRua, QLineEdit* aBairro, TCampoCidade* aCidade)
{
    lblStatus->clear();
    try {
        const QString cep = THelperControles::doValor(aCep);
        if (cep.size() != 8)
            throw EErro(QStringLiteral("CEP deve possuir 8 dígitos !"));
        if (!TConsultasOnline::fPossuiInternet())
            throw EErro(QStringLiteral("Não existe conexão com a Internet !"));
        lblStatus->setText(QStringLiteral("Consultando CEP ..."));
        lblStatus->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        TConsultaCep::TEndereco endereco;
        TConsultasOnline::fConsultaCep(cep, endereco);
        if (endereco.EnderecoOK) {
            aRua->setText(endereco.Logradouro.toUpper());
            aBairro->setText(endereco.Bairro.toUpper());
            aCidade->SetValor(endereco.CodigoIBGE);
            if (aCidade == cmbCidade) {
                edtCodigoIbge->setText(endereco.CodigoIBGE);
                edtUF->setText(endereco.UF.toUpper());
            }
        }
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmClienteCadastro::btnCEPClick() { doConsultaCep(edtCep, edtRua, edtBairro, cmbCidade); }

void TfrmClienteCadastro::btnCEPEntregaClick()
{
    doConsultaCep(edtCepEntrega, edtRuaEntrega, edtBairroEntrega, cmbCidadeEntrega);
}

void TfrmClienteCadastro::sSpeedButton3Click()
{
    try {
        lblStatus->setText(QStringLiteral("Consultando dados ..."));
        lblStatus->repaint();
        const TDadosEmpresa empresa = TConsultasOnline::fConsultaEmpresa(edtCnpj->text(), false);
        lblStatus->setText(QStringLiteral("Lendo dados ..."));
        edtRazaoSocial->setText(empresa.RazaoSocial.toUpper());
        edtIE->setText(empresa.InscricaoEstadual.toUpper());
        edtRua->setText(empresa.Rua.toUpper());
        edtNumero->setText(empresa.Numero.toUpper());
        edtBairro->setText(empresa.Bairro.toUpper());
        cmbCidade->SetValor(empresa.IBGE);
        edtCodigoIbge->setText(empresa.IBGE);
        edtUF->setText(empresa.UF.toUpper());
        edtComplemento->setText(empresa.Complemento.toUpper());
        THelperControles::doMostraValor(edtCep, empresa.CEP);
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
