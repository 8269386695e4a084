#include "TBlocoEndereco.h"

#include "TCampoCidade.h"
#include "TConsultasOnline.h"
#include "THelperControles.h"
#include "TfrmPadraoCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "registries/THelperRequestPadrao.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TBlocoEndereco::TBlocoEndereco(QWidget* aPai, const QString& aSufixo, bool aComCodigo)
    : QObject(aPai)
{
    auto edit = [&](const char* aNome) {
        auto* e = new QLineEdit(aPai);
        e->setObjectName(QLatin1String(aNome) + aSufixo);
        return e;
    };
    edtCep = edit("edtCep");
    THelperControles::doMascara(edtCep, TMascara::tmCep);
    btnCEP = new QPushButton(QStringLiteral("Consultar CEP"), aPai);
    btnCEP->setObjectName(QStringLiteral("btnCEP") + aSufixo);
    btnCEP->setAutoDefault(false);
    btnCEP->setToolTip(QStringLiteral("Preenche rua, bairro e cidade pelo CEP (pela internet)"));
    edtRua = edit("edtRua");
    edtNumero = edit("edtNumero");
    edtBairro = edit("edtBairro");
    cmbCidade = new TCampoCidade(aPai);
    cmbCidade->setObjectName(QStringLiteral("cmbCidade") + aSufixo);
    edtComplemento = edit("edtComplemento");
    if (aComCodigo) {
        edtCodigoIbge = edit("edtCodigoIbge");
        edtCodigoIbge->setReadOnly(true);
        edtCodigoIbge->setMaximumWidth(110);
        edtUF = edit("edtUF");
        edtUF->setReadOnly(true);
        edtUF->setMaximumWidth(60);
        connect(cmbCidade, &TCampoCidade::CidadeEscolhida, this, [this](qint64 aCodigo) {
            edtCodigoIbge->setText(QString::number(aCodigo));
            edtUF->setText(cmbCidade->UF());
        });
    }
}

void TBlocoEndereco::doAdicionaLinhas(QFormLayout* aFormulario, bool aComComplemento)
{
    auto linha = [](std::initializer_list<QWidget*> aControles) {
        auto* w = new QWidget((*aControles.begin())->parentWidget());
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        for (QWidget* c : aControles)
            l->addWidget(c);
        return w;
    };
    aFormulario->addRow(QStringLiteral("CEP"), linha({ edtCep, btnCEP }));
    aFormulario->addRow(QStringLiteral("Rua"), edtRua);
    aFormulario->addRow(QStringLiteral("Número"), edtNumero);
    aFormulario->addRow(QStringLiteral("Bairro"), edtBairro);
    aFormulario->addRow(QStringLiteral("Cidade"), cmbCidade);
    if (edtCodigoIbge) {
        QWidget* codigo = linha({ edtCodigoIbge, new QLabel(QStringLiteral("UF"), edtUF->parentWidget()), edtUF });
        static_cast<QHBoxLayout*>(codigo->layout())->addStretch(); // the two short boxes side by side
        aFormulario->addRow(QStringLiteral("Cód. IBGE"), codigo);
    }
    if (aComComplemento)
        aFormulario->addRow(QStringLiteral("Complemento"), edtComplemento);
}

void TBlocoEndereco::doVincula(TfrmPadraoCadastro& aJanela, const QString& aSufixoCampo)
{
    aJanela.doVincula(edtCep, QStringLiteral("CEP") + aSufixoCampo);
    aJanela.doVincula(edtRua, QStringLiteral("ENDERECO") + aSufixoCampo).Mascara(TMascara::tmMaiusculas);
    aJanela.doVincula(edtNumero, QStringLiteral("NUMERO") + aSufixoCampo).Mascara(TMascara::tmMaiusculas);
    aJanela.doVincula(edtBairro, QStringLiteral("BAIRRO") + aSufixoCampo).Mascara(TMascara::tmMaiusculas);
    aJanela.doVincula(cmbCidade, QStringLiteral("CIDADE") + aSufixoCampo);
    aJanela.doVincula(edtComplemento, QStringLiteral("COMPLEMENTO") + aSufixoCampo).Mascara(TMascara::tmMaiusculas);
}

void TBlocoEndereco::doMostraCidade()
{
    if (!edtCodigoIbge)
        return;
    edtCodigoIbge->setText(cmbCidade->Codigo() > 0 ? QString::number(cmbCidade->Codigo()) : QString());
    edtUF->setText(cmbCidade->UF());
}

QString TBlocoEndereco::NomeCidade() const
{
    return cmbCidade->Codigo() > 0 ? cmbCidade->text().section(QStringLiteral(" - "), 0, 0).trimmed() : QString();
}

void TBlocoEndereco::doConsultaCep(QLabel* aStatus)
{
    aStatus->clear();
    try {
        const QString cep = THelperControles::doValor(edtCep);
        if (cep.size() != 8)
            throw EErro(QStringLiteral("CEP deve possuir 8 dígitos !"));
        if (!TConsultasOnline::fPossuiInternet())
            throw EErro(QStringLiteral("Não existe conexão com a Internet !"));
        aStatus->setText(QStringLiteral("Consultando CEP ..."));
        aStatus->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        TConsultaCep::TEndereco endereco;
        TConsultasOnline::fConsultaCep(cep, endereco);
        if (endereco.EnderecoOK) {
            edtRua->setText(endereco.Logradouro.toUpper());
            edtBairro->setText(endereco.Bairro.toUpper());
            cmbCidade->SetValor(endereco.CodigoIBGE);
            doMostraCidade();
        }
        aStatus->clear();
    } catch (const std::exception& e) {
        aStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TBlocoEndereco::doMostraEmpresa(const TDadosEmpresa& aEmpresa)
{
    edtRua->setText(aEmpresa.Rua.toUpper());
    edtNumero->setText(aEmpresa.Numero.toUpper());
    edtBairro->setText(aEmpresa.Bairro.toUpper());
    cmbCidade->SetValor(aEmpresa.IBGE);
    doMostraCidade();
    edtComplemento->setText(aEmpresa.Complemento.toUpper());
    THelperControles::doMostraValor(edtCep, aEmpresa.CEP);
}
