/*
 * Fills a TNFe from the XML of an invoice, either bare or wrapped together with its authorization
 * protocol, using libxml2 nodes. LerXml checks the root and its namespace, clears the destination,
 * reads the protocol if there is one, then the infNFe content, the supplement and the signature.
 * The group readers come from included .inc files and work through TNFeLeitor, which remembers the
 * node being read so that conversion errors can name it. A signature can also be read alone from
 * its own XML, without a TNFe.
 */
#include "TNFeXmlReader.h"

#include "fiscal/EFiscalNFe.h"

#include <cstring>

namespace {

inline bool Nome(xmlNodePtr aNo, const char* aNome)
{
    return std::strcmp(reinterpret_cast<const char*>(aNo->name), aNome) == 0;
}

// Helpers of the generated group readers.
struct TNFeLeitor
{
    // First child that is an element, passing over the whitespace text and comments that libxml2
    // keeps as nodes; null for a null parent or one without child elements. Proximo continues the
    // walk among the siblings and needs a non-null node.
    static xmlNodePtr Primeiro(xmlNodePtr aNo)
    {
        xmlNodePtr c = aNo ? aNo->children : nullptr;
        while (c && c->type != XML_ELEMENT_NODE)
            c = c->next;
        return c;
    }
    static xmlNodePtr Proximo(xmlNodePtr aNo)
    {
        xmlNodePtr c = aNo->next;
        while (c && c->type != XML_ELEMENT_NODE)
            c = c->next;
        return c;
    }
    // Node last passed to Texto or Atributo. The converters below take only the text and get the
    // element name for their messages from here, so a value must be converted before the next node
    // is read. It points into the XML tree and is valid only while that document lives.
    xmlNodePtr fAtual = nullptr;
    QString Texto(xmlNodePtr aNo)
    {
        fAtual = aNo;
        return TFiscalXmlReader::Texto(aNo);
    }
    QString Atributo(xmlNodePtr aNo, const char* aNome)
    {
        fAtual = aNo;
        return TFiscalXmlReader::Atributo(aNo, aNome);
    }
    const char* NomeAtual() const { return fAtual ? reinterpret_cast<const char*>(fAtual->name) : ""; }
    qint64 Inteiro(const QString& t) { return TFiscalXmlReader::LerInteiro(t); }
    Currency Decimal(const QString& t) { return TFiscalXmlReader::LerDecimal(t, NomeAtual()); }
    double Double(const QString& t) { return TFiscalXmlReader::LerDouble(t, NomeAtual()); }
    QDate Data(const QString& t) { return TFiscalXmlReader::LerData(t, NomeAtual()); }
    QDateTime DataHora(const QString& t) { return TFiscalXmlReader::LerDataHora(t, NomeAtual()); }
    QTime Hora(const QString& t) { return TFiscalXmlReader::LerHora(t, NomeAtual()); }
    // Decimal places of a number as written, plus one (0 when they exceed the layout's aMaximo: the
    // writer then uses the layout's places).
    static int Casas(const QString& aTexto, int aMaximo)
    {
        // "1.50" has its point at index 1 and size 4, so 2 places and a result of 3; "10" has no
        // point and gives 1. The added one keeps "no decimals" distinct from 0, which leaves the
        // choice to the layout.
        const qsizetype ponto = aTexto.indexOf(QLatin1Char('.'));
        const int casas = ponto < 0 ? 0 : static_cast<int>(aTexto.size() - ponto - 1);
        return casas <= aMaximo ? casas + 1 : 0;
    }
    // Digits of an integer as written (its leading zeros), 0 beyond what the form can hold.
    static int Digitos(const QString& aTexto) { return aTexto.size() <= 15 ? static_cast<int>(aTexto.size()) : 0; }
    // A date-time written with the offset "-00:00" (read as offset zero, like "+00:00").
    static bool MenosZero(const QString& aTexto) { return aTexto.endsWith(QLatin1String("-00:00")); }
    // Converts the text to the enum through DeCodigo and throws with the element name and the text
    // when the code is not accepted, so an unknown code stops the reading instead of leaving a
    // default value.
    template <typename E> void LerCodigo(xmlNodePtr aNo, E& aValor)
    {
        const QString t = Texto(aNo);
        if (!DeCodigo(t, aValor))
            throw EFiscalNFe(
                QStringLiteral("Node <%1> com conteúdo inválido. %2").arg(QString::fromUtf8(NomeAtual()), t));
    }
};

#include "NFeVariantes.inc"

// Codes shared by two groups: the group read tells which member the code means.
void AjustarVariante(TICMS& g, int aVariante)
{
    // The same CST text occurs in different groups: a 10 read inside ICMSPart becomes cstPart10,
    // while in other groups it stays cst10. A CST not listed for the group is left as read.
    if (aVariante == ICMS_ICMSPart) {
        if (g.CST == cst10)
            g.CST = cstPart10;
        else if (g.CST == cst20)
            g.CST = cstPart20;
        else if (g.CST == cst90)
            g.CST = cstPart90;
    } else if (aVariante == ICMS_ICMSST) {
        if (g.CST == cst41)
            g.CST = cstRep41;
        else if (g.CST == cst60)
            g.CST = cstRep60;
    }
}
// These groups have no shared codes to tell apart; the empty overloads accept the same call as
// TICMS and leave the group as read.
void AjustarVariante(TIpi&, int) { }
void AjustarVariante(TPIS&, int) { }
void AjustarVariante(TCOFINS&, int) { }

#include "NFeGruposLeitura.inc"

// Compares the namespace address, not the prefix, so a document using a prefix is accepted as well
// as one with a default namespace. An element without a namespace gives false.
bool NamespaceNFe(xmlNodePtr aNo)
{
    return aNo->ns && aNo->ns->href
        && std::strcmp(reinterpret_cast<const char*>(aNo->ns->href), "http://www.portalfiscal.inf.br/nfe") == 0;
}

// Depth-first search in document order: each child is tested before its own descendants, and aNo
// itself is never a match. Null when nothing has the name.
xmlNodePtr Descendente(xmlNodePtr aNo, const char* aNome)
{
    for (xmlNodePtr c = TNFeLeitor::Primeiro(aNo); c; c = TNFeLeitor::Proximo(c)) {
        if (Nome(c, aNome))
            return c;
        if (xmlNodePtr d = Descendente(c, aNome))
            return d;
    }
    return nullptr;
}

// The element as written, for a signature kept byte for byte.
QByteArray TextoDoElemento(xmlNodePtr aNo)
{
    // Level 0 and format 0 keep the dump from adding indentation, which would alter the signed
    // text. The bytes are copied into the QByteArray before the buffer that owns them is freed.
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, aNo->doc, aNo, 0, 0);
    QByteArray r(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

void LerProtocolo(TNFeLeitor& r, xmlNodePtr aProt, TprocNFe& p)
{
    if (xmlNodePtr sig = TFiscalXmlReader::Filho(aProt, "Signature"))
        p.Signature = TextoDoElemento(sig);
    p.versao = TFiscalXmlReader::Atributo(aProt, "versao");
    // Searched at any depth, so an infProt inside a further wrapper is found too. Without it only
    // the signature and the version are filled.
    xmlNodePtr inf = Descendente(aProt, "infProt");
    if (!inf)
        return;
    p.Id = TFiscalXmlReader::Atributo(inf, "Id");
    for (xmlNodePtr c = TNFeLeitor::Primeiro(inf); c; c = TNFeLeitor::Proximo(c)) {
        if (Nome(c, "tpAmb"))
            r.LerCodigo(c, p.tpAmb);
        else if (Nome(c, "verAplic"))
            p.verAplic = r.Texto(c);
        else if (Nome(c, "chNFe"))
            p.chNFe = r.Texto(c);
        else if (Nome(c, "dhRecbto")) {
            // The text is kept because the converted date-time has the same offset for "-00:00"
            // and "+00:00"; the flag preserves which one was written.
            const QString t = r.Texto(c);
            p.dhRecbto = r.DataHora(t);
            p.dhRecbtoMenosZero = TNFeLeitor::MenosZero(t);
        } else if (Nome(c, "nProt"))
            p.nProt = r.Texto(c);
        else if (Nome(c, "digVal"))
            p.digVal = r.Texto(c);
        else if (Nome(c, "cStat"))
            p.cStat = static_cast<int>(r.Inteiro(r.Texto(c)));
        else if (Nome(c, "xMotivo"))
            p.xMotivo = r.Texto(c);
        else if (Nome(c, "cMsg"))
            p.cMsg = static_cast<int>(r.Inteiro(r.Texto(c)));
        else if (Nome(c, "xMsg"))
            p.xMsg = r.Texto(c);
    }
}

} // namespace

void TNFeXmlReader::LerAssinatura(xmlNodePtr aSig, TSignature& s)
{
    xmlNodePtr si = TFiscalXmlReader::Filho(aSig, "SignedInfo");
    if (xmlNodePtr c = TFiscalXmlReader::Filho(si, "CanonicalizationMethod"))
        s.CanonicalizationMethod = TFiscalXmlReader::Atributo(c, "Algorithm");
    if (xmlNodePtr c = TFiscalXmlReader::Filho(si, "SignatureMethod"))
        s.SignatureMethod = TFiscalXmlReader::Atributo(c, "Algorithm");
    xmlNodePtr ref = TFiscalXmlReader::Filho(si, "Reference");
    s.URI = TFiscalXmlReader::Atributo(ref, "URI");
    if (xmlNodePtr tr = TFiscalXmlReader::Filho(ref, "Transforms")) {
        int n = 0;
        // The counter moves only on Transform elements, since the name is tested first; the
        // algorithm of the second one is stored and the others are passed over.
        for (xmlNodePtr c = TNFeLeitor::Primeiro(tr); c; c = TNFeLeitor::Proximo(c))
            if (Nome(c, "Transform") && ++n == 2)
                s.Transform2 = TFiscalXmlReader::Atributo(c, "Algorithm");
    }
    if (xmlNodePtr c = TFiscalXmlReader::Filho(ref, "DigestMethod"))
        s.DigestMethod = TFiscalXmlReader::Atributo(c, "Algorithm");
    s.DigestValue = TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(ref, "DigestValue"));
    s.SignatureValue = TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(aSig, "SignatureValue"));
    s.X509Certificate = TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(
        TFiscalXmlReader::Filho(TFiscalXmlReader::Filho(aSig, "KeyInfo"), "X509Data"), "X509Certificate"));
    s.Lida = TextoDoElemento(aSig);
}

// Reads a signature that is the root of its own XML. Returns false, with s untouched, when the
// text does not parse or the root is not a Signature in the XML-DSig namespace.
bool TNFeXmlReader::LerAssinatura(const QByteArray& aXml, TSignature& s)
{
    xmlDocPtr doc = xmlReadMemory(aXml.constData(), static_cast<int>(aXml.size()), nullptr, "UTF-8",
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    const bool ok = raiz && raiz->ns && Nome(raiz, "Signature")
        && xmlStrEqual(raiz->ns->href, reinterpret_cast<const xmlChar*>("http://www.w3.org/2000/09/xmldsig#"));
    if (ok)
        LerAssinatura(raiz, s);
    // Freed only after the fields are read, because the nodes handed to LerAssinatura belong to
    // this document.
    xmlFreeDoc(doc);
    return ok;
}

TNFeXmlReader::TNFeXmlReader(TNFe* aNFe)
    : fNFe(aNFe)
{
}

bool TNFeXmlReader::LerXml(const QByteArray& aXml)
{
    if (!fNFe)
        throw EFiscalNFe(QStringLiteral("Destino não informado, informe a classe [TNFe] de destino."));
    CarregarXml(aXml);
    return LerXml();
}

bool TNFeXmlReader::LerXml()
{
    if (!fNFe)
        throw EFiscalNFe(QStringLiteral("Destino não informado, informe a classe [TNFe] de destino."));
    xmlNodePtr raiz = Raiz();
    if (!raiz)
        throw EFiscalNFe(QStringLiteral("Arquivo xml da Nfe não carregado."));
    if (!NamespaceNFe(raiz))
        throw EFiscalNFe(QStringLiteral("Arquivo xml incorreto: o elemento <%1> não está no namespace "
                                        "http://www.portalfiscal.inf.br/nfe.")
                             .arg(QString::fromUtf8(reinterpret_cast<const char*>(raiz->name))));

    *fNFe = TNFe();
    // The destination was cleared just above, after the root checks: a failure before that point
    // leaves its earlier content, while a later one leaves it partly filled.
    fNFe->PresencaLida = true;
    TNFeLeitor r;
    // Without a wrapper the root itself is taken as the invoice element; its name is not tested,
    // but it must have an infNFe child.
    xmlNodePtr doc = raiz;
    if (Nome(raiz, "nfeProc") || Nome(raiz, "procNFe")) {
        if (xmlNodePtr prot = Filho(raiz, "protNFe"))
            LerProtocolo(r, prot, fNFe->procNFe);
        doc = Filho(raiz, "NFe");
        // A wrapper holding no NFe is accepted: the result is true with just the protocol data
        // filled, if present.
        if (!doc)
            return true;
    }
    xmlNodePtr inf = Filho(doc, "infNFe");
    if (!inf)
        throw EFiscalNFe(QStringLiteral("Arquivo xml incorreto."));
    if (!xmlHasProp(inf, reinterpret_cast<const xmlChar*>("Id")))
        throw EFiscalNFe(QStringLiteral("Não encontrei o atributo: Id"));
    if (!xmlHasProp(inf, reinterpret_cast<const xmlChar*>("versao")))
        throw EFiscalNFe(QStringLiteral("Não encontrei o atributo: versao"));
    fNFe->infNFe.ID = Atributo(inf, "Id");
    fNFe->infNFe.Versao = Atributo(inf, "versao").toDouble();

    // The items are read in place: room for all of them first, so the large item records are never moved
    // while the list grows.
    qsizetype itens = 0;
    for (xmlNodePtr c = TNFeLeitor::Primeiro(inf); c; c = TNFeLeitor::Proximo(c))
        itens += Nome(c, "det") ? 1 : 0;
    fNFe->det.reserve(itens);
    Ler_infNFe_Conteudo(r, inf, *fNFe);
    // emitter and recipient without a country name are Brazilian
    if (fNFe->emit.enderEmit.xPais.isEmpty())
        fNFe->emit.enderEmit.xPais = QStringLiteral("BRASIL");
    // The recipient gets the default only when a street was read, so a note without a recipient
    // address does not gain a country.
    if (fNFe->dest.enderDest.xPais.isEmpty() && !fNFe->dest.enderDest.xLgr.isEmpty())
        fNFe->dest.enderDest.xPais = QStringLiteral("BRASIL");

    // The supplement and the signature are siblings of infNFe, so they are looked up in the
    // invoice element, and either may be absent.
    if (xmlNodePtr supl = Filho(doc, "infNFeSupl"))
        Ler_TinfNFeSupl(r, supl, fNFe->infNFeSupl);
    if (xmlNodePtr sig = Filho(doc, "Signature"))
        LerAssinatura(sig, fNFe->Signature);
    return true;
}
