#include "TServiceNfeItem.h"

#include "TSituacaoNfe.h"
#include "TSqlNfe.h"
#include "core/EErro.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

namespace {

iDatasetPtr ComChave(const QString& aSql, int aNumero, int aSerie, const QString& aAmbiente, int aIdEmpresa)
{
    return TSqlNfe::doComChave(aSql, aIdEmpresa, aSerie, aNumero, aAmbiente);
}

// Items change only while their NF-e is in typing (or not stored yet: then there is nothing to delete).
void ExigirEmDigitacao(int aNumero, int aSerie, const QString& aAmbiente, int aIdEmpresa)
{
    auto cds = ComChave(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE "
                                       "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"),
        aNumero, aSerie, aAmbiente, aIdEmpresa)
                   ->OpenSQLToCDS();
    if (cds->IsEmpty())
        return;
    const QString letra = cds->Fields(0).AsString().trimmed();
    const TStatusNfe status = letra.isEmpty() ? TStatusNfe::tnfEmDigitacao : TSituacaoNfe::doStatusNfe(letra);
    if (!TSituacaoNfe::IsPodeExcluir(status))
        throw EErro(QStringLiteral("%1 está %2: só itens de NF-e em DIGITAÇÃO podem ser excluídos !")
                        .arg(TSqlNfe::doIdentificacao(aNumero, aSerie), TSituacaoNfe::doLegenda(status)));
}

} // namespace

const QStringList& TServiceNfeItem::CamposNaoGravados()
{
    static const QStringList campos
        = { QStringLiteral("DESCRICAO"), QStringLiteral("NCM_TEMP"), QStringLiteral("STATUS") };
    return campos;
}

void TServiceNfeItem::doConsultarItemNfe(
    int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente, int aIdEmpresa)
{
    ComChave(QStringLiteral("SELECT I.*, P.DESCRICAO, CAST('' AS VARCHAR(10)) AS NCM_TEMP, "
                            "CAST('E' AS VARCHAR(10)) AS STATUS FROM TB_NFE_ITEM I "
                            "LEFT JOIN TB_PRODUTO P ON P.ID_PRODUTO = I.ID_PRODUTO "
                            "WHERE I.ID_EMPRESA = :ID AND I.SERIE = :SERIE AND I.NUMERO = :NUMERO "
                            "AND I.AMBIENTE = :AMBIENTE ORDER BY I.ITEM ASC"),
        aNumero, aSerie, aAmbiente, aIdEmpresa)
        ->OpenSQL(&aCDS);
    for (const QString& campo : CamposNaoGravados())
        if (TField* f = aCDS.FindField(campo))
            f->ProviderFlags = 0;
    for (const QString& chave : { QStringLiteral("ID_EMPRESA"), QStringLiteral("NUMERO"), QStringLiteral("SERIE"),
             QStringLiteral("AMBIENTE"), QStringLiteral("ITEM") })
        aCDS.FieldByName(chave).ProviderFlags = pfInKey;
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        TField& f = aCDS.Fields(i);
        if (!f.IsReal())
            continue;
        const QString& n = f.FieldName;
        if (n == QLatin1String("QUANTIDADE") || n == QLatin1String("QUANTIDADE_TRIBUTAVEL"))
            f.DisplayFormat = QStringLiteral("#0.000");
        else if (n == QLatin1String("VL_UNITARIO"))
            f.DisplayFormat = QStringLiteral("##,##0.0000");
        else if (n == QLatin1String("VL_TOTAL"))
            f.DisplayFormat = QStringLiteral("##,##0.000");
        else if (n.startsWith(QLatin1String("IBSCBS_P_")) || n.startsWith(QLatin1String("REG_IBSCBS_P_")))
            f.DisplayFormat = QStringLiteral("#0.0000");
        else if (n.contains(QLatin1String("ALIQ")) || n.startsWith(QLatin1String("P_"))
            || n.contains(QLatin1String("MVA")) || n.startsWith(QLatin1String("REDUCAO"))
            || n == QLatin1String("DEVOLUCAO_PORCENTAGEM"))
            f.DisplayFormat = QStringLiteral("#0.00");
        else
            f.DisplayFormat = QStringLiteral("##,##0.00");
    }
}

void TServiceNfeItem::doExcluir(int aNumero, int aSerie, const QString& aAmbiente, int aItem, int aIdEmpresa)
{
    ExigirEmDigitacao(aNumero, aSerie, aAmbiente, aIdEmpresa);
    ComChave(QStringLiteral("DELETE FROM TB_NFE_ITEM WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                            "AND AMBIENTE = :AMBIENTE AND ITEM = :ITEM"),
        aNumero, aSerie, aAmbiente, aIdEmpresa)
        ->ParamInteger(QStringLiteral("ITEM"), aItem)
        .ExecSQL();
}

void TServiceNfeItem::doExcluirItensNFe(int aNumero, int aSerie, const QString& aAmbiente, int aIdEmpresa)
{
    ExigirEmDigitacao(aNumero, aSerie, aAmbiente, aIdEmpresa);
    ComChave(QStringLiteral("DELETE FROM TB_NFE_ITEM WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                            "AND AMBIENTE = :AMBIENTE"),
        aNumero, aSerie, aAmbiente, aIdEmpresa)
        ->ExecSQL();
}
