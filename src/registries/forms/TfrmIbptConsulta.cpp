#include "TfrmIbptConsulta.h"

#include "TfrmIbptDownload.h"
#include "core/TfrmWindowsAlert.h"
#include "registries/TServiceIbpt.h"

#include <QPushButton>

namespace {
QString percentualIbpt(const QVariant& aValor)
{
    return QStringLiteral("% ") + QLocale().toString(aValor.toDouble(), 'f', 2);
}
QString formataData(const QVariant& aValor) { return aValor.toDate().toString(QStringLiteral("dd/MM/yyyy")); }
} // namespace

TfrmIbptConsulta::TfrmIbptConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmIbptConsulta"));
    doDefineTitulo(QStringLiteral("TABELA IBPT"), QStringLiteral("DIGITE O NCM OU A DESCRIÇÃO"));
    doDefineColunas({ { QStringLiteral("ID_CODIGO"), QStringLiteral("NCM"), 100 },
        { QStringLiteral("DESCRICAO"), QStringLiteral("Descrição") },
        { QStringLiteral("ALIQ_NACIONAL"), QStringLiteral("% Nacional"), 95, Qt::AlignRight | Qt::AlignVCenter,
            percentualIbpt },
        { QStringLiteral("ALIQ_ESTADUAL"), QStringLiteral("% Estadual"), 95, Qt::AlignRight | Qt::AlignVCenter,
            percentualIbpt },
        { QStringLiteral("ALIQ_MUNICIPAL"), QStringLiteral("% Municipal"), 95, Qt::AlignRight | Qt::AlignVCenter,
            percentualIbpt },
        { QStringLiteral("ALIQ_IMPORTADO"), QStringLiteral("% Importado"), 95, Qt::AlignRight | Qt::AlignVCenter,
            percentualIbpt },
        { QStringLiteral("VERSAO"), QStringLiteral("Versão"), 80 },
        { QStringLiteral("DATA_INICIO"), QStringLiteral("Início"), 95, Qt::AlignCenter, formataData },
        { QStringLiteral("DATA_FIM"), QStringLiteral("Fim"), 95, Qt::AlignCenter, formataData } });
    // Not edited by hand: no Editar and Excluir buttons.
    cxGrid1->setColumnHidden(ColunaEditar(), true);
    cxGrid1->setColumnHidden(ColunaExcluir(), true);
    sSpeedButton1->setText(QStringLiteral("BAIXAR TABELA"));
    sSpeedButton1->setToolTip(QStringLiteral("Baixa a tabela IBPT do estado e substitui a atual"));
}

void TfrmIbptConsulta::doConsultar(const QString& aTermo)
{
    TServiceIbpt::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

void TfrmIbptConsulta::sSpeedButton1Click()
{
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Essa operação pode demorar alguns MINUTOS !\r\nDeseja continuar ?"))
        != TModalResult::mrYes)
        return;
    TfrmIbptDownload frm(this);
    frm.fQtdeAtual = cdsRegistro.Active() ? cdsRegistro.RecordCount() : 0;
    frm.exec();
    if (frm.fSucesso)
        doPesquisar();
}

void TfrmIbptConsulta::doExcluir(int)
{
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ATENÇÃO"),
        QStringLiteral("A tabela IBPT não é alterada à mão: use BAIXAR TABELA para substituí-la."));
}
