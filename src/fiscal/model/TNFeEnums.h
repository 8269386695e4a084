#pragma once

#include <QString>
#include <utility>

// Enumerations of the NF-e model. Every member carries the code the layout writes; CodigoDe gives the
// code, DeCodigo reads it back (false for a code the enumeration does not know).
#define NOTIVO_ENUM_CODIGOS(E, ...)                                                                                    \
    inline constexpr std::pair<E, const char*> CodigosDe_##E[] = { __VA_ARGS__ };                                      \
    inline const char* CodigoDe(E aValor)                                                                              \
    {                                                                                                                  \
        for (const auto& p : CodigosDe_##E)                                                                            \
            if (p.first == aValor)                                                                                     \
                return p.second;                                                                                       \
        return "";                                                                                                     \
    }                                                                                                                  \
    inline bool DeCodigo(const QString& aCodigo, E& aValor)                                                            \
    {                                                                                                                  \
        for (const auto& p : CodigosDe_##E)                                                                            \
            if (aCodigo == QLatin1String(p.second)) {                                                                  \
                aValor = p.first;                                                                                      \
                return true;                                                                                           \
            }                                                                                                          \
        return false;                                                                                                  \
    }

enum TTipoNFe { tnEntrada, tnSaida };
NOTIVO_ENUM_CODIGOS(TTipoNFe, { tnEntrada, "0" }, { tnSaida, "1" })

enum TpcnFinalidadeNFe { fnNormal, fnComplementar, fnAjuste, fnDevolucao, fnCredito, fnDebito };
NOTIVO_ENUM_CODIGOS(TpcnFinalidadeNFe,
    { fnNormal, "1" },
    { fnComplementar, "2" },
    { fnAjuste, "3" },
    { fnDevolucao, "4" },
    { fnCredito, "5" },
    { fnDebito, "6" })

enum TpcnDestinoOperacao { doInterna, doInterestadual, doExterior };
NOTIVO_ENUM_CODIGOS(TpcnDestinoOperacao, { doInterna, "1" }, { doInterestadual, "2" }, { doExterior, "3" })

enum TpcnModalidadeFrete {
    mfContaEmitente,
    mfContaDestinatario,
    mfContaTerceiros,
    mfProprioRemetente,
    mfProprioDestinatario,
    mfSemFrete
};
NOTIVO_ENUM_CODIGOS(TpcnModalidadeFrete,
    { mfContaEmitente, "0" },
    { mfContaDestinatario, "1" },
    { mfContaTerceiros, "2" },
    { mfProprioRemetente, "3" },
    { mfProprioDestinatario, "4" },
    { mfSemFrete, "9" })

enum TpcnPresencaComprador {
    pcNao,
    pcPresencial,
    pcInternet,
    pcTeleatendimento,
    pcEntregaDomicilio,
    pcPresencialForaEstabelecimento,
    pcOutros
};
NOTIVO_ENUM_CODIGOS(TpcnPresencaComprador,
    { pcNao, "0" },
    { pcPresencial, "1" },
    { pcInternet, "2" },
    { pcTeleatendimento, "3" },
    { pcEntregaDomicilio, "4" },
    { pcPresencialForaEstabelecimento, "5" },
    { pcOutros, "9" })

enum TtpGuia { tpgNenhum, tpgGTA, tpgTTA, tpgDTA, tpgATV, tpgPTV, tpgGTV, tpgGuiaFlorestal };
NOTIVO_ENUM_CODIGOS(TtpGuia,
    { tpgNenhum, "" },
    { tpgGTA, "1" },
    { tpgTTA, "2" },
    { tpgDTA, "3" },
    { tpgATV, "4" },
    { tpgPTV, "5" },
    { tpgGTV, "6" },
    { tpgGuiaFlorestal, "7" })

enum TpcnCRT { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal, crtMEI };
NOTIVO_ENUM_CODIGOS(
    TpcnCRT, { crtSimplesNacional, "1" }, { crtSimplesExcessoReceita, "2" }, { crtRegimeNormal, "3" }, { crtMEI, "4" })

// ICMS tax situation. cstPart* write the partition group ICMSPart, cstRep* the group ICMSST (ICMS-ST
// passed on to the destination state); the others write the group of their code.
enum TCSTIcms {
    cstVazio,
    cst00,
    cst10,
    cst20,
    cst30,
    cst40,
    cst41,
    cst45,
    cst50,
    cst51,
    cst60,
    cst70,
    cst80,
    cst81,
    cst90,
    cstICMSOutraUF,
    cstICMSSN,
    cstPart10,
    cstPart90,
    cstRep41,
    cstRep60,
    cst02,
    cst15,
    cst53,
    cst61,
    cstPart20
};
NOTIVO_ENUM_CODIGOS(TCSTIcms,
    { cstVazio, "" },
    { cst00, "00" },
    { cst10, "10" },
    { cst20, "20" },
    { cst30, "30" },
    { cst40, "40" },
    { cst41, "41" },
    { cst45, "45" },
    { cst50, "50" },
    { cst51, "51" },
    { cst60, "60" },
    { cst70, "70" },
    { cst80, "80" },
    { cst81, "81" },
    { cst90, "90" },
    { cstICMSOutraUF, "90" },
    { cstICMSSN, "SN" },
    { cstPart10, "10" },
    { cstPart90, "90" },
    { cstRep41, "41" },
    { cstRep60, "60" },
    { cst02, "02" },
    { cst15, "15" },
    { cst53, "53" },
    { cst61, "61" },
    { cstPart20, "20" })

enum TCSOSNIcms {
    csosnVazio,
    csosn101,
    csosn102,
    csosn103,
    csosn201,
    csosn202,
    csosn203,
    csosn300,
    csosn400,
    csosn500,
    csosn900
};
NOTIVO_ENUM_CODIGOS(TCSOSNIcms,
    { csosnVazio, "" },
    { csosn101, "101" },
    { csosn102, "102" },
    { csosn103, "103" },
    { csosn201, "201" },
    { csosn202, "202" },
    { csosn203, "203" },
    { csosn300, "300" },
    { csosn400, "400" },
    { csosn500, "500" },
    { csosn900, "900" })

enum TpcnTipoEmissao { teNormal, teContingencia, teRegimeEspecialNFF, teDPEC, teFSDA, teSVCAN, teSVCRS, teOffLine };
NOTIVO_ENUM_CODIGOS(TpcnTipoEmissao,
    { teNormal, "1" },
    { teContingencia, "2" },
    { teRegimeEspecialNFF, "3" },
    { teDPEC, "4" },
    { teFSDA, "5" },
    { teSVCAN, "6" },
    { teSVCRS, "7" },
    { teOffLine, "9" })

enum TpcnTipoAmbiente { taProducao, taHomologacao };
NOTIVO_ENUM_CODIGOS(TpcnTipoAmbiente, { taProducao, "1" }, { taHomologacao, "2" })

enum TpcnTipoImpressao { tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica };
NOTIVO_ENUM_CODIGOS(TpcnTipoImpressao,
    { tiSemGeracao, "0" },
    { tiRetrato, "1" },
    { tiPaisagem, "2" },
    { tiSimplificado, "3" },
    { tiNFCe, "4" },
    { tiMsgEletronica, "5" })

enum TpcnConsumidorFinal { cfNao, cfConsumidorFinal };
NOTIVO_ENUM_CODIGOS(TpcnConsumidorFinal, { cfNao, "0" }, { cfConsumidorFinal, "1" })

enum TpcnProcessoEmissao {
    peAplicativoContribuinte,
    peAvulsaFisco,
    peAvulsaContribuinte,
    peContribuinteAplicativoFisco,
    pePAA
};
NOTIVO_ENUM_CODIGOS(TpcnProcessoEmissao,
    { peAplicativoContribuinte, "0" },
    { peAvulsaFisco, "1" },
    { peAvulsaContribuinte, "2" },
    { peContribuinteAplicativoFisco, "3" },
    { pePAA, "4" })

enum TpcnindIEDest { inContribuinte, inIsento, inNaoContribuinte };
NOTIVO_ENUM_CODIGOS(TpcnindIEDest, { inContribuinte, "1" }, { inIsento, "2" }, { inNaoContribuinte, "9" })

enum TpcnOrigemMercadoria {
    oeVazio,
    oeNacional,
    oeEstrangeiraImportacaoDireta,
    oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40,
    oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar,
    oeNacionalConteudoImportacaoSuperior70
};
NOTIVO_ENUM_CODIGOS(TpcnOrigemMercadoria,
    { oeVazio, "" },
    { oeNacional, "0" },
    { oeEstrangeiraImportacaoDireta, "1" },
    { oeEstrangeiraAdquiridaBrasil, "2" },
    { oeNacionalConteudoImportacaoSuperior40, "3" },
    { oeNacionalProcessosBasicos, "4" },
    { oeNacionalConteudoImportacaoInferiorIgual40, "5" },
    { oeEstrangeiraImportacaoDiretaSemSimilar, "6" },
    { oeEstrangeiraAdquiridaBrasilSemSimilar, "7" },
    { oeNacionalConteudoImportacaoSuperior70, "8" })

enum TpcnDeterminacaoBaseIcms { dbiVazio, dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao };
NOTIVO_ENUM_CODIGOS(TpcnDeterminacaoBaseIcms,
    { dbiVazio, "" },
    { dbiMargemValorAgregado, "0" },
    { dbiPauta, "1" },
    { dbiPrecoTabelado, "2" },
    { dbiValorOperacao, "3" })

enum TpcnDeterminacaoBaseIcmsST {
    dbisVazio,
    dbisPrecoTabelado,
    dbisListaNegativa,
    dbisListaPositiva,
    dbisListaNeutra,
    dbisMargemValorAgregado,
    dbisPauta,
    dbisValordaOperacao
};
NOTIVO_ENUM_CODIGOS(TpcnDeterminacaoBaseIcmsST,
    { dbisVazio, "" },
    { dbisPrecoTabelado, "0" },
    { dbisListaNegativa, "1" },
    { dbisListaPositiva, "2" },
    { dbisListaNeutra, "3" },
    { dbisMargemValorAgregado, "4" },
    { dbisPauta, "5" },
    { dbisValordaOperacao, "6" })

// When the writer places the Signature element.
enum TpcnTagAssinatura { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };

// Forcing of optional ICMS tags that some authorities demand (rejections 938 and 906).
enum TForcarGeracaoTag { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };

// Where the UTC offset of date-times comes from.
enum TTimeZoneModoDeteccao { tzSistema, tzPCN, tzManual };
