#include "TCalculoImpostoItem.h"

#include "TArredondamento.h"
#include "TTabelaIbpt.h"
#include "core/EErro.h"
#include "iRegraCClassTrib.h"

// This file is compiled with -ffp-contract=off: a fused multiply-add rounds once where the formulas
// round twice, and the figures must be the doubles the formulas give as written.

using R = TArredondamento;

// Names the operation that the steps recorded inside it belong to (nested calls restore the outer one).
class TCalculoImpostoItem::TEscopo
{
public:
    TEscopo(TCalculoImpostoItem& aCalculo, const char* aOperacao)
        : fCalculo(aCalculo)
        , fAnterior(aCalculo.fOperacao)
    {
        aCalculo.fOperacao = aOperacao;
    }
    ~TEscopo() { fCalculo.fOperacao = fAnterior; }

private:
    TCalculoImpostoItem& fCalculo;
    const char* fAnterior;
};

// The columns of one of the three reform taxes.
struct TCalculoImpostoItem::TEsferaIbsCbs
{
    const char* Nome; // "IBS municipal", ...
    double TItemCalculo::*P;
    double TItemCalculo::*PRed;
    double TItemCalculo::*PAliqEfet;
    double TItemCalculo::*V;
    double TItemCalculo::*PDif;
    double TItemCalculo::*VDif;
    const char* ColP;
    const char* ColPRed;
    const char* ColPAliqEfet;
    const char* ColV;
    const char* ColPDif;
    const char* ColVDif;
    bool Ibs; // IBS parts add up into IBSCBS_V_IBS
};

namespace {

double Percentual100(double aPercentual) { return aPercentual == 0 ? 100.0 : aPercentual; }

} // namespace

TCalculoImpostoItem::TCalculoImpostoItem(TItemCalculo& aItem, const TProdutoCalculo& aProduto, const TNfeCalculo& aNfe)
    : fItem(aItem)
    , fProduto(aProduto)
    , fNfe(aNfe)
{
}

TCalculoImpostoItem& TCalculoImpostoItem::RegraCClassTrib(iRegraCClassTrib* aRegra)
{
    fRegra = aRegra;
    return *this;
}

TCalculoImpostoItem& TCalculoImpostoItem::TabelaIbpt(const TTabelaIbpt* aTabela)
{
    fIbpt = aTabela;
    return *this;
}

TCalculoImpostoItem& TCalculoImpostoItem::Memoria(TMemoriaCalculo* aMemoria)
{
    fMemoria = aMemoria;
    return *this;
}

double TCalculoImpostoItem::Passo(const char* aColuna,
    const char* aDescricao,
    const char* aFormula,
    std::initializer_list<TEntrada> aEntradas,
    double aCalculado,
    TArr aArredondamento,
    bool aGravado)
{
    double valor = aCalculado;
    switch (aArredondamento) {
    case TArr::R2:
        valor = R::R2(aCalculado);
        break;
    case TArr::R4:
        valor = R::R4(aCalculado);
        break;
    case TArr::T2:
        valor = R::T2(aCalculado);
        break;
    case TArr::Maximo0:
        valor = aCalculado < 0 ? 0.0 : aCalculado;
        break;
    case TArr::Nenhum:
        break;
    }
    if (fMemoria) {
        TMemoriaCalculo::TPasso passo;
        passo.Operacao = QLatin1String(fOperacao);
        passo.Coluna = QString::fromUtf8(aColuna);
        if (aDescricao) {
            passo.Descricao = QString::fromUtf8(aDescricao);
        } else if (const auto* coluna = TItemCalculo::doColuna(passo.Coluna)) {
            passo.Descricao = QString::fromUtf8(coluna->Descricao);
        }
        passo.Formula = QString::fromUtf8(aFormula);
        for (const TEntrada& e : aEntradas)
            passo.Entradas.append({ QString::fromUtf8(e.Nome), e.Valor });
        passo.Calculado = aCalculado;
        passo.Arredondamento = aArredondamento;
        passo.Valor = valor;
        passo.Gravado = aGravado;
        fMemoria->doAdicionar(std::move(passo));
    }
    return valor;
}

void TCalculoImpostoItem::Nota(const QString& aTexto)
{
    if (fMemoria)
        fMemoria->doAdicionarNota(QLatin1String(fOperacao), aTexto);
}

// Values and bases ------------------------------------------------------------------------------------

double TCalculoImpostoItem::doCalculaSubTotal()
{
    TEscopo e(*this, "doCalculaSubTotal");
    const TItemCalculo& i = fItem;
    return Passo("SUB_TOTAL", nullptr, "R2(QUANTIDADE × VL_UNITARIO)",
        { { "QUANTIDADE", i.QUANTIDADE }, { "VL_UNITARIO", i.VL_UNITARIO } }, i.QUANTIDADE * i.VL_UNITARIO, TArr::R2,
        false);
}

double TCalculoImpostoItem::doCalculaValorTotal()
{
    TEscopo e(*this, "doCalculaValorTotal");
    const TItemCalculo& i = fItem;
    return Passo("VL_TOTAL", nullptr, "R2(SUB_TOTAL + VL_FRETE + VL_SEGURO + VL_OUTROS − VL_DESCONTO)",
        { { "SUB_TOTAL", i.SUB_TOTAL }, { "VL_FRETE", i.VL_FRETE }, { "VL_SEGURO", i.VL_SEGURO },
            { "VL_OUTROS", i.VL_OUTROS }, { "VL_DESCONTO", i.VL_DESCONTO } },
        i.SUB_TOTAL + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS - i.VL_DESCONTO, TArr::R2, false);
}

double TCalculoImpostoItem::doBaseIcms(bool aComIPI)
{
    const TItemCalculo& i = fItem;
    const double p = Percentual100(fProduto.ICMS_BASE);
    // the gross value of the goods, recomputed as doCalculaSubTotal gives it
    const double subTotal = R::R2(i.QUANTIDADE * i.VL_UNITARIO);
    double b;
    if (aComIPI) {
        b = Passo("B", "B.C. do ICMS com IPI; p = % da B.C. do produto, 0 = 100",
            "T2((R2(QUANTIDADE × VL_UNITARIO) − VL_DESCONTO) × p / 100 + VL_FRETE + VL_SEGURO + VL_OUTROS + "
            "IPI_VIMPOSTO)",
            { { "QUANTIDADE", i.QUANTIDADE }, { "VL_UNITARIO", i.VL_UNITARIO }, { "VL_DESCONTO", i.VL_DESCONTO },
                { "p", p }, { "VL_FRETE", i.VL_FRETE }, { "VL_SEGURO", i.VL_SEGURO }, { "VL_OUTROS", i.VL_OUTROS },
                { "IPI_VIMPOSTO", i.IPI_VIMPOSTO } },
            (subTotal - i.VL_DESCONTO) * p / 100 + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS + i.IPI_VIMPOSTO, TArr::T2,
            false);
    } else {
        b = Passo("B", "B.C. do ICMS; p = % da B.C. do produto, 0 = 100",
            "T2((R2(QUANTIDADE × VL_UNITARIO) − VL_DESCONTO) × p / 100 + VL_FRETE + VL_SEGURO + VL_OUTROS)",
            { { "QUANTIDADE", i.QUANTIDADE }, { "VL_UNITARIO", i.VL_UNITARIO }, { "VL_DESCONTO", i.VL_DESCONTO },
                { "p", p }, { "VL_FRETE", i.VL_FRETE }, { "VL_SEGURO", i.VL_SEGURO }, { "VL_OUTROS", i.VL_OUTROS } },
            (subTotal - i.VL_DESCONTO) * p / 100 + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS, TArr::T2, false);
    }
    if (i.REDUCAO_BC_ICMS > 0)
        b = Passo("B", "B.C. do ICMS reduzida", "R2(B − B × REDUCAO_BC_ICMS / 100)",
            { { "B", b }, { "REDUCAO_BC_ICMS", i.REDUCAO_BC_ICMS } }, b - b * i.REDUCAO_BC_ICMS / 100, TArr::R2, false);
    return b;
}

double TCalculoImpostoItem::doCalculaBaseIcms()
{
    TEscopo e(*this, "doCalculaBaseIcms");
    return doBaseIcms(false);
}

double TCalculoImpostoItem::doCalculaBaseIcmsComIPI()
{
    TEscopo e(*this, "doCalculaBaseIcmsComIPI");
    return doBaseIcms(true);
}

double TCalculoImpostoItem::doCalculaBaseIcmsST()
{
    TEscopo e(*this, "doCalculaBaseIcmsST");
    const TItemCalculo& i = fItem;
    // the value of the operation: goods less discount, plus freight, insurance, other charges and IPI
    const double bst = Passo("Bst", "Valor da operação para a B.C. do ICMS ST",
        "T2(SUB_TOTAL − VL_DESCONTO + VL_FRETE + VL_SEGURO + VL_OUTROS + IPI_VIMPOSTO)",
        { { "SUB_TOTAL", i.SUB_TOTAL }, { "VL_DESCONTO", i.VL_DESCONTO }, { "VL_FRETE", i.VL_FRETE },
            { "VL_SEGURO", i.VL_SEGURO }, { "VL_OUTROS", i.VL_OUTROS }, { "IPI_VIMPOSTO", i.IPI_VIMPOSTO } },
        i.SUB_TOTAL - i.VL_DESCONTO + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS + i.IPI_VIMPOSTO, TArr::T2, false);
    double s = Passo("S", "B.C. do ICMS ST com a MVA; ICMSST_BASE = % da B.C. ST do produto",
        "(ICMSST_BASE / 100) × (Bst + Bst × ICMSST_MVA / 100)",
        { { "ICMSST_BASE", fProduto.ICMSST_BASE }, { "Bst", bst }, { "ICMSST_MVA", i.ICMSST_MVA } },
        (fProduto.ICMSST_BASE / 100) * (bst + bst * i.ICMSST_MVA / 100), TArr::Nenhum, false);
    if (i.REDUCAO_BC_ICMS_ST > 0)
        s = Passo("S", "B.C. do ICMS ST reduzida", "T2(S − S × REDUCAO_BC_ICMS_ST / 100)",
            { { "S", s }, { "REDUCAO_BC_ICMS_ST", i.REDUCAO_BC_ICMS_ST } }, s - s * i.REDUCAO_BC_ICMS_ST / 100,
            TArr::T2, false);
    return s;
}

double TCalculoImpostoItem::doCalculaBasePisCofins(bool aCofins)
{
    const TItemCalculo& i = fItem;
    const double p = Percentual100(aCofins ? fProduto.COFINS_BASE : fProduto.PIS_BASE);
    double b = Passo("P",
        aCofins ? "B.C. da COFINS; p = % da B.C. do produto, 0 = 100"
                : "B.C. do PIS; p = % da B.C. do produto, 0 = 100",
        "T2((SUB_TOTAL − VL_DESCONTO) × p / 100 + VL_FRETE + VL_SEGURO + VL_OUTROS)",
        { { "SUB_TOTAL", i.SUB_TOTAL }, { "VL_DESCONTO", i.VL_DESCONTO }, { "p", p }, { "VL_FRETE", i.VL_FRETE },
            { "VL_SEGURO", i.VL_SEGURO }, { "VL_OUTROS", i.VL_OUTROS } },
        (i.SUB_TOTAL - i.VL_DESCONTO) * p / 100 + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS, TArr::T2, false);
    if (fNfe.ModFrete == mfContaDestinatario)
        b = Passo("P", "Frete por conta do destinatário: fora da B.C.", "T2(P − VL_FRETE)",
            { { "P", b }, { "VL_FRETE", i.VL_FRETE } }, b - i.VL_FRETE, TArr::T2, false);
    return b;
}

double TCalculoImpostoItem::doCalculaBasePIS()
{
    TEscopo e(*this, "doCalculaBasePIS");
    return doCalculaBasePisCofins(false);
}

double TCalculoImpostoItem::doCalculaBaseCOFINS()
{
    TEscopo e(*this, "doCalculaBaseCOFINS");
    return doCalculaBasePisCofins(true);
}

double TCalculoImpostoItem::doCalculaBaseIPI()
{
    TEscopo e(*this, "doCalculaBaseIPI");
    const double p = Percentual100(fProduto.IPI_BASE);
    return Passo("I", "B.C. do IPI; p = % da B.C. do produto, 0 = 100", "T2(SUB_TOTAL × p / 100)",
        { { "SUB_TOTAL", fItem.SUB_TOTAL }, { "p", p } }, fItem.SUB_TOTAL * p / 100, TArr::T2, false);
}

// Taxes ------------------------------------------------------------------------------------------------

void TCalculoImpostoItem::doCalculaImpostoIcms(double aValorBaseIcms)
{
    TEscopo e(*this, "doCalculaImpostoIcms");
    TItemCalculo& i = fItem;
    if (fNfe.IsComplementar()) {
        // a complementary NF-e carries the base the user typed
        i.ICMS_VIMPOSTO = Passo("ICMS_VIMPOSTO", nullptr, "T2(ICMS_VBASE × ICMS_ALIQUOTA / 100)",
            { { "ICMS_VBASE", i.ICMS_VBASE }, { "ICMS_ALIQUOTA", i.ICMS_ALIQUOTA } },
            i.ICMS_VBASE * i.ICMS_ALIQUOTA / 100, TArr::T2, true);
        return;
    }
    i.ICMS_VBASE = 0;
    i.ICMS_VIMPOSTO = 0;
    i.VIMPOSTO_ICMS_DIFERIMENTO = 0;
    if (!(i.ICMS_ALIQUOTA > 0)) {
        Nota(QStringLiteral("ICMS_ALIQUOTA não positiva: B.C., ICMS e ICMS diferido = 0"));
        return;
    }
    i.ICMS_VBASE = Passo("ICMS_VBASE", nullptr, "B", { { "B", aValorBaseIcms } }, aValorBaseIcms, TArr::Nenhum, true);
    i.ICMS_VIMPOSTO = Passo("ICMS_VIMPOSTO", nullptr, "R2(B × ICMS_ALIQUOTA / 100)",
        { { "B", aValorBaseIcms }, { "ICMS_ALIQUOTA", i.ICMS_ALIQUOTA } }, aValorBaseIcms * i.ICMS_ALIQUOTA / 100,
        TArr::R2, true);
    if (i.ALIQUOTA_ICMS_DIFERIMENTO > 0) {
        i.VIMPOSTO_ICMS_DIFERIMENTO
            = Passo("VIMPOSTO_ICMS_DIFERIMENTO", nullptr, "T2(ICMS_VIMPOSTO × ALIQUOTA_ICMS_DIFERIMENTO / 100)",
                { { "ICMS_VIMPOSTO", i.ICMS_VIMPOSTO }, { "ALIQUOTA_ICMS_DIFERIMENTO", i.ALIQUOTA_ICMS_DIFERIMENTO } },
                i.ICMS_VIMPOSTO * i.ALIQUOTA_ICMS_DIFERIMENTO / 100, TArr::T2, true);
        i.ICMS_VIMPOSTO
            = Passo("ICMS_VIMPOSTO", "Valor do ICMS após o diferimento", "ICMS_VIMPOSTO − VIMPOSTO_ICMS_DIFERIMENTO",
                { { "ICMS_VIMPOSTO", i.ICMS_VIMPOSTO }, { "VIMPOSTO_ICMS_DIFERIMENTO", i.VIMPOSTO_ICMS_DIFERIMENTO } },
                i.ICMS_VIMPOSTO - i.VIMPOSTO_ICMS_DIFERIMENTO, TArr::Nenhum, true);
    }
}

void TCalculoImpostoItem::doCalculaImpostoIcmsST(double aValorBaseIcms)
{
    TEscopo e(*this, "doCalculaImpostoIcmsST");
    TItemCalculo& i = fItem;
    i.ICMSST_VBASE = 0;
    i.ICMSST_VIMPOSTO = 0;
    if (!(fProduto.ICMSST_BASE > 0 && i.ICMSST_ALIQUOTA > 0 && i.ICMSST_MVA > 0)) {
        Nota(QStringLiteral("Sem ICMS ST (ICMSST_BASE do produto, ICMSST_ALIQUOTA e ICMSST_MVA precisam ser "
                            "positivos): B.C. ST e ICMS ST = 0"));
        return;
    }
    double o;
    if (i.ICMS_ALIQUOTA > 0)
        o = Passo("O", "ICMS próprio a deduzir", "T2(B × ICMS_ALIQUOTA / 100)",
            { { "B", aValorBaseIcms }, { "ICMS_ALIQUOTA", i.ICMS_ALIQUOTA } }, aValorBaseIcms * i.ICMS_ALIQUOTA / 100,
            TArr::T2, false);
    else
        o = Passo("O", "ICMS próprio a deduzir (sem alíquota própria: a do ST)", "T2(B × ICMSST_ALIQUOTA / 100)",
            { { "B", aValorBaseIcms }, { "ICMSST_ALIQUOTA", i.ICMSST_ALIQUOTA } },
            aValorBaseIcms * i.ICMSST_ALIQUOTA / 100, TArr::T2, false);
    const double s = doCalculaBaseIcmsST();
    i.ICMSST_VBASE = Passo("ICMSST_VBASE", nullptr, "T2(S)", { { "S", s } }, s, TArr::T2, true);
    const double st = Passo("ST", "ICMS ST antes da dedução", "T2(S × ICMSST_ALIQUOTA / 100)",
        { { "S", s }, { "ICMSST_ALIQUOTA", i.ICMSST_ALIQUOTA } }, s * i.ICMSST_ALIQUOTA / 100, TArr::T2, false);
    const double liquido = Passo(
        "L", "ICMS ST menos o ICMS próprio", "T2(ST − O)", { { "ST", st }, { "O", o } }, st - o, TArr::T2, false);
    // never negative: a reduced ST base can fall below the own operation, and a negative vICMSST is refused
    i.ICMSST_VIMPOSTO
        = Passo("ICMSST_VIMPOSTO", nullptr, "max(0; L)", { { "L", liquido } }, liquido, TArr::Maximo0, true);
}

void TCalculoImpostoItem::doCalculaImpostoFcp(double aBaseCalculo)
{
    TEscopo e(*this, "doCalculaImpostoFcp");
    TItemCalculo& i = fItem;
    i.FCP_VBASE = 0;
    i.FCP_VIMPOSTO = 0;
    if (!(i.FCP_ALIQUOTA > 0)) {
        Nota(QStringLiteral("FCP_ALIQUOTA não positiva: B.C. e FCP = 0"));
        return;
    }
    i.FCP_VBASE = Passo("FCP_VBASE", nullptr, "B", { { "B", aBaseCalculo } }, aBaseCalculo, TArr::Nenhum, true);
    i.FCP_VIMPOSTO = Passo("FCP_VIMPOSTO", nullptr, "T2(FCP_ALIQUOTA / 100 × B)",
        { { "FCP_ALIQUOTA", i.FCP_ALIQUOTA }, { "B", aBaseCalculo } }, i.FCP_ALIQUOTA / 100 * aBaseCalculo, TArr::T2,
        true);
}

void TCalculoImpostoItem::doCalculaCreditoSimplesNacional(double aValorBase)
{
    TEscopo e(*this, "doCalculaCreditoSimplesNacional");
    TItemCalculo& i = fItem;
    i.SN_VBASE = 0;
    i.SN_VCREDITO = 0;
    if (!(i.SN_ALIQCREDITO > 0)) {
        Nota(QStringLiteral("SN_ALIQCREDITO não positiva: B.C. e crédito = 0"));
        return;
    }
    i.SN_VBASE = Passo("SN_VBASE", nullptr, "B", { { "B", aValorBase } }, aValorBase, TArr::Nenhum, true);
    i.SN_VCREDITO = Passo("SN_VCREDITO", nullptr, "T2(B × SN_ALIQCREDITO / 100)",
        { { "B", aValorBase }, { "SN_ALIQCREDITO", i.SN_ALIQCREDITO } }, aValorBase * i.SN_ALIQCREDITO / 100, TArr::T2,
        true);
}

void TCalculoImpostoItem::doCalculaImpostoPisCofins(const char* aOperacao, bool aCofins, double aBaseCalculo)
{
    TEscopo e(*this, aOperacao);
    TItemCalculo& i = fItem;
    const double aliquota = aCofins ? i.COFINS_ALIQUOTA : i.PIS_ALIQUOTA;
    double& base = aCofins ? i.COFINS_VBASE : i.PIS_VBASE;
    double& valor = aCofins ? i.COFINS_VIMPOSTO : i.PIS_VIMPOSTO;
    const char* colBase = aCofins ? "COFINS_VBASE" : "PIS_VBASE";
    const char* colValor = aCofins ? "COFINS_VIMPOSTO" : "PIS_VIMPOSTO";
    if (!(aliquota > 0)) {
        // values typed by hand may be meant there
        Nota(QStringLiteral("%1 não positiva: B.C. e valor ficam como estão")
                 .arg(aCofins ? QStringLiteral("COFINS_ALIQUOTA") : QStringLiteral("PIS_ALIQUOTA")));
        return;
    }
    if (fNfe.IsComplementar())
        Nota(QStringLiteral("NF-e complementar: %1 digitada é mantida").arg(QLatin1String(colBase)));
    else
        base = Passo(colBase, nullptr, "P", { { "P", aBaseCalculo } }, aBaseCalculo, TArr::Nenhum, true);
    if (!(base > 0) && fNfe.IsComplementar()) {
        // a complementary NF-e's base is not computed: a value typed by hand without a base stays
        Nota(QStringLiteral("%1 não positiva em NF-e complementar: %2 fica como está")
                 .arg(QLatin1String(colBase), QLatin1String(colValor)));
        return;
    }
    if (!(base > 0)) {
        // an item discounted to nothing keeps no value of an earlier calculation
        base = 0;
        valor = 0;
        Nota(QStringLiteral("%1 não positiva: B.C. e valor = 0").arg(QLatin1String(colBase)));
        return;
    }
    valor = Passo(colValor, nullptr,
        aCofins ? "T2(COFINS_ALIQUOTA / 100 × COFINS_VBASE)" : "T2(PIS_ALIQUOTA / 100 × PIS_VBASE)",
        { { aCofins ? "COFINS_ALIQUOTA" : "PIS_ALIQUOTA", aliquota }, { colBase, base } }, aliquota / 100 * base,
        TArr::T2, true);
}

void TCalculoImpostoItem::doCalculaImpostoPIS(double aBaseCalculo)
{
    doCalculaImpostoPisCofins("doCalculaImpostoPIS", false, aBaseCalculo);
}

void TCalculoImpostoItem::doCalculaImpostoCOFINS(double aBaseCalculo)
{
    doCalculaImpostoPisCofins("doCalculaImpostoCOFINS", true, aBaseCalculo);
}

void TCalculoImpostoItem::doCalculaImpostoIPI(double aBaseCalculo)
{
    TEscopo e(*this, "doCalculaImpostoIPI");
    TItemCalculo& i = fItem;
    i.IPI_VIMPOSTO = 0;
    if (!(aBaseCalculo > 0 && i.IPI_ALIQUOTA > 0)) {
        Nota(QStringLiteral("B.C. ou IPI_ALIQUOTA não positiva: IPI = 0 (IPI_VBASE fica como está)"));
        return;
    }
    i.IPI_VBASE = Passo("IPI_VBASE", nullptr, "I", { { "I", aBaseCalculo } }, aBaseCalculo, TArr::Nenhum, true);
    i.IPI_VIMPOSTO = Passo("IPI_VIMPOSTO", nullptr, "T2(I × IPI_ALIQUOTA / 100)",
        { { "I", aBaseCalculo }, { "IPI_ALIQUOTA", i.IPI_ALIQUOTA } }, aBaseCalculo * i.IPI_ALIQUOTA / 100, TArr::T2,
        true);
}

namespace {
bool IsSemPartilha(const TItemCalculo& i)
{
    return i.V_BC_UF_DEST <= 0 && i.P_ICMS_INTER_PART <= 0 && i.P_ICMS_INTER <= 0 && i.P_ICMS_UF_DEST <= 0;
}
} // namespace

void TCalculoImpostoItem::doCalculaDilfalBaseSimples()
{
    TEscopo e(*this, "doCalculaDilfalBaseSimples");
    TItemCalculo& i = fItem;
    if (IsSemPartilha(i)) {
        Nota(QStringLiteral("Partilha de ICMS sem valores: nada calculado"));
        return;
    }
    const double d = Passo("D", "ICMS pela alíquota interna do destino", "R2(P_ICMS_UF_DEST / 100 × V_BC_UF_DEST)",
        { { "P_ICMS_UF_DEST", i.P_ICMS_UF_DEST }, { "V_BC_UF_DEST", i.V_BC_UF_DEST } },
        i.P_ICMS_UF_DEST / 100 * i.V_BC_UF_DEST, TArr::R2, false);
    const double b = doCalculaBaseIcms();
    const double g = Passo("G", "Diferencial de alíquotas", "R2(D − P_ICMS_INTER / 100 × B)",
        { { "D", d }, { "P_ICMS_INTER", i.P_ICMS_INTER }, { "B", b } }, d - i.P_ICMS_INTER / 100 * b, TArr::R2, false);
    const double h = Passo("H", "Parte da UF de destino", "R2(P_ICMS_INTER_PART / 100 × G)",
        { { "P_ICMS_INTER_PART", i.P_ICMS_INTER_PART }, { "G", g } }, i.P_ICMS_INTER_PART / 100 * g, TArr::R2, false);
    i.V_ICMS_UF_DEST = Passo("V_ICMS_UF_DEST", nullptr, "max(0; H)", { { "H", h } }, h, TArr::Maximo0, true);
    i.V_ICMS_UF_REMET = Passo("V_ICMS_UF_REMET", nullptr, "0", {}, 0, TArr::Nenhum, true);
}

void TCalculoImpostoItem::doCalculaDilfalBaseDupla()
{
    TEscopo e(*this, "doCalculaDilfalBaseDupla");
    TItemCalculo& i = fItem;
    if (IsSemPartilha(i)) {
        Nota(QStringLiteral("Partilha de ICMS sem valores: nada calculado"));
        return;
    }
    const double b = doCalculaBaseIcms();
    const double o = Passo("O", "ICMS da operação interestadual", "R2(B × P_ICMS_INTER / 100)",
        { { "B", b }, { "P_ICMS_INTER", i.P_ICMS_INTER } }, b * i.P_ICMS_INTER / 100, TArr::R2, false);
    const double d = i.P_ICMS_UF_DEST / 100;
    if (d == 1)
        throw EErro(QStringLiteral("A alíquota interna da UF de destino não pode ser 100% no DIFAL de base dupla !"));
    const double bd = Passo("BD", "B.C. dupla: sem o ICMS interestadual, com o do destino (d = P_ICMS_UF_DEST / 100)",
        "R2((B − O) / (1 − d))", { { "B", b }, { "O", o }, { "d", d } }, (b - o) / (1 - d), TArr::R2, false);
    const double h = Passo("H", "ICMS do destino menos o interestadual", "R2(d × BD) − O",
        { { "d", d }, { "BD", bd }, { "O", o } }, R::R2(d * bd) - o, TArr::Nenhum, false);
    i.V_ICMS_UF_DEST = Passo("V_ICMS_UF_DEST", nullptr, "max(0; H)", { { "H", h } }, h, TArr::Maximo0, true);
    i.V_ICMS_UF_REMET = Passo("V_ICMS_UF_REMET", nullptr, "0", {}, 0, TArr::Nenhum, true);
}

void TCalculoImpostoItem::doResetEsfera(const TEsferaIbsCbs& s)
{
    fItem.*s.PAliqEfet = 0;
    fItem.*s.V = 0;
    fItem.*s.VDif = 0;
    if (s.Ibs)
        fItem.IBSCBS_V_IBS = 0;
    Nota(QStringLiteral("%1: %2, %3 e %4%5 = 0")
             .arg(QLatin1String(s.Nome), QLatin1String(s.ColPAliqEfet), QLatin1String(s.ColV), QLatin1String(s.ColVDif),
                 s.Ibs ? QStringLiteral(", IBSCBS_V_IBS") : QString()));
}

void TCalculoImpostoItem::doCalculaEsfera(const TEsferaIbsCbs& s)
{
    TItemCalculo& i = fItem;
    const double bc = i.IBSCBS_V_BC;
    if (bc == 0) {
        Nota(QStringLiteral("IBSCBS_V_BC = 0"));
        doResetEsfera(s);
        return;
    }
    const double a = i.*s.P;
    const double r = i.*s.PRed;
    const double f = i.*s.PDif;
    double efetiva = 0;
    double v;
    double dif = 0;
    if (r > 0) {
        // the effective rate keeps the 4 decimals of pAliqEfet
        efetiva = Passo(s.ColPAliqEfet, nullptr, "R4(a × (1 − r / 100))", { { "a", a }, { "r", r } }, a * (1 - r / 100),
            TArr::R4, false);
        v = Passo("V", "Valor pela alíquota efetiva", "R2(BC × E / 100)", { { "BC", bc }, { "E", efetiva } },
            bc * efetiva / 100, TArr::R2, false);
        if (f > 0 && v > 0)
            dif = Passo(s.ColVDif, nullptr, "R2(f / 100 × (BC × E) / 100)",
                { { "f", f }, { "BC", bc }, { "E", efetiva } }, f / 100 * (bc * efetiva) / 100, TArr::R2, false);
    } else {
        v = Passo("V", "Valor pela alíquota", "R2(BC × a / 100)", { { "BC", bc }, { "a", a } }, bc * a / 100, TArr::R2,
            false);
        if (f > 0 && v > 0)
            dif = Passo(s.ColVDif, nullptr, "R2(BC × a / 100 × f / 100)", { { "BC", bc }, { "a", a }, { "f", f } },
                bc * a / 100 * f / 100, TArr::R2, false);
    }
    // effective rate and deferred value are written every time: a value of an earlier calculation never stays
    i.*s.VDif = dif > 0 ? dif : 0;
    if (dif > 0)
        v = Passo(
            "V", "Valor menos o diferido", "V − Dif", { { "V", v }, { "Dif", dif } }, v - dif, TArr::Nenhum, false);
    i.*s.PAliqEfet = efetiva > 0 ? efetiva : 0;
    i.*s.V = Passo(s.ColV, nullptr, "V", { { "V", v } }, v, TArr::Nenhum, true);
    if (s.Ibs)
        i.IBSCBS_V_IBS = Passo("IBSCBS_V_IBS", nullptr, "IBSCBS_V_MUN + IBSCBS_V_UF",
            { { "IBSCBS_V_MUN", i.IBSCBS_V_MUN }, { "IBSCBS_V_UF", i.IBSCBS_V_UF } }, i.IBSCBS_V_MUN + i.IBSCBS_V_UF,
            TArr::Nenhum, true);
}

#define NOTIVO_ESFERA(NOME, SUF, IBS)                                                                                  \
    TEsferaIbsCbs                                                                                                      \
    {                                                                                                                  \
        NOME, &TItemCalculo::IBSCBS_P_##SUF, &TItemCalculo::IBSCBS_P_RED_##SUF,                                        \
            &TItemCalculo::IBSCBS_P_ALIQ_EFET_##SUF, &TItemCalculo::IBSCBS_V_##SUF, &TItemCalculo::IBSCBS_P_DIF_##SUF, \
            &TItemCalculo::IBSCBS_V_DIF_##SUF, "IBSCBS_P_" #SUF, "IBSCBS_P_RED_" #SUF, "IBSCBS_P_ALIQ_EFET_" #SUF,     \
            "IBSCBS_V_" #SUF, "IBSCBS_P_DIF_" #SUF, "IBSCBS_V_DIF_" #SUF, IBS                                          \
    }

void TCalculoImpostoItem::doCalculaIbsMun()
{
    TEscopo e(*this, "doCalculaIbsMun");
    doCalculaEsfera(NOTIVO_ESFERA("IBS municipal", MUN, true));
}

void TCalculoImpostoItem::doCalculaIbsUf()
{
    TEscopo e(*this, "doCalculaIbsUf");
    doCalculaEsfera(NOTIVO_ESFERA("IBS estadual", UF, true));
}

void TCalculoImpostoItem::doCalculaCbs()
{
    TEscopo e(*this, "doCalculaCbs");
    doCalculaEsfera(NOTIVO_ESFERA("CBS", FED, false));
}

void TCalculoImpostoItem::doResetIbsMun()
{
    TEscopo e(*this, "doResetIbsMun");
    doResetEsfera(NOTIVO_ESFERA("IBS municipal", MUN, true));
}

void TCalculoImpostoItem::doResetIbsUf()
{
    TEscopo e(*this, "doResetIbsUf");
    doResetEsfera(NOTIVO_ESFERA("IBS estadual", UF, true));
}

void TCalculoImpostoItem::doResetCbs()
{
    TEscopo e(*this, "doResetCbs");
    doResetEsfera(NOTIVO_ESFERA("CBS", FED, false));
}

#undef NOTIVO_ESFERA

void TCalculoImpostoItem::doCalculaVItem()
{
    TEscopo e(*this, "doCalculaVItem");
    TItemCalculo& i = fItem;
    const double total = doCalculaValorTotal();
    // The item's share of the NF-e's total: PIS and COFINS are inside the price, ICMS-ST and IPI are added (as
    // vNF adds them). IBS and CBS are not added in 2026.
    i.V_ITEM = Passo("V_ITEM", nullptr, "VL_TOTAL + ICMSST_VIMPOSTO + IPI_VIMPOSTO",
        { { "VL_TOTAL", total }, { "ICMSST_VIMPOSTO", i.ICMSST_VIMPOSTO }, { "IPI_VIMPOSTO", i.IPI_VIMPOSTO } },
        total + i.ICMSST_VIMPOSTO + i.IPI_VIMPOSTO, TArr::Nenhum, true);
}

void TCalculoImpostoItem::doCalculaImpostoLeiTransparencia()
{
    TEscopo e(*this, "doCalculaImpostoLeiTransparencia");
    TItemCalculo& i = fItem;
    i.VAPROXI_IMPOSTO = 0;
    if (i.NCM_TEMP.isEmpty() || !(i.VL_TOTAL > 0)) {
        Nota(QStringLiteral("Sem NCM do produto ou VL_TOTAL não positivo: tributos aproximados = 0"));
        return;
    }
    const TAliquotasIbpt* linha = fIbpt ? fIbpt->doLocalizar(i.NCM_TEMP) : nullptr;
    if (!linha) {
        Nota(QStringLiteral("NCM %1 ausente da tabela IBPT: tributos aproximados = 0").arg(i.NCM_TEMP));
        return;
    }
    const bool nacional = i.ORIGEM == 0 || i.ORIGEM == 3 || i.ORIGEM == 4 || i.ORIGEM == 5 || i.ORIGEM == 8;
    const double federal = nacional
        ? Passo("Federal", "Parte federal (origem nacional)", "R2(VL_TOTAL × ALIQ_NACIONAL / 100)",
            { { "VL_TOTAL", i.VL_TOTAL }, { "ALIQ_NACIONAL", linha->ALIQ_NACIONAL } },
            i.VL_TOTAL * linha->ALIQ_NACIONAL / 100, TArr::R2, false)
        : Passo("Federal", "Parte federal (origem estrangeira)", "R2(VL_TOTAL × ALIQ_IMPORTADO / 100)",
            { { "VL_TOTAL", i.VL_TOTAL }, { "ALIQ_IMPORTADO", linha->ALIQ_IMPORTADO } },
            i.VL_TOTAL * linha->ALIQ_IMPORTADO / 100, TArr::R2, false);
    const double estadual = Passo("Estadual", "Parte estadual", "R2(VL_TOTAL × ALIQ_ESTADUAL / 100)",
        { { "VL_TOTAL", i.VL_TOTAL }, { "ALIQ_ESTADUAL", linha->ALIQ_ESTADUAL } },
        i.VL_TOTAL * linha->ALIQ_ESTADUAL / 100, TArr::R2, false);
    const double municipal = Passo("Municipal", "Parte municipal", "R2(VL_TOTAL × ALIQ_MUNICIPAL / 100)",
        { { "VL_TOTAL", i.VL_TOTAL }, { "ALIQ_MUNICIPAL", linha->ALIQ_MUNICIPAL } },
        i.VL_TOTAL * linha->ALIQ_MUNICIPAL / 100, TArr::R2, false);
    i.VAPROXI_IMPOSTO = Passo("VAPROXI_IMPOSTO", nullptr, "R2(Municipal + Estadual + Federal)",
        { { "Municipal", municipal }, { "Estadual", estadual }, { "Federal", federal } },
        municipal + estadual + federal, TArr::R2, true);
}

void TCalculoImpostoItem::doCalculaImpostoRetido()
{
    TEscopo e(*this, "doCalculaImpostoRetido");
    TItemCalculo& i = fItem;
    i.ICMSST_RETVALOR_BASE = Passo("ICMSST_RETVALOR_BASE", nullptr, "R2(ICMSST_RETVALOR_BASE_UN × QUANTIDADE)",
        { { "ICMSST_RETVALOR_BASE_UN", i.ICMSST_RETVALOR_BASE_UN }, { "QUANTIDADE", i.QUANTIDADE } },
        i.ICMSST_RETVALOR_BASE_UN * i.QUANTIDADE, TArr::R2, true);
    i.ICMSSTRET_RETIDO_ANTERIORMENTE
        = Passo("ICMSSTRET_RETIDO_ANTERIORMENTE", nullptr, "R2(ICMSSTRET_RETIDO_ANT_UN × QUANTIDADE)",
            { { "ICMSSTRET_RETIDO_ANT_UN", i.ICMSSTRET_RETIDO_ANT_UN }, { "QUANTIDADE", i.QUANTIDADE } },
            i.ICMSSTRET_RETIDO_ANT_UN * i.QUANTIDADE, TArr::R2, true);
    i.ICMSSTRET_SUBSTITUTO = Passo("ICMSSTRET_SUBSTITUTO", nullptr, "R2(ICMSSTRET_SUBSTITUTO_UN × QUANTIDADE)",
        { { "ICMSSTRET_SUBSTITUTO_UN", i.ICMSSTRET_SUBSTITUTO_UN }, { "QUANTIDADE", i.QUANTIDADE } },
        i.ICMSSTRET_SUBSTITUTO_UN * i.QUANTIDADE, TArr::R2, true);
}

bool TCalculoImpostoItem::IsCalculaIbsCbs()
{
    if (!fNfe.Reforma)
        return false;
    const int indicador = fRegra ? fRegra->doIndGIbsCbs(fItem.CCLASSTRIB) : 0;
    Nota(QStringLiteral("cClassTrib %1: IND_GIBS_CBS = %2%3")
             .arg(fItem.CCLASSTRIB.isEmpty() ? QStringLiteral("(vazio)") : fItem.CCLASSTRIB)
             .arg(indicador)
             .arg(indicador != 0 ? QString() : QStringLiteral(": IBS/CBS não calculados")));
    return indicador != 0;
}

void TCalculoImpostoItem::doCalculaValorProduto()
{
    TEscopo e(*this, "doCalculaValorProduto");
    TItemCalculo& i = fItem;
    i.SUB_TOTAL = doCalculaSubTotal();
    if (fMemoria)
        fMemoria->doMarcarUltimoGravado();
    i.VL_TOTAL = doCalculaValorTotal();
    if (fMemoria)
        fMemoria->doMarcarUltimoGravado();
    // the plain base, also when "IPI integra B.C. do ICMS" is ticked
    const double b = doCalculaBaseIcms();
    if (fNfe.IsSimples())
        doCalculaCreditoSimplesNacional(b);
    doCalculaImpostoIcms(b);
    // IPI before ST: the ST base includes the IPI
    doCalculaImpostoIPI(doCalculaBaseIPI());
    doCalculaImpostoIcmsST(b);
    doCalculaImpostoPIS(doCalculaBasePIS());
    doCalculaImpostoCOFINS(doCalculaBaseCOFINS());
    doCalculaImpostoFcp(b);
    doCalculaImpostoLeiTransparencia();
    doCalculaImpostoRetido();
    if (IsCalculaIbsCbs()) {
        doCalculaBaseIbsCbs();
        doCalculaIbsMun();
        doCalculaIbsUf();
        doCalculaCbs();
        doCalculaVItem();
    }
}

void TCalculoImpostoItem::doCalculaBaseIbsCbs()
{
    TEscopo e(*this, *fOperacao ? fOperacao : "doCalculaBaseIbsCbs");
    const double total = doCalculaValorTotal();
    fItem.IBSCBS_V_BC = Passo("IBSCBS_V_BC", nullptr, "VL_TOTAL", { { "VL_TOTAL", total } }, total, TArr::Nenhum, true);
}

// Handlers of the item window ------------------------------------------------------------------------

void TCalculoImpostoItem::doAoAlterarIcmsProprio()
{
    if (fNfe.IsDevolucao())
        return;
    doCalculaImpostoIcms(fItem.INCIDE_IPI_NO_ICMS == 1 ? doCalculaBaseIcmsComIPI() : doCalculaBaseIcms());
    // the own ICMS is deducted from the ST: a new rate or reduction changes it
    doCalculaImpostoIcmsST(doCalculaBaseIcms());
}

void TCalculoImpostoItem::doAoAlterarIcmsCsosn900()
{
    if (fNfe.IsDevolucao())
        return;
    const double b = doCalculaBaseIcms();
    doCalculaImpostoIcms(b);
    doCalculaImpostoIcmsST(b);
}

void TCalculoImpostoItem::doAoAlterarIcmsST()
{
    if (fNfe.IsDevolucao())
        return;
    doCalculaImpostoIcmsST(doCalculaBaseIcms());
}

void TCalculoImpostoItem::doAoAlterarCreditoSimplesNacional() { doCalculaCreditoSimplesNacional(doCalculaBaseIcms()); }

void TCalculoImpostoItem::doAoAlterarIPI()
{
    if (fNfe.IsDevolucao())
        return;
    doCalculaImpostoIPI(fItem.IPI_VBASE);
    // the ST base includes the IPI
    doCalculaImpostoIcmsST(doCalculaBaseIcms());
}

void TCalculoImpostoItem::doAoAlterarPIS()
{
    if (fNfe.IsDevolucao())
        return;
    doCalculaImpostoPIS(doCalculaBasePIS());
}

void TCalculoImpostoItem::doAoAlterarCOFINS()
{
    if (fNfe.IsDevolucao())
        return;
    doCalculaImpostoCOFINS(doCalculaBaseCOFINS());
}

void TCalculoImpostoItem::doRecalculaIbsCbs()
{
    doCalculaIbsMun();
    doCalculaIbsUf();
    doCalculaCbs();
    doCalculaVItem();
}
