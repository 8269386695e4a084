#include "TfrmClientesConsulta.h"

#include "THelperMascara.h"
#include "TfrmClienteCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "registries/TServiceCliente.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

std::function<QStringList()> TfrmClientesConsulta::fEscolheXmls = [] {
    return QFileDialog::getOpenFileNames(QApplication::activeWindow(), QStringLiteral("Importar clientes"), QString(),
        QStringLiteral("Arquivo XML (*.xml)"));
};

namespace {
QString nomeEmissorAtual()
{
    TdmDados* dm = TdmDados::Instancia();
    if (dm && dm->fIdEmpresaEmissora > 0 && dm->cdsEmissores.Active()
        && dm->cdsEmissores.Locate(QStringLiteral("ID_EMPRESA"), dm->fIdEmpresaEmissora))
        return dm->cdsEmissores.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString();
    return QString();
}
} // namespace

TfrmClientesConsulta::TfrmClientesConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmClientesConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - CLIENTES"), QStringLiteral("DIGITE O CNPJ, RAZÃO SOCIAL OU E-MAIL"));
    doDefineColunas({ { QStringLiteral("ID_PESSOA"), QStringLiteral("Código"), 90, Qt::AlignCenter,
                          [](const QVariant& v) {
                              return QStringLiteral("%1").arg(v.toLongLong(), 6, 10, QLatin1Char('0'));
                          } },
        { QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ"), 170, Qt::AlignLeft | Qt::AlignVCenter,
            [](const QVariant& v) { return THelperMascara::doFormata(TMascara::tmCnpjCpf, v.toString().trimmed()); } },
        { QStringLiteral("NOME"), QStringLiteral("Razão Social") },
        { QStringLiteral("IE_RG"), QStringLiteral("Inscrição Estadual"), 160 } });
    doDefineBotoes({ { QStringLiteral("Duplicar"), QColor(142, 68, 173) } });
    btnImportarXml = new QPushButton(QStringLiteral("IMPORTAR VIA XML"), this);
    btnImportarXml->setObjectName(QStringLiteral("btnImportarXml"));
    btnImportarXml->setAutoDefault(false);
    btnImportarXml->setCursor(Qt::PointingHandCursor);
    btnImportarXml->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(142,68,173); color: white; font-weight: bold;"
                       " border: none; padding: 8px 18px; } QPushButton:hover { background: "
                       "rgb(110,50,135); }"));
    // Beside the other buttons of the search line.
    if (auto* caixa = qobject_cast<QHBoxLayout*>(layout()->itemAt(1)->layout()))
        caixa->addWidget(btnImportarXml, 0, Qt::AlignBottom);
    connect(btnImportarXml, &QPushButton::clicked, this, &TfrmClientesConsulta::btnImportarXmlClick);
}

void TfrmClientesConsulta::doConsultar(const QString& aTermo)
{
    TServiceCliente::doConsultarClientes(aTermo, cdsRegistro);
}

TfrmPadraoCadastro* TfrmClientesConsulta::doCriaCadastro()
{
    auto* frm = new TfrmClienteCadastro(cdsRegistro, this);
    frm->fAbrirExistente = [this](int aId) { QTimer::singleShot(0, this, [this, aId] { doAbrirCliente(aId); }); };
    return frm;
}

void TfrmClientesConsulta::doExcluirRegistro()
{
    TServiceCliente::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_PESSOA")).AsInteger());
}

void TfrmClientesConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS) { TServiceCliente::doPreencheNovoRegistro(aCDS); }

void TfrmClientesConsulta::doBotao(int aBotao, int aLinha)
{
    if (aBotao == 2)
        doDuplicar(aLinha);
}

void TfrmClientesConsulta::doAbrirCliente(int aIdPessoa)
{
    // The client may be hidden by the search: list all before opening it.
    edtPesquisa->clear();
    doPesquisar();
    if (cdsRegistro.Locate(QStringLiteral("ID_PESSOA"), aIdPessoa))
        doEditar(cdsRegistro.RecNo() - 1);
}

void TfrmClientesConsulta::doDuplicar(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    const QString nome = cdsRegistro.FieldByName(QStringLiteral("NOME")).AsString().trimmed();
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Deseja DUPLICAR o Cliente \"") + nome + QStringLiteral("\" ?"))
        != TModalResult::mrYes)
        return;
    try {
        TServiceCliente::doConsultarPorId(cdsRegistro.FieldByName(QStringLiteral("ID_PESSOA")).AsInteger(), cdsMatriz);
        TServiceGeral::doClonarRegistro(cdsMatriz, cdsRegistro);
        TfrmClienteCadastro frm(cdsRegistro, this);
        frm.fInserindo = true;
        frm.fHabilitaEmissor = true;
        if (frm.exec() == QDialog::Accepted)
            doPesquisar();
        else if (cdsRegistro.State() != TDataSetState::dsBrowse)
            cdsRegistro.Cancel();
        else
            doPesquisar();
    } catch (const std::exception& e) {
        if (cdsRegistro.State() != TDataSetState::dsBrowse)
            cdsRegistro.Cancel();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmClientesConsulta::btnImportarXmlClick()
{
    const int empresa = TServiceCliente::IdEmpresaAtual();
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Deseja IMPORTAR os clientes para o Emissor \r\n") + nomeEmissorAtual()
                + QStringLiteral(" ?"))
        != TModalResult::mrYes)
        return;
    const QStringList arquivos = fEscolheXmls();
    if (arquivos.isEmpty())
        return;
    try {
        const auto r = TServiceCliente::doImportarClientesXML(arquivos, empresa, [](int aAtual, int aTotal) {
            TfrmAguarde::AguardeProcessamento(QStringLiteral("Lendo %1 de %2 XMLs ...").arg(aAtual).arg(aTotal));
        });
        TfrmAguarde::Fechar();
        QString texto
            = QStringLiteral("XML(s) Lido(s): %1\r\nRegistro(s) inserido(s): %2\r\nRegistro(s) duplicado(s): %3")
                  .arg(r.Lidos)
                  .arg(r.Inseridos)
                  .arg(r.Duplicados);
        if (!r.Erros.isEmpty())
            texto += QStringLiteral("\r\nNão gravado(s):\r\n") + r.Erros.join(QStringLiteral("\r\n"));
        TfrmWindowsAlert::doExibeDialogInformation(QStringLiteral("AVISO !"), texto);
        doPesquisar();
    } catch (const std::exception& e) {
        TfrmAguarde::Fechar();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        doPesquisar();
    }
}
