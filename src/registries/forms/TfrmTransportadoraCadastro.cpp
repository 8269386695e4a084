#include "TfrmTransportadoraCadastro.h"

#include "THelperControles.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceCadastro.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

std::function<void(const QString&, TEndereco&)> TfrmTransportadoraCadastro::fConsultaCep = &TConsultaCep::DoConsultaCEP;
std::function<TDadosEmpresa(const QString&, bool)> TfrmTransportadoraCadastro::fConsultaEmpresa
    = &THelperRequestPadrao::RequestCnpjApi;
std::function<bool()> TfrmTransportadoraCadastro::fPossuiInternet
    = [] { return THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()); };

namespace {
QLineEdit* edit(const QString& aNome, int aMaximo, QWidget* aPai)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(aNome);
    if (aMaximo > 0)
        e->setMaxLength(aMaximo);
    return e;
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
} // namespace

TfrmTransportadoraCadastro::TfrmTransportadoraCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("TRANSPORTADORA"), aPai)
{
    setObjectName(QStringLiteral("frmTransportadoraCadastro"));
    edtRazaoSocial = edit(QStringLiteral("edtRazaoSocial"), 150, this);
    edtCnpj = edit(QStringLiteral("edtCnpj"), 14, this);
    edtIE = edit(QStringLiteral("edtIE"), 20, this);
    edtFone = edit(QStringLiteral("edtFone"), 20, this);
    edtCep = edit(QStringLiteral("edtCep"), 8, this);
    edtRua = edit(QStringLiteral("edtRua"), 150, this);
    edtNumero = edit(QStringLiteral("edtNumero"), 60, this);
    edtBairro = edit(QStringLiteral("edtBairro"), 100, this);
    cmbCidade = new QComboBox(this);
    cmbCidade->setObjectName(QStringLiteral("cmbCidade"));
    cmbCidade->setMaxVisibleItems(20);
    edtComplemento = edit(QStringLiteral("edtComplemento"), 100, this);
    edtEmail = edit(QStringLiteral("edtEmail"), 200, this);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(223,113,2); font-weight: bold;"));
    btnCEP = new QPushButton(QStringLiteral("Consultar CEP"), this);
    btnCEP->setObjectName(QStringLiteral("btnCEP"));
    btnCEP->setAutoDefault(false);
    btnConsultaCnpj = new QPushButton(QStringLiteral("Consultar CNPJ"), this);
    btnConsultaCnpj->setObjectName(QStringLiteral("btnConsultaCnpj"));
    btnConsultaCnpj->setAutoDefault(false);
    for (QLineEdit* e : { edtRazaoSocial, edtRua, edtBairro, edtComplemento })
        THelperControles::doMaiusculas(e);
    THelperControles::doMinusculas(edtEmail);

    doAdicionaCampo(QStringLiteral("Razão Social"), edtRazaoSocial);
    doAdicionaCampo(QStringLiteral("CNPJ"), linha(this, { edtCnpj, btnConsultaCnpj }));
    doAdicionaCampo(QStringLiteral("Inscrição Estadual"), edtIE);
    doAdicionaCampo(QStringLiteral("Fone 1"), edtFone);
    doAdicionaCampo(QStringLiteral("CEP"), linha(this, { edtCep, btnCEP }));
    doAdicionaCampo(QStringLiteral("Rua"), edtRua);
    doAdicionaCampo(QStringLiteral("Número"), edtNumero);
    doAdicionaCampo(QStringLiteral("Bairro"), edtBairro);
    doAdicionaCampo(QStringLiteral("Cidade"), cmbCidade);
    doAdicionaCampo(QStringLiteral("Complemento"), edtComplemento);
    doAdicionaCampo(QStringLiteral("E-mail"), edtEmail);
    doAdicionaCampo(QString(), lblStatus);

    doVincula(edtRazaoSocial, QStringLiteral("RAZAO_SOCIAL"));
    doVincula(edtCnpj, QStringLiteral("CNPJ_CPF"));
    doVincula(edtIE, QStringLiteral("IE_RG"));
    doVincula(edtFone, QStringLiteral("FONE"));
    doVincula(edtCep, QStringLiteral("CEP"));
    doVincula(edtRua, QStringLiteral("ENDERECO"));
    doVincula(edtNumero, QStringLiteral("NUMERO"));
    doVincula(edtBairro, QStringLiteral("BAIRRO"));
    doVincula(cmbCidade, QStringLiteral("CIDADE"));
    doVincula(edtComplemento, QStringLiteral("COMPLEMENTO"));
    doVincula(edtEmail, QStringLiteral("EMAIL"));

    connect(btnCEP, &QPushButton::clicked, this, &TfrmTransportadoraCadastro::btnCEPClick);
    connect(btnConsultaCnpj, &QPushButton::clicked, this, &TfrmTransportadoraCadastro::btnConsultaCnpjClick);
    setMinimumWidth(640);
}

void TfrmTransportadoraCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCidadesCarregadas) {
        fCidadesCarregadas = true;
        // Every city of every state, shown as "NAME - UF", keyed by the IBGE code.
        if (TdmDados* dm = TdmDados::Instancia()) {
            dm->doFiltraCidade(QString());
            TClientDataSet& c = dm->cdsCidade;
            if (c.Active()) {
                const TField* codigo = c.FindField(QStringLiteral("COD_IBGE"));
                const TField* descricao = c.FindField(QStringLiteral("DESCRICAO"));
                if (codigo && descricao) {
                    cmbCidade->blockSignals(true);
                    for (int i = 0; i < c.RecordCount(); ++i)
                        cmbCidade->addItem(
                            c.Valor(i, descricao->Index()).toString(), c.Valor(i, codigo->Index()).toLongLong());
                    cmbCidade->blockSignals(false);
                }
            }
        }
    }
    TfrmPadraoCadastro::showEvent(aEvento);
}

void TfrmTransportadoraCadastro::doSelecionaCidade(const QString& aIbge)
{
    bool ok = false;
    const qlonglong codigo = aIbge.trimmed().toLongLong(&ok);
    cmbCidade->setCurrentIndex(cmbCidade->findData(ok ? codigo : 0));
}

void TfrmTransportadoraCadastro::doValidar()
{
    if (edtRazaoSocial->text().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a RAZÃO SOCIAL !"));
    if (edtCnpj->text().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a CNPJ/CPF !"));
    if (edtCep->text().size() < 8)
        throw EErro(QStringLiteral("Informe o CEP !"));
    if (edtRua->text().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a RUA !"));
    if (edtBairro->text().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe o BAIRRO !"));
}

void TfrmTransportadoraCadastro::doGravar()
{
    TServiceCadastro::doGravarRegistro(
        dts, QStringLiteral("TB_TRANSPORTADORA"), QStringLiteral("ID_TRANSPORTADORA"), fInserindo, true);
}

void TfrmTransportadoraCadastro::btnCEPClick()
{
    lblStatus->clear();
    try {
        const QString cep = THelperControles::doSomenteDigitos(edtCep->text());
        if (cep.size() != 8)
            throw EErro(QStringLiteral("CEP deve possuir 8 dígitos !"));
        if (!fPossuiInternet())
            throw EErro(QStringLiteral("Não existe conexão com a Internet !"));
        lblStatus->setText(QStringLiteral("Consultando CEP ..."));
        lblStatus->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        TEndereco endereco;
        fConsultaCep(cep, endereco);
        if (endereco.EnderecoOK) {
            edtRua->setText(endereco.Logradouro.toUpper());
            edtBairro->setText(endereco.Bairro.toUpper());
            doSelecionaCidade(endereco.CodigoIBGE);
        }
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmTransportadoraCadastro::btnConsultaCnpjClick()
{
    try {
        lblStatus->setText(QStringLiteral("Consultando dados ..."));
        lblStatus->repaint();
        const TDadosEmpresa empresa = fConsultaEmpresa(edtCnpj->text(), false);
        lblStatus->setText(QStringLiteral("Lendo dados ..."));
        edtRazaoSocial->setText(empresa.RazaoSocial.toUpper());
        edtCnpj->setText(THelperControles::doSomenteDigitos(empresa.CNPJ));
        edtIE->setText(empresa.InscricaoEstadual);
        edtRua->setText(empresa.Rua.toUpper());
        edtBairro->setText(empresa.Bairro.toUpper());
        edtNumero->setText(empresa.Numero);
        edtCep->setText(THelperControles::doSomenteDigitos(empresa.CEP));
        edtComplemento->setText(empresa.Complemento.toUpper());
        doSelecionaCidade(empresa.IBGE);
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
