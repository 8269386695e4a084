#include "TItemCalculo.h"

#include "data/TClientDataSet.h"

#include <cmath>

namespace {

using T = TItemCalculo::TTipoColuna;

const TItemCalculo::TColuna kColunas[] = {
    { "QUANTIDADE", T::Numero, &TItemCalculo::QUANTIDADE, nullptr, nullptr, "Quantidade" },
    { "VL_UNITARIO", T::Numero, &TItemCalculo::VL_UNITARIO, nullptr, nullptr, "Valor unitário" },
    { "VL_DESCONTO", T::Numero, &TItemCalculo::VL_DESCONTO, nullptr, nullptr, "Desconto" },
    { "VL_FRETE", T::Numero, &TItemCalculo::VL_FRETE, nullptr, nullptr, "Frete" },
    { "VL_SEGURO", T::Numero, &TItemCalculo::VL_SEGURO, nullptr, nullptr, "Seguro" },
    { "VL_OUTROS", T::Numero, &TItemCalculo::VL_OUTROS, nullptr, nullptr, "Outras despesas" },
    { "SUB_TOTAL", T::Numero, &TItemCalculo::SUB_TOTAL, nullptr, nullptr, "Total do produto" },
    { "VL_TOTAL", T::Numero, &TItemCalculo::VL_TOTAL, nullptr, nullptr, "Total do item" },
    { "VAPROXI_IMPOSTO", T::Numero, &TItemCalculo::VAPROXI_IMPOSTO, nullptr, nullptr,
        "Tributos aproximados (Lei 12.741)" },
    { "REDUCAO_BC_ICMS", T::Numero, &TItemCalculo::REDUCAO_BC_ICMS, nullptr, nullptr, "% redução da B.C. do ICMS" },
    { "ICMS_VBASE", T::Numero, &TItemCalculo::ICMS_VBASE, nullptr, nullptr, "B.C. do ICMS" },
    { "ICMS_ALIQUOTA", T::Numero, &TItemCalculo::ICMS_ALIQUOTA, nullptr, nullptr, "Alíquota do ICMS" },
    { "ICMS_VIMPOSTO", T::Numero, &TItemCalculo::ICMS_VIMPOSTO, nullptr, nullptr, "Valor do ICMS" },
    { "ALIQUOTA_ICMS_DIFERIMENTO", T::Numero, &TItemCalculo::ALIQUOTA_ICMS_DIFERIMENTO, nullptr, nullptr,
        "% diferimento do ICMS" },
    { "VIMPOSTO_ICMS_DIFERIMENTO", T::Numero, &TItemCalculo::VIMPOSTO_ICMS_DIFERIMENTO, nullptr, nullptr,
        "ICMS diferido" },
    { "SN_VBASE", T::Numero, &TItemCalculo::SN_VBASE, nullptr, nullptr, "B.C. do crédito do Simples Nacional" },
    { "SN_ALIQCREDITO", T::Numero, &TItemCalculo::SN_ALIQCREDITO, nullptr, nullptr,
        "Alíquota do crédito do Simples Nacional" },
    { "SN_VCREDITO", T::Numero, &TItemCalculo::SN_VCREDITO, nullptr, nullptr, "Crédito do Simples Nacional" },
    { "FCP_VBASE", T::Numero, &TItemCalculo::FCP_VBASE, nullptr, nullptr, "B.C. do FCP" },
    { "FCP_ALIQUOTA", T::Numero, &TItemCalculo::FCP_ALIQUOTA, nullptr, nullptr, "Alíquota do FCP" },
    { "FCP_VIMPOSTO", T::Numero, &TItemCalculo::FCP_VIMPOSTO, nullptr, nullptr, "Valor do FCP" },
    { "ICMSST_MVA", T::Numero, &TItemCalculo::ICMSST_MVA, nullptr, nullptr, "% MVA do ICMS ST" },
    { "REDUCAO_BC_ICMS_ST", T::Numero, &TItemCalculo::REDUCAO_BC_ICMS_ST, nullptr, nullptr,
        "% redução da B.C. do ICMS ST" },
    { "ICMSST_VBASE", T::Numero, &TItemCalculo::ICMSST_VBASE, nullptr, nullptr, "B.C. do ICMS ST" },
    { "ICMSST_ALIQUOTA", T::Numero, &TItemCalculo::ICMSST_ALIQUOTA, nullptr, nullptr, "Alíquota do ICMS ST" },
    { "ICMSST_VIMPOSTO", T::Numero, &TItemCalculo::ICMSST_VIMPOSTO, nullptr, nullptr, "Valor do ICMS ST" },
    { "ICMSST_RETVALOR_BASE", T::Numero, &TItemCalculo::ICMSST_RETVALOR_BASE, nullptr, nullptr,
        "B.C. do ICMS ST retido" },
    { "ICMSSTRET_RETIDO_ANTERIORMENTE", T::Numero, &TItemCalculo::ICMSSTRET_RETIDO_ANTERIORMENTE, nullptr, nullptr,
        "ICMS ST retido anteriormente" },
    { "ICMSSTRET_SUBSTITUTO", T::Numero, &TItemCalculo::ICMSSTRET_SUBSTITUTO, nullptr, nullptr,
        "ICMS próprio do substituto" },
    { "ICMSST_RETVALOR_BASE_UN", T::Numero, &TItemCalculo::ICMSST_RETVALOR_BASE_UN, nullptr, nullptr,
        "B.C. do ICMS ST retido por unidade" },
    { "ICMSSTRET_RETIDO_ANT_UN", T::Numero, &TItemCalculo::ICMSSTRET_RETIDO_ANT_UN, nullptr, nullptr,
        "ICMS ST retido anteriormente por unidade" },
    { "ICMSSTRET_SUBSTITUTO_UN", T::Numero, &TItemCalculo::ICMSSTRET_SUBSTITUTO_UN, nullptr, nullptr,
        "ICMS próprio do substituto por unidade" },
    { "PIS_VBASE", T::Numero, &TItemCalculo::PIS_VBASE, nullptr, nullptr, "B.C. do PIS" },
    { "PIS_ALIQUOTA", T::Numero, &TItemCalculo::PIS_ALIQUOTA, nullptr, nullptr, "Alíquota do PIS" },
    { "PIS_VIMPOSTO", T::Numero, &TItemCalculo::PIS_VIMPOSTO, nullptr, nullptr, "Valor do PIS" },
    { "COFINS_VBASE", T::Numero, &TItemCalculo::COFINS_VBASE, nullptr, nullptr, "B.C. da COFINS" },
    { "COFINS_ALIQUOTA", T::Numero, &TItemCalculo::COFINS_ALIQUOTA, nullptr, nullptr, "Alíquota da COFINS" },
    { "COFINS_VIMPOSTO", T::Numero, &TItemCalculo::COFINS_VIMPOSTO, nullptr, nullptr, "Valor da COFINS" },
    { "IPI_VBASE", T::Numero, &TItemCalculo::IPI_VBASE, nullptr, nullptr, "B.C. do IPI" },
    { "IPI_ALIQUOTA", T::Numero, &TItemCalculo::IPI_ALIQUOTA, nullptr, nullptr, "Alíquota do IPI" },
    { "IPI_VIMPOSTO", T::Numero, &TItemCalculo::IPI_VIMPOSTO, nullptr, nullptr, "Valor do IPI" },
    { "INCIDE_IPI_NO_ICMS", T::Inteiro, nullptr, &TItemCalculo::INCIDE_IPI_NO_ICMS, nullptr,
        "IPI integra B.C. do ICMS" },
    { "V_BC_UF_DEST", T::Numero, &TItemCalculo::V_BC_UF_DEST, nullptr, nullptr, "B.C. na UF de destino" },
    { "P_ICMS_UF_DEST", T::Numero, &TItemCalculo::P_ICMS_UF_DEST, nullptr, nullptr,
        "Alíquota interna da UF de destino" },
    { "P_ICMS_INTER", T::Numero, &TItemCalculo::P_ICMS_INTER, nullptr, nullptr, "Alíquota interestadual" },
    { "P_ICMS_INTER_PART", T::Numero, &TItemCalculo::P_ICMS_INTER_PART, nullptr, nullptr, "% de partilha" },
    { "V_ICMS_UF_DEST", T::Numero, &TItemCalculo::V_ICMS_UF_DEST, nullptr, nullptr, "ICMS da UF de destino" },
    { "V_ICMS_UF_REMET", T::Numero, &TItemCalculo::V_ICMS_UF_REMET, nullptr, nullptr, "ICMS da UF do remetente" },
    { "IBSCBS_V_BC", T::Numero, &TItemCalculo::IBSCBS_V_BC, nullptr, nullptr, "B.C. do IBS/CBS" },
    { "IBSCBS_V_IBS", T::Numero, &TItemCalculo::IBSCBS_V_IBS, nullptr, nullptr, "Valor do IBS" },
    { "IBSCBS_P_MUN", T::Numero, &TItemCalculo::IBSCBS_P_MUN, nullptr, nullptr, "Alíquota do IBS municipal" },
    { "IBSCBS_P_RED_MUN", T::Numero, &TItemCalculo::IBSCBS_P_RED_MUN, nullptr, nullptr, "% redução do IBS municipal" },
    { "IBSCBS_P_ALIQ_EFET_MUN", T::Numero, &TItemCalculo::IBSCBS_P_ALIQ_EFET_MUN, nullptr, nullptr,
        "Alíquota efetiva do IBS municipal" },
    { "IBSCBS_V_MUN", T::Numero, &TItemCalculo::IBSCBS_V_MUN, nullptr, nullptr, "Valor do IBS municipal" },
    { "IBSCBS_P_DIF_MUN", T::Numero, &TItemCalculo::IBSCBS_P_DIF_MUN, nullptr, nullptr,
        "% diferimento do IBS municipal" },
    { "IBSCBS_V_DIF_MUN", T::Numero, &TItemCalculo::IBSCBS_V_DIF_MUN, nullptr, nullptr, "IBS municipal diferido" },
    { "IBSCBS_P_UF", T::Numero, &TItemCalculo::IBSCBS_P_UF, nullptr, nullptr, "Alíquota do IBS estadual" },
    { "IBSCBS_P_RED_UF", T::Numero, &TItemCalculo::IBSCBS_P_RED_UF, nullptr, nullptr, "% redução do IBS estadual" },
    { "IBSCBS_P_ALIQ_EFET_UF", T::Numero, &TItemCalculo::IBSCBS_P_ALIQ_EFET_UF, nullptr, nullptr,
        "Alíquota efetiva do IBS estadual" },
    { "IBSCBS_V_UF", T::Numero, &TItemCalculo::IBSCBS_V_UF, nullptr, nullptr, "Valor do IBS estadual" },
    { "IBSCBS_P_DIF_UF", T::Numero, &TItemCalculo::IBSCBS_P_DIF_UF, nullptr, nullptr, "% diferimento do IBS estadual" },
    { "IBSCBS_V_DIF_UF", T::Numero, &TItemCalculo::IBSCBS_V_DIF_UF, nullptr, nullptr, "IBS estadual diferido" },
    { "IBSCBS_P_FED", T::Numero, &TItemCalculo::IBSCBS_P_FED, nullptr, nullptr, "Alíquota da CBS" },
    { "IBSCBS_P_RED_FED", T::Numero, &TItemCalculo::IBSCBS_P_RED_FED, nullptr, nullptr, "% redução da CBS" },
    { "IBSCBS_P_ALIQ_EFET_FED", T::Numero, &TItemCalculo::IBSCBS_P_ALIQ_EFET_FED, nullptr, nullptr,
        "Alíquota efetiva da CBS" },
    { "IBSCBS_V_FED", T::Numero, &TItemCalculo::IBSCBS_V_FED, nullptr, nullptr, "Valor da CBS" },
    { "IBSCBS_P_DIF_FED", T::Numero, &TItemCalculo::IBSCBS_P_DIF_FED, nullptr, nullptr, "% diferimento da CBS" },
    { "IBSCBS_V_DIF_FED", T::Numero, &TItemCalculo::IBSCBS_V_DIF_FED, nullptr, nullptr, "CBS diferida" },
    { "V_ITEM", T::Numero, &TItemCalculo::V_ITEM, nullptr, nullptr, "Valor do item com IBS/CBS" },
    { "ORIGEM", T::Inteiro, nullptr, &TItemCalculo::ORIGEM, nullptr, "Origem da mercadoria" },
    { "NCM_TEMP", T::Texto, nullptr, nullptr, &TItemCalculo::NCM_TEMP, "NCM do produto" },
    { "CCLASSTRIB", T::Texto, nullptr, nullptr, &TItemCalculo::CCLASSTRIB, "cClassTrib" },
};

double NumeroDoCampo(const TField* aCampo) { return aCampo && !aCampo->IsNull() ? aCampo->AsFloat() : 0.0; }

} // namespace

std::span<const TItemCalculo::TColuna> TItemCalculo::Colunas() { return kColunas; }

const TItemCalculo::TColuna* TItemCalculo::doColuna(const QString& aNome)
{
    for (const TColuna& c : kColunas)
        if (aNome == QLatin1String(c.Nome))
            return &c;
    return nullptr;
}

void TProdutoCalculo::doLerDoDataSet(const TClientDataSet& aCDS)
{
    ICMS_BASE = NumeroDoCampo(aCDS.FindField(QStringLiteral("ICMS_BASE")));
    ICMSST_BASE = NumeroDoCampo(aCDS.FindField(QStringLiteral("ICMSST_BASE")));
    PIS_BASE = NumeroDoCampo(aCDS.FindField(QStringLiteral("PIS_BASE")));
    COFINS_BASE = NumeroDoCampo(aCDS.FindField(QStringLiteral("COFINS_BASE")));
    IPI_BASE = NumeroDoCampo(aCDS.FindField(QStringLiteral("IPI_BASE")));
}

void TItemCalculo::doLerDoDataSet(const TClientDataSet& aCDS)
{
    for (const TColuna& c : kColunas) {
        const TField* campo = aCDS.FindField(QLatin1String(c.Nome));
        switch (c.Tipo) {
        case T::Numero:
            this->*c.Numero = NumeroDoCampo(campo);
            break;
        case T::Inteiro:
            this->*c.Inteiro = campo && !campo->IsNull() ? campo->AsInteger() : 0;
            break;
        case T::Texto:
            this->*c.Texto = campo && !campo->IsNull() ? campo->AsString() : QString();
            break;
        }
    }
}

void TItemCalculo::doGravarNoDataSet(TClientDataSet& aCDS) const
{
    for (const TColuna& c : kColunas) {
        TField* campo = aCDS.FindField(QLatin1String(c.Nome));
        if (!campo)
            continue;
        switch (c.Tipo) {
        case T::Numero: {
            const double valor = this->*c.Numero;
            if (valor != NumeroDoCampo(campo))
                campo->SetAsFloat(valor);
            break;
        }
        case T::Inteiro: {
            const int valor = this->*c.Inteiro;
            if (valor != (campo->IsNull() ? 0 : campo->AsInteger()))
                campo->SetAsInteger(valor);
            break;
        }
        case T::Texto: {
            const QString& valor = this->*c.Texto;
            if (valor != (campo->IsNull() ? QString() : campo->AsString()))
                campo->SetAsString(valor);
            break;
        }
        }
    }
}
