#include "TfrmClientesConsulta.h"

#include "THelperMascara.h"
#include "TfrmClienteCadastro.h"
#include "registries/TServiceCliente.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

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
    btnImportarXml
        = doBotaoPesquisa(QStringLiteral("IMPORTAR VIA XML"), QStringLiteral("btnImportarXml"), QColor(142, 68, 173));
    connect(btnImportarXml, &QPushButton::clicked, this, &TfrmClientesConsulta::btnImportarXmlClick);
}

void TfrmClientesConsulta::doConsultar(const QString& aTermo)
{
    TServiceCliente::doConsultarClientes(aTermo, cdsRegistro, LimitePesquisa());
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
    doDuplicarRegistro(aLinha, QStringLiteral("Cliente"), QStringLiteral("ID_PESSOA"), QStringLiteral("NOME"),
        &TServiceCliente::doConsultarPorId);
}

void TfrmClientesConsulta::btnImportarXmlClick()
{
    doImportarXml(QStringLiteral("Deseja IMPORTAR os clientes para o Emissor \r\n"),
        [](const QStringList& aArquivos, int aEmpresa) {
            const auto r = TServiceCliente::doImportarClientesXML(aArquivos, aEmpresa, &doAguardeArquivo);
            return TResultadoXml { r.Lidos, r.Inseridos, r.Duplicados, r.Erros };
        });
}
