#include "TfrmEmissoresConsulta.h"

#include "THelperMascara.h"
#include "TModeloConsulta.h"
#include "TfrmEmissoresCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceEmissor.h"

#include <QBrush>
#include <QLabel>
#include <QLayout>

TfrmEmissoresConsulta::TfrmEmissoresConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmEmissoresConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - EMISSORES"), QStringLiteral("DIGITE O CNPJ OU RAZÃO SOCIAL"));
    doDefineColunas({ { QStringLiteral("ID_EMPRESA"), QStringLiteral("Código"), 90, Qt::AlignCenter,
                          [](const QVariant& v) {
                              return QStringLiteral("%1").arg(v.toLongLong(), 6, 10, QLatin1Char('0'));
                          } },
        { QStringLiteral("CNPJ"), QStringLiteral("CNPJ"), 170, Qt::AlignLeft | Qt::AlignVCenter,
            [](const QVariant& v) { return THelperMascara::doFormata(TMascara::tmCnpjCpf, v.toString().trimmed()); } },
        { QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("Razão Social") },
        { QStringLiteral("IE"), QStringLiteral("Inscrição Estadual"), 150 },
        { QStringLiteral("EMAIL"), QStringLiteral("E-mail"), 230 } });
    doDefineBotoes({ { QStringLiteral("Inativar"), QColor(230, 126, 34) } });
    Modelo()->CorLinha = [this](int aLinha) {
        const TField* status = cdsRegistro.FindField(QStringLiteral("STATUS"));
        if (status && cdsRegistro.Valor(aLinha, status->Index()).toString().trimmed() == QLatin1String("INATIVO"))
            return QColor(255, 200, 200);
        return QColor();
    };
    lblTotais = new QLabel(this);
    lblTotais->setObjectName(QStringLiteral("lblTotais"));
    lblTotais->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(20,58,116);"));
    layout()->addWidget(lblTotais);
}

void TfrmEmissoresConsulta::doTotalizaEmissores()
{
    try {
        lblTotais->setText(QStringLiteral("ATIVOS: %1 | INATIVOS: %2")
                               .arg(TServiceEmissor::ToCountEmissores(QStringLiteral("ATIVO")))
                               .arg(TServiceEmissor::ToCountEmissores(QStringLiteral("INATIVO"))));
    } catch (const std::exception& e) {
        lblTotais->setText(MensagemDe(e));
    }
}

void TfrmEmissoresConsulta::doConsultar(const QString& aTermo)
{
    TServiceEmissor::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
    doTotalizaEmissores();
}

TfrmPadraoCadastro* TfrmEmissoresConsulta::doCriaCadastro() { return new TfrmEmissoresCadastro(cdsRegistro, this); }

void TfrmEmissoresConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS)
{
    TServiceEmissor::doPreencheNovoRegistro(aCDS);
}

void TfrmEmissoresConsulta::doExcluir(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    QString motivo;
    try {
        motivo = doMotivoNaoExcluir();
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return;
    }
    if (!motivo.isEmpty()) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ATENÇÃO"), motivo);
        return;
    }
    TfrmPadraoConsulta::doExcluir(aLinha);
}

QString TfrmEmissoresConsulta::doMotivoNaoExcluir()
{
    return TServiceEmissor::doMotivoNaoExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
}

void TfrmEmissoresConsulta::doExcluirRegistro()
{
    TServiceEmissor::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
    doEmissoresAlterados();
}

void TfrmEmissoresConsulta::doEmissoresAlterados()
{
    if (TdmDados* dm = TdmDados::Instancia())
        dm->doCarregaEmissores();
    doTotalizaEmissores();
    if (fAoAlterarEmissores)
        fAoAlterarEmissores();
}

void TfrmEmissoresConsulta::doBotao(int aBotao, int aLinha)
{
    if (aBotao == 2)
        doInativar(aLinha);
}

void TfrmEmissoresConsulta::doInativar(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    try {
        if (cdsRegistro.FieldByName(QStringLiteral("STATUS")).AsString().trimmed() == QLatin1String("INATIVO")) {
            TfrmWindowsAlert::doExibeDialogDanger(
                QStringLiteral("ATENÇÃO"), QStringLiteral("Esse emissor já esta inativado !"));
            return;
        }
        if (TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
                QStringLiteral("Deseja realmente Inativar esse Emissor ?\r\n\r\nApós inativar esse emissor, ele não "
                               "poderá mais ser \"REATIVADO\"."))
            != TModalResult::mrYes)
            return;
        TServiceEmissor::doInativarEmissor(cdsRegistro.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
        doPesquisar();
        doEmissoresAlterados();
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
