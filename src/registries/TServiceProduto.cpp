/*
 * Searches, checks and writes the rows of TB_PRODUTO. The full queries share one join with the
 * reform table and then pass through the same step that sets key, write flags and display formats,
 * which the later save depends on. Saving runs in a fixed order: adjust the texts, validate, set
 * whether the emitter is written, then hand the row to the common record writer. Validation stops
 * at the first failure and raises an exception that carries the name of the field at fault.
 */
#include "TServiceProduto.h"

#include "TServiceCadastro.h"
#include "TServiceCliente.h"
#include "TServiceCstCClassTrib.h"
#include "TValidadorCadastro.h"
#include "TValidadorGTIN.h"
#include "core/EErro.h"
#include "core/ERecusaCampo.h"
#include "data/TFactoryDataset.h"
#include "data/THelperDataSet.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

namespace {

// The LEFT JOIN keeps products whose CST and cClassTrib are empty or unknown; their four joined
// columns come back null. The text ends before any WHERE so that each caller can add its own. A
// product appears once only as long as the pair is unique in the reform table.
const QString JOIN_REFORMA = QStringLiteral(
    "SELECT P.*, C.DESCRICAO_CST, C.NOME_CCLASSTRIB, C.DESCRICAO_CCLASSTRIB, C.REDACAO_LC FROM TB_PRODUTO P "
    "LEFT JOIN TB_REF_CCLASSTRIB_IBS_CBS C ON C.CST = P.REF_CST AND C.CCLASSTRIB = P.REF_CCLASSTRIB");

// Prepares an opened product dataset for display and saving. The four texts cleared here come from
// the joined table and are not columns of TB_PRODUTO, so they must not take part in a write. A
// field added to the join from that table belongs in this list too.
void formatos(TClientDataSet& aCDS)
{
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_PRODUTO"));
    TServiceCadastro::doLimpaFlags(aCDS,
        { QStringLiteral("DESCRICAO_CST"), QStringLiteral("NOME_CCLASSTRIB"), QStringLiteral("DESCRICAO_CCLASSTRIB"),
            QStringLiteral("REDACAO_LC") });
    // A field the dataset does not have is skipped, so the lists below may name more than a query
    // returns.
    auto formato = [&aCDS](const char* aCampo, const char* aFormato) {
        if (TField* f = aCDS.FindField(QLatin1String(aCampo)))
            f->DisplayFormat = QLatin1String(aFormato);
    };
    formato("VL_UNITARIO", "##,##0.00");
    formato("VALOR_PARTIDA", "##,##0.00");
    // The zeros after the point set the decimals shown: three for the quantity, four for the ad
    // rem rate, two for the rest.
    formato("QUANTIDADE_TRIBUTAVEL", "##0.000");
    formato("ALIQUOTA_ADREM_ICMS_RET", "##0.0000");
    for (const char* c : { "ICMS_BASE", "ICMS_ALIQUOTA", "REDUCAO_BC_ICMS", "ICMSST_BASE", "ICMSST_ALIQUOTA",
             "ICMSST_MVA", "REDUCAO_BC_ICMS_ST", "ICMSST_RETALIQUOTA", "FCP_ALIQUOTA", "SN_ALIQCREDITO", "PIS_BASE",
             "PIS_ALIQUOTA", "PIS_ALIQUOTAST", "COFINS_BASE", "COFINS_ALIQUOTA", "COFINS_ALIQUOTAST", "IPI_ALIQUOTA",
             "IPI_BASE", "PORCENTAGEM_GLP", "PORCENTAGEM_GNN", "PORCENTAGEM_GNI", "ICMSST_RETVALOR_BASE",
             "ICMSST_RETIDO_ANTERIORMENTE", "ICMSST_SUBSTITUTO" })
        formato(c, "0.00");
    for (const char* c : { "REF_ALIQ_IBS_MUN", "REF_ALIQ_IBS_UF", "REF_ALIQ_CBS", "REF_RED_IBS", "REF_RED_CBS",
             "REF_DIF_IBS", "REF_DIF_CBS" })
        formato(c, "#0.00");
}

// Adds the search condition to a query that already has a WHERE and uses the alias P. The
// parentheses around the three ORs keep them under the emitter condition; without them a match on
// CODIGO or GTIN would bring in other emitters' products. The code is searched by the first 10
// characters of the term and the GTIN by the first 14: "CANETA ESFEROGRAFICA" looks for "CANETA
// ESF" in CODIGO.
void filtroTermo(iDataset& aDs, const QString& aTermo)
{
    // With no term the query keeps only its own conditions and lists every product they allow.
    if (aTermo.isEmpty())
        return;
    // case, accents and punctuation left out on both sides: "esferografica" finds "ESFEROGRÁFICA"
    aDs.WhereAdd(QStringLiteral("AND (%1 OR %2 OR %3)")
                     .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("P.DESCRICAO"), QStringLiteral("DESCRICAO")),
                         THelperPesquisa::doCondicaoContem(QStringLiteral("P.CODIGO"), QStringLiteral("CODIGO")),
                         THelperPesquisa::doCondicaoContem(QStringLiteral("P.GTIN"), QStringLiteral("GTIN"))))
        .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doContem(aTermo))
        .ParamString(QStringLiteral("CODIGO"), THelperPesquisa::doContem(aTermo.left(10)))
        .ParamString(QStringLiteral("GTIN"), THelperPesquisa::doContem(aTermo.left(14)));
}

// Tells whether a product of the current emitter meets the condition. aCondicao goes into the SQL
// as it is, so it must be fixed text from this code that names :VALOR; the value itself is bound.
// A product already saved is counted as well, so a caller editing one has to ask only when the
// value has changed.
bool existe(const QString& aCondicao, const QString& aValor)
{
    return TdmDados::NovoDataset()
               ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_PRODUTO WHERE ID_EMPRESA = :ID AND ") + aCondicao)
               .ParamInteger(QStringLiteral("ID"), TServiceCliente::IdEmpresaAtual())
               .ParamString(QStringLiteral("VALOR"), aValor)
               .ToResultInteger()
        > 0;
}
} // namespace

// The index in this list is the number stored in MODALIDADE_ICMS: 3, the default of a new product,
// is dbiValorOperacao. Reordering or inserting a name changes what saved rows mean.
QStringList TServiceProduto::NomesModalidadeICMS()
{
    return { QStringLiteral("dbiMargemValorAgregado"), QStringLiteral("dbiPauta"), QStringLiteral("dbiPrecoTabelado"),
        QStringLiteral("dbiValorOperacao"), QStringLiteral("dbiNenhum") };
}

// Same rule for MODALIDADE_ICMS_ST, where the default 6 is the last name, dbisValordaOperacao.
QStringList TServiceProduto::NomesModalidadeICMSST()
{
    return { QStringLiteral("dbisPrecoTabelado"), QStringLiteral("dbisListaNegativa"),
        QStringLiteral("dbisListaPositiva"), QStringLiteral("dbisListaNeutra"),
        QStringLiteral("dbisMargemValorAgregado"), QStringLiteral("dbisPauta"), QStringLiteral("dbisValordaOperacao") };
}

// Lists the current emitter's products by description. The formats are applied after the open
// because they are set on the fields of the opened dataset.
void TServiceProduto::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TdmDados::NovoDataset();
    d->Sql(JOIN_REFORMA).Where(QStringLiteral("P.ID_EMPRESA = :ID_EMPRESA"));
    d->ParamInteger(QStringLiteral("ID_EMPRESA"), TServiceCliente::IdEmpresaAtual());
    filtroTermo(*d, aTermo);
    d->OrderAsc(QStringLiteral("P.DESCRICAO")).Limit(aLimite).OpenSQL(&aCDS);
    formatos(aCDS);
}

// Selects by key alone; an unknown id gives an empty dataset, not an error.
void TServiceProduto::doConsultarPorId(int aIdProduto, TClientDataSet& aCDS)
{
    TdmDados::NovoDataset()
        ->Sql(JOIN_REFORMA + QStringLiteral(" WHERE P.ID_PRODUTO = :ID"))
        .ParamInteger(QStringLiteral("ID"), aIdProduto)
        .OpenSQL(&aCDS);
    formatos(aCDS);
}

// Looks for NF-e items first, so a refused product is left untouched. An id that does not exist
// deletes nothing and raises nothing.
void TServiceProduto::doExcluir(int aId)
{
    if (TdmDados::NovoDataset()
            ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE ID_PRODUTO = :ID"))
            .ParamInteger(QStringLiteral("ID"), aId)
            .ToResultInteger()
        > 0)
        throw EErro(QStringLiteral("Esse produto possui NF-e gravada e não pode ser excluído !"));
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("DELETE FROM TB_PRODUTO WHERE ID_PRODUTO = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}

// A lighter search than doConsultar: four columns, no join and no formats, which makes its dataset
// unfit for doGravar. The alias P has to stay, since filtroTermo names its columns through it.
void TServiceProduto::doPesquisaAutoComplete(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TdmDados::NovoDataset();
    d->Select(QStringLiteral("P.ID_PRODUTO, P.DESCRICAO, P.GTIN, P.VL_UNITARIO"))
        .From(QStringLiteral("TB_PRODUTO P"))
        .Where(QStringLiteral("P.ID_EMPRESA = :ID_EMPRESA"))
        .ParamInteger(QStringLiteral("ID_EMPRESA"), TServiceCliente::IdEmpresaAtual());
    filtroTermo(*d, aTermo);
    d->OrderAsc(QStringLiteral("P.DESCRICAO")).Limit(aLimite).OpenSQL(&aCDS);
}

// An empty code counts as not taken, and the query is then not run.
bool TServiceProduto::IsCodigoJaExiste(const QString& aCodigo)
{
    return !aCodigo.isEmpty() && existe(QStringLiteral("CODIGO = :VALOR"), aCodigo);
}

// "SEM GTIN" marks a product without a barcode and may be shared by many, so it is never reported
// as taken.
bool TServiceProduto::IsGtinJaExiste(const QString& aGtin)
{
    return !aGtin.isEmpty() && aGtin != QLatin1String("SEM GTIN") && existe(QStringLiteral("GTIN = :VALOR"), aGtin);
}

// Both sides are put in upper case, so "Caneta" is found when "CANETA" is stored.
bool TServiceProduto::IsDescricaoJaExiste(const QString& aDescricao)
{
    return !aDescricao.isEmpty() && existe(QStringLiteral("UPPER(DESCRICAO) = :VALOR"), aDescricao.toUpper());
}

// Fills the current row, which must already be in insert or edit state, and overwrites what it
// holds in these fields. Fields absent from the dataset are passed over.
void TServiceProduto::doPreencheNovoRegistro(TClientDataSet& aCDS, const QDate& aHoje)
{
    auto define = [&aCDS](const char* aCampo, const QVariant& aValor) {
        if (TField* f = aCDS.FindField(QLatin1String(aCampo)))
            f->SetValue(aValor);
    };
    define("GTIN", QStringLiteral("SEM GTIN"));
    define("VL_UNITARIO", 0.0);
    define("UND", QStringLiteral("UN"));
    define("UND_TRIBUTAVEL", QStringLiteral("UN"));
    define("QUANTIDADE_TRIBUTAVEL", 1.0);
    define("ESCALA_RELEVANTE", QStringLiteral("NENHUM"));
    define("ORIGEM", 0);
    // This and the next value are positions in the two lists of names above, dbiValorOperacao and
    // dbisValordaOperacao.
    define("MODALIDADE_ICMS", 3);
    define("MODALIDADE_ICMS_ST", 6);
    define("ID_CSTPIS", QStringLiteral("49"));
    define("ID_CSTCOFINS", QStringLiteral("49"));
    define("ID_CSTIPI", QStringLiteral("53"));
    // Starts the numbers at zero, not null, so that the window shows 0.00 in them.
    for (const char* c : { "ICMS_BASE", "ICMS_ALIQUOTA", "REDUCAO_BC_ICMS", "ICMSST_BASE", "ICMSST_ALIQUOTA",
             "ICMSST_MVA", "REDUCAO_BC_ICMS_ST", "ICMSST_RETVALOR_BASE", "ICMSST_RETALIQUOTA",
             "ICMSST_RETIDO_ANTERIORMENTE", "ICMSST_SUBSTITUTO", "FCP_ALIQUOTA", "SN_ALIQCREDITO", "PIS_BASE",
             "PIS_ALIQUOTA", "PIS_ALIQUOTAST", "COFINS_BASE", "COFINS_ALIQUOTA", "COFINS_ALIQUOTAST", "IPI_ALIQUOTA",
             "IPI_BASE", "VALOR_PARTIDA", "PORCENTAGEM_GLP", "PORCENTAGEM_GNN", "PORCENTAGEM_GNI", "REF_ALIQ_IBS_MUN",
             "REF_RED_IBS", "REF_RED_CBS", "REF_DIF_IBS", "REF_DIF_CBS" })
        define(c, 0.0);
    define("REF_INTEGRA_BASE_ICMS", 0);
    define("REF_NAO_INTEGRA_BC", 0);
    // 2026 is the test year of IBS and CBS: 0.1 % and 0.9 %.
    const bool ano2026 = aHoje.year() == 2026;
    // Only the year of aHoje counts: a product created on 31 December 2026 gets 0.1 and 0.9, one
    // created the next day gets zeros. The municipal IBS rate starts at zero in both cases.
    define("REF_ALIQ_IBS_UF", ano2026 ? 0.1 : 0.0);
    define("REF_ALIQ_CBS", ano2026 ? 0.9 : 0.0);
}

void TServiceProduto::doNovoRegistro(TClientDataSet& aCDS, const QDate& aHoje)
{
    // The condition 1 = 0 matches no row and brings only the columns. A dataset that is already
    // open keeps its rows and gains the new one.
    if (!aCDS.Active())
        TdmDados::NovoDataset()->Sql(JOIN_REFORMA + QStringLiteral(" WHERE 1 = 0")).OpenSQL(&aCDS);
    formatos(aCDS);
    aCDS.Append();
    doPreencheNovoRegistro(aCDS, aHoje);
}

// An empty CST passes, as the field is optional; otherwise it must have a description in the
// reform table. Surrounding spaces are ignored.
TServiceProduto::TRecusa TServiceProduto::doVerificaCst(const QString& aCst)
{
    if (aCst.trimmed().isEmpty() || !TServiceCstCClassTrib::ProcurarDescricaoCST(aCst.trimmed()).isEmpty())
        return {};
    return { QStringLiteral("CST Inválido \"") + aCst.trimmed() + QStringLiteral("\" !"),
        QStringLiteral("Informe um CST válido ou deixe o campo vazio."), false };
}

// Checks from the cheapest to the dearest: empty passes, then a CST must be present, then the
// first three characters must equal it, and only then is the pair looked up. With CST "200", the
// class "000001" is refused at the prefix. The last value of each refusal sends the user to
// cClassTrib, except when the CST is what is missing.
TServiceProduto::TRecusa TServiceProduto::doVerificaCClassTrib(const QString& aCst, const QString& aCClassTrib)
{
    const QString cst = aCst.trimmed(), cclass = aCClassTrib.trimmed();
    if (cclass.isEmpty())
        return {};
    if (cst.isEmpty())
        return { QStringLiteral("ALERTA !"), QStringLiteral("Informe primeiro o CST."), false };
    if (cclass.left(3) != cst)
        return { QStringLiteral("ALERTA !"),
            QStringLiteral("CST \"") + cst + QStringLiteral("\" incompatível com CClasstrib \"") + cclass
                + QStringLiteral("\"."),
            true };
    // The lookup hands these texts back, but only its yes or no is used here.
    QString descricao, redacao, nome;
    if (!TServiceCstCClassTrib::ProcurarCClasstrib(cst, cclass, descricao, redacao, nome))
        return { QStringLiteral("CClasstrib Inválido \"") + cclass + QStringLiteral("\" !"),
            QStringLiteral("Informe um CClasstrib válido ou deixe o campo vazio."), true };
    return {};
}

// The order of the checks is the order in which the user meets the messages. Only the text of a
// reform refusal is passed on; its title is for callers of the two check methods.
void TServiceProduto::doValidar(TClientDataSet& aCDS)
{
    if (const TRecusa r = doVerificaCst(TextoDoCampo(aCDS, "REF_CST")); !r.IsVazia())
        throw ERecusaCampo(r.Texto, QStringLiteral("REF_CST"));
    if (const TRecusa r = doVerificaCClassTrib(TextoDoCampo(aCDS, "REF_CST"), TextoDoCampo(aCDS, "REF_CCLASSTRIB"));
        !r.IsVazia())
        throw ERecusaCampo(r.Texto, QStringLiteral("REF_CCLASSTRIB"));
    // The manufacturer's CNPJ is required only when the scale is marked "NAO"; the default
    // "NENHUM" does not ask for it.
    if (TextoDoCampo(aCDS, "ESCALA_RELEVANTE") == QLatin1String("NAO")
        && TextoDoCampo(aCDS, "CNPJ_FABRICANTE").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o CNPJ do FABRICANTE"), QStringLiteral("CNPJ_FABRICANTE"));
    const QString gtin = TextoDoCampo(aCDS, "GTIN");
    // The exact text "SEM GTIN" is the one way round the barcode check.
    if (gtin != QLatin1String("SEM GTIN") && !TValidadorGTIN::IsGTINValido(gtin))
        throw ERecusaCampo(QStringLiteral("Informe o GTIN do Produto"), QStringLiteral("GTIN"));
    if (TextoDoCampo(aCDS, "DESCRICAO").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a DESCRIÇÃO do Produto"), QStringLiteral("DESCRICAO"));
    const QString ncm = TextoDoCampo(aCDS, "NCM");
    if (ncm.isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o NCM do Produto"), QStringLiteral("NCM"));
    // The test is on length: 2 and 8 characters pass, 4 or 7 do not.
    if (ncm.size() != 2 && ncm.size() != 8)
        throw ERecusaCampo(QStringLiteral("NCM deve conter 2 ou 8 dígitos"), QStringLiteral("NCM"));
    const QString cest = TextoDoCampo(aCDS, "CEST");
    // CEST may be left empty; once filled in it must have seven characters.
    if (!cest.isEmpty() && cest.size() != 7)
        throw ERecusaCampo(QStringLiteral("CEST deve conter 7 dígitos"), QStringLiteral("CEST"));
    bool ok = false;
    // The text may use a decimal comma: "1,500" is read as 1.5.
    const double qtde
        = TextoDoCampo(aCDS, "QUANTIDADE_TRIBUTAVEL").replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // Written as a negated comparison so that a NaN, which is not greater than zero, is refused
    // together with zero and negatives.
    if (!ok || !(qtde > 0))
        throw ERecusaCampo(
            QStringLiteral("Informe a QUANTIDADE TRIBUTÁVEL do Produto"), QStringLiteral("QUANTIDADE_TRIBUTAVEL"));
    // Origin 0 is a valid choice and passes; only an empty field is refused.
    if (TextoDoCampo(aCDS, "ORIGEM").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a ORIGEM do Produto"), QStringLiteral("ORIGEM"));
    if (TextoDoCampo(aCDS, "CST").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o CST/CSOSN do Produto"), QStringLiteral("CST"));
}

void TServiceProduto::doGravar(TClientDataSet& aCDS, bool aInserindo, int aIdEmpresa)
{
    // The steps below write into fields, which needs the row in edit state. A row already being
    // inserted or edited keeps its state.
    if (aCDS.State() == TDataSetState::dsBrowse)
        aCDS.Edit();
    if (aInserindo && aIdEmpresa <= 0)
        throw EErro(QStringLiteral("Selecione uma Empresa Emissora !"));
    // Done before validation so that the checks see the texts that will be stored.
    TValidadorCadastro::doAjustaCaixa(aCDS, { "DESCRICAO", "GTIN", "INFO_PRODUTO", "C_BENEF", "DESCRICAO_ANP" }, {});
    doValidar(aCDS);
    TField& empresa = aCDS.FieldByName(QStringLiteral("ID_EMPRESA"));
    // A new row receives its emitter here and writes it. For an existing one the flags are
    // cleared, which keeps ID_EMPRESA out of the UPDATE, so a save does not move a product to
    // another emitter.
    if (aInserindo) {
        empresa.SetValue(aIdEmpresa);
        empresa.ProviderFlags = pfInUpdate | pfInWhere;
    } else {
        empresa.ProviderFlags = 0;
    }
    TServiceCadastro::doGravarRegistro(aCDS, QStringLiteral("TB_PRODUTO"), QStringLiteral("ID_PRODUTO"), aInserindo,
        true,
        { QStringLiteral("REF_ALIQ_IBS_MUN"), QStringLiteral("REF_ALIQ_IBS_UF"), QStringLiteral("REF_ALIQ_CBS") });
    // Gives the field its usual flags back, since the dataset stays open after the save.
    empresa.ProviderFlags = pfInUpdate | pfInWhere;
}
