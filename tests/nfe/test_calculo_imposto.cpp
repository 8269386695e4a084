// The item tax calculation: roundings, one table of cases over the operations, the trace, the dataset binding.

#include "core/EErro.h"
#include "data/TClientDataSet.h"
#include "nfe/TArredondamento.h"
#include "nfe/TCalculoImpostoItem.h"
#include "nfe/TTabelaIbpt.h"
#include "nfe/iRegraCClassTrib.h"

#include <QJsonObject>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

double Coluna(const TItemCalculo& aItem, const char* aNome)
{
    const auto* c = TItemCalculo::doColuna(QString::fromLatin1(aNome));
    if (!c || c->Tipo != TItemCalculo::TTipoColuna::Numero)
        throw std::logic_error(std::string("coluna desconhecida: ") + aNome);
    return aItem.*c->Numero;
}

} // namespace

TEST(Arredondamento, DecidesOnTheFifteenDigitTextLikeAHandCalculation)
{
    using R = TArredondamento;
    const struct
    {
        const char* Nome;
        double Obtido;
        double Esperado;
    } casos[] = {
        { "R2 meio exato, último par fica (3 × 3,335)", R::R2(3 * 3.335), 10.00 },
        { "R2 meio exato, último ímpar sobe (3 × 3,345)", R::R2(3 * 3.345), 10.04 },
        { "R2 meio exato em valor grande", R::R2(69391.555), 69391.56 },
        { "R2 meio exato em 0,015 e 0,025", R::R2(0.015) + R::R2(0.025) * 100, 0.02 + 2 },
        { "R2 acima do meio", R::R2(1.0051), 1.01 },
        { "R2 abaixo do meio", R::R2(1.0049999), 1.00 },
        { "R2 resto após o 5 acima da tolerância sobe", R::R2(1.0050001), 1.01 },
        { "R2 resto após o 5 dentro da tolerância é meio exato", R::R2(1.005000001), 1.00 },
        { "R2 negativo arredonda o valor absoluto", R::R2(-2.675), -2.68 },
        { "R2 de valor já com duas casas", R::R2(0.1 + 0.2), 0.30 },
        { "R4 da alíquota efetiva 0,05 × 0,7", R::R4(0.05 * (1 - 30.0 / 100)), 0.035 },
        { "R4 meio exato par", R::R4(0.00125), 0.0012 },
        { "T2 não arredonda", R::T2(12.3456), 12.34 },
        { "T2 lê o texto de 15 dígitos (3 × 0,70)", R::T2(0.7 * 3), 2.10 },
        { "T2 de 0,999", R::T2(0.999), 0.99 },
        { "T2 negativo", R::T2(-1.239), -1.23 },
        { "T2 de inteiro", R::T2(5), 5 },
        { "T2 de ruído abaixo do centavo", R::T2(0.3 - 0.1 - 0.2), 0 },
    };
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(c.Obtido, c.Esperado) << c.Nome;
    EXPECT_EQ(R::doTexto15(3 * 3.335), "10.005");
    EXPECT_EQ(R::doTexto15(-0.0000001), "-0.0000001");
    EXPECT_EQ(R::doTexto15(1234567), "1234567");
    EXPECT_FALSE(std::signbit(R::R2(-0.001))) << "zero sem sinal";
}

namespace {

struct TCenario
{
    TNfeCalculo Nfe;
    TProdutoCalculo Produto;
    TItemCalculo Item;
    TTabelaIbpt Ibpt;
    TRegraCClassTribMemoria Regra;

    TCenario()
    {
        Item.QUANTIDADE = 1;
        Item.VL_UNITARIO = 100;
        Ibpt.doAdicionar(QStringLiteral("22030000"), { 10.5, 15.2, 18, 0.5 });
        Regra.doDefinir(QStringLiteral("000001"), 1);
        Regra.doDefinir(QStringLiteral("410001"), 0);
    }
    TCalculoImpostoItem Calculo()
    {
        return std::move(TCalculoImpostoItem(Item, Produto, Nfe).TabelaIbpt(&Ibpt).RegraCClassTrib(&Regra));
    }
};

struct TCaso
{
    const char* Nome;
    std::function<void(TCenario&)> Preparar;
    std::function<void(TCalculoImpostoItem&)> Operacao;
    std::vector<std::pair<const char*, double>> Esperado;
};

void Todo(TCalculoImpostoItem& c) { c.doCalculaValorProduto(); }

} // namespace

TEST(CalculoImposto, EachRuleGivesTheFigureAnAccountantExpects)
{
    const std::vector<TCaso> casos = {
        { "subtotal meio exato par", [](TCenario& s) { s.Item.QUANTIDADE = 3, s.Item.VL_UNITARIO = 3.335; }, Todo,
            { { "SUB_TOTAL", 10.00 }, { "VL_TOTAL", 10.00 } } },
        { "subtotal meio exato ímpar", [](TCenario& s) { s.Item.QUANTIDADE = 3, s.Item.VL_UNITARIO = 3.345; }, Todo,
            { { "SUB_TOTAL", 10.04 } } },
        { "subtotal grande pela norma", [](TCenario& s) { s.Item.VL_UNITARIO = 69391.555; }, Todo,
            { { "SUB_TOTAL", 69391.56 } } },
        { "total com frete, seguro, outras e desconto",
            [](TCenario& s) {
                s.Item.VL_DESCONTO = 10, s.Item.VL_FRETE = 5, s.Item.VL_SEGURO = 2, s.Item.VL_OUTROS = 3;
            },
            Todo, { { "SUB_TOTAL", 100 }, { "VL_TOTAL", 100 } } },
        { "base do ICMS 0% no produto vale 100%", [](TCenario& s) { s.Item.VL_FRETE = 5, s.Item.ICMS_ALIQUOTA = 18; },
            Todo, { { "ICMS_VBASE", 105 }, { "ICMS_VIMPOSTO", 18.90 } } },
        { "base do ICMS 60%: só os produtos menos desconto; despesas inteiras",
            [](TCenario& s) {
                s.Produto.ICMS_BASE = 60, s.Item.ICMS_ALIQUOTA = 18, s.Item.VL_DESCONTO = 10, s.Item.VL_FRETE = 5,
                s.Item.VL_SEGURO = 2, s.Item.VL_OUTROS = 3;
            },
            Todo, { { "ICMS_VBASE", 64 }, { "ICMS_VIMPOSTO", 11.52 } } },
        { "ICMS com redução da base", [](TCenario& s) { s.Item.ICMS_ALIQUOTA = 12, s.Item.REDUCAO_BC_ICMS = 33.33; },
            Todo, { { "ICMS_VBASE", 66.67 }, { "ICMS_VIMPOSTO", 8.00 } } },
        { "ICMS 18% com diferimento de 50%",
            [](TCenario& s) { s.Item.ICMS_ALIQUOTA = 18, s.Item.ALIQUOTA_ICMS_DIFERIMENTO = 50; }, Todo,
            { { "ICMS_VBASE", 100 }, { "ICMS_VIMPOSTO", 9.00 }, { "VIMPOSTO_ICMS_DIFERIMENTO", 9.00 } } },
        { "ICMS sem alíquota zera base, valor e diferido",
            [](TCenario& s) { s.Item.ICMS_VBASE = 50, s.Item.ICMS_VIMPOSTO = 9, s.Item.VIMPOSTO_ICMS_DIFERIMENTO = 1; },
            Todo, { { "ICMS_VBASE", 0 }, { "ICMS_VIMPOSTO", 0 }, { "VIMPOSTO_ICMS_DIFERIMENTO", 0 } } },
        { "NF-e complementar: ICMS sobre a base digitada (truncado)",
            [](TCenario& s) {
                s.Nfe.Finalidade = fnComplementar, s.Item.ICMS_VBASE = 33.33, s.Item.ICMS_ALIQUOTA = 17;
                s.Item.ALIQUOTA_ICMS_DIFERIMENTO = 50, s.Item.VIMPOSTO_ICMS_DIFERIMENTO = 1.11;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaImpostoIcms(c.doCalculaBaseIcms()); },
            { { "ICMS_VBASE", 33.33 }, { "ICMS_VIMPOSTO", 5.66 }, { "VIMPOSTO_ICMS_DIFERIMENTO", 1.11 } } },
        { "ST: base 100, MVA 40, ST 18%, próprio 12%",
            [](TCenario& s) {
                s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_MVA = 40, s.Item.ICMSST_ALIQUOTA = 18;
                s.Item.ICMS_ALIQUOTA = 12;
            },
            Todo, { { "ICMSST_VBASE", 140 }, { "ICMS_VIMPOSTO", 12 }, { "ICMSST_VIMPOSTO", 13.20 } } },
        { "ST com MVA 0 não calcula e zera",
            [](TCenario& s) {
                s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_ALIQUOTA = 18, s.Item.ICMS_ALIQUOTA = 12;
                s.Item.ICMSST_VBASE = 140, s.Item.ICMSST_VIMPOSTO = 13.2;
            },
            Todo, { { "ICMSST_VBASE", 0 }, { "ICMSST_VIMPOSTO", 0 } } },
        { "ST sobre o valor da operação com IPI, sem a redução da base própria",
            [](TCenario& s) {
                s.Item.IPI_ALIQUOTA = 10, s.Item.REDUCAO_BC_ICMS = 10, s.Item.ICMS_ALIQUOTA = 12;
                s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_ALIQUOTA = 18, s.Item.ICMSST_MVA = 40;
            },
            Todo,
            { { "IPI_VIMPOSTO", 10 }, { "ICMS_VBASE", 90 }, { "ICMS_VIMPOSTO", 10.80 }, { "ICMSST_VBASE", 154 },
                { "ICMSST_VIMPOSTO", 16.92 } } },
        { "ST com redução que cai abaixo do próprio fica 0, nunca negativo",
            [](TCenario& s) {
                s.Item.ICMS_ALIQUOTA = 18, s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_ALIQUOTA = 18;
                s.Item.ICMSST_MVA = 40, s.Item.REDUCAO_BC_ICMS_ST = 41.67;
            },
            Todo, { { "ICMSST_VBASE", 81.66 }, { "ICMSST_VIMPOSTO", 0 } } },
        { "ST sem alíquota própria deduz pela alíquota ST (Simples)",
            [](TCenario& s) {
                s.Nfe.CRT = 1, s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_ALIQUOTA = 18, s.Item.ICMSST_MVA = 50;
            },
            Todo, { { "ICMSST_VBASE", 150 }, { "ICMSST_VIMPOSTO", 9 }, { "ICMS_VIMPOSTO", 0 } } },
        { "FCP sobre a base do ICMS", [](TCenario& s) { s.Item.FCP_ALIQUOTA = 2, s.Item.VL_UNITARIO = 33.339; }, Todo,
            { { "FCP_VBASE", 33.34 }, { "FCP_VIMPOSTO", 0.66 } } },
        { "Simples Nacional (CRT 1): crédito truncado",
            [](TCenario& s) { s.Nfe.CRT = 1, s.Item.SN_ALIQCREDITO = 1.25, s.Item.VL_UNITARIO = 99.99; }, Todo,
            { { "SN_VBASE", 99.99 }, { "SN_VCREDITO", 1.24 } } },
        { "MEI (CRT 4) também credita", [](TCenario& s) { s.Nfe.CRT = 4, s.Item.SN_ALIQCREDITO = 2.5; }, Todo,
            { { "SN_VBASE", 100 }, { "SN_VCREDITO", 2.5 } } },
        { "regime normal não toca o crédito do Simples",
            [](TCenario& s) { s.Nfe.CRT = 3, s.Item.SN_ALIQCREDITO = 2.5, s.Item.SN_VCREDITO = 7; }, Todo,
            { { "SN_VBASE", 0 }, { "SN_VCREDITO", 7 } } },
        { "PIS e COFINS com frete por conta do destinatário: frete fora da base; ICMS com frete",
            [](TCenario& s) {
                s.Nfe.ModFrete = mfContaDestinatario, s.Item.VL_FRETE = 10, s.Item.PIS_ALIQUOTA = 1.65;
                s.Item.COFINS_ALIQUOTA = 7.6, s.Item.ICMS_ALIQUOTA = 18;
            },
            Todo,
            { { "PIS_VBASE", 100 }, { "PIS_VIMPOSTO", 1.65 }, { "COFINS_VBASE", 100 }, { "COFINS_VIMPOSTO", 7.60 },
                { "ICMS_VBASE", 110 } } },
        { "PIS e COFINS com frete do emitente: frete na base",
            [](TCenario& s) {
                s.Item.VL_FRETE = 10, s.Item.PIS_ALIQUOTA = 0.65, s.Item.COFINS_ALIQUOTA = 3;
                s.Produto.PIS_BASE = 50;
            },
            Todo,
            { { "PIS_VBASE", 60 }, { "PIS_VIMPOSTO", 0.39 }, { "COFINS_VBASE", 110 }, { "COFINS_VIMPOSTO", 3.30 } } },
        { "PIS sem alíquota mantém o digitado", [](TCenario& s) { s.Item.PIS_VBASE = 50, s.Item.PIS_VIMPOSTO = 0.33; },
            Todo, { { "PIS_VBASE", 50 }, { "PIS_VIMPOSTO", 0.33 } } },
        { "PIS e COFINS de item descontado a zero não guardam valor antigo",
            [](TCenario& s) {
                s.Item.VL_DESCONTO = 100, s.Item.PIS_ALIQUOTA = 1.65, s.Item.PIS_VIMPOSTO = 0.17;
                s.Item.COFINS_ALIQUOTA = 7.6, s.Item.COFINS_VBASE = 10, s.Item.COFINS_VIMPOSTO = 0.76;
            },
            Todo, { { "PIS_VBASE", 0 }, { "PIS_VIMPOSTO", 0 }, { "COFINS_VBASE", 0 }, { "COFINS_VIMPOSTO", 0 } } },
        { "NF-e complementar: PIS sobre a base digitada",
            [](TCenario& s) { s.Nfe.Finalidade = fnComplementar, s.Item.PIS_ALIQUOTA = 1.65, s.Item.PIS_VBASE = 20; },
            Todo, { { "PIS_VBASE", 20 }, { "PIS_VIMPOSTO", 0.33 } } },
        { "NF-e complementar: valor digitado sem base fica como está",
            [](TCenario& s) {
                s.Nfe.Finalidade = fnComplementar, s.Item.COFINS_ALIQUOTA = 7.6, s.Item.COFINS_VIMPOSTO = 687.31;
                s.Item.PIS_ALIQUOTA = 1.65, s.Item.PIS_VIMPOSTO = 149.22;
            },
            Todo, { { "COFINS_VBASE", 0 }, { "COFINS_VIMPOSTO", 687.31 }, { "PIS_VIMPOSTO", 149.22 } } },
        { "IPI com base parcial do produto",
            [](TCenario& s) { s.Produto.IPI_BASE = 50, s.Item.IPI_ALIQUOTA = 15, s.Item.VL_UNITARIO = 10.01; }, Todo,
            { { "IPI_VBASE", 5 }, { "IPI_VIMPOSTO", 0.75 } } },
        { "IPI sem alíquota zera o valor e mantém a base",
            [](TCenario& s) { s.Item.IPI_VBASE = 80, s.Item.IPI_VIMPOSTO = 8; }, Todo,
            { { "IPI_VBASE", 80 }, { "IPI_VIMPOSTO", 0 } } },
        { "DIFAL base única: 1000, 18% destino, 12% interestadual, partilha 100%",
            [](TCenario& s) {
                s.Item.VL_UNITARIO = 1000, s.Item.V_BC_UF_DEST = 1000, s.Item.P_ICMS_UF_DEST = 18;
                s.Item.P_ICMS_INTER = 12, s.Item.P_ICMS_INTER_PART = 100, s.Item.V_ICMS_UF_REMET = 5;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseSimples(); },
            { { "V_ICMS_UF_DEST", 60 }, { "V_ICMS_UF_REMET", 0 } } },
        { "DIFAL base única negativo vira 0",
            [](TCenario& s) {
                s.Item.VL_UNITARIO = 1000, s.Item.V_BC_UF_DEST = 1000, s.Item.P_ICMS_UF_DEST = 7;
                s.Item.P_ICMS_INTER = 12, s.Item.P_ICMS_INTER_PART = 100;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseSimples(); }, { { "V_ICMS_UF_DEST", 0 } } },
        { "DIFAL sem partilha não calcula", [](TCenario& s) { s.Item.V_ICMS_UF_DEST = 3, s.Item.V_ICMS_UF_REMET = 1; },
            [](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseSimples(); },
            { { "V_ICMS_UF_DEST", 3 }, { "V_ICMS_UF_REMET", 1 } } },
        { "DIFAL base dupla",
            [](TCenario& s) {
                s.Item.VL_UNITARIO = 1000, s.Item.P_ICMS_UF_DEST = 18, s.Item.P_ICMS_INTER = 12;
                s.Item.V_BC_UF_DEST = 777, s.Item.P_ICMS_INTER_PART = 100;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseDupla(); },
            { { "V_ICMS_UF_DEST", 193.17 - 120 }, { "V_ICMS_UF_REMET", 0 }, { "V_BC_UF_DEST", 777 } } },
        { "IBS municipal: 1000 a 0,1% com redução de 60%",
            [](TCenario& s) { s.Item.IBSCBS_V_BC = 1000, s.Item.IBSCBS_P_MUN = 0.1, s.Item.IBSCBS_P_RED_MUN = 60; },
            [](TCalculoImpostoItem& c) { c.doCalculaIbsMun(); },
            { { "IBSCBS_P_ALIQ_EFET_MUN", 0.04 }, { "IBSCBS_V_MUN", 0.40 }, { "IBSCBS_V_DIF_MUN", 0 },
                { "IBSCBS_V_IBS", 0.40 } } },
        { "IBS municipal com diferimento total",
            [](TCenario& s) {
                s.Item.IBSCBS_V_BC = 1000, s.Item.IBSCBS_P_MUN = 0.1, s.Item.IBSCBS_P_RED_MUN = 60;
                s.Item.IBSCBS_P_DIF_MUN = 100, s.Item.IBSCBS_V_UF = 1;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaIbsMun(); },
            { { "IBSCBS_V_DIF_MUN", 0.40 }, { "IBSCBS_V_MUN", 0 }, { "IBSCBS_V_IBS", 1 } } },
        { "alíquota efetiva com quatro casas: 0,05% reduzida 30%",
            [](TCenario& s) { s.Item.IBSCBS_V_BC = 1000, s.Item.IBSCBS_P_FED = 0.05, s.Item.IBSCBS_P_RED_FED = 30; },
            [](TCalculoImpostoItem& c) { c.doCalculaCbs(); },
            { { "IBSCBS_P_ALIQ_EFET_FED", 0.035 }, { "IBSCBS_V_FED", 0.35 } } },
        { "IBS estadual sem redução: efetiva e diferido reescritos como 0",
            [](TCenario& s) {
                s.Item.IBSCBS_V_BC = 200, s.Item.IBSCBS_P_UF = 0.1, s.Item.IBSCBS_P_ALIQ_EFET_UF = 0.07;
                s.Item.IBSCBS_V_DIF_UF = 5, s.Item.IBSCBS_V_MUN = 0.5;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaIbsUf(); },
            { { "IBSCBS_P_ALIQ_EFET_UF", 0 }, { "IBSCBS_V_DIF_UF", 0 }, { "IBSCBS_V_UF", 0.2 },
                { "IBSCBS_V_IBS", 0.7 } } },
        { "IBS estadual sem redução com diferimento",
            [](TCenario& s) { s.Item.IBSCBS_V_BC = 1000, s.Item.IBSCBS_P_UF = 0.1, s.Item.IBSCBS_P_DIF_UF = 50; },
            [](TCalculoImpostoItem& c) { c.doCalculaIbsUf(); },
            { { "IBSCBS_V_DIF_UF", 0.5 }, { "IBSCBS_V_UF", 0.5 } } },
        { "base IBS/CBS zero zera a esfera",
            [](TCenario& s) {
                s.Item.IBSCBS_P_FED = 0.9, s.Item.IBSCBS_V_FED = 9, s.Item.IBSCBS_V_DIF_FED = 1;
                s.Item.IBSCBS_P_ALIQ_EFET_FED = 0.5;
            },
            [](TCalculoImpostoItem& c) { c.doCalculaCbs(); },
            { { "IBSCBS_V_FED", 0 }, { "IBSCBS_V_DIF_FED", 0 }, { "IBSCBS_P_ALIQ_EFET_FED", 0 } } },
        // V_ITEM is the item's share of vNF: PIS and COFINS are inside the price, IPI is added
        { "reforma com cClassTrib do grupo IBS/CBS: base = total, três tributos e V_ITEM",
            [](TCenario& s) {
                s.Nfe.Reforma = true, s.Item.CCLASSTRIB = QStringLiteral("000001"), s.Item.VL_FRETE = 10;
                s.Item.IBSCBS_P_MUN = 0.1, s.Item.IBSCBS_P_UF = 0.1, s.Item.IBSCBS_P_FED = 0.9;
                s.Item.PIS_ALIQUOTA = 1.65, s.Item.COFINS_ALIQUOTA = 7.6, s.Item.IPI_ALIQUOTA = 10;
            },
            Todo,
            { { "IBSCBS_V_BC", 110 }, { "IBSCBS_V_MUN", 0.11 }, { "IBSCBS_V_UF", 0.11 }, { "IBSCBS_V_IBS", 0.22 },
                { "IBSCBS_V_FED", 0.99 }, { "IPI_VIMPOSTO", 10 }, { "V_ITEM", 110 + 10 } } },
        { "reforma com cClassTrib fora do grupo não calcula",
            [](TCenario& s) {
                s.Nfe.Reforma = true, s.Item.CCLASSTRIB = QStringLiteral("410001"), s.Item.IBSCBS_P_FED = 0.9;
                s.Item.IBSCBS_V_BC = 5;
            },
            Todo, { { "IBSCBS_V_BC", 5 }, { "IBSCBS_V_FED", 0 }, { "V_ITEM", 0 } } },
        { "cClassTrib sem regra conta como fora do grupo",
            [](TCenario& s) {
                s.Nfe.Reforma = true, s.Item.CCLASSTRIB = QStringLiteral("999999"), s.Item.IBSCBS_P_FED = 0.9;
            },
            Todo, { { "IBSCBS_V_BC", 0 }, { "IBSCBS_V_FED", 0 } } },
        { "sem reforma não calcula IBS/CBS",
            [](TCenario& s) { s.Item.CCLASSTRIB = QStringLiteral("000001"), s.Item.IBSCBS_P_FED = 0.9; }, Todo,
            { { "IBSCBS_V_BC", 0 }, { "IBSCBS_V_FED", 0 } } },
        { "tributos aproximados, origem nacional",
            [](TCenario& s) { s.Item.NCM_TEMP = QStringLiteral("22030000"), s.Item.VL_UNITARIO = 33.33; }, Todo,
            { { "VAPROXI_IMPOSTO", 3.50 + 6.00 + 0.17 } } },
        { "tributos aproximados, origem importada, NCM em outra caixa",
            [](TCenario& s) { s.Item.NCM_TEMP = QStringLiteral("22030000"), s.Item.ORIGEM = 1; }, Todo,
            { { "VAPROXI_IMPOSTO", 15.2 + 18 + 0.5 } } },
        { "NCM ausente da tabela IBPT deixa 0",
            [](TCenario& s) { s.Item.NCM_TEMP = QStringLiteral("99999999"), s.Item.VAPROXI_IMPOSTO = 4; }, Todo,
            { { "VAPROXI_IMPOSTO", 0 } } },
        { "ST retido: valores por unidade × quantidade",
            [](TCenario& s) {
                s.Item.QUANTIDADE = 3, s.Item.ICMSST_RETVALOR_BASE_UN = 10.125, s.Item.ICMSSTRET_RETIDO_ANT_UN = 1.1;
                s.Item.ICMSSTRET_SUBSTITUTO_UN = 0.333;
            },
            [](TCalculoImpostoItem& c) {
                c.doCalculaValorProduto();
                c.doCalculaValorProduto(); // a recalculation never multiplies twice
            },
            { { "ICMSST_RETVALOR_BASE", 30.38 }, { "ICMSSTRET_RETIDO_ANTERIORMENTE", 3.30 },
                { "ICMSSTRET_SUBSTITUTO", 1.00 }, { "ICMSST_RETVALOR_BASE_UN", 10.125 } } },
        { "NF-e de devolução: os impostos digitados ficam nos campos de cada imposto",
            [](TCenario& s) {
                s.Nfe.Finalidade = fnDevolucao, s.Item.ICMS_ALIQUOTA = 18, s.Item.ICMS_VIMPOSTO = 1;
                s.Item.IPI_ALIQUOTA = 10, s.Item.IPI_VBASE = 100, s.Item.IPI_VIMPOSTO = 2;
                s.Item.PIS_ALIQUOTA = 1, s.Item.PIS_VBASE = 3, s.Item.PIS_VIMPOSTO = 4;
            },
            [](TCalculoImpostoItem& c) {
                c.doAoAlterarIcmsProprio();
                c.doAoAlterarIPI();
                c.doAoAlterarPIS();
                c.doAoAlterarIcmsST();
            },
            { { "ICMS_VIMPOSTO", 1 }, { "IPI_VIMPOSTO", 2 }, { "PIS_VIMPOSTO", 4 } } },
        { "NF-e de devolução: o cálculo do item inteiro roda",
            [](TCenario& s) { s.Nfe.Finalidade = fnDevolucao, s.Item.ICMS_ALIQUOTA = 18, s.Item.ICMS_VIMPOSTO = 1; },
            Todo, { { "ICMS_VIMPOSTO", 18 } } },
        { "NF-e de ajuste calcula como a normal",
            [](TCenario& s) { s.Nfe.Finalidade = fnAjuste, s.Item.ICMS_ALIQUOTA = 18, s.Item.PIS_ALIQUOTA = 1; }, Todo,
            { { "ICMS_VBASE", 100 }, { "ICMS_VIMPOSTO", 18 }, { "PIS_VBASE", 100 }, { "PIS_VIMPOSTO", 1 } } },
        { "IPI alterado na janela recalcula o ST",
            [](TCenario& s) {
                s.Item.IPI_ALIQUOTA = 10, s.Item.IPI_VBASE = 100, s.Item.SUB_TOTAL = 100, s.Item.ICMS_ALIQUOTA = 12;
                s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_ALIQUOTA = 18, s.Item.ICMSST_MVA = 40;
            },
            [](TCalculoImpostoItem& c) { c.doAoAlterarIPI(); },
            { { "IPI_VIMPOSTO", 10 }, { "ICMSST_VBASE", 154 }, { "ICMSST_VIMPOSTO", 15.72 } } },
        { "ICMS próprio com IPI na base (INCIDE_IPI_NO_ICMS) e ST pela base simples",
            [](TCenario& s) {
                s.Item.INCIDE_IPI_NO_ICMS = 1, s.Item.IPI_VIMPOSTO = 10, s.Item.SUB_TOTAL = 100;
                s.Item.ICMS_ALIQUOTA = 12, s.Produto.ICMSST_BASE = 100, s.Item.ICMSST_ALIQUOTA = 18;
                s.Item.ICMSST_MVA = 40;
            },
            [](TCalculoImpostoItem& c) { c.doAoAlterarIcmsProprio(); },
            { { "ICMS_VBASE", 110 }, { "ICMS_VIMPOSTO", 13.20 }, { "ICMSST_VIMPOSTO", 27.72 - 12 } } },
    };
    for (const TCaso& caso : casos) {
        TCenario s;
        caso.Preparar(s);
        auto calculo = s.Calculo();
        caso.Operacao(calculo);
        for (const auto& [coluna, esperado] : caso.Esperado)
            EXPECT_DOUBLE_EQ(Coluna(s.Item, coluna), esperado) << caso.Nome << ": " << coluna;
    }
}

TEST(CalculoImposto, DoubleBaseDifalRefusesAFullDestinationRate)
{
    TCenario s;
    s.Item.P_ICMS_UF_DEST = 100;
    s.Item.P_ICMS_INTER = 12;
    auto calculo = s.Calculo();
    EXPECT_THROW(calculo.doCalculaDilfalBaseDupla(), EErro);
}

namespace {

class TRegraContada : public iRegraCClassTrib
{
public:
    int doIndGIbsCbs(const QString&) override
    {
        ++Consultas;
        return 1;
    }
    int Consultas = 0;
};

} // namespace

TEST(CalculoImposto, TheRuleIsAskedOnlyWhenTheReformGroupsAreFilled)
{
    TCenario s;
    TRegraContada regra;
    s.Item.CCLASSTRIB = QStringLiteral("000001");
    TCalculoImpostoItem(s.Item, s.Produto, s.Nfe).RegraCClassTrib(&regra).doCalculaValorProduto();
    EXPECT_EQ(regra.Consultas, 0);
    s.Nfe.Reforma = true;
    TCalculoImpostoItem(s.Item, s.Produto, s.Nfe).RegraCClassTrib(&regra).doCalculaValorProduto();
    EXPECT_EQ(regra.Consultas, 1);
}

TEST(CalculoImposto, TheTraceHoldsEveryWrittenFigureWithItsFormula)
{
    TCenario s;
    s.Nfe.Reforma = true;
    s.Nfe.CRT = 1;
    s.Item.QUANTIDADE = 3;
    s.Item.VL_UNITARIO = 3.335;
    s.Item.VL_FRETE = 1.5;
    s.Item.ICMS_ALIQUOTA = 18;
    s.Item.REDUCAO_BC_ICMS = 10;
    s.Item.ALIQUOTA_ICMS_DIFERIMENTO = 50;
    s.Item.SN_ALIQCREDITO = 1.5;
    s.Item.IPI_ALIQUOTA = 10;
    s.Produto.ICMSST_BASE = 100;
    s.Item.ICMSST_ALIQUOTA = 18;
    s.Item.ICMSST_MVA = 40;
    s.Item.PIS_ALIQUOTA = 1.65;
    s.Item.COFINS_ALIQUOTA = 7.6;
    s.Item.FCP_ALIQUOTA = 2;
    s.Item.NCM_TEMP = QStringLiteral("22030000");
    s.Item.CCLASSTRIB = QStringLiteral("000001");
    s.Item.IBSCBS_P_MUN = 0.1;
    s.Item.IBSCBS_P_RED_MUN = 60;
    s.Item.IBSCBS_P_DIF_MUN = 100;
    s.Item.IBSCBS_P_FED = 0.9;

    TCenario semMemoria = s;
    semMemoria.Calculo().doCalculaValorProduto();

    TMemoriaCalculo memoria;
    s.Calculo().Memoria(&memoria).doCalculaValorProduto();

    // the trace changes nothing, and each written column ends with the figure the trace shows for it
    int gravados = 0;
    for (const auto& c : TItemCalculo::Colunas()) {
        if (c.Tipo != TItemCalculo::TTipoColuna::Numero)
            continue;
        EXPECT_EQ(s.Item.*c.Numero, semMemoria.Item.*c.Numero) << c.Nome;
        const double ultimo = memoria.doUltimoValor(QLatin1String(c.Nome));
        bool gravado = false;
        for (const auto& p : memoria.Passos())
            gravado = gravado || (p.Gravado && p.Coluna == QLatin1String(c.Nome));
        if (gravado) {
            ++gravados;
            EXPECT_EQ(ultimo, s.Item.*c.Numero) << c.Nome;
        }
    }
    EXPECT_GE(gravados, 25);

    const QString texto = memoria.doTexto();
    EXPECT_TRUE(texto.contains(QStringLiteral("SUB_TOTAL (Total do produto) = R2(QUANTIDADE × VL_UNITARIO) = "
                                              "R2(3 × 3,335) = R2(10,005) = 10,00")))
        << qPrintable(texto);
    EXPECT_TRUE(texto.contains(QStringLiteral("= max(0; ")));
    EXPECT_TRUE(texto.contains(QStringLiteral("[doCalculaImpostoIcmsST]")));
    EXPECT_TRUE(texto.contains(QStringLiteral("IND_GIBS_CBS = 1")));
    const QJsonArray json = memoria.doJson();
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(json.first().toObject().value(QStringLiteral("operacao")).toString(), "doCalculaSubTotal");
}

TEST(CalculoImposto, TheItemDatasetKeepsUntouchedNullsAndGetsTheNewFigures)
{
    TClientDataSet cds;
    cds.AddField(QStringLiteral("QUANTIDADE"), TFieldType::ftFloat);
    cds.AddField(QStringLiteral("VL_UNITARIO"), TFieldType::ftFloat);
    cds.AddField(QStringLiteral("SUB_TOTAL"), TFieldType::ftFloat);
    cds.AddField(QStringLiteral("VL_TOTAL"), TFieldType::ftFloat);
    cds.AddField(QStringLiteral("ICMS_VBASE"), TFieldType::ftFloat);
    cds.AddField(QStringLiteral("NCM_TEMP"), TFieldType::ftString, 10);
    cds.AddField(QStringLiteral("DESCRICAO"), TFieldType::ftString, 100);
    cds.CreateDataSet();
    cds.Append();
    cds.FieldByName(QStringLiteral("QUANTIDADE")).SetAsFloat(2);
    cds.FieldByName(QStringLiteral("VL_UNITARIO")).SetAsFloat(1.005);
    cds.FieldByName(QStringLiteral("NCM_TEMP")).SetAsString(QStringLiteral("22030000"));

    TItemCalculo item;
    item.doLerDoDataSet(cds);
    EXPECT_EQ(item.QUANTIDADE, 2);
    EXPECT_EQ(item.NCM_TEMP, "22030000");
    TProdutoCalculo produto;
    TNfeCalculo nfe;
    TCalculoImpostoItem(item, produto, nfe).doCalculaValorProduto();
    item.doGravarNoDataSet(cds);

    EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("SUB_TOTAL")).AsFloat(), 2.01);
    EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("VL_TOTAL")).AsFloat(), 2.01);
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("ICMS_VBASE")).IsNull()) << "sem alíquota, o 0 não é escrito";
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NCM_TEMP")).AsString(), "22030000");
}
