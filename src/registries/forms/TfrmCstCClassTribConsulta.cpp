#include "TfrmCstCClassTribConsulta.h"

#include "TConsultasOnline.h"
#include "TModeloConsulta.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "registries/TServiceCstCClassTrib.h"

#include <QBrush>
#include <QPushButton>

namespace {
QString marca(const QVariant& aValor) { return aValor.toInt() == 1 ? QStringLiteral("✔") : QString(); }
QString percentualCClassTrib(const QVariant& aValor)
{
    return QStringLiteral("% ") + QLocale().toString(aValor.toDouble(), 'f', 2);
}
} // namespace

TfrmCstCClassTribConsulta::TfrmCstCClassTribConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmCstCClassTribConsulta"));
    doDefineTitulo(QStringLiteral("CONSULTA - CST x CClassTrib"),
        QStringLiteral("DIGITE O CST, CCLASSTRIB, DESCRIÇÃO OU REDAÇÃO"));
    const Qt::Alignment centro = Qt::AlignCenter;
    doDefineColunas({ { QStringLiteral("IND_NFE"), QStringLiteral("NF-e"), 50, centro, marca },
        { QStringLiteral("IND_NFCE"), QStringLiteral("NFC-e"), 55, centro, marca },
        { QStringLiteral("CST"), QStringLiteral("CST"), 50, centro },
        { QStringLiteral("DESCRICAO_CST"), QStringLiteral("Descrição CST"), 220 },
        { QStringLiteral("CCLASSTRIB"), QStringLiteral("CClassTrib"), 85, centro },
        { QStringLiteral("DESCRICAO_CCLASSTRIB"), QStringLiteral("Descrição CClassTrib"), 320 },
        { QStringLiteral("ARTIGO_LC"), QStringLiteral("Artigo L.C."), 110 },
        { QStringLiteral("REDACAO_LC"), QStringLiteral("Redação L.C."), 320 },
        { QStringLiteral("TIPO_ALIQUOTA"), QStringLiteral("Tipo Alíquota"), 120 },
        { QStringLiteral("P_RED_IBS"), QStringLiteral("% Redução Alíq. IBS"), 130, Qt::AlignRight | Qt::AlignVCenter,
            percentualCClassTrib },
        { QStringLiteral("P_RED_CBS"), QStringLiteral("% Redução Alíq. CBS"), 130, Qt::AlignRight | Qt::AlignVCenter,
            percentualCClassTrib },
        { QStringLiteral("IND_GIBS_CBS"), QStringLiteral("Grupo IBS/CBS"), 100, centro, marca },
        { QStringLiteral("IND_GRED"), QStringLiteral("Grupo Red. Aliq."), 110, centro, marca },
        { QStringLiteral("IND_GDIF"), QStringLiteral("Grupo Diferimento"), 120, centro, marca },
        { QStringLiteral("IND_GMONO_PADRAO"), QStringLiteral("Grupo Mon."), 90, centro, marca },
        { QStringLiteral("IND_GMONO_RETENCAO"), QStringLiteral("Grupo Mon. Retenção"), 130, centro, marca },
        { QStringLiteral("IND_GMONO_RETIDO"), QStringLiteral("Grupo Mon. Retido"), 120, centro, marca },
        { QStringLiteral("IND_GMONO_DIF"), QStringLiteral("Grupo Mon. Diferimento"), 150, centro, marca },
        { QStringLiteral("DATA_ATUALIZACAO"), QStringLiteral("Atualizado em"), 140, centro,
            [](const QVariant& v) { return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")); } } });
    // Not edited by hand: no Editar and Excluir buttons.
    cxGrid1->setColumnHidden(ColunaEditar(), true);
    cxGrid1->setColumnHidden(ColunaExcluir(), true);
    Modelo()->CorLinha = [this](int aLinha) {
        const TField* status = cdsRegistro.FindField(QStringLiteral("STATUS"));
        if (status && cdsRegistro.Valor(aLinha, status->Index()).toInt() == 0)
            return QColor(255, 200, 200);
        return QColor();
    };
    sSpeedButton1->setText(QStringLiteral("BAIXAR TABELA"));
    sSpeedButton1->setToolTip(QStringLiteral("Baixa a tabela CST x CClassTrib do servidor e atualiza a atual"));
}

void TfrmCstCClassTribConsulta::doConsultar(const QString& aTermo)
{
    TServiceCstCClassTrib::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

void TfrmCstCClassTribConsulta::doExcluir(int)
{
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ATENÇÃO"),
        QStringLiteral("A tabela CST x CClassTrib não é alterada à mão: use BAIXAR TABELA para atualizá-la."));
}

void TfrmCstCClassTribConsulta::AtualizacaoAutomatica() { TServiceCstCClassTrib::AtualizacaoAutomatica(); }

void TfrmCstCClassTribConsulta::doAtualizarTabela(const QByteArray& aJson)
{
    TServiceCstCClassTrib::doAtualizarTabela(aJson);
}

void TfrmCstCClassTribConsulta::sSpeedButton1Click()
{
    if (!TConsultasOnline::fPossuiInternet()) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ALERTA"), QStringLiteral("Não existe conexão com a internet !"));
        return;
    }
    if (TfrmWindowsAlert::doExibeConfirmation(
            QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("Deseja baixar dados do servidor online ?"))
        != TModalResult::mrYes)
        return;
    try {
        TfrmAguarde::AguardeProcessamento(QStringLiteral("Baixando dados ..."));
        const QByteArray json = TServiceCstCClassTrib::doBaixarTabela();
        TfrmAguarde::AguardeProcessamento(QStringLiteral("Processando JSON de retorno ..."));
        doAtualizarTabela(json);
        TfrmAguarde::Fechar();
        doPesquisar();
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM"), QStringLiteral("Importação finalizada !"));
    } catch (const std::exception& e) {
        TfrmAguarde::Fechar();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
