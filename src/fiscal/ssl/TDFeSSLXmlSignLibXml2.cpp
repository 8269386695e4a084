#include "TDFeSSLXmlSignLibXml2.h"

#include "TDFeOpenSSL.h"
#include "TDFeSSLCryptClass.h"
#include "fiscal/EFiscalNFe.h"

#include <QHash>
#include <cctype>
#include <cstring>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

const char* const NS_DSIG = "http://www.w3.org/2000/09/xmldsig#";
const char* const ALG_ENVELOPED = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
const char* const ALG_C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char* const ALG_EXC_C14N = "http://www.w3.org/2001/10/xml-exc-c14n#";
const QByteArray DECLARACAO = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
const QString ERRO_INTERPRETAR = QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");

struct TAlgoritmoDgst
{
    TSSLDgst Dgst;
    const char* Assinatura;
    const char* Digest;
};

const TAlgoritmoDgst ALGORITMOS[] = {
    { TSSLDgst::dgstSHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1" },
    { TSSLDgst::dgstSHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
        "http://www.w3.org/2001/04/xmlenc#sha256" },
    { TSSLDgst::dgstSHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
        "http://www.w3.org/2001/04/xmlenc#sha512" },
};

struct TAlgoritmoC14N
{
    const char* Uri;
    int Modo;
    int Comentarios;
};

const TAlgoritmoC14N CANONICALIZACOES[] = {
    { "http://www.w3.org/TR/2001/REC-xml-c14n-20010315", XML_C14N_1_0, 0 },
    { "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", XML_C14N_1_0, 1 },
    { "http://www.w3.org/2001/10/xml-exc-c14n#", XML_C14N_EXCLUSIVE_1_0, 0 },
    { "http://www.w3.org/2001/10/xml-exc-c14n#WithComments", XML_C14N_EXCLUSIVE_1_0, 1 },
    { "http://www.w3.org/2006/12/xml-c14n11", XML_C14N_1_1, 0 },
    { "http://www.w3.org/2006/12/xml-c14n11#WithComments", XML_C14N_1_1, 1 },
};

const TAlgoritmoDgst& AlgoritmoDe(TSSLDgst aDgst)
{
    for (const auto& a : ALGORITMOS)
        if (a.Dgst == aDgst)
            return a;
    throw EFiscalNFe(QStringLiteral("Algoritmo de Digest não suportado na assinatura XML"));
}

using TDocumento = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

TDocumento Interpretar(const QByteArray& aXml)
{
    // No network, no DTD loading, no entity substitution.
    return TDocumento(xmlReadMemory(aXml.constData(), aXml.size(), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
}

bool NomeIgual(xmlNodePtr aNo, const QByteArray& aNome)
{
    return aNo && aNo->type == XML_ELEMENT_NODE && aNo->name
        && std::strcmp(reinterpret_cast<const char*>(aNo->name), aNome.constData()) == 0;
}

bool NoDsig(xmlNodePtr aNo, const char* aNome)
{
    return NomeIgual(aNo, aNome) && aNo->ns && aNo->ns->href
        && std::strcmp(reinterpret_cast<const char*>(aNo->ns->href), NS_DSIG) == 0;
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

xmlNodePtr Filho(xmlNodePtr aPai, const char* aNome, bool aDsig = true)
{
    for (xmlNodePtr n = aPai ? aPai->children : nullptr; n; n = n->next)
        if (aDsig ? NoDsig(n, aNome) : NomeIgual(n, aNome))
            return n;
    return nullptr;
}

QByteArray Atributo(xmlNodePtr aNo, const char* aNome)
{
    if (!aNo)
        return {};
    xmlChar* v = xmlGetProp(aNo, BAD_CAST aNome);
    if (!v)
        return {};
    QByteArray r(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return r;
}

QByteArray Texto(xmlNodePtr aNo)
{
    if (!aNo)
        return {};
    xmlChar* v = xmlNodeGetContent(aNo);
    QByteArray r(reinterpret_cast<const char*>(v));
    xmlFree(v);
    r.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return r;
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
            xmlNodeSetContentLen(n, BAD_CAST t.constData(), t.size());
        } else if (n->type == XML_ELEMENT_NODE) {
            RemoverQuebrasDeLinha(n->children);
        }
    }
}

// Node set of a Reference: the subtree of Apice, minus the subtree of Excluido (the enveloped signature).
struct TFiltroC14N
{
    xmlNodePtr Apice = nullptr;
    xmlNodePtr Excluido = nullptr;
};

int Visivel(void* aFiltro, xmlNodePtr aNo, xmlNodePtr aPai)
{
    const auto* f = static_cast<const TFiltroC14N*>(aFiltro);
    xmlNodePtr n = (aNo && aNo->type == XML_NAMESPACE_DECL) ? aPai : aNo;
    for (; n; n = n->parent) {
        if (n == f->Excluido)
            return 0;
        if (n == f->Apice)
            return 1;
    }
    return 0;
}

int EscreverDigest(void* aCtx, const char* aBuf, int aTam)
{
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(aCtx), aBuf, static_cast<size_t>(aTam)) == 1 ? aTam : -1;
}

int EscreverTexto(void* aCtx, const char* aBuf, int aTam)
{
    static_cast<QByteArray*>(aCtx)->append(aBuf, aTam);
    return aTam;
}

bool Canonicalizar(
    xmlDocPtr aDoc, TFiltroC14N& aFiltro, int aModo, int aComentarios, xmlOutputWriteCallback aEscrever, void* aCtx)
{
    xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(aEscrever, nullptr, aCtx, nullptr);
    if (!saida)
        return false;
    const int r = xmlC14NExecute(aDoc, Visivel, &aFiltro, aModo, nullptr, aComentarios, saida);
    return xmlOutputBufferClose(saida) >= 0 && r >= 0;
}

// Digest of the canonical form of a node set, streamed (the document is never copied).
QByteArray DigestCanonico(xmlDocPtr aDoc, TFiltroC14N& aFiltro, int aModo, int aComentarios, const EVP_MD* aMd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestInit_ex(ctx.get(), aMd, nullptr) != 1)
        return {};
    if (!Canonicalizar(aDoc, aFiltro, aModo, aComentarios, EscreverDigest, ctx.get()))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &tam) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(tam));
}

QByteArray TextoCanonico(xmlDocPtr aDoc, xmlNodePtr aApice, int aModo, int aComentarios)
{
    TFiltroC14N filtro { aApice, nullptr };
    QByteArray r;
    if (!Canonicalizar(aDoc, filtro, aModo, aComentarios, EscreverTexto, &r))
        return {};
    return r;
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
    xmlNodeAddContentLen(aNo, BAD_CAST aTexto.constData(), aTexto.size());
}

void AssinarElemento(xmlDocPtr aDoc,
    xmlNodePtr aDocElement,
    const QString& aInfElement,
    const TOpcoesAssinatura& aOpcoes,
    TDFeSSLCryptClass& aCrypt,
    const QByteArray& aCertificado64)
{
    const QByteArray nomeInf = aInfElement.toUtf8();
    xmlNodePtr inf = Filho(aDocElement, nomeInf.constData(), false);
    if (!inf)
        throw EFiscalNFe(QStringLiteral("Não encontrei o elemento ") + aInfElement + QStringLiteral(" no XML"));
    const QByteArray id = Atributo(inf, aOpcoes.IdAttr.toUtf8().constData());
    if (id.isEmpty())
        throw EFiscalNFe(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));

    // Signing twice replaces the signature.
    for (xmlNodePtr n = aDocElement->children; n;) {
        xmlNodePtr proximo = n->next;
        if (NomeIgual(n, "Signature")) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = proximo;
    }

    const TAlgoritmoDgst& alg = AlgoritmoDe(aOpcoes.Dgst);
    const bool exclusiva = aOpcoes.C14NMode == TSSLC14NMode::cmExcC14N_1_0;
    const char* algC14N = exclusiva ? ALG_EXC_C14N : ALG_C14N;
    const int modo = exclusiva ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;

    xmlNodePtr sig = xmlNewDocNode(aDoc, nullptr, BAD_CAST "Signature", nullptr);
    xmlNsPtr ns = xmlNewNs(sig, BAD_CAST NS_DSIG, nullptr);
    xmlSetNs(sig, ns);
    if (!aOpcoes.IdSignature.isEmpty())
        xmlNewProp(sig, BAD_CAST "Id", BAD_CAST aOpcoes.IdSignature.toUtf8().constData());
    xmlAddChild(aDocElement, sig);
    xmlNodePtr signedInfo = NovoFilho(sig, ns, "SignedInfo");
    NovoFilho(signedInfo, ns, "CanonicalizationMethod", algC14N);
    NovoFilho(signedInfo, ns, "SignatureMethod", alg.Assinatura);
    xmlNodePtr ref = NovoFilho(signedInfo, ns, "Reference");
    xmlNewProp(ref, BAD_CAST "URI", BAD_CAST("#" + id).constData());
    xmlNodePtr transforms = NovoFilho(ref, ns, "Transforms");
    NovoFilho(transforms, ns, "Transform", ALG_ENVELOPED);
    NovoFilho(transforms, ns, "Transform", algC14N);
    NovoFilho(ref, ns, "DigestMethod", alg.Digest);
    xmlNodePtr digestValue = NovoFilho(ref, ns, "DigestValue");
    xmlNodePtr signatureValue = NovoFilho(sig, ns, "SignatureValue");
    xmlNodePtr x509 = NovoFilho(NovoFilho(NovoFilho(sig, ns, "KeyInfo"), ns, "X509Data"), ns, "X509Certificate");

    TFiltroC14N filtro { inf, sig };
    const QByteArray digest = DigestCanonico(aDoc, filtro, modo, 0, TDFeOpenSSL::Algoritmo(aOpcoes.Dgst));
    if (digest.isEmpty())
        throw EFiscalNFe(QStringLiteral("Erro: Falha ao canonicalizar o elemento ") + aInfElement);
    DefinirTexto(digestValue, digest.toBase64());

    const QByteArray canonico = TextoCanonico(aDoc, signedInfo, modo, 0);
    if (canonico.isEmpty())
        throw EFiscalNFe(QStringLiteral("Node SignedInfo não encontrado"));
    DefinirTexto(signatureValue, aCrypt.CalcHash(canonico, aOpcoes.Dgst, true).toBase64());
    DefinirTexto(x509, aCertificado64);
}

// Elements by the value of their id attribute, for the Reference URIs.
QHash<QByteArray, xmlNodePtr> MapaDeIds(xmlNodePtr aRaiz)
{
    QHash<QByteArray, xmlNodePtr> mapa;
    Percorrer(aRaiz, [&](xmlNodePtr n) {
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
            const char* nome = reinterpret_cast<const char*>(a->name);
            if (std::strcmp(nome, "Id") == 0 || std::strcmp(nome, "ID") == 0 || std::strcmp(nome, "id") == 0) {
                xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
                const QByteArray valor(reinterpret_cast<const char*>(v));
                xmlFree(v);
                // A repeated id makes the reference ambiguous: remember it as such.
                mapa.insert(valor, mapa.contains(valor) ? nullptr : n);
            }
        }
        return true;
    });
    return mapa;
}

const TAlgoritmoC14N* C14NDe(const QByteArray& aUri)
{
    for (const auto& c : CANONICALIZACOES)
        if (aUri == c.Uri)
            return &c;
    return nullptr;
}

QString VerificarReferencia(
    xmlDocPtr aDoc, xmlNodePtr aSig, xmlNodePtr aRef, const QHash<QByteArray, xmlNodePtr>& aIds, QString& aURI)
{
    const QByteArray uri = Atributo(aRef, "URI");
    aURI = QString::fromUtf8(uri);
    xmlNodePtr alvo = nullptr;
    if (uri.isEmpty())
        alvo = xmlDocGetRootElement(aDoc);
    else if (uri.startsWith('#'))
        alvo = aIds.value(uri.mid(1), nullptr);
    if (!alvo)
        return QStringLiteral("Elemento da Reference URI não encontrado ou repetido: ") + aURI;
    // The NF-e layouts place the signature beside the element it signs (NFe: infNFe + Signature). A
    // reference to an element elsewhere would let a signed element be moved aside while an unsigned one
    // takes its place.
    if (!uri.isEmpty() && alvo->parent != aSig->parent)
        return QStringLiteral("Reference URI não se refere ao elemento assinado ao lado da assinatura: ") + aURI;

    TFiltroC14N filtro { alvo, nullptr };
    const TAlgoritmoC14N* c14n = &CANONICALIZACOES[0];
    for (xmlNodePtr t = Filho(Filho(aRef, "Transforms"), "Transform"); t; t = t->next) {
        if (!NoDsig(t, "Transform"))
            continue;
        const QByteArray alg = Atributo(t, "Algorithm");
        if (alg == ALG_ENVELOPED)
            filtro.Excluido = aSig;
        else if (const TAlgoritmoC14N* c = C14NDe(alg))
            c14n = c;
        else
            return QStringLiteral("Transform não suportado: ") + QString::fromUtf8(alg);
    }
    const QByteArray algDigest = Atributo(Filho(aRef, "DigestMethod"), "Algorithm");
    const EVP_MD* md = nullptr;
    for (const auto& a : ALGORITMOS)
        if (algDigest == a.Digest)
            md = TDFeOpenSSL::Algoritmo(a.Dgst);
    if (!md)
        return QStringLiteral("DigestMethod não suportado: ") + QString::fromUtf8(algDigest);
    const QByteArray esperado = QByteArray::fromBase64(Texto(Filho(aRef, "DigestValue")));
    const QByteArray digest = DigestCanonico(aDoc, filtro, c14n->Modo, c14n->Comentarios, md);
    if (digest.isEmpty() || digest != esperado)
        return QStringLiteral("DigestValue não confere: o conteúdo assinado foi alterado");
    return {};
}

TResultadoAssinatura VerificarAssinatura(xmlDocPtr aDoc, xmlNodePtr aSig, const QHash<QByteArray, xmlNodePtr>& aIds)
{
    TResultadoAssinatura r;
    xmlNodePtr signedInfo = Filho(aSig, "SignedInfo");
    if (!signedInfo) {
        r.Mensagem = QStringLiteral("Node SignedInfo não encontrado");
        return r;
    }
    xmlNodePtr x509 = Filho(Filho(Filho(aSig, "KeyInfo"), "X509Data"), "X509Certificate");
    const QByteArray der = QByteArray::fromBase64(Texto(x509));
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, der.size()), X509_free);
    if (cert)
        r.Certificado = TDadosCertificado::DeX509(cert.get());

    int referencias = 0;
    for (xmlNodePtr ref = signedInfo->children; ref; ref = ref->next) {
        if (!NoDsig(ref, "Reference"))
            continue;
        ++referencias;
        QString uri;
        const QString erro = VerificarReferencia(aDoc, aSig, ref, aIds, uri);
        if (r.URI.isEmpty())
            r.URI = uri;
        if (!erro.isEmpty()) {
            r.Mensagem = erro;
            return r;
        }
    }
    if (referencias == 0) {
        r.Mensagem = QStringLiteral("Node Reference não encontrado");
        return r;
    }
    if (!cert) {
        r.Mensagem = QStringLiteral("Node X509Certificate não encontrado ou inválido");
        return r;
    }

    const QByteArray algC14N = Atributo(Filho(signedInfo, "CanonicalizationMethod"), "Algorithm");
    const TAlgoritmoC14N* c14n = C14NDe(algC14N);
    if (!c14n) {
        r.Mensagem = QStringLiteral("CanonicalizationMethod não suportado: ") + QString::fromUtf8(algC14N);
        return r;
    }
    const QByteArray algAssinatura = Atributo(Filho(signedInfo, "SignatureMethod"), "Algorithm");
    const EVP_MD* md = nullptr;
    for (const auto& a : ALGORITMOS)
        if (algAssinatura == a.Assinatura)
            md = TDFeOpenSSL::Algoritmo(a.Dgst);
    if (!md) {
        r.Mensagem = QStringLiteral("SignatureMethod não suportado: ") + QString::fromUtf8(algAssinatura);
        return r;
    }
    const QByteArray canonico = TextoCanonico(aDoc, signedInfo, c14n->Modo, c14n->Comentarios);
    const QByteArray assinatura = QByteArray::fromBase64(Texto(Filho(aSig, "SignatureValue")));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool confere = !assinatura.isEmpty()
        && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, X509_get0_pubkey(cert.get())) == 1
        && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
               static_cast<size_t>(assinatura.size()), reinterpret_cast<const unsigned char*>(canonico.constData()),
               static_cast<size_t>(canonico.size()))
            == 1;
    if (!confere) {
        r.Mensagem = QStringLiteral("SignatureValue não confere com o certificado da assinatura");
        return r;
    }
    r.Valida = true;
    r.Mensagem = QStringLiteral("Assinatura válida");
    return r;
}

} // namespace

QByteArray TDFeSSLXmlSignLibXml2::Assinar(const QByteArray& aConteudoXML,
    const QString& aDocElement,
    const QString& aInfElement,
    const TOpcoesAssinatura& aOpcoes,
    TDFeSSLCryptClass& aCrypt)
{
    // 1. The text starts with the UTF-8 declaration; remember whether it had one.
    QByteArray texto = aConteudoXML;
    int inicio = texto.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (inicio < texto.size() && std::isspace(static_cast<unsigned char>(texto.at(inicio))))
        ++inicio;
    bool tinhaDeclaracao = false;
    if (texto.mid(inicio, 5) == "<?xml") {
        const int fim = texto.indexOf("?>", inicio);
        if (fim < 0)
            throw EFiscalNFe(ERRO_INTERPRETAR);
        inicio = fim + 2;
        tinhaDeclaracao = true;
    }
    texto = DECLARACAO + texto.mid(inicio);

    const QByteArray certificado = aCrypt.CertificadoDER().toBase64();
    if (certificado.isEmpty())
        throw EFiscalNFe(QStringLiteral("Certificado Digital não Carregado!"));

    TDocumento doc = Interpretar(texto);
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw EFiscalNFe(ERRO_INTERPRETAR);
    RemoverQuebrasDeLinha(doc->children);

    const QByteArray nomeDoc = aDocElement.toUtf8();
    QList<xmlNodePtr> elementos;
    Percorrer(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr n) {
        if (NomeIgual(n, nomeDoc))
            elementos << n;
        return aOpcoes.TodosOsElementos || elementos.isEmpty();
    });
    if (elementos.isEmpty())
        throw EFiscalNFe(QStringLiteral("Não encontrei o elemento ") + aDocElement + QStringLiteral(" no XML"));
    for (xmlNodePtr e : elementos)
        AssinarElemento(doc.get(), e, aInfElement, aOpcoes, aCrypt, certificado);

    xmlChar* memoria = nullptr;
    int tamanho = 0;
    xmlDocDumpMemoryEnc(doc.get(), &memoria, &tamanho, "UTF-8");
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

TResultadosAssinatura TDFeSSLXmlSignLibXml2::Verificar(const QByteArray& aConteudoXML)
{
    TDocumento doc = Interpretar(aConteudoXML);
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw EFiscalNFe(ERRO_INTERPRETAR);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QHash<QByteArray, xmlNodePtr> ids = MapaDeIds(raiz);
    TResultadosAssinatura resultados;
    Percorrer(raiz, [&](xmlNodePtr n) {
        if (NoDsig(n, "Signature"))
            resultados << VerificarAssinatura(doc.get(), n, ids);
        return true;
    });
    return resultados;
}
