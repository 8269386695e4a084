// Whole-item tax calculations per second on one core: an item that carries every tax (own ICMS with
// reduction and deferral, ST with IPI, FCP, PIS, COFINS, IPI, approximate tax, retained ST, IBS/CBS with
// reduction and deferral), with and without the calculation trace, and the JSON answer of the command line.

#include "nfe/TCalculoImpostoItem.h"
#include "nfe/TCalculoImpostoJson.h"
#include "nfe/TTabelaIbpt.h"
#include "nfe/iRegraCClassTrib.h"

#include <benchmark/benchmark.h>

namespace {

struct TCenarioBench
{
    TNfeCalculo Nfe;
    TProdutoCalculo Produto;
    TItemCalculo Item;
    TTabelaIbpt Ibpt;
    TRegraCClassTribMemoria Regra;

    TCenarioBench()
    {
        Nfe.Reforma = true;
        Produto.ICMSST_BASE = 100;
        Item.QUANTIDADE = 3;
        Item.VL_UNITARIO = 33.335;
        Item.VL_DESCONTO = 1.5;
        Item.VL_FRETE = 4.2;
        Item.ICMS_ALIQUOTA = 18;
        Item.REDUCAO_BC_ICMS = 10;
        Item.ALIQUOTA_ICMS_DIFERIMENTO = 33.33;
        Item.IPI_ALIQUOTA = 6.5;
        Item.ICMSST_ALIQUOTA = 18;
        Item.ICMSST_MVA = 41.27;
        Item.FCP_ALIQUOTA = 2;
        Item.PIS_ALIQUOTA = 1.65;
        Item.COFINS_ALIQUOTA = 7.6;
        Item.NCM_TEMP = QStringLiteral("22030000");
        Item.ICMSST_RETVALOR_BASE_UN = 12.5;
        Item.CCLASSTRIB = QStringLiteral("000001");
        Item.IBSCBS_P_MUN = 0.1;
        Item.IBSCBS_P_RED_MUN = 60;
        Item.IBSCBS_P_UF = 0.1;
        Item.IBSCBS_P_DIF_UF = 50;
        Item.IBSCBS_P_FED = 0.9;
        for (int n = 0; n < 13000; ++n)
            Ibpt.doAdicionar(QString::number(10000000 + n * 7), { 10, 12, 18, 1 });
        Ibpt.doAdicionar(QStringLiteral("22030000"), { 10.5, 15.2, 18, 0.5 });
        Regra.doDefinir(QStringLiteral("000001"), 1);
    }
};

void BM_ItemInteiro(benchmark::State& state)
{
    TCenarioBench c;
    for (auto _ : state) {
        TItemCalculo item = c.Item;
        TCalculoImpostoItem(item, c.Produto, c.Nfe)
            .TabelaIbpt(&c.Ibpt)
            .RegraCClassTrib(&c.Regra)
            .doCalculaValorProduto();
        benchmark::DoNotOptimize(item.V_ITEM);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemInteiro);

void BM_ItemInteiroComMemoria(benchmark::State& state)
{
    TCenarioBench c;
    for (auto _ : state) {
        TItemCalculo item = c.Item;
        TMemoriaCalculo memoria;
        TCalculoImpostoItem(item, c.Produto, c.Nfe)
            .TabelaIbpt(&c.Ibpt)
            .RegraCClassTrib(&c.Regra)
            .Memoria(&memoria)
            .doCalculaValorProduto();
        benchmark::DoNotOptimize(memoria.Passos().size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemInteiroComMemoria);

void BM_ItemInteiroComResposta(benchmark::State& state)
{
    TCenarioBench c;
    for (auto _ : state) {
        TItemCalculo item = c.Item;
        TCalculoImpostoItem(item, c.Produto, c.Nfe)
            .TabelaIbpt(&c.Ibpt)
            .RegraCClassTrib(&c.Regra)
            .doCalculaValorProduto();
        benchmark::DoNotOptimize(TCalculoImpostoJson::doResposta(item).size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemInteiroComResposta);

} // namespace

BENCHMARK_MAIN();
