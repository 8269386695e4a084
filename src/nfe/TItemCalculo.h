#pragma once

#include "fiscal/model/TNFeEnums.h"

#include <QString>
#include <span>

class TClientDataSet;

// What the item taxes need to know of the NF-e.
struct TNfeCalculo
{
    TpcnFinalidadeNFe Finalidade = fnNormal;
    int CRT = 3; // the emitter's CRT: 1 Simples Nacional, 2 Simples excess revenue, 3 normal regime, 4 MEI
    TpcnModalidadeFrete ModFrete = mfContaEmitente;
    bool Reforma = false; // the IBS/CBS groups are filled

    bool IsSimples() const { return CRT == 1 || CRT == 4; }
    bool IsComplementar() const { return Finalidade == fnComplementar; }
    bool IsDevolucao() const { return Finalidade == fnDevolucao; }
};

// The product's base percentages (percent of the value that forms each base; 0 means 100 for ICMS,
// PIS, COFINS and IPI).
struct TProdutoCalculo
{
    double ICMS_BASE = 0;
    double ICMSST_BASE = 0;
    double PIS_BASE = 0;
    double COFINS_BASE = 0;
    double IPI_BASE = 0;

    void doLerDoDataSet(const TClientDataSet& aCDS);
};

// The columns of one NF-e item (TB_NFE_ITEM) that the tax calculation reads or writes, under their
// column names. Amounts are doubles; percentages are in percent.
struct TItemCalculo
{
    // quantities and values
    double QUANTIDADE = 0;
    double VL_UNITARIO = 0;
    double VL_DESCONTO = 0;
    double VL_FRETE = 0;
    double VL_SEGURO = 0;
    double VL_OUTROS = 0;
    double SUB_TOTAL = 0;
    double VL_TOTAL = 0;
    double VAPROXI_IMPOSTO = 0;
    // own ICMS
    double REDUCAO_BC_ICMS = 0;
    double ICMS_VBASE = 0;
    double ICMS_ALIQUOTA = 0;
    double ICMS_VIMPOSTO = 0;
    double ALIQUOTA_ICMS_DIFERIMENTO = 0;
    double VIMPOSTO_ICMS_DIFERIMENTO = 0;
    // Simples Nacional credit
    double SN_VBASE = 0;
    double SN_ALIQCREDITO = 0;
    double SN_VCREDITO = 0;
    // FCP
    double FCP_VBASE = 0;
    double FCP_ALIQUOTA = 0;
    double FCP_VIMPOSTO = 0;
    // ICMS ST
    double ICMSST_MVA = 0;
    double REDUCAO_BC_ICMS_ST = 0;
    double ICMSST_VBASE = 0;
    double ICMSST_ALIQUOTA = 0;
    double ICMSST_VIMPOSTO = 0;
    // ICMS ST retained earlier: the item's amounts and the per-unit amounts they are computed from
    double ICMSST_RETVALOR_BASE = 0;
    double ICMSSTRET_RETIDO_ANTERIORMENTE = 0;
    double ICMSSTRET_SUBSTITUTO = 0;
    double ICMSST_RETVALOR_BASE_UN = 0;
    double ICMSSTRET_RETIDO_ANT_UN = 0;
    double ICMSSTRET_SUBSTITUTO_UN = 0;
    // PIS, COFINS, IPI
    double PIS_VBASE = 0;
    double PIS_ALIQUOTA = 0;
    double PIS_VIMPOSTO = 0;
    double COFINS_VBASE = 0;
    double COFINS_ALIQUOTA = 0;
    double COFINS_VIMPOSTO = 0;
    double IPI_VBASE = 0;
    double IPI_ALIQUOTA = 0;
    double IPI_VIMPOSTO = 0;
    int INCIDE_IPI_NO_ICMS = 0;
    // interstate sale to a final consumer (DIFAL)
    double V_BC_UF_DEST = 0;
    double P_ICMS_UF_DEST = 0;
    double P_ICMS_INTER = 0;
    double P_ICMS_INTER_PART = 0;
    double V_ICMS_UF_DEST = 0;
    double V_ICMS_UF_REMET = 0;
    // tax reform: IBS municipal (MUN), IBS state (UF), CBS (FED)
    double IBSCBS_V_BC = 0;
    double IBSCBS_V_IBS = 0;
    double IBSCBS_P_MUN = 0;
    double IBSCBS_P_RED_MUN = 0;
    double IBSCBS_P_ALIQ_EFET_MUN = 0;
    double IBSCBS_V_MUN = 0;
    double IBSCBS_P_DIF_MUN = 0;
    double IBSCBS_V_DIF_MUN = 0;
    double IBSCBS_P_UF = 0;
    double IBSCBS_P_RED_UF = 0;
    double IBSCBS_P_ALIQ_EFET_UF = 0;
    double IBSCBS_V_UF = 0;
    double IBSCBS_P_DIF_UF = 0;
    double IBSCBS_V_DIF_UF = 0;
    double IBSCBS_P_FED = 0;
    double IBSCBS_P_RED_FED = 0;
    double IBSCBS_P_ALIQ_EFET_FED = 0;
    double IBSCBS_V_FED = 0;
    double IBSCBS_P_DIF_FED = 0;
    double IBSCBS_V_DIF_FED = 0;
    double V_ITEM = 0;
    // texts and codes
    int ORIGEM = 0;
    QString NCM_TEMP; // the product's NCM, for the approximate tax
    QString CCLASSTRIB;

    enum class TTipoColuna { Numero, Inteiro, Texto };
    struct TColuna
    {
        const char* Nome;
        TTipoColuna Tipo;
        double TItemCalculo::*Numero;
        int TItemCalculo::*Inteiro;
        QString TItemCalculo::*Texto;
        const char* Descricao; // the label an accountant knows
    };
    // Every column above, in this order.
    static std::span<const TColuna> Colunas();
    static const TColuna* doColuna(const QString& aNome);

    // The current row of the item dataset (cdsItem): columns the dataset lacks or holds null stay 0/empty.
    void doLerDoDataSet(const TClientDataSet& aCDS);
    // Writes back only the columns whose value changed, so an untouched null stays null. The dataset must
    // be in edit or insert state when something changed.
    void doGravarNoDataSet(TClientDataSet& aCDS) const;
};
