/*
 * Keeps the fixed facts of the web services in one constant table and hands out a row by its enum
 * value.
 */
#include "TMetadadosServico.h"

namespace {

// Rows stand in the order of TServicoNFe, because the enum value is the row index: RecepcaoEvento
// is 5 and picks the sixth row, TNFeEnvEvento. Unused result names are nullptr, but TNFeRecepcao
// fills all four, so a reader of Resultados must also stop at four.
const TMetadadosServico SERVICOS[] = {
    { "TNFeStatusServico", "NfeStatusServico", "consStatServ", "NFeStatusServico4", "/nfeStatusServicoNF",
        stNFeStatusServico, "ped-sta", "sta",
        { "nfeResultMsg", "nfeStatusServicoNFResult", "nfeStatusServicoNF2Result", nullptr } },
    { "TNFeRecepcao", "NFeAutorizacao", "Nfe", "NFeAutorizacao4", "/nfeAutorizacaoLote", stNFeRecepcao, "env-lot",
        "rec", { "nfeResultMsg", "nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult" } },
    { "TNFeRetRecepcao", "NFeRetAutorizacao", "retEnviNFe", "NFeRetAutorizacao4", "/nfeRetAutorizacaoLote",
        stNFeRetRecepcao, "ped-rec", "pro-rec",
        { "nfeResultMsg", "nfeRetAutorizacaoLoteResult", "nfeRetAutorizacaoResult", nullptr } },
    { "TNFeConsulta", "NfeConsultaProtocolo", "consSitNFe", "NFeConsultaProtocolo4", "/nfeConsultaNF", stNFeConsulta,
        "ped-sit", "sit", { "nfeResultMsg", "nfeConsultaNFResult", "nfeConsultaNF2Result", nullptr } },
    { "TNFeInutilizacao", "NfeInutilizacao", "InutNFe", "NFeInutilizacao4", "/nfeInutilizacaoNF", stNFeInutilizacao,
        "ped-inu", "inu", { "nfeResultMsg", "nfeInutilizacaoNFResult", "nfeInutilizacaoNF2Result", nullptr } },
    { "TNFeEnvEvento", "RecepcaoEvento", "envEvento", "NFeRecepcaoEvento4", "/nfeRecepcaoEvento", stNFeEvento,
        "ped-eve", "eve", { "nfeResultMsg", "nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", nullptr } },
};

} // namespace

// The index is used as it comes, so aServico must be a declared enumerator. The row is static, so
// callers may keep the reference.
const TMetadadosServico& TMetadadosServico::De(TServicoNFe aServico) { return SERVICOS[static_cast<int>(aServico)]; }
