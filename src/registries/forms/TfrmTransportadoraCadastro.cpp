#include "TfrmTransportadoraCadastro.h"

#include "TCampoCidade.h"
#include "THelperControles.h"
#include "THelperErroBanco.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

std::function<void(const QString&, TConsultaCep::TEndereco&)> TfrmTransportadoraCadastro::fConsultaCep
    = &TConsultaCep::DoConsultaCEP;
std::function<TDadosEmpresa(const QString&, bool)> TfrmTransportadoraCadastro::fConsultaEmpresa
    = &THelperRequestPadrao::RequestCnpjApi;
std::function<bool()> TfrmTransportadoraCadastro::fPossuiInternet
    = [] { return THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()); };

namespace {
QLineEdit* edit(const QString& aNome, QWidget* aPai)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(aNome);
    return e;
}

QPushButton* botaoConsulta(const QString& aTexto, const QString& aNome, const QString& aDica, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(aNome);
    b->setToolTip(aDica);
    b->setAutoDefault(false);
    return b;
}
} // namespace

TfrmTransportadoraCadastro::TfrmTransportadoraCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("TRANSPORTADORA"), aPai)
{
    setObjectName(QStringLiteral("frmTransportadoraCadastro"));
    doDefineTabela(QStringLiteral("TB_TRANSPORTADORA"), QStringLiteral("ID_TRANSPORTADORA"), true);
    edtRazaoSocial = edit(QStringLiteral("edtRazaoSocial"), this);
    edtCnpj = edit(QStringLiteral("edtCnpj"), this);
    edtIE = edit(QStringLiteral("edtIE"), this);
    edtFone = edit(QStringLiteral("edtFone"), this);
    edtCep = edit(QStringLiteral("edtCep"), this);
    edtRua = edit(QStringLiteral("edtRua"), this);
    edtNumero = edit(QStringLiteral("edtNumero"), this);
    edtBairro = edit(QStringLiteral("edtBairro"), this);
    cmbCidade = new TCampoCidade(this);
    cmbCidade->setObjectName(QStringLiteral("cmbCidade"));
    edtComplemento = edit(QStringLiteral("edtComplemento"), this);
    edtEmail = edit(QStringLiteral("edtEmail"), this);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(223,113,2); font-weight: bold;"));
    btnCEP = botaoConsulta(QStringLiteral("Consultar CEP"), QStringLiteral("btnCEP"),
        QStringLiteral("Preenche rua, bairro e cidade pelo CEP (pela internet)"), this);
    btnConsultaCnpj = botaoConsulta(QStringLiteral("Consultar CNPJ"), QStringLiteral("btnConsultaCnpj"),
        QStringLiteral("Preenche os dados da empresa pelo CNPJ (pela internet)"), this);

    // Sizes: the NF-e's carrier group takes 60 characters for the name and the address.
    doCampo(QStringLiteral("Razão Social"), edtRazaoSocial, QStringLiteral("RAZAO_SOCIAL"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(60)
        .Obrigatorio(QStringLiteral("Informe a RAZÃO SOCIAL !"));
    doCampo(QStringLiteral("CNPJ"), edtCnpj, QStringLiteral("CNPJ_CPF"), { btnConsultaCnpj })
        .Rotulo(QStringLiteral("CNPJ/CPF"))
        .Mascara(TMascara::tmCnpjCpf)
        .Obrigatorio(QStringLiteral("Informe a CNPJ/CPF !"))
        .Unico({ QStringLiteral("ID_TRANSPORTADORA"), QStringLiteral("RAZAO_SOCIAL") },
            QStringLiteral("Este CNPJ/CPF já está cadastrado na transportadora %1 !"));
    doCampo(QStringLiteral("Inscrição Estadual"), edtIE, QStringLiteral("IE_RG"))
        .Rotulo(QStringLiteral("INSCRIÇÃO ESTADUAL"))
        .Mascara(TMascara::tmIE)
        .UF([this] { return cmbCidade->UF(); });
    doCampo(QStringLiteral("Fone 1"), edtFone, QStringLiteral("FONE"))
        .Rotulo(QStringLiteral("FONE"))
        .Mascara(TMascara::tmFone);
    doCampo(QStringLiteral("CEP"), edtCep, QStringLiteral("CEP"), { btnCEP })
        .Mascara(TMascara::tmCep)
        .Obrigatorio(QStringLiteral("Informe o CEP !"))
        .MensagemFormato(QStringLiteral("Informe o CEP !"));
    doCampo(QStringLiteral("Rua"), edtRua, QStringLiteral("ENDERECO"))
        .Rotulo(QStringLiteral("RUA"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(60)
        .Obrigatorio(QStringLiteral("Informe a RUA !"));
    doCampo(QStringLiteral("Número"), edtNumero, QStringLiteral("NUMERO"))
        .Rotulo(QStringLiteral("NÚMERO"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(60);
    doCampo(QStringLiteral("Bairro"), edtBairro, QStringLiteral("BAIRRO"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(60)
        .Obrigatorio(QStringLiteral("Informe o BAIRRO !"));
    doCampo(QStringLiteral("Cidade"), cmbCidade, QStringLiteral("CIDADE"))
        .Obrigatorio(QStringLiteral("Informe a CIDADE !"));
    doCampo(QStringLiteral("Complemento"), edtComplemento, QStringLiteral("COMPLEMENTO"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(60);
    doCampo(QStringLiteral("E-mail"), edtEmail, QStringLiteral("EMAIL")).Mascara(TMascara::tmEmail).Tamanho(200);
    doAdicionaCampo(QString(), lblStatus);

    connect(btnCEP, &QPushButton::clicked, this, &TfrmTransportadoraCadastro::btnCEPClick);
    connect(btnConsultaCnpj, &QPushButton::clicked, this, &TfrmTransportadoraCadastro::btnConsultaCnpjClick);
    setMinimumWidth(640);
}

void TfrmTransportadoraCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCidadesCarregadas) {
        fCidadesCarregadas = true;
        cmbCidade->doCarregaCidades();
    }
    TfrmPadraoCadastro::showEvent(aEvento);
}

QString TfrmTransportadoraCadastro::doMensagemConsulta(const QString& aServico, const QString& aErro)
{
    // The program's own words (not found, not configured, a CNPJ to type) are shown as they are.
    static const char* const proprias[]
        = { "não encontrad", "não configurado", "Informe", "não retornou", "resultado vazio", "deve possuir" };
    for (const char* p : proprias)
        if (aErro.contains(QString::fromUtf8(p), Qt::CaseInsensitive))
            return aErro;
    THelperErroBanco::doRegistra(QStringLiteral("[CONSULTA ") + aServico + QStringLiteral("] ") + aErro);
    return QStringLiteral("Sem acesso ao serviço de %1: verifique a internet ou o endereço configurado.").arg(aServico);
}

void TfrmTransportadoraCadastro::btnCEPClick()
{
    lblStatus->clear();
    try {
        const QString cep = THelperControles::doValor(edtCep);
        if (cep.size() != 8)
            throw EErro(QStringLiteral("CEP deve possuir 8 dígitos !"));
        if (!fPossuiInternet())
            throw EErro(QStringLiteral("Não existe conexão com a Internet !"));
        lblStatus->setText(QStringLiteral("Consultando CEP ..."));
        lblStatus->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        TConsultaCep::TEndereco endereco;
        try {
            fConsultaCep(cep, endereco);
        } catch (const std::exception& e) {
            throw EErro(doMensagemConsulta(QStringLiteral("CEP"), MensagemDe(e)));
        }
        if (endereco.EnderecoOK) {
            edtRua->setText(endereco.Logradouro.toUpper());
            edtBairro->setText(endereco.Bairro.toUpper());
            cmbCidade->SetValor(endereco.CodigoIBGE);
            edtNumero->setFocus(Qt::OtherFocusReason);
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
        TDadosEmpresa empresa;
        try {
            empresa = fConsultaEmpresa(THelperControles::doValor(edtCnpj), false);
        } catch (const std::exception& e) {
            throw EErro(doMensagemConsulta(QStringLiteral("consulta de CNPJ"), MensagemDe(e)));
        }
        lblStatus->setText(QStringLiteral("Lendo dados ..."));
        edtRazaoSocial->setText(empresa.RazaoSocial.toUpper());
        THelperControles::doMostraValor(edtCnpj, empresa.CNPJ);
        THelperControles::doMostraValor(edtIE, empresa.InscricaoEstadual);
        edtRua->setText(empresa.Rua.toUpper());
        edtBairro->setText(empresa.Bairro.toUpper());
        edtNumero->setText(empresa.Numero.toUpper());
        THelperControles::doMostraValor(edtCep, empresa.CEP);
        edtComplemento->setText(empresa.Complemento.toUpper());
        cmbCidade->SetValor(empresa.IBGE);
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
