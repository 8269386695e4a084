#pragma once

#include "TCalculoImpostoItem.h"
#include "TItemCalculo.h"
#include "TMemoriaCalculo.h"
#include "TTabelaIbpt.h"
#include "data/TClientDataSet.h"
#include "iRegraCClassTrib.h"

#include <QString>
#include <functional>
#include <memory>

// What an item being typed needs to know of its NF-e and of the emitter. The NF-e values are the item
// indexes of the entry window's radio groups (the item window receives them so).
struct TContextoItemNfe
{
    int TipoNfe = 1; // 0 entry, 1 exit
    int Finalidade = 0; // 0 normal, 1 complementary, 2 adjustment, 3 return
    int Destino = 0; // 0 inside the state, 1 other state, 2 abroad
    int ModalidadeFrete = 0; // 0 emitter, 1 recipient, 2 third party, 3 own (sender), 4 own (recipient), 5 none
    int CRT = 3; // the emitter's CRT
    double AliquotaSN = 0; // the emitter's Simples Nacional credit rate (ALIQUOTA_SN)
    bool Reforma = false; // the IBS/CBS groups are filled (TServiceNfeCadastroProduto::IsPreencheTagsRTC)

    bool IsSimples() const { return CRT == 1 || CRT == 4; }
    bool IsDevolucao() const { return Finalidade == 3; }
    // Normal and return NF-e need a quantity and a total; complementary and adjustment ones do not.
    bool IsExigeValores() const { return Finalidade == 0 || Finalidade == 3; }
    TNfeCalculo Calculo() const;
    // From the header row (TB_NFE columns: TIPO_NFE, FINALIDADE 1..4, DESTINO_OPERACAO, TIPOFRETE) and the
    // emitter row (CRT, ALIQUOTA_SN).
    static TContextoItemNfe doDoCabecalho(const TClientDataSet& aCabecalho, const TClientDataSet& aEmitente);
    // TIPOFRETE (0, 1, 2, 3, 4, 9) to the item index of the radio group and back.
    static int doIndiceFrete(int aTipoFrete);
    static int doTipoFrete(int aIndice);
};

// The groups of tax fields the item window shows for the regime and the ICMS situation code.
struct TGruposItem
{
    bool Credito = false; // "Créditos ICMS Simples Nacional"
    bool IcmsProprio = true; // "ICMS Próprio"
    bool ST = false; // "ICMS Substituição Tributária"
    bool Csosn900 = false; // "Destaque Imposto ( CSOSN 900 )"
    bool IpiDevolucao = false; // "Destaque de IPI na Devolução"
    bool ValoresSomenteLeitura = true; // the value edits of ICMS, ST, PIS, COFINS, IPI
};

// The shared tables of the calculation: the IBPT table (from TdmDados::cdsIBPT) and the cClassTrib rule
// (read from the database once per code).
struct TRecursosCalculo
{
    std::shared_ptr<TTabelaIbpt> Ibpt;
    std::shared_ptr<iRegraCClassTrib> Regra;
    // From the reference data module and the shared connection (empty table without a module).
    static TRecursosCalculo doCarregar();
};

// The operations behind the item window, without widgets: the new item, the copy of the product's fiscal
// defaults, which tax groups show, the CFOP list, the checks before saving an item and the tax calculation
// run on the current row of the item dataset (cdsItem, columns of TB_NFE_ITEM).
class TServiceNfeCadastroProduto
{
public:
    // Defaults of a new item row (cdsItemNewRecord): the row must be in insert state. ITEM is the largest
    // ITEM of the other rows plus 1 (numbers of deleted items are not reused).
    static void doNovoItem(TClientDataSet& aItens, int aIdEmpresa, int aNumero, int aSerie, const QString& aAmbiente);

    // The IBS/CBS groups are filled: emitter CRT 3 and PARAMETROS/RPA_REFORMA_TRIBUTARIA (default 1) is 1, or
    // PARAMETROS/FORCA_REFORMA_TRIBUTARIA (default 0) is 1.
    static bool IsPreencheTagsRTC(int aCrt);

    // Filter of the CFOP list: "TIPO = 'S' AND OPERACAO = 'D'" (E/S by type, D/F/E by destination).
    static QString doFiltroCfop(const TContextoItemNfe& aContexto);
    // Situation code a new item of a return NF-e starts with: CSOSN 900 (Simples) or CST 90.
    static QString doCstDevolucao(const TContextoItemNfe& aContexto);

    // Copies the product row (TServiceProduto::doConsultarPorId) into the current item row: identification,
    // units, price, codes, situation codes and reductions; the reform rates when the reform groups are filled;
    // the credit rate of the emitter for CSOSN 101 and 201; the sale CFOP and every rate, or on a return NF-e
    // the return CFOP and no rate. Taxes are computed afterwards.
    static void doCopiaProduto(
        TClientDataSet& aItens, const TClientDataSet& aProduto, const TContextoItemNfe& aContexto);

    // The groups shown for the situation code aCst; an empty code changes nothing (aAtuais comes back).
    static TGruposItem doGrupos(const TGruposItem& aAtuais, const QString& aCst, const TContextoItemNfe& aContexto);
    // Does the CSOSN carry the Simples credit rate of the emitter (101, 201)?
    static bool IsCsosnComCredito(const QString& aCsosn);

    // The checks of an item before it is kept, in order; the first failure raises EErro with its message.
    static void doValidarItem(const TClientDataSet& aItens, const TContextoItemNfe& aContexto);

    // Runs aOperacao of the tax engine on the current row (which must be in edit or insert state) and writes
    // back what it changed. aProduto: the product's base percentages; aMemoria receives the trace.
    static void doCalcular(TClientDataSet& aItens,
        const TProdutoCalculo& aProduto,
        const TContextoItemNfe& aContexto,
        const TRecursosCalculo& aRecursos,
        const std::function<void(TCalculoImpostoItem&)>& aOperacao,
        TMemoriaCalculo* aMemoria = nullptr);
    // The whole item (doCalculaValorProduto).
    static void doCalculaValorProduto(TClientDataSet& aItens,
        const TProdutoCalculo& aProduto,
        const TContextoItemNfe& aContexto,
        const TRecursosCalculo& aRecursos,
        TMemoriaCalculo* aMemoria = nullptr);
    // The trace of the whole item computed on a copy of the current row: nothing is written.
    static TMemoriaCalculo doSimularMemoria(const TClientDataSet& aItens,
        const TProdutoCalculo& aProduto,
        const TContextoItemNfe& aContexto,
        const TRecursosCalculo& aRecursos);
};
