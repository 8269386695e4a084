#pragma once

#include "TItemCalculo.h"
#include "TMemoriaCalculo.h"

#include <initializer_list>

class iRegraCClassTrib;
class TTabelaIbpt;

// The taxes of one NF-e item: product value, total, ICMS (own, deferred, ST, FCP, Simples Nacional credit,
// interstate DIFAL), IPI, PIS, COFINS, IBS (municipal and state), CBS and the approximate tax burden, each
// by its fixed formula and rounding. Every formula is evaluated in the order it is written, in doubles,
// with R2/R4 (ABNT NBR 5891) or T2 (truncation) where it says so (see TArredondamento). The calculation
// reads and writes the item it is given; nothing here touches a window, and the database only through
// the cClassTrib rule (which caches).
//
// Errors raise EErro with the message the item window shows under "ERRO"; the first one stops the rest.
class TCalculoImpostoItem
{
public:
    TCalculoImpostoItem(TItemCalculo& aItem, const TProdutoCalculo& aProduto, const TNfeCalculo& aNfe);

    // The cClassTrib rule of the IBS/CBS step (none: every code counts as without the group).
    TCalculoImpostoItem& RegraCClassTrib(iRegraCClassTrib* aRegra);
    // The IBPT table of the approximate tax (none: no code is found).
    TCalculoImpostoItem& TabelaIbpt(const TTabelaIbpt* aTabela);
    // Records every computed value into aMemoria (none: no trace, no cost).
    TCalculoImpostoItem& Memoria(TMemoriaCalculo* aMemoria);

    // Values and bases (returned, nothing written).
    double doCalculaSubTotal();
    double doCalculaValorTotal();
    double doCalculaBaseIcms();
    double doCalculaBaseIcmsComIPI();
    // The ST base, built on the value of the operation (goods less discount, plus freight, insurance,
    // other charges and IPI) with the margin, the product's ST base percentage and the ST reduction.
    double doCalculaBaseIcmsST();
    double doCalculaBasePIS();
    double doCalculaBaseCOFINS();
    double doCalculaBaseIPI();

    // Taxes (written into the item).
    void doCalculaImpostoIcms(double aValorBaseIcms);
    // aValorBaseIcms is the own ICMS base: the own ICMS it gives is deducted from the ST.
    void doCalculaImpostoIcmsST(double aValorBaseIcms);
    void doCalculaImpostoFcp(double aBaseCalculo);
    void doCalculaCreditoSimplesNacional(double aValorBase);
    void doCalculaImpostoPIS(double aBaseCalculo);
    void doCalculaImpostoCOFINS(double aBaseCalculo);
    void doCalculaImpostoIPI(double aBaseCalculo);
    void doCalculaDilfalBaseSimples();
    void doCalculaDilfalBaseDupla();
    void doCalculaIbsMun();
    void doCalculaIbsUf();
    void doCalculaCbs();
    void doResetIbsMun();
    void doResetIbsUf();
    void doResetCbs();
    void doCalculaVItem();
    // IBSCBS_V_BC := the item value total (goods less discount plus freight, insurance and other charges).
    void doCalculaBaseIbsCbs();
    void doCalculaImpostoLeiTransparencia();
    // The retained-ST amounts := per-unit amounts (the _UN columns) × QUANTIDADE, each R2. The per-unit
    // amounts are never overwritten, so recalculating never multiplies twice.
    void doCalculaImpostoRetido();

    // The whole item: values, ICMS base, Simples credit, own ICMS, IPI, ST, PIS, COFINS, FCP, approximate
    // tax, retained ST and, when the reform groups are filled and the cClassTrib carries the IBS/CBS
    // group, the IBS/CBS base, IBS municipal and state, CBS and V_ITEM.
    void doCalculaValorProduto();
    // The reform step of the whole item applies (reform groups filled and IND_GIBS_CBS ≠ 0).
    bool IsCalculaIbsCbs();

    // What the item window runs when one of its tax inputs is left. The handlers of own ICMS, ST, IPI, PIS
    // and COFINS do nothing on a return NF-e (the values typed there stay).
    void doAoAlterarIcmsProprio(); // "ICMS Próprio": base with IPI when INCIDE_IPI_NO_ICMS is 1; then ST
    void doAoAlterarIcmsCsosn900(); // "Destaque Imposto ( CSOSN 900 )": plain base; then ST
    void doAoAlterarIcmsST();
    void doAoAlterarCreditoSimplesNacional();
    void doAoAlterarIPI(); // with the typed IPI base; then ST, which includes the IPI
    void doAoAlterarPIS();
    void doAoAlterarCOFINS();
    void doRecalculaIbsCbs(); // "RECALCULAR IBS/CBS": IBS municipal, IBS state, CBS, V_ITEM

private:
    struct TEntrada
    {
        const char* Nome;
        double Valor;
    };
    using TArr = TMemoriaCalculo::TArredondamentoPasso;

    // Rounds aCalculado as aArredondamento says and records the step when a trace is attached.
    double Passo(const char* aColuna,
        const char* aDescricao,
        const char* aFormula,
        std::initializer_list<TEntrada> aEntradas,
        double aCalculado,
        TArr aArredondamento,
        bool aGravado);
    void Nota(const QString& aTexto);

    struct TEsferaIbsCbs;
    void doCalculaEsfera(const TEsferaIbsCbs& aEsfera);
    void doResetEsfera(const TEsferaIbsCbs& aEsfera);
    void doCalculaImpostoPisCofins(const char* aOperacao, bool aCofins, double aBaseCalculo);
    double doCalculaBasePisCofins(bool aCofins);
    double doBaseIcms(bool aComIPI);

    class TEscopo;

    TItemCalculo& fItem;
    const TProdutoCalculo& fProduto;
    const TNfeCalculo& fNfe;
    iRegraCClassTrib* fRegra = nullptr;
    const TTabelaIbpt* fIbpt = nullptr;
    TMemoriaCalculo* fMemoria = nullptr;
    const char* fOperacao = "";
};
