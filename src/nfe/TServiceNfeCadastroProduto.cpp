/*
 * Builds and computes one item row of an NF-e: gives it defaults, fills it from a product, picks
 * the CFOP filter and the value groups its tax code opens, checks it and runs the tax calculation
 * on it. The methods work on the current row of the item dataset and leave posting to the caller.
 * TContextoItemNfe, read from the header and the emitter, steers these choices; TRecursosCalculo
 * holds the IBPT table and the cClassTrib rule the calculation uses. Copying a product does not
 * compute taxes, so doCalculaValorProduto has to follow it, and doValidarItem then tests the
 * resulting total.
 */
#include "TServiceNfeCadastroProduto.h"

#include "TArredondamento.h"
#include "TRegraCClassTribBanco.h"
#include "core/EErro.h"
#include "core/ERecusaCampo.h"
#include "core/THelperIni.h"
#include "data/TCampos.h"
#include "data/TdmDados.h"

#include <QSet>

namespace {

const QString PARAMETROS = QStringLiteral("PARAMETROS");

// A missing column (null pointer) counts as blank, like null or spaces. A zero is not blank,
// because its text is "0"; checks on numeric codes therefore test for 0 separately.
bool Vazio(const TField* aCampo) { return !aCampo || aCampo->IsNull() || aCampo->AsString().trimmed().isEmpty(); }

// Copies a product column into an item column (null stays null, texts lose their trailing blanks).
void Copia(TClientDataSet& aItens, const QString& aDestino, const TClientDataSet& aProduto, const QString& aOrigem)
{
    const TField& origem = aProduto.FieldByName(aOrigem);
    TField& destino = aItens.FieldByName(aDestino);
    // Null is tested first, so that an empty product column clears the item's value instead of
    // leaving the one of an earlier product.
    if (origem.IsNull())
        destino.Clear();
    else if (origem.IsTexto())
        destino.SetValue(destino.Converter(origem.AsString().trimmed()));
    else
        destino.SetValue(destino.Converter(origem.Value()));
}

void Copia(TClientDataSet& aItens, const TClientDataSet& aProduto, const QString& aCampo)
{
    Copia(aItens, aCampo, aProduto, aCampo);
}

// A CFOP of the product (text) into the item's integer column; empty or not a number clears it.
void CopiaCfop(TClientDataSet& aItens, const TClientDataSet& aProduto, const QString& aOrigem)
{
    bool ok = false;
    // The whole text must be a number: "5102" gives 5102, while "5.102" or an empty text leaves ok
    // false and the item's CFOP is cleared.
    const int cfop = TCampos::TextoAparado(aProduto, aOrigem).toInt(&ok);
    TField& destino = aItens.FieldByName(QStringLiteral("CFOP"));
    if (ok && cfop > 0)
        destino.SetValue(cfop);
    else
        destino.Clear();
}

void Zera(TClientDataSet& aItens, std::initializer_list<const char*> aCampos)
{
    for (const char* c : aCampos)
        aItens.FieldByName(QLatin1String(c)).SetValue(0);
}

} // namespace

// ---- TContextoItemNfe -------------------------------------------------------------------------------

TNfeCalculo TContextoItemNfe::Calculo() const
{
    TNfeCalculo c;
    // The range is tested before the cast, since an integer outside 0..3 would become an enum
    // value that no case handles; such a value is computed as a normal NF-e.
    c.Finalidade = Finalidade >= 0 && Finalidade <= 3 ? TpcnFinalidadeNFe(Finalidade) : fnNormal;
    c.CRT = CRT;
    c.ModFrete = ModalidadeFrete >= 0 && ModalidadeFrete <= 5 ? TpcnModalidadeFrete(ModalidadeFrete) : mfContaEmitente;
    c.Reforma = Reforma;
    return c;
}

// The window's freight list is indexed 0..5 without a gap, while the stored codes are 0..4 and 9.
// So 9 becomes index 5, 3 stays 3, and an unknown code such as 7 falls back to 0.
int TContextoItemNfe::doIndiceFrete(int aTipoFrete)
{
    return aTipoFrete == 9 ? 5 : (aTipoFrete >= 0 && aTipoFrete <= 4 ? aTipoFrete : 0);
}

// Inverse of doIndiceFrete for the indexes 0..5. Other values pass through unchanged, so an index
// of -1 (nothing selected) would come back as -1.
int TContextoItemNfe::doTipoFrete(int aIndice) { return aIndice == 5 ? 9 : aIndice; }

// Reads the context from a header row and the emitter's row. Columns looked up with FindField may
// be absent or null, and each then has a default: exit, normal purpose, freight index 0.
TContextoItemNfe TContextoItemNfe::doDoCabecalho(const TClientDataSet& aCabecalho, const TClientDataSet& aEmitente)
{
    TContextoItemNfe c;
    const TField* tipo = aCabecalho.FindField(QStringLiteral("TIPO_NFE"));
    c.TipoNfe = tipo && !tipo->IsNull() ? tipo->AsInteger() : 1;
    const TField* finalidade = aCabecalho.FindField(QStringLiteral("FINALIDADE"));
    // The header stores the purpose as 1..4 and the context counts from 0, so a stored 4 becomes 3
    // (return). The clamp keeps a stored 0 at 0 and brings a 7 down to 3.
    c.Finalidade = finalidade && !finalidade->IsNull() ? std::clamp(finalidade->AsInteger() - 1, 0, 3) : 0;
    c.Destino = int(TCampos::Real(aCabecalho, QStringLiteral("DESTINO_OPERACAO")));
    const TField* frete = aCabecalho.FindField(QStringLiteral("TIPOFRETE"));
    c.ModalidadeFrete = frete && !frete->IsNull() ? doIndiceFrete(frete->AsInteger()) : 0;
    c.CRT = int(TCampos::Real(aEmitente, QStringLiteral("CRT")));
    c.AliquotaSN = TCampos::Real(aEmitente, QStringLiteral("ALIQUOTA_SN"));
    // Must come after CRT is set, because the decision depends on the tax regime just read.
    c.Reforma = TServiceNfeCadastroProduto::IsPreencheTagsRTC(c.CRT);
    return c;
}

// ---- TRecursosCalculo -------------------------------------------------------------------------------

TRecursosCalculo TRecursosCalculo::doCarregar()
{
    TRecursosCalculo r;
    r.Ibpt = std::make_shared<TTabelaIbpt>();
    // Without the data module, or with its IBPT dataset closed, the table stays empty but the
    // pointer is still valid, so the calculation gets a table in either case.
    if (TdmDados* dm = TdmDados::Instancia(); dm && dm->cdsIBPT.Active())
        r.Ibpt->doCarregar(dm->cdsIBPT);
    r.Regra = std::make_shared<TRegraCClassTribBanco>();
    return r;
}

// ---- TServiceNfeCadastroProduto ---------------------------------------------------------------------

void TServiceNfeCadastroProduto::doNovoItem(
    TClientDataSet& aItens, int aIdEmpresa, int aNumero, int aSerie, const QString& aAmbiente)
{
    // Fills a row the caller has already opened for insertion; nothing here inserts or posts. The
    // highest item number is read before this row receives its own.
    const QVariant maior = aItens.Maximo(QStringLiteral("ITEM"));
    aItens.FieldByName(QStringLiteral("STATUS")).SetValue(QStringLiteral("I"));
    aItens.FieldByName(QStringLiteral("ID_EMPRESA")).SetValue(aIdEmpresa);
    aItens.FieldByName(QStringLiteral("NUMERO")).SetValue(aNumero);
    aItens.FieldByName(QStringLiteral("SERIE")).SetValue(aSerie);
    aItens.FieldByName(QStringLiteral("AMBIENTE")).SetValue(aAmbiente);
    // Numbers continue after the highest one and gaps are not refilled: items 1, 2 and 5 give 6,
    // and an empty list gives 1.
    aItens.FieldByName(QStringLiteral("ITEM")).SetValue(maior.isNull() ? 1 : int(maior.toDouble()) + 1);
    aItens.FieldByName(QStringLiteral("IND_DOACAO")).SetValue(0);
    // doCopiaProduto does not touch QUANTIDADE, so this 1 stands until another quantity is
    // entered, whereas QUANTIDADE_TRIBUTAVEL is replaced by the product's.
    aItens.FieldByName(QStringLiteral("QUANTIDADE")).SetValue(1);
    aItens.FieldByName(QStringLiteral("QUANTIDADE_TRIBUTAVEL")).SetValue(1);
    aItens.FieldByName(QStringLiteral("P_ICMS_INTER_PART")).SetValue(100);
    // Amounts, rates and bases start at 0 rather than null. A column added to the item that takes
    // part in the sums or the taxes belongs in this list too.
    Zera(aItens,
        { "VL_UNITARIO", "SUB_TOTAL", "VL_TOTAL", "VL_DESCONTO", "VL_OUTROS", "VL_FRETE", "VL_SEGURO", "SN_VBASE",
            "SN_ALIQCREDITO", "SN_VCREDITO", "VIMPOSTO_ICMS_DIFERIMENTO", "ALIQUOTA_ICMS_DIFERIMENTO",
            "REDUCAO_BC_ICMS", "ICMS_VBASE", "ICMS_ALIQUOTA", "ICMS_VIMPOSTO", "FCP_VBASE", "FCP_ALIQUOTA",
            "FCP_VIMPOSTO", "REDUCAO_BC_ICMS_ST", "ICMSST_VBASE", "ICMSST_MVA", "ICMSST_ALIQUOTA", "ICMSST_VIMPOSTO",
            "ICMSSTRET_VBASE", "ICMSSTRET_ALIQUOTA", "ICMSSTRET_VIMPOSTO", "ICMSSTRET_RETIDO_ANTERIORMENTE",
            "ICMSSTRET_SUBSTITUTO", "ICMSST_RETVALOR_BASE", "PIS_VBASE", "PIS_ALIQUOTA", "PIS_VIMPOSTO", "COFINS_VBASE",
            "COFINS_ALIQUOTA", "COFINS_VIMPOSTO", "IPI_VBASE", "IPI_ALIQUOTA", "IPI_VIMPOSTO", "IPI_VDEVOLUCAO",
            "DEVOLUCAO_PORCENTAGEM", "V_BC_UF_DEST", "P_ICMS_UF_DEST", "P_ICMS_INTER", "V_ICMS_UF_DEST",
            "V_ICMS_UF_REMET", "V_ITEM", "IBSCBS_V_BC", "IBSCBS_V_IBS", "IBSCBS_P_UF", "IBSCBS_V_UF", "IBSCBS_P_DIF_UF",
            "IBSCBS_V_DIF_UF", "IBSCBS_P_RED_UF", "IBSCBS_P_ALIQ_EFET_UF", "IBSCBS_P_MUN", "IBSCBS_V_MUN",
            "IBSCBS_P_DIF_MUN", "IBSCBS_V_DIF_MUN", "IBSCBS_P_RED_MUN", "IBSCBS_P_ALIQ_EFET_MUN", "IBSCBS_P_FED",
            "IBSCBS_V_FED", "IBSCBS_P_DIF_FED", "IBSCBS_V_DIF_FED", "IBSCBS_P_RED_FED", "IBSCBS_P_ALIQ_EFET_FED" });
}

bool TServiceNfeCadastroProduto::IsPreencheTagsRTC(int aCrt)
{
    // The forcing parameter is read first and wins over the tax regime: set to 1, it turns the
    // reform groups on for an emitter of any CRT.
    if (THelperIni::doLeInteger(PARAMETROS, QStringLiteral("FORCA_REFORMA_TRIBUTARIA"), QString(), 0) == 1)
        return true;
    // This parameter defaults to 1, so with neither parameter configured CRT 3 gives true and CRT
    // 1 gives false. Setting it to 0 switches the groups off for CRT 3.
    return aCrt == 3
        && THelperIni::doLeInteger(PARAMETROS, QStringLiteral("RPA_REFORMA_TRIBUTARIA"), QString(), 1) == 1;
}

// Builds the filter for the list of CFOPs from the direction and the destination. An exit to
// another state (TipoNfe 1, Destino 1) gives TIPO = 'S' AND OPERACAO = 'F'.
QString TServiceNfeCadastroProduto::doFiltroCfop(const TContextoItemNfe& aContexto)
{
    const QChar tipo = aContexto.TipoNfe == 0 ? u'E' : u'S';
    // Any destination other than 0 or 1 is treated as abroad. This E is unrelated to the E of an
    // entry in TIPO.
    const QChar operacao = aContexto.Destino == 0 ? u'D' : (aContexto.Destino == 1 ? u'F' : u'E');
    return QStringLiteral("TIPO = '%1' AND OPERACAO = '%2'").arg(tipo).arg(operacao);
}

QString TServiceNfeCadastroProduto::doCstDevolucao(const TContextoItemNfe& aContexto)
{
    // CSOSN codes have three digits and CST codes two, so the same "others" situation is written
    // differently for each regime.
    return aContexto.IsSimples() ? QStringLiteral("900") : QStringLiteral("90");
}

bool TServiceNfeCadastroProduto::IsCsosnComCredito(const QString& aCsosn)
{
    // The comparison is on exact text after trimming; only these two codes carry a credit rate
    // that doCopiaProduto fills from the emitter.
    const QString c = aCsosn.trimmed();
    return c == QLatin1String("101") || c == QLatin1String("201");
}

// Moves a product's data into the current item in stages: common columns, reform columns, the
// Simples credit rate, then CFOP and rates. The order matters because the credit step reads the
// CST that the first stage copied, and a return leaves before the rates.
void TServiceNfeCadastroProduto::doCopiaProduto(
    TClientDataSet& aItens, const TClientDataSet& aProduto, const TContextoItemNfe& aContexto)
{
    // Only a browsing row is put in edit; a row being inserted or edited keeps its state and the
    // values already typed in it.
    if (aItens.State() == TDataSetState::dsBrowse)
        aItens.Edit();
    // These columns have the same name in the product and in the item. Those copied one by one
    // further down are named differently or depend on the context.
    for (const char* c :
        { "DESCRICAO", "ID_PRODUTO", "UND", "UND_TRIBUTAVEL", "QUANTIDADE_TRIBUTAVEL", "VL_UNITARIO", "ANP", "C_BENEF",
            "ORIGEM", "CST", "REDUCAO_BC_ICMS", "REDUCAO_BC_ICMS_ST", "MODALIDADE_ICMS", "MODALIDADE_ICMS_ST" })
        Copia(aItens, aProduto, QLatin1String(c));
    Copia(aItens, QStringLiteral("INF_ADICIONAL"), aProduto, QStringLiteral("INFO_PRODUTO"));
    Copia(aItens, QStringLiteral("NCM_TEMP"), aProduto, QStringLiteral("NCM"));
    // The item's own NCM and CEST are what the document carries: without them it has no NCM.
    Copia(aItens, aProduto, QStringLiteral("NCM"));
    Copia(aItens, aProduto, QStringLiteral("CEST"));
    Copia(aItens, QStringLiteral("PIS_CST"), aProduto, QStringLiteral("ID_CSTPIS"));
    Copia(aItens, QStringLiteral("COFINS_CST"), aProduto, QStringLiteral("ID_CSTCOFINS"));
    Copia(aItens, QStringLiteral("IPI_CST"), aProduto, QStringLiteral("ID_CSTIPI"));

    // With the reform off these columns are not touched, so they keep what the item already held.
    if (aContexto.Reforma) {
        Copia(aItens, QStringLiteral("IBSCBS_CST"), aProduto, QStringLiteral("REF_CST"));
        Copia(aItens, QStringLiteral("CCLASSTRIB"), aProduto, QStringLiteral("REF_CCLASSTRIB"));
        Copia(aItens, QStringLiteral("IBSCBS_P_MUN"), aProduto, QStringLiteral("REF_ALIQ_IBS_MUN"));
        Copia(aItens, QStringLiteral("IBSCBS_P_UF"), aProduto, QStringLiteral("REF_ALIQ_IBS_UF"));
        // The product has a single IBS reduction and a single IBS deferral, and each feeds both
        // the municipal and the state column. CBS has its own pair.
        Copia(aItens, QStringLiteral("IBSCBS_P_RED_MUN"), aProduto, QStringLiteral("REF_RED_IBS"));
        Copia(aItens, QStringLiteral("IBSCBS_P_RED_UF"), aProduto, QStringLiteral("REF_RED_IBS"));
        Copia(aItens, QStringLiteral("IBSCBS_P_DIF_MUN"), aProduto, QStringLiteral("REF_DIF_IBS"));
        Copia(aItens, QStringLiteral("IBSCBS_P_DIF_UF"), aProduto, QStringLiteral("REF_DIF_IBS"));
        Copia(aItens, QStringLiteral("IBSCBS_P_FED"), aProduto, QStringLiteral("REF_ALIQ_CBS"));
        Copia(aItens, QStringLiteral("IBSCBS_P_RED_FED"), aProduto, QStringLiteral("REF_RED_CBS"));
        Copia(aItens, QStringLiteral("IBSCBS_P_DIF_FED"), aProduto, QStringLiteral("REF_DIF_CBS"));
        // No base yet: a total taken now would stay at the price of one unit whatever quantity follows. The
        // whole-item calculation that runs next sets it when the cClassTrib carries the IBS/CBS group.
        aItens.FieldByName(QStringLiteral("IBSCBS_V_BC")).SetValue(0);
    }

    if (aContexto.IsSimples()) {
        // Read from the item and not from the product: at this point it is the code copied above,
        // already trimmed.
        const QString csosn = TCampos::TextoAparado(aItens, QStringLiteral("CST"));
        // With 101 or 201 the emitter's rate is used. With 900, or with no code, neither branch
        // runs and the rate in the item stays as it was, since under 900 it may be typed.
        if (IsCsosnComCredito(csosn))
            aItens.FieldByName(QStringLiteral("SN_ALIQCREDITO")).SetValue(aContexto.AliquotaSN);
        else if (!csosn.isEmpty() && csosn != QLatin1String("900"))
            // a rate left by an earlier product would give a credit that this CSOSN does not allow
            aItens.FieldByName(QStringLiteral("SN_ALIQCREDITO")).SetValue(0);
    }

    // Only destination 0 uses the CFOP for inside the state; another state and abroad share the
    // outside one.
    const bool dentro = aContexto.Destino == 0;
    // A return takes just its own CFOP from the product. The rates below are not copied and the
    // amounts not zeroed, so those already in the item remain.
    if (aContexto.IsDevolucao()) {
        CopiaCfop(aItens, aProduto, dentro ? QStringLiteral("DEVOL_CFOP_DENTRO") : QStringLiteral("DEVOL_CFOP_FORA"));
        return;
    }
    CopiaCfop(aItens, aProduto, dentro ? QStringLiteral("VENDA_CFOP_DENTRO") : QStringLiteral("VENDA_CFOP_FORA"));
    for (const char* c :
        { "ICMS_ALIQUOTA", "FCP_ALIQUOTA", "ICMSST_ALIQUOTA", "ICMSST_MVA", "PIS_ALIQUOTA", "COFINS_ALIQUOTA",
            "IPI_ALIQUOTA", "IPI_ENQUADRAMENTO", "IPI_CLASSE", "IPI_SELO", "IPI_SELOQT", "IPI_CNPJPRODUTO" })
        Copia(aItens, aProduto, QLatin1String(c));
    Copia(aItens, QStringLiteral("ICMSSTRET_ALIQUOTA"), aProduto, QStringLiteral("ICMSST_RETALIQUOTA"));
    // The retained-ST amounts of the product are per unit: the item keeps them apart (the _UN columns) and
    // its own amounts are those times the quantity, computed with the item's taxes.
    Copia(aItens, QStringLiteral("ICMSST_RETVALOR_BASE"), aProduto, QStringLiteral("ICMSST_RETVALOR_BASE"));
    // Until the calculation runs, this column and its _UN twin below hold the same unit amount.
    // With 2.50 in the product both start at 2.50, and for a quantity of 4 the item's own amount
    // becomes 10.00 while the _UN one stays 2.50.
    Copia(aItens, QStringLiteral("ICMSSTRET_RETIDO_ANTERIORMENTE"), aProduto,
        QStringLiteral("ICMSST_RETIDO_ANTERIORMENTE"));
    Copia(aItens, QStringLiteral("ICMSSTRET_SUBSTITUTO"), aProduto, QStringLiteral("ICMSST_SUBSTITUTO"));
    Copia(aItens, QStringLiteral("ICMSST_RETVALOR_BASE_UN"), aProduto, QStringLiteral("ICMSST_RETVALOR_BASE"));
    Copia(aItens, QStringLiteral("ICMSSTRET_RETIDO_ANT_UN"), aProduto, QStringLiteral("ICMSST_RETIDO_ANTERIORMENTE"));
    Copia(aItens, QStringLiteral("ICMSSTRET_SUBSTITUTO_UN"), aProduto, QStringLiteral("ICMSST_SUBSTITUTO"));
    // Bases and taxes computed for an earlier product do not fit the rates just copied, so they go
    // back to 0 until the item is calculated again.
    Zera(aItens,
        { "ICMS_VBASE", "ICMS_VIMPOSTO", "ICMSST_VBASE", "ICMSST_VIMPOSTO", "PIS_VBASE", "PIS_VIMPOSTO", "COFINS_VBASE",
            "COFINS_VIMPOSTO", "IPI_VBASE", "IPI_VIMPOSTO" });
}

// Tells which groups of values apply to a tax code. It starts from the current groups, so a flag
// that the branch taken does not assign keeps the value it had.
TGruposItem TServiceNfeCadastroProduto::doGrupos(
    const TGruposItem& aAtuais, const QString& aCst, const TContextoItemNfe& aContexto)
{
    TGruposItem g = aAtuais;
    const QString cst = aCst.trimmed();
    // no code: the values may be typed only where no calculation fills them (complementary, adjustment, return)
    g.ValoresSomenteLeitura = cst.isEmpty() && aContexto.Finalidade == 0;
    // With no code there is nothing to decide: the groups stay as they were and only the read-only
    // flag has been updated.
    if (cst.isEmpty())
        return g;
    // Compares the whole text, so "0" does not match "00", and a CST never matches a CSOSN of
    // three digits.
    const auto em = [&cst](std::initializer_list<const char*> aCodigos) {
        for (const char* c : aCodigos)
            if (cst == QLatin1String(c))
                return true;
        return false;
    };
    if (aContexto.IsSimples()) {
        // For example, CSOSN 102 outside a return turns off credit, ST, the 900 group and the
        // returned IPI; 201 turns on credit and ST.
        g.Credito = em({ "101", "201", "900" });
        g.ST = em({ "201", "202", "203", "900" });
        // A return opens the 900 group whatever the CSOSN, and the returned IPI follows it.
        g.Csosn900 = cst == QLatin1String("900") || aContexto.IsDevolucao();
        g.IpiDevolucao = g.Csosn900;
    } else {
        // For example, CST 40 closes both own ICMS and ST, 30 opens ST alone, and 10 opens the two
        // together.
        g.IcmsProprio = em({ "00", "10", "20", "51", "70", "90" });
        g.ST = em({ "10", "30", "70", "90" });
        g.IpiDevolucao = cst == QLatin1String("90") || aContexto.IsDevolucao();
    }
    return g;
}

// Throws at the first failure, so the order of the checks is the order in which the user is asked
// to correct the item. The second argument of the exception names the column concerned, which is
// not always the one tested: a missing product points to DESCRICAO.
void TServiceNfeCadastroProduto::doValidarItem(const TClientDataSet& aItens, const TContextoItemNfe& aContexto)
{
    const auto campo = [&aItens](const char* aNome) { return aItens.FindField(QLatin1String(aNome)); };
    if (Vazio(campo("DESCRICAO")))
        throw ERecusaCampo(QStringLiteral("Informe a DESCRICAO do Produto !"), QStringLiteral("DESCRICAO"));
    // a description typed but no product chosen would be refused by the database when the NF-e is saved
    if (Vazio(campo("ID_PRODUTO")) || TCampos::Real(aItens, QStringLiteral("ID_PRODUTO")) <= 0)
        throw ERecusaCampo(QStringLiteral("Selecione o PRODUTO na lista da pesquisa !"), QStringLiteral("DESCRICAO"));
    if (Vazio(campo("UND")))
        throw ERecusaCampo(QStringLiteral("Preencha o campo UND !"), QStringLiteral("UND"));
    // The extra test is needed because a CFOP of 0 is not blank to Vazio.
    if (Vazio(campo("CFOP")) || TCampos::Real(aItens, QStringLiteral("CFOP")) == 0)
        throw ERecusaCampo(QStringLiteral("Preencha o campo CFOP !"), QStringLiteral("CFOP"));
    // Quantity and total may be zero where the context does not require values; negative ones are
    // refused below in either case.
    if (aContexto.IsExigeValores() && TCampos::Real(aItens, QStringLiteral("QUANTIDADE")) == 0)
        throw ERecusaCampo(QStringLiteral("Preencha o campo QUANTIDADE !"), QStringLiteral("QUANTIDADE"));
    if (aContexto.IsExigeValores() && TCampos::Real(aItens, QStringLiteral("VL_TOTAL")) == 0)
        throw ERecusaCampo(QStringLiteral("Não existe VALOR TOTAL calculado !"), QStringLiteral("VL_UNITARIO"));
    if (Vazio(campo("ORIGEM")))
        throw ERecusaCampo(QStringLiteral("Preencha o campo ORIGEM !"), QStringLiteral("ORIGEM"));
    if (Vazio(campo("CST")))
        throw ERecusaCampo(aContexto.IsSimples() ? QStringLiteral("Preencha o campo CSOSN !")
                                                 : QStringLiteral("Preencha o campo CST !"),
            QStringLiteral("CST"));
    if (Vazio(campo("PIS_CST")))
        throw ERecusaCampo(QStringLiteral("Preencha o campo PIS !"), QStringLiteral("PIS_CST"));
    if (Vazio(campo("COFINS_CST")))
        throw ERecusaCampo(QStringLiteral("Preencha o campo COFINS !"), QStringLiteral("COFINS_CST"));
    if (Vazio(campo("IPI_CST")))
        throw ERecusaCampo(QStringLiteral("Preencha o campo IPI !"), QStringLiteral("IPI_CST"));
    // With the reform groups on, an item without its IBS/CBS classification is refused by the authority only
    // at authorization, as a list of XML paths: here it is refused naming the product, before anything is saved.
    if (aContexto.Reforma && (Vazio(campo("IBSCBS_CST")) || Vazio(campo("CCLASSTRIB"))))
        throw ERecusaCampo(QStringLiteral("O produto \"%1\" está sem o CST e a cClassTrib do IBS/CBS: escolha-os na "
                                          "aba Reforma Tributária do item ou no cadastro do produto !")
                               .arg(TCampos::TextoAparado(aItens, QStringLiteral("DESCRICAO"))),
            Vazio(campo("IBSCBS_CST")) ? QStringLiteral("IBSCBS_CST") : QStringLiteral("CCLASSTRIB"));
    // Negative amounts have no meaning in an NF-e item and the authority refuses them.
    for (const auto& [coluna, nome] :
        { std::pair { "QUANTIDADE", "QUANTIDADE" }, { "VL_UNITARIO", "VALOR UNITÁRIO" }, { "VL_DESCONTO", "DESCONTO" },
            { "VL_FRETE", "FRETE" }, { "VL_SEGURO", "SEGURO" }, { "VL_OUTROS", "OUTRAS DESPESAS" } })
        if (TCampos::Real(aItens, QLatin1String(coluna)) < 0)
            throw ERecusaCampo(QStringLiteral("O campo %1 não pode ser negativo !").arg(QString::fromUtf8(nome)),
                QLatin1String(coluna));
    // Comes after the loop on purpose: negative quantity, price and charges have already been
    // refused there, which leaves the discount as the cause to name.
    if (TCampos::Real(aItens, QStringLiteral("VL_TOTAL")) < 0)
        throw ERecusaCampo(
            QStringLiteral("O DESCONTO não pode ser maior que o valor do produto !"), QStringLiteral("VL_DESCONTO"));
}

// Runs one operation of the tax calculation on the current row. The row is read into a
// TItemCalculo, aOperacao works on it through the calculator, and the result is written back. The
// row is left in edit state, not posted.
void TServiceNfeCadastroProduto::doCalcular(TClientDataSet& aItens,
    const TProdutoCalculo& aProduto,
    const TContextoItemNfe& aContexto,
    const TRecursosCalculo& aRecursos,
    const std::function<void(TCalculoImpostoItem&)>& aOperacao,
    TMemoriaCalculo* aMemoria)
{
    TItemCalculo item;
    item.doLerDoDataSet(aItens);
    const TNfeCalculo nfe = aContexto.Calculo();
    TCalculoImpostoItem calculo(item, aProduto, nfe);
    // The calculator receives plain pointers while aRecursos keeps the ownership, so an operation
    // must not keep the calculator beyond this call. A null aMemoria means that no calculation
    // record was asked for.
    calculo.RegraCClassTrib(aRecursos.Regra.get()).TabelaIbpt(aRecursos.Ibpt.get()).Memoria(aMemoria);
    // Runs before the dataset is put in edit, so if the operation throws, nothing has been written
    // to the row by this method.
    aOperacao(calculo);
    if (aItens.State() == TDataSetState::dsBrowse)
        aItens.Edit();
    item.doGravarNoDataSet(aItens);
}

// The whole-item calculation, needed after a product is copied or a value that enters the taxes
// changes; doCalcular can run a narrower operation instead.
void TServiceNfeCadastroProduto::doCalculaValorProduto(TClientDataSet& aItens,
    const TProdutoCalculo& aProduto,
    const TContextoItemNfe& aContexto,
    const TRecursosCalculo& aRecursos,
    TMemoriaCalculo* aMemoria)
{
    doCalcular(
        aItens, aProduto, aContexto, aRecursos, [](TCalculoImpostoItem& c) { c.doCalculaValorProduto(); }, aMemoria);
}

// Runs the same whole-item calculation as doCalculaValorProduto, but only for its record: the item
// computed here is discarded and the dataset, which is const, keeps its values and state.
TMemoriaCalculo TServiceNfeCadastroProduto::doSimularMemoria(const TClientDataSet& aItens,
    const TProdutoCalculo& aProduto,
    const TContextoItemNfe& aContexto,
    const TRecursosCalculo& aRecursos)
{
    TItemCalculo item;
    item.doLerDoDataSet(aItens);
    const TNfeCalculo nfe = aContexto.Calculo();
    TMemoriaCalculo memoria;
    TCalculoImpostoItem calculo(item, aProduto, nfe);
    calculo.RegraCClassTrib(aRecursos.Regra.get()).TabelaIbpt(aRecursos.Ibpt.get()).Memoria(&memoria);
    calculo.doCalculaValorProduto();
    return memoria;
}
