/*
 * Turns answer XML into typed values for the web service classes. Absent or malformed optional
 * fields yield defaults, so one bad field does not discard an answer. Nodes from Raiz belong to
 * the document held by the reader, so the object must stay alive while they are used.
 */
#include "TRetornoWS.h"

#include "TXmlSoap.h"

TRetornoWS::TRetornoWS(const QString& aXml) { fLeitor.CarregarXml(aXml.toUtf8()); }

QDateTime TRetornoWS::DataHora(xmlNodePtr aNo, const char* aFilho)
{
    const QString t = Texto(aNo, aFilho);
    if (t.isEmpty())
        return {};
    try {
        return TFiscalXmlReader::LerDataHora(t, aFilho);
    } catch (const std::exception&) {
        return {};
    }
}

TpcnTipoAmbiente TRetornoWS::Ambiente(xmlNodePtr aNo, const char* aFilho)
{
    // Any value other than "1", including a missing element, is read as homologation.
    return Texto(aNo, aFilho) == QLatin1String("1") ? taProducao : taHomologacao;
}

TprocNFe TRetornoWS::LerProtocolo(xmlNodePtr aProtNFe)
{
    TprocNFe p;
    xmlNodePtr inf = TFiscalXmlReader::Filho(aProtNFe, "infProt");
    // Without infProt the caller gets a default TprocNFe.
    if (!inf)
        return p;
    p.Id = TFiscalXmlReader::Atributo(inf, "Id");
    // The version is an attribute of protNFe itself, while Id sits on infProt.
    p.versao = TFiscalXmlReader::Atributo(aProtNFe, "versao");
    p.tpAmb = Ambiente(inf);
    p.verAplic = Texto(inf, "verAplic");
    p.chNFe = Texto(inf, "chNFe");
    p.dhRecbto = DataHora(inf, "dhRecbto");
    p.nProt = Texto(inf, "nProt");
    p.digVal = Texto(inf, "digVal");
    p.cStat = Inteiro(inf, "cStat");
    p.xMotivo = TXmlSoap::TextoSeguro(Texto(inf, "xMotivo"));
    p.cMsg = Inteiro(inf, "cMsg");
    p.xMsg = TXmlSoap::TextoSeguro(Texto(inf, "xMsg"));
    return p;
}

// This set decides the result of a synchronous send, the building of nfeProc and the filtered
// saving, so a new code affects all three.
bool TRetornoWS::CstatProcessado(int aCStat) { return aCStat == 100 || aCStat == 120 || aCStat == 150; }

bool TRetornoWS::CstatCancelada(int aCStat) { return aCStat == 101 || aCStat == 135 || aCStat == 151 || aCStat == 155; }
