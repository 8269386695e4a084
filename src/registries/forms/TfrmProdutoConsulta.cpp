#include "TfrmProdutoConsulta.h"

#include "TfrmProdutoCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceGeral.h"
#include "registries/TServiceProduto.h"

namespace {
QString percentual(const QVariant& aValor) { return QLocale().toString(aValor.toDouble(), 'f', 2); }
} // namespace

TfrmProdutoConsulta::TfrmProdutoConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmProdutoConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - PRODUTOS"),
        QStringLiteral("DIGITE O CÓDIGO, DESCRIÇÃO OU CÓDIGO DE BARRAS DO PRODUTO"));
    QList<TColunaGrade> colunas
        = { { QStringLiteral("ID_PRODUTO"), QStringLiteral("ID Produto"), 90, Qt::AlignCenter,
                [](const QVariant& v) { return QStringLiteral("%1").arg(v.toLongLong(), 6, 10, QLatin1Char('0')); } },
              { QStringLiteral("CODIGO"), QStringLiteral("Cód. Interno"), 110 },
              { QStringLiteral("DESCRICAO"), QStringLiteral("Descrição"), 320 },
              { QStringLiteral("UND"), QStringLiteral("UND"), 55 },
              { QStringLiteral("NCM"), QStringLiteral("NCM"), 85 },
              { QStringLiteral("VENDA_CFOP_DENTRO"), QStringLiteral("CFOP Venda"), 85 },
              { QStringLiteral("CST"), QStringLiteral("CST/CSOSN"), 85 },
              { QStringLiteral("ID_CSTPIS"), QStringLiteral("PIS"), 50 },
              { QStringLiteral("ID_CSTCOFINS"), QStringLiteral("COFINS"), 65 },
              { QStringLiteral("REF_CST"), QStringLiteral("CST"), 50 },
              { QStringLiteral("REF_CCLASSTRIB"), QStringLiteral("CClassTrib"), 85 } };
    const char* const reforma[][2] = { { "REF_ALIQ_IBS_MUN", "% IBS Mun." }, { "REF_ALIQ_IBS_UF", "% IBS UF" },
        { "REF_ALIQ_CBS", "% CBS" }, { "REF_RED_IBS", "% Red. IBS" }, { "REF_RED_CBS", "% Red. CBS" },
        { "REF_DIF_IBS", "% Difer. IBS" }, { "REF_DIF_CBS", "% Difer. CBS" } };
    for (const auto& r : reforma)
        colunas << TColunaGrade { QLatin1String(r[0]), QString::fromUtf8(r[1]), 85, Qt::AlignRight | Qt::AlignVCenter,
            percentual };
    doDefineColunas(colunas);
    doDefineBotoes({ { QStringLiteral("Duplicar"), QColor(142, 68, 173) } });
}

void TfrmProdutoConsulta::doConsultar(const QString& aTermo) { TServiceProduto::doConsultar(aTermo, cdsRegistro); }

TfrmPadraoCadastro* TfrmProdutoConsulta::doCriaCadastro() { return new TfrmProdutoCadastro(cdsRegistro, this); }

void TfrmProdutoConsulta::doExcluirRegistro()
{
    TServiceProduto::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger());
}

void TfrmProdutoConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS) { TServiceProduto::doPreencheNovoRegistro(aCDS); }

void TfrmProdutoConsulta::doBotao(int aBotao, int aLinha)
{
    if (aBotao == 2)
        doDuplicar(aLinha);
}

void TfrmProdutoConsulta::doDuplicar(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    const QString descricao = cdsRegistro.FieldByName(QStringLiteral("DESCRICAO")).AsString().trimmed();
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Deseja DUPLICAR o Produto \"") + descricao + QStringLiteral("\" ?"))
        != TModalResult::mrYes)
        return;
    try {
        TServiceProduto::doConsultarPorId(cdsRegistro.FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger(), cdsMatriz);
        TServiceGeral::doClonarRegistro(cdsMatriz, cdsRegistro);
        TfrmProdutoCadastro frm(cdsRegistro, this);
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
