/*
 * Builds the request that voids a range of invoice numbers and reads stored voidings back.
 * GerarXML() computes ID through GerarId() and writes it into the text it returns; it leaves the
 * XML and signature fields alone. LerXMLFromString() goes the other way, filling the request
 * fields from inutNFe and handing the same text to RetInutNFe for the answer. Fields the document
 * lacks may keep earlier values, so Clear() comes first when an object is reused.
 */
#include "TinutNFe.h"

#include "core/TTexto.h"
#include "fiscal/ws/TRetornoWS.h"
#include "fiscal/xml/TNFeXmlWriter.h"

namespace {

// aTam is a minimum width: 5 in 3 places gives 005, but a longer number is not cut.
QString Zeros(qint64 aValor, int aTam) { return QStringLiteral("%1").arg(aValor, aTam, 10, QLatin1Char('0')); }

} // namespace

void TinutNFe::Clear() { *this = TinutNFe(); }

QString TinutNFe::GerarId(int aCUF, int aAno, const QString& aCNPJ, int aModelo, int aSerie, int aIni, int aFin)
{
    QString cnpj = TTexto::DigitosELetras(aCNPJ);
    cnpj = cnpj.rightJustified(14, QLatin1Char('0'));
    // The year is cut to its last two digits, so 2024 and 24 both give 24.
    return QStringLiteral("ID") + Zeros(aCUF, 2) + Zeros(aAno, 4).right(2) + cnpj + Zeros(aModelo, 2) + Zeros(aSerie, 3)
        + Zeros(aIni, 9) + Zeros(aFin, 9);
}

QString TinutNFe::GerarXML()
{
    const QString doc = TTexto::DigitosELetras(CNPJ);
    // In Mato Grosso a person (CPF) may void numbers too.
    const bool cpf = cUF == 51 && doc.size() == 11;
    ID = GerarId(cUF, ano, cpf ? QStringLiteral("000") + doc : doc, modelo, serie, nNFIni, nNFFin);
    const int anoCurto = ano > 2000 ? ano - 2000 : ano;
    QString x = QStringLiteral("<inutNFe xmlns=\"") + QLatin1String(TNFeXmlWriter::NamespaceNFe)
        + QStringLiteral("\" versao=\"") + Versao + QStringLiteral("\"><infInut Id=\"") + ID + QStringLiteral("\">");
    x += QStringLiteral("<tpAmb>") + QLatin1String(CodigoDe(tpAmb)) + QStringLiteral("</tpAmb>");
    x += QStringLiteral("<xServ>INUTILIZAR</xServ>");
    x += QStringLiteral("<cUF>") + QString::number(cUF) + QStringLiteral("</cUF>");
    x += QStringLiteral("<ano>") + Zeros(anoCurto, 2) + QStringLiteral("</ano>");
    x += cpf ? QStringLiteral("<CPF>") + doc + QStringLiteral("</CPF>")
             : QStringLiteral("<CNPJ>") + doc + QStringLiteral("</CNPJ>");
    x += QStringLiteral("<mod>") + QString::number(modelo) + QStringLiteral("</mod>");
    x += QStringLiteral("<serie>") + QString::number(serie) + QStringLiteral("</serie>");
    x += QStringLiteral("<nNFIni>") + QString::number(nNFIni) + QStringLiteral("</nNFIni>");
    x += QStringLiteral("<nNFFin>") + QString::number(nNFFin) + QStringLiteral("</nNFFin>");
    // The reason is free text: left unescaped, an ampersand or a less-than sign in it would break
    // the XML.
    x += QStringLiteral("<xJust>") + xJust.trimmed().toHtmlEscaped() + QStringLiteral("</xJust>");
    x += QStringLiteral("</infInut></inutNFe>");
    return x;
}

bool TinutNFe::LerXMLFromString(const QString& aXml)
{
    TFiscalXmlReader leitor;
    try {
        // CarregarXml() reports bad text by throwing, which becomes false here before XML or any
        // other field has changed.
        leitor.CarregarXml(aXml.toUtf8());
    } catch (const std::exception&) {
        return false;
    }
    xmlNodePtr raiz = leitor.Raiz();
    if (!raiz)
        return false;
    XML = aXml;
    xmlNodePtr inut = raiz;
    // Compared in lower case because the root may be spelled ProcInutNFe or procInutNFe.
    if (QString::fromUtf8(reinterpret_cast<const char*>(raiz->name)).toLower() == QLatin1String("procinutnfe")) {
        Versao = TFiscalXmlReader::Atributo(raiz, "versao");
        inut = TFiscalXmlReader::Filho(raiz, "inutNFe");
    }
    if (xmlNodePtr inf = TFiscalXmlReader::Filho(inut, "infInut")) {
        ID = TFiscalXmlReader::Atributo(inf, "Id");
        tpAmb = TRetornoWS::Ambiente(inf);
        cUF = TRetornoWS::Inteiro(inf, "cUF");
        ano = TRetornoWS::Inteiro(inf, "ano");
        CNPJ = TFiscalXmlReader::ObterCNPJCPF(inf);
        modelo = TRetornoWS::Inteiro(inf, "mod");
        serie = TRetornoWS::Inteiro(inf, "serie");
        nNFIni = TRetornoWS::Inteiro(inf, "nNFIni");
        nNFFin = TRetornoWS::Inteiro(inf, "nNFFin");
        xJust = TRetornoWS::Texto(inf, "xJust");
        if (xmlNodePtr sig = TFiscalXmlReader::Filho(inut, "Signature")) {
            xmlNodePtr ref = TFiscalXmlReader::Filho(TFiscalXmlReader::Filho(sig, "SignedInfo"), "Reference");
            signature.URI = TFiscalXmlReader::Atributo(ref, "URI");
            signature.DigestValue = TRetornoWS::Texto(ref, "DigestValue");
            signature.SignatureValue = TRetornoWS::Texto(sig, "SignatureValue");
            signature.X509Certificate = TRetornoWS::Texto(
                TFiscalXmlReader::Filho(TFiscalXmlReader::Filho(sig, "KeyInfo"), "X509Data"), "X509Certificate");
        }
    }
    RetInutNFe = TRetInutNFe();
    RetInutNFe.XmlRetorno = aXml;
    // The result is not checked: a bare inutNFe has no retInutNFe, and RetInutNFe then keeps its
    // defaults apart from XmlRetorno.
    RetInutNFe.LerXml();
    // Without a request part, the identifier and environment come from the answer.
    if (ID.isEmpty()) {
        ID = RetInutNFe.Id;
        tpAmb = RetInutNFe.tpAmb;
    }
    // An answer that carries no reason takes over the one from the request.
    if (RetInutNFe.xJust.isEmpty())
        RetInutNFe.xJust = xJust;
    return true;
}
