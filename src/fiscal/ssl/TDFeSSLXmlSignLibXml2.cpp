#include "TDFeSSLXmlSignLibXml2.h"

#include "TCanonicalizador.h"
#include "TDFeOpenSSL.h"
#include "TDFeSSLCryptClass.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QList>
#include <cctype>
#include <cstring>
#include <libxml/tree.h>

namespace {

const QByteArray DECLARACAO = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
const QString ERRO_INTERPRETAR = QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");

const TXmlDsig::TAlgoritmo ALGORITMOS[] = {
    { TSSLDgst::dgstSHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1" },
    { TSSLDgst::dgstSHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
        "http://www.w3.org/2001/04/xmlenc#sha256" },
    { TSSLDgst::dgstSHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
        "http://www.w3.org/2001/04/xmlenc#sha512" },
};

bool NomeIgual(xmlNodePtr aNo, const QByteArray& aNome)
{
    return aNo && aNo->type == XML_ELEMENT_NODE && aNo->name
        && std::strcmp(reinterpret_cast<const char*>(aNo->name), aNome.constData()) == 0;
}

// Elements in document order; the visitor returns false to stop the walk.
template <class F> bool Percorrer(xmlNodePtr aNo, F&& f)
{
    for (xmlNodePtr n = aNo; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (!f(n) || !Percorrer(n->children, f))
            return false;
    }
    return true;
}

// Line breaks inside text would be lost when the signed text is flattened to one line, invalidating
// the digest; they go before anything is computed.
void RemoverQuebrasDeLinha(xmlNodePtr aNo)
{
    for (xmlNodePtr n = aNo; n; n = n->next) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content
            && std::strpbrk(reinterpret_cast<const char*>(n->content), "\r\n")) {
            QByteArray t(reinterpret_cast<const char*>(n->content));
            t.removeIf([](char c) { return c == '\r' || c == '\n'; });
            xmlNodeSetContentLen(n, BAD_CAST t.constData(), static_cast<int>(t.size()));
        } else if (n->type == XML_ELEMENT_NODE) {
            RemoverQuebrasDeLinha(n->children);
        }
    }
}

xmlNodePtr NovoFilho(xmlNodePtr aPai, xmlNsPtr aNs, const char* aNome, const char* aAlgoritmo = nullptr)
{
    xmlNodePtr n = xmlNewChild(aPai, aNs, BAD_CAST aNome, nullptr);
    if (aAlgoritmo)
        xmlNewProp(n, BAD_CAST "Algorithm", BAD_CAST aAlgoritmo);
    return n;
}

void DefinirTexto(xmlNodePtr aNo, const QByteArray& aTexto)
{
    xmlNodeAddContentLen(aNo, BAD_CAST aTexto.constData(), static_cast<int>(aTexto.size()));
}

// Signs aDocElement's aInfElement child with a Signature appended as aDocElement's last child. Returns
// whether an earlier signature was replaced.
bool AssinarElemento(xmlDocPtr aDoc,
    xmlNodePtr aDocElement,
    const QString& aInfElement,
    const TOpcoesAssinatura& aOpcoes,
    TDFeSSLCryptClass& aCrypt,
    const QByteArray& aCertificado64,
    xmlNodePtr& aAssinatura)
{
    const QByteArray nomeInf = aInfElement.toUtf8();
    xmlNodePtr inf = nullptr;
    for (xmlNodePtr n = aDocElement->children; n && !inf; n = n->next)
        if (NomeIgual(n, nomeInf))
            inf = n;
    if (!inf)
        throw EFiscalNFe(QStringLiteral("Não encontrei o elemento ") + aInfElement + QStringLiteral(" no XML"));
    xmlChar* valorId = xmlGetProp(inf, BAD_CAST aOpcoes.IdAttr.toUtf8().constData());
    const QByteArray id(reinterpret_cast<const char*>(valorId));
    xmlFree(valorId);
    if (id.isEmpty())
        throw EFiscalNFe(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));

    // Signing twice replaces the signature.
    bool substituiu = false;
    for (xmlNodePtr n = aDocElement->children; n;) {
        xmlNodePtr proximo = n->next;
        if (NomeIgual(n, "Signature")) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
            substituiu = true;
        }
        n = proximo;
    }

    const TXmlDsig::TAlgoritmo* alg = TXmlDsig::PorDgst(aOpcoes.Dgst);
    if (!alg)
        throw EFiscalNFe(QStringLiteral("Algoritmo de Digest não suportado na assinatura XML"));
    const auto modo = aOpcoes.C14NMode == TSSLC14NMode::cmExcC14N_1_0 ? TCanonicalizador::TModo::ExcC14N_1_0
                                                                      : TCanonicalizador::TModo::C14N_1_0;
    const char* algC14N = TCanonicalizador::Uri(modo);

    // The signature sits beside the signed element, outside it: the digest is that of the element alone.
    const QByteArray digest = TCanonicalizador::Digest(inf, nullptr, modo, false, TDFeOpenSSL::Algoritmo(aOpcoes.Dgst));

    xmlNodePtr sig = xmlNewDocNode(aDoc, nullptr, BAD_CAST "Signature", nullptr);
    xmlNsPtr ns = xmlNewNs(sig, BAD_CAST TXmlDsig::NS, nullptr);
    xmlSetNs(sig, ns);
    if (!aOpcoes.IdSignature.isEmpty())
        xmlNewProp(sig, BAD_CAST "Id", BAD_CAST aOpcoes.IdSignature.toUtf8().constData());
    xmlAddChild(aDocElement, sig);
    xmlNodePtr signedInfo = NovoFilho(sig, ns, "SignedInfo");
    NovoFilho(signedInfo, ns, "CanonicalizationMethod", algC14N);
    NovoFilho(signedInfo, ns, "SignatureMethod", alg->Assinatura);
    xmlNodePtr ref = NovoFilho(signedInfo, ns, "Reference");
    xmlNewProp(ref, BAD_CAST "URI", BAD_CAST("#" + id).constData());
    xmlNodePtr transforms = NovoFilho(ref, ns, "Transforms");
    NovoFilho(transforms, ns, "Transform", TXmlDsig::ENVELOPED);
    NovoFilho(transforms, ns, "Transform", algC14N);
    NovoFilho(ref, ns, "DigestMethod", alg->Digest);
    DefinirTexto(NovoFilho(ref, ns, "DigestValue"), digest.toBase64());
    xmlNodePtr signatureValue = NovoFilho(sig, ns, "SignatureValue");
    xmlNodePtr x509 = NovoFilho(NovoFilho(NovoFilho(sig, ns, "KeyInfo"), ns, "X509Data"), ns, "X509Certificate");

    const QByteArray canonico = TCanonicalizador::Texto(signedInfo, nullptr, modo);
    if (canonico.isEmpty())
        throw EFiscalNFe(QStringLiteral("Node SignedInfo não encontrado"));
    DefinirTexto(signatureValue, aCrypt.CalcHash(canonico, aOpcoes.Dgst, true).toBase64());
    DefinirTexto(x509, aCertificado64);
    aAssinatura = sig;
    return substituiu;
}

QByteArray NoComoTexto(xmlDocPtr aDoc, xmlNodePtr aNo)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, aDoc, aNo, 0, 0);
    QByteArray r(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

QByteArray NomeQualificado(xmlNodePtr aNo)
{
    QByteArray r;
    if (aNo->ns && aNo->ns->prefix)
        r = QByteArray(reinterpret_cast<const char*>(aNo->ns->prefix)) + ':';
    return r + reinterpret_cast<const char*>(aNo->name);
}

} // namespace

const TXmlDsig::TAlgoritmo* TXmlDsig::PorDgst(TSSLDgst aDgst)
{
    for (const auto& a : ALGORITMOS)
        if (a.Dgst == aDgst)
            return &a;
    return nullptr;
}

const TXmlDsig::TAlgoritmo* TXmlDsig::PorAssinatura(const QByteArray& aUri)
{
    for (const auto& a : ALGORITMOS)
        if (aUri == a.Assinatura)
            return &a;
    return nullptr;
}

const TXmlDsig::TAlgoritmo* TXmlDsig::PorDigest(const QByteArray& aUri)
{
    for (const auto& a : ALGORITMOS)
        if (aUri == a.Digest)
            return &a;
    return nullptr;
}

QByteArray TDFeSSLXmlSignLibXml2::Assinar(const QByteArray& aConteudoXML,
    const QString& aDocElement,
    const QString& aInfElement,
    const TOpcoesAssinatura& aOpcoes,
    TDFeSSLCryptClass& aCrypt)
{
    // Where the document proper starts (after a byte order mark, blanks and the declaration), and whether
    // the text had a declaration: the signed text keeps or drops it likewise.
    qsizetype inicio = aConteudoXML.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (inicio < aConteudoXML.size() && std::isspace(static_cast<unsigned char>(aConteudoXML.at(inicio))))
        ++inicio;
    bool tinhaDeclaracao = false;
    if (aConteudoXML.mid(inicio, 5) == "<?xml") {
        const qsizetype fim = aConteudoXML.indexOf("?>", inicio);
        if (fim < 0)
            throw EFiscalNFe(ERRO_INTERPRETAR);
        inicio = fim + 2;
        tinhaDeclaracao = true;
    }

    const QByteArray certificado = aCrypt.CertificadoDER().toBase64();
    if (certificado.isEmpty())
        throw EFiscalNFe(QStringLiteral("Certificado Digital não Carregado!"));

    TFiscalXmlReader leitor;
    leitor.CarregarXml(aConteudoXML);
    xmlDocPtr doc = leitor.Documento();
    xmlNodePtr raiz = leitor.Raiz();
    if (!raiz)
        throw EFiscalNFe(ERRO_INTERPRETAR);
    const bool quebras = std::memchr(aConteudoXML.constData() + inicio, '\n', aConteudoXML.size() - inicio)
        || std::memchr(aConteudoXML.constData() + inicio, '\r', aConteudoXML.size() - inicio);
    if (quebras)
        RemoverQuebrasDeLinha(doc->children);

    const QByteArray nomeDoc = aDocElement.toUtf8();
    QList<xmlNodePtr> elementos;
    Percorrer(raiz, [&](xmlNodePtr n) {
        if (NomeIgual(n, nomeDoc))
            elementos << n;
        return aOpcoes.TodosOsElementos || elementos.isEmpty();
    });
    if (elementos.isEmpty())
        throw EFiscalNFe(QStringLiteral("Não encontrei o elemento ") + aDocElement + QStringLiteral(" no XML"));
    bool substituiu = false;
    xmlNodePtr assinatura = nullptr;
    for (xmlNodePtr e : elementos)
        substituiu = AssinarElemento(doc, e, aInfElement, aOpcoes, aCrypt, certificado, assinatura) || substituiu;

    // The usual case, a one-line document whose root is the signed element: the text as it came with the
    // signature put before the root's end tag. Otherwise the tree is written out again.
    if (!quebras && !substituiu && elementos.size() == 1 && elementos.first() == raiz && doc->last == raiz) {
        QByteArray corpo = aConteudoXML.mid(inicio);
        while (!corpo.isEmpty() && std::isspace(static_cast<unsigned char>(corpo.back())))
            corpo.chop(1);
        qsizetype i = 0;
        while (i < corpo.size() && std::isspace(static_cast<unsigned char>(corpo.at(i))))
            ++i;
        corpo.remove(0, i);
        const qsizetype fimRaiz = corpo.lastIndexOf("</");
        const QByteArray fechamento = "</" + NomeQualificado(raiz);
        if (fimRaiz > 0 && corpo.mid(fimRaiz, fechamento.size()) == fechamento) {
            QByteArray saida;
            const QByteArray textoAssinatura = NoComoTexto(doc, assinatura);
            saida.reserve(corpo.size() + textoAssinatura.size() + DECLARACAO.size());
            if (tinhaDeclaracao)
                saida += DECLARACAO;
            saida += QByteArrayView(corpo.constData(), fimRaiz);
            saida += textoAssinatura;
            saida += QByteArrayView(corpo.constData() + fimRaiz, corpo.size() - fimRaiz);
            return saida;
        }
    }

    xmlChar* memoria = nullptr;
    int tamanho = 0;
    xmlDocDumpMemoryEnc(doc, &memoria, &tamanho, "UTF-8");
    QByteArray saida(reinterpret_cast<const char*>(memoria), tamanho);
    xmlFree(memoria);
    if (!tinhaDeclaracao) {
        const int fim = saida.indexOf("?>");
        if (fim >= 0)
            saida.remove(0, fim + 2);
    }
    saida.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return saida;
}
