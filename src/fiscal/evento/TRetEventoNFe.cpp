/*
 * Turns the XML text of an event document, whether a service answer or a stored copy, into fields.
 * LerXml() picks the path by the root name: lerEvento fills InfEvento and signature from the
 * request part, lerLote fills the batch fields and the retEvento list from the answer part, and
 * both run for procEventoNFe and envEvento. XmlRetorno must be set before LerXml() is called.
 */
#include "TRetEventoNFe.h"

#include "TEventoNFe.h"
#include "fiscal/ws/TRetornoWS.h"
#include "fiscal/ws/TXmlSoap.h"

#include <cstring>

namespace {

using L = TFiscalXmlReader;

// Text and comment nodes sit among the children in libxml2, so the node type is tested before the
// name; a null node gives false.
bool Nome(xmlNodePtr aNo, const char* aNome)
{
    return aNo && aNo->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(aNo->name), aNome) == 0;
}

TInfEvento LerInfEvento(xmlNodePtr aInf)
{
    TInfEvento e;
    e.Id = L::Atributo(aInf, "Id");
    e.cOrgao = TRetornoWS::Inteiro(aInf, "cOrgao");
    e.tpAmb = TRetornoWS::Ambiente(aInf);
    e.CNPJ = L::ObterCNPJCPF(aInf);
    e.chNFe = TRetornoWS::Texto(aInf, "chNFe");
    e.dhEvento = TRetornoWS::DataHora(aInf, "dhEvento");
    e.tpEvento = TDadosTipoEvento::DeCodigo(TRetornoWS::Texto(aInf, "tpEvento"));
    e.nSeqEvento = TRetornoWS::Inteiro(aInf, "nSeqEvento");
    e.versaoEvento = TRetornoWS::Texto(aInf, "verEvento");
    xmlNodePtr det = L::Filho(aInf, "detEvento");
    e.detEvento.descEvento = TRetornoWS::Texto(det, "descEvento");
    e.detEvento.nProt = TRetornoWS::Texto(det, "nProt");
    e.detEvento.xJust = TRetornoWS::Texto(det, "xJust");
    e.detEvento.xCorrecao = TRetornoWS::Texto(det, "xCorrecao");
    // Set directly instead of through SetxCondUso(), so reading a document never puts the fixed
    // conditions in place of an empty text.
    e.detEvento.xCondUso = TRetornoWS::Texto(det, "xCondUso");
    return e;
}

TRetInfEvento LerRetInfEvento(xmlNodePtr aInf)
{
    TRetInfEvento r;
    r.Id = L::Atributo(aInf, "Id");
    r.tpAmb = TRetornoWS::Ambiente(aInf);
    r.verAplic = TRetornoWS::Texto(aInf, "verAplic");
    r.cOrgao = TRetornoWS::Inteiro(aInf, "cOrgao");
    r.cStat = TRetornoWS::Inteiro(aInf, "cStat");
    r.xMotivo = TXmlSoap::TextoSeguro(TRetornoWS::Texto(aInf, "xMotivo"));
    r.chNFe = TRetornoWS::Texto(aInf, "chNFe");
    r.tpEvento = TDadosTipoEvento::DeCodigo(TRetornoWS::Texto(aInf, "tpEvento"));
    r.xEvento = TRetornoWS::Texto(aInf, "xEvento");
    r.nSeqEvento = TRetornoWS::Inteiro(aInf, "nSeqEvento");
    r.CNPJDest = TRetornoWS::Texto(aInf, "CNPJDest");
    r.CPFDest = TRetornoWS::Texto(aInf, "CPFDest");
    r.emailDest = TRetornoWS::Texto(aInf, "emailDest");
    r.cOrgaoAutor = TRetornoWS::Inteiro(aInf, "cOrgaoAutor");
    r.dhRegEvento = TRetornoWS::DataHora(aInf, "dhRegEvento");
    r.nProt = TRetornoWS::Texto(aInf, "nProt");
    for (xmlNodePtr n = aInf->children; n; n = n->next)
        if (Nome(n, "chNFePend"))
            r.chNFePend << L::Texto(n);
    r.XML = TXmlSoap::NoParaTexto(aInf);
    return r;
}

TSignature LerAssinatura(xmlNodePtr aSig)
{
    TSignature s;
    xmlNodePtr si = L::Filho(aSig, "SignedInfo");
    xmlNodePtr ref = L::Filho(si, "Reference");
    s.URI = L::Atributo(ref, "URI");
    s.DigestValue = TRetornoWS::Texto(ref, "DigestValue");
    s.SignatureValue = TRetornoWS::Texto(aSig, "SignatureValue");
    s.X509Certificate = TRetornoWS::Texto(L::Filho(L::Filho(aSig, "KeyInfo"), "X509Data"), "X509Certificate");
    // The three algorithm fields are assigned only when their element exists; otherwise the values
    // TSignature starts with remain.
    if (xmlNodePtr c = L::Filho(si, "CanonicalizationMethod"))
        s.CanonicalizationMethod = L::Atributo(c, "Algorithm");
    if (xmlNodePtr c = L::Filho(si, "SignatureMethod"))
        s.SignatureMethod = L::Atributo(c, "Algorithm");
    if (xmlNodePtr c = L::Filho(ref, "DigestMethod"))
        s.DigestMethod = L::Atributo(c, "Algorithm");
    return s;
}

} // namespace

TRetEventoNFe::TRetEventoNFe() = default;
TRetEventoNFe::~TRetEventoNFe() = default;

bool TRetEventoNFe::LerXml()
{
    TFiscalXmlReader leitor;
    if (!leitor.CarregarSeValido(XmlRetorno))
        return false;
    xmlNodePtr raiz = leitor.Raiz();
    // Reset only after a successful load: text that does not load leaves the earlier result whole,
    // while an unknown root returns false with the list already empty.
    retEvento.clear();
    TemInfEvento = false;

    auto lerLote = [&](xmlNodePtr aNo) {
        if (!versao.size())
            versao = L::Atributo(aNo, "versao");
        const QString lote = TRetornoWS::Texto(aNo, "idLote");
        if (!lote.isEmpty())
            idLote = lote.toLongLong();
        // The batch result is taken only if cStat is a child of this node. In a procEventoNFe it
        // lies deeper, in retEvento/infEvento, and the batch fields keep their values.
        if (L::Filho(aNo, "cStat")) {
            tpAmb = TRetornoWS::Ambiente(aNo);
            verAplic = TRetornoWS::Texto(aNo, "verAplic");
            cOrgao = TRetornoWS::Inteiro(aNo, "cOrgao");
            cStat = TRetornoWS::Inteiro(aNo, "cStat");
            xMotivo = TXmlSoap::TextoSeguro(TRetornoWS::Texto(aNo, "xMotivo"));
        }
        for (xmlNodePtr n = aNo->children; n; n = n->next)
            if (Nome(n, "retEvento"))
                if (xmlNodePtr inf = L::Filho(n, "infEvento"))
                    retEvento << LerRetInfEvento(inf);
    };
    auto lerEvento = [&](xmlNodePtr aEvento) {
        if (xmlNodePtr inf = L::Filho(aEvento, "infEvento")) {
            // A new object each time, so a holder of the earlier pointer keeps its data. LerXml()
            // does not reset InfEvento; TemInfEvento tells whether this document supplied it.
            InfEvento = std::make_shared<TInfEvento>(LerInfEvento(inf));
            TemInfEvento = true;
        }
        if (xmlNodePtr sig = L::Filho(aEvento, "Signature"))
            signature = LerAssinatura(sig);
    };

    const QByteArray nome(reinterpret_cast<const char*>(raiz->name));
    if (nome == "NFeDFe") {
        // Steps into the wrapper, so that the name is taken again below and versao comes from
        // procEventoNFe, not from NFeDFe.
        raiz = L::Filho(raiz, "procEventoNFe");
        if (!raiz)
            return false;
    }
    const QByteArray nomeRaiz(reinterpret_cast<const char*>(raiz->name));
    if (nomeRaiz == "retEnvEvento") {
        lerLote(raiz);
    } else if (nomeRaiz == "procEventoNFe" || nomeRaiz == "envEvento") {
        versao = L::Atributo(raiz, "versao");
        // One evento is read, even when an envEvento holds several, while lerLote collects every
        // retEvento that has an infEvento.
        if (xmlNodePtr ev = L::Filho(raiz, "evento"))
            lerEvento(ev);
        lerLote(raiz);
    } else if (nomeRaiz == "evento") {
        lerEvento(raiz);
    } else {
        return false;
    }
    if (xmlNodePtr sig = L::Filho(raiz, "Signature"))
        signature = LerAssinatura(sig);
    return true;
}
