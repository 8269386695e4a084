/*
 * Reads the authority's voiding answer out of XmlRetorno, which must be set before LerXml() runs.
 * The fields come from infInut, and false is returned also when retInutNFe or infInut is missing.
 */
#include "TRetInutNFe.h"

#include "fiscal/ws/TRetornoWS.h"
#include "fiscal/ws/TXmlSoap.h"

#include <cstring>

bool TRetInutNFe::LerXml()
{
    TFiscalXmlReader leitor;
    if (!leitor.CarregarSeValido(XmlRetorno))
        return false;
    xmlNodePtr raiz = leitor.Raiz();
    xmlNodePtr ret = raiz;
    // A stored voiding wraps the answer, so under any other root name, compared case-sensitively,
    // retInutNFe is looked for beneath the root.
    if (std::strcmp(reinterpret_cast<const char*>(raiz->name), "retInutNFe") != 0)
        ret = TFiscalXmlReader::Filho(raiz, "retInutNFe");
    if (!ret)
        return false;
    // Assigned before infInut is checked, so versao may change even when false is returned.
    versao = TFiscalXmlReader::Atributo(ret, "versao");
    xmlNodePtr inf = TFiscalXmlReader::Filho(ret, "infInut");
    if (!inf)
        return false;
    Id = TFiscalXmlReader::Atributo(inf, "Id");
    tpAmb = TRetornoWS::Ambiente(inf);
    verAplic = TRetornoWS::Texto(inf, "verAplic");
    cStat = TRetornoWS::Inteiro(inf, "cStat");
    xMotivo = TXmlSoap::TextoSeguro(TRetornoWS::Texto(inf, "xMotivo"));
    cUF = TRetornoWS::Inteiro(inf, "cUF");
    ano = TRetornoWS::Inteiro(inf, "ano");
    CNPJ = TFiscalXmlReader::ObterCNPJCPF(inf);
    Modelo = TRetornoWS::Inteiro(inf, "mod");
    Serie = TRetornoWS::Inteiro(inf, "serie");
    nNFIni = TRetornoWS::Inteiro(inf, "nNFIni");
    nNFFin = TRetornoWS::Inteiro(inf, "nNFFin");
    dhRecbto = TRetornoWS::DataHora(inf, "dhRecbto");
    nProt = TRetornoWS::Texto(inf, "nProt");
    xJust = TRetornoWS::Texto(inf, "xJust");
    return true;
}
