#include "TCanonicalizador.h"

#include "fiscal/EFiscalNFe.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {

const TCanonicalizador::TAlgoritmo ALGORITMOS[] = {
    { "http://www.w3.org/TR/2001/REC-xml-c14n-20010315", TCanonicalizador::TModo::C14N_1_0, false },
    { "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", TCanonicalizador::TModo::C14N_1_0, true },
    { "http://www.w3.org/2001/10/xml-exc-c14n#", TCanonicalizador::TModo::ExcC14N_1_0, false },
    { "http://www.w3.org/2001/10/xml-exc-c14n#WithComments", TCanonicalizador::TModo::ExcC14N_1_0, true },
    { "http://www.w3.org/2006/12/xml-c14n11", TCanonicalizador::TModo::C14N_1_1, false },
    { "http://www.w3.org/2006/12/xml-c14n11#WithComments", TCanonicalizador::TModo::C14N_1_1, true },
};

const char* const NS_XML = "http://www.w3.org/XML/1998/namespace";

const char* Texto(const xmlChar* aTexto) { return aTexto ? reinterpret_cast<const char*>(aTexto) : ""; }

bool Igual(const xmlChar* a, const xmlChar* b) { return std::strcmp(Texto(a), Texto(b)) == 0; }

bool EhPrefixoXml(const xmlNs* aNs) { return aNs->prefix && std::strcmp(Texto(aNs->prefix), "xml") == 0; }

[[noreturn]] void Falha(xmlNodePtr aApice, const QString& aMotivo)
{
    throw EFiscalNFe(QStringLiteral("Erro: Falha ao canonicalizar o elemento %1: %2")
                         .arg(QString::fromUtf8(Texto(aApice ? aApice->name : nullptr)), aMotivo));
}

// A namespace URI must be absolute (scheme ":" ...) for Canonical XML 1.0; an empty one undeclares.
bool UriRelativa(const xmlChar* aHref)
{
    const char* p = Texto(aHref);
    if (!*p)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(*p)))
        return true;
    for (++p; *p; ++p) {
        if (*p == ':')
            return false;
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-' && *p != '.')
            return true;
    }
    return true;
}

// Buffered output: the canonical text leaves in blocks.
class TEscritor
{
public:
    TEscritor(TCanonicalizador::TSaida aSaida, void* aCtx)
        : fSaida(aSaida)
        , fCtx(aCtx)
    {
    }

    void Escrever(const char* aDados, size_t aTam)
    {
        if (aTam > sizeof(fBuf) - fUsado) {
            Descarregar();
            if (aTam >= sizeof(fBuf)) {
                fSaida(fCtx, aDados, aTam);
                return;
            }
        }
        std::memcpy(fBuf + fUsado, aDados, aTam);
        fUsado += aTam;
    }
    void Escrever(const char* aTexto) { Escrever(aTexto, std::strlen(aTexto)); }
    void Escrever(const xmlChar* aTexto) { Escrever(Texto(aTexto)); }
    void Escrever(char c)
    {
        if (fUsado == sizeof(fBuf))
            Descarregar();
        fBuf[fUsado++] = c;
    }

    // Text node: & < > and CR escaped.
    void EscreverTexto(const xmlChar* aTexto)
    {
        const char* p = Texto(aTexto);
        const char* inicio = p;
        for (; *p; ++p) {
            const char* troca = nullptr;
            switch (*p) {
            case '&':
                troca = "&amp;";
                break;
            case '<':
                troca = "&lt;";
                break;
            case '>':
                troca = "&gt;";
                break;
            case '\r':
                troca = "&#xD;";
                break;
            default:
                continue;
            }
            Escrever(inicio, static_cast<size_t>(p - inicio));
            Escrever(troca);
            inicio = p + 1;
        }
        Escrever(inicio, static_cast<size_t>(p - inicio));
    }

    // Attribute value: & < " and the three white-space characters escaped.
    void EscreverValor(const char* aTexto)
    {
        const char* p = aTexto;
        const char* inicio = p;
        for (; *p; ++p) {
            const char* troca = nullptr;
            switch (*p) {
            case '&':
                troca = "&amp;";
                break;
            case '<':
                troca = "&lt;";
                break;
            case '"':
                troca = "&quot;";
                break;
            case '\t':
                troca = "&#x9;";
                break;
            case '\n':
                troca = "&#xA;";
                break;
            case '\r':
                troca = "&#xD;";
                break;
            default:
                continue;
            }
            Escrever(inicio, static_cast<size_t>(p - inicio));
            Escrever(troca);
            inicio = p + 1;
        }
        Escrever(inicio, static_cast<size_t>(p - inicio));
    }

    void Descarregar()
    {
        if (fUsado > 0)
            fSaida(fCtx, fBuf, fUsado);
        fUsado = 0;
    }

private:
    TCanonicalizador::TSaida fSaida;
    void* fCtx;
    char fBuf[16384];
    size_t fUsado = 0;
};

// Canonical XML 1.0 (inclusive) of an element subtree, every node of it in the node set.
class TC14N10
{
public:
    TC14N10(xmlNodePtr aApice, xmlNodePtr aExcluido, bool aComentarios, TEscritor& aSaida)
        : fApice(aApice)
        , fExcluido(aExcluido)
        , fComentarios(aComentarios)
        , fSaida(aSaida)
    {
    }

    void Executar()
    {
        // The apex renders every namespace in scope (nearest declaration of each prefix), and inherits the
        // xml:* attributes of its ancestors that it does not carry itself.
        std::vector<xmlNsPtr> emEscopo;
        for (xmlNodePtr n = fApice; n && n->type == XML_ELEMENT_NODE; n = n->parent)
            for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
                if (EhPrefixoXml(ns))
                    continue;
                const bool visto = std::any_of(
                    emEscopo.begin(), emEscopo.end(), [&](xmlNsPtr e) { return Igual(e->prefix, ns->prefix); });
                if (!visto)
                    emEscopo.push_back(ns);
            }
        std::vector<xmlAttrPtr> herdados;
        for (xmlNodePtr n = fApice->parent; n && n->type == XML_ELEMENT_NODE; n = n->parent)
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                if (!a->ns || !Igual(a->ns->href, BAD_CAST NS_XML))
                    continue;
                if (xmlHasNsProp(fApice, a->name, BAD_CAST NS_XML))
                    continue;
                const bool visto = std::any_of(
                    herdados.begin(), herdados.end(), [&](xmlAttrPtr h) { return Igual(h->name, a->name); });
                if (!visto)
                    herdados.push_back(a);
            }
        Elemento(fApice, &emEscopo, &herdados);
    }

private:
    struct TDeclaracao
    {
        const xmlChar* Prefixo;
        const xmlChar* Href;
    };

    // The value of a prefix in scope in the canonical output so far (nullptr: not in scope).
    const xmlChar* EmEscopo(const xmlChar* aPrefixo) const
    {
        for (auto it = fPilha.rbegin(); it != fPilha.rend(); ++it)
            if (Igual(it->Prefixo, aPrefixo))
                return it->Href;
        return nullptr;
    }

    static bool MenorNs(xmlNsPtr a, xmlNsPtr b) { return std::strcmp(Texto(a->prefix), Texto(b->prefix)) < 0; }

    static bool MenorAtributo(xmlAttrPtr a, xmlAttrPtr b)
    {
        const int r = std::strcmp(Texto(a->ns ? a->ns->href : nullptr), Texto(b->ns ? b->ns->href : nullptr));
        return r != 0 ? r < 0 : std::strcmp(Texto(a->name), Texto(b->name)) < 0;
    }

    void Nome(xmlNodePtr aNo)
    {
        if (aNo->ns && aNo->ns->prefix) {
            fSaida.Escrever(aNo->ns->prefix);
            fSaida.Escrever(':');
        }
        fSaida.Escrever(aNo->name);
    }

    void Namespace(xmlNsPtr aNs)
    {
        fSaida.Escrever(" xmlns");
        if (aNs->prefix) {
            fSaida.Escrever(':');
            fSaida.Escrever(aNs->prefix);
        }
        fSaida.Escrever("=\"", 2);
        fSaida.EscreverValor(Texto(aNs->href));
        fSaida.Escrever('"');
    }

    void Atributo(xmlAttrPtr aAttr)
    {
        fSaida.Escrever(' ');
        if (aAttr->ns && aAttr->ns->prefix) {
            fSaida.Escrever(aAttr->ns->prefix);
            fSaida.Escrever(':');
        }
        fSaida.Escrever(aAttr->name);
        fSaida.Escrever("=\"", 2);
        xmlNodePtr c = aAttr->children;
        if (c && !c->next && c->type == XML_TEXT_NODE) {
            fSaida.EscreverValor(Texto(c->content));
        } else {
            for (; c; c = c->next) {
                if (c->type != XML_TEXT_NODE)
                    Falha(fApice, QStringLiteral("atributo com referência de entidade"));
                fSaida.EscreverValor(Texto(c->content));
            }
        }
        fSaida.Escrever('"');
    }

    void Elemento(xmlNodePtr aNo, const std::vector<xmlNsPtr>* aEscopoApice, const std::vector<xmlAttrPtr>* aHerdados)
    {
        for (xmlNsPtr ns = aNo->nsDef; ns; ns = ns->next)
            if (UriRelativa(ns->href))
                Falha(fApice,
                    QStringLiteral("URI de namespace relativa não é aceita: ") + QString::fromUtf8(Texto(ns->href)));

        fSaida.Escrever('<');
        Nome(aNo);

        // Namespace axis: what this element declares that its output parent did not already have.
        const size_t base = fPilha.size();
        std::vector<xmlNsPtr> ns;
        if (aEscopoApice) {
            for (xmlNsPtr d : *aEscopoApice) {
                fPilha.push_back({ d->prefix, d->href });
                if (d->prefix || (d->href && *d->href))
                    ns.push_back(d);
            }
        } else {
            for (xmlNsPtr d = aNo->nsDef; d; d = d->next) {
                if (EhPrefixoXml(d))
                    continue;
                const xmlChar* anterior = EmEscopo(d->prefix);
                const bool vazio = !d->href || !*d->href;
                // xmlns="" only undoes a non-empty default of the parent.
                const bool mudou = vazio ? (anterior && *anterior) : !(anterior && Igual(anterior, d->href));
                if (mudou)
                    ns.push_back(d);
            }
            for (xmlNsPtr d = aNo->nsDef; d; d = d->next)
                if (!EhPrefixoXml(d))
                    fPilha.push_back({ d->prefix, d->href });
        }
        if (ns.size() > 1)
            std::sort(ns.begin(), ns.end(), MenorNs);
        for (xmlNsPtr d : ns)
            Namespace(d);

        xmlAttrPtr unico = aNo->properties;
        if (unico && !unico->next && !(aHerdados && !aHerdados->empty())) {
            Atributo(unico);
        } else if (unico || (aHerdados && !aHerdados->empty())) {
            std::vector<xmlAttrPtr> atributos;
            for (xmlAttrPtr a = aNo->properties; a; a = a->next)
                atributos.push_back(a);
            if (aHerdados)
                atributos.insert(atributos.end(), aHerdados->begin(), aHerdados->end());
            std::sort(atributos.begin(), atributos.end(), MenorAtributo);
            for (xmlAttrPtr a : atributos)
                Atributo(a);
        }
        fSaida.Escrever('>');

        for (xmlNodePtr c = aNo->children; c; c = c->next) {
            if (c == fExcluido)
                continue;
            switch (c->type) {
            case XML_ELEMENT_NODE:
                Elemento(c, nullptr, nullptr);
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                fSaida.EscreverTexto(c->content);
                break;
            case XML_COMMENT_NODE:
                if (fComentarios) {
                    fSaida.Escrever("<!--", 4);
                    fSaida.Escrever(c->content);
                    fSaida.Escrever("-->", 3);
                }
                break;
            case XML_PI_NODE:
                fSaida.Escrever("<?", 2);
                fSaida.Escrever(c->name);
                if (c->content && *c->content) {
                    fSaida.Escrever(' ');
                    fSaida.Escrever(c->content);
                }
                fSaida.Escrever("?>", 2);
                break;
            case XML_XINCLUDE_START:
            case XML_XINCLUDE_END:
                break;
            default:
                Falha(fApice, QStringLiteral("nó de tipo %1 não suportado").arg(static_cast<int>(c->type)));
            }
        }

        fSaida.Escrever("</", 2);
        Nome(aNo);
        fSaida.Escrever('>');
        fPilha.resize(base);
    }

    xmlNodePtr fApice;
    xmlNodePtr fExcluido;
    bool fComentarios;
    TEscritor& fSaida;
    std::vector<TDeclaracao> fPilha;
};

// libxml2's canonicalisation of the other algorithms, made to visit only the apex's subtree: for the
// duration of the call the apex is the document's only top-level node. Its errors are collected instead of
// printed.
struct TFiltroLibXml2
{
    std::vector<xmlNodePtr> Ancestrais; // outside the node set
    xmlNodePtr Excluido = nullptr; // only when inside the apex's subtree
};

int VisivelLibXml2(void* aFiltro, xmlNodePtr aNo, xmlNodePtr aPai)
{
    const auto* f = static_cast<const TFiltroLibXml2*>(aFiltro);
    xmlNodePtr n = (aNo && aNo->type == XML_NAMESPACE_DECL) ? aPai : aNo;
    if (!n)
        return 0;
    if (n->type == XML_ELEMENT_NODE && std::find(f->Ancestrais.begin(), f->Ancestrais.end(), n) != f->Ancestrais.end())
        return 0;
    if (f->Excluido)
        for (xmlNodePtr p = n; p; p = p->parent)
            if (p == f->Excluido)
                return 0;
    return 1;
}

void ColetarErro(void* aCtx, xmlErrorPtr aErro)
{
    auto* msg = static_cast<QString*>(aCtx);
    if (aErro && aErro->message && msg->isEmpty())
        *msg = QString::fromUtf8(aErro->message).trimmed();
}

int EscreverSaida(void* aCtx, const char* aBuf, int aTam)
{
    static_cast<TEscritor*>(aCtx)->Escrever(aBuf, static_cast<size_t>(aTam));
    return aTam;
}

void CanonicalizarLibXml2(
    xmlNodePtr aApice, xmlNodePtr aExcluido, TCanonicalizador::TModo aModo, bool aComentarios, TEscritor& aSaida)
{
    TFiltroLibXml2 filtro;
    for (xmlNodePtr p = aApice->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
        filtro.Ancestrais.push_back(p);
    for (xmlNodePtr p = aExcluido; p && !filtro.Excluido; p = p->parent)
        if (p == aApice)
            filtro.Excluido = aExcluido;
    const int modo = aModo == TCanonicalizador::TModo::ExcC14N_1_0 ? XML_C14N_EXCLUSIVE_1_0
        : aModo == TCanonicalizador::TModo::C14N_1_1               ? XML_C14N_1_1
                                                                   : XML_C14N_1_0;

    xmlDocPtr doc = aApice->doc;
    QString erro;
    xmlStructuredErrorFunc anteriorFunc = xmlStructuredError;
    void* anteriorCtx = xmlStructuredErrorContext;
    xmlNodePtr filhos = doc->children;
    xmlNodePtr proximo = aApice->next;
    struct TRestaurar
    {
        std::function<void()> f;
        ~TRestaurar() { f(); }
    } restaurar { [&] {
        doc->children = filhos;
        aApice->next = proximo;
        xmlSetStructuredErrorFunc(anteriorCtx, anteriorFunc);
    } };
    xmlSetStructuredErrorFunc(&erro, ColetarErro);
    doc->children = aApice;
    aApice->next = nullptr;

    xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(EscreverSaida, nullptr, &aSaida, nullptr);
    if (!saida)
        Falha(aApice, QStringLiteral("sem memória"));
    const int r = xmlC14NExecute(doc, VisivelLibXml2, &filtro, modo, nullptr, aComentarios ? 1 : 0, saida);
    const int fechou = xmlOutputBufferClose(saida);
    if (r < 0 || fechou < 0)
        Falha(aApice, erro.isEmpty() ? QStringLiteral("erro da biblioteca libxml2") : erro);
}

} // namespace

const TCanonicalizador::TAlgoritmo* TCanonicalizador::DeUri(const QByteArray& aUri)
{
    for (const auto& a : ALGORITMOS)
        if (aUri == a.Uri)
            return &a;
    return nullptr;
}

const char* TCanonicalizador::Uri(TModo aModo, bool aComentarios)
{
    for (const auto& a : ALGORITMOS)
        if (a.Modo == aModo && a.Comentarios == aComentarios)
            return a.Uri;
    return ALGORITMOS[0].Uri;
}

void TCanonicalizador::Canonicalizar(
    xmlNodePtr aApice, xmlNodePtr aExcluido, TModo aModo, bool aComentarios, TSaida aSaida, void* aCtx)
{
    if (!aApice || aApice->type != XML_ELEMENT_NODE || !aApice->doc)
        Falha(aApice, QStringLiteral("elemento inexistente"));
    TEscritor escritor(aSaida, aCtx);
    if (aModo == TModo::C14N_1_0)
        TC14N10(aApice, aExcluido, aComentarios, escritor).Executar();
    else
        CanonicalizarLibXml2(aApice, aExcluido, aModo, aComentarios, escritor);
    escritor.Descarregar();
}

QByteArray TCanonicalizador::Texto(xmlNodePtr aApice, xmlNodePtr aExcluido, TModo aModo, bool aComentarios)
{
    QByteArray r;
    Canonicalizar(
        aApice, aExcluido, aModo, aComentarios,
        [](void* aCtx, const char* aDados, size_t aTam) {
            static_cast<QByteArray*>(aCtx)->append(aDados, static_cast<qsizetype>(aTam));
        },
        &r);
    return r;
}

QByteArray TCanonicalizador::Digest(
    xmlNodePtr aApice, xmlNodePtr aExcluido, TModo aModo, bool aComentarios, const EVP_MD* aMd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), aMd, nullptr) != 1)
        Falha(aApice, QStringLiteral("algoritmo de digest indisponível"));
    Canonicalizar(
        aApice, aExcluido, aModo, aComentarios,
        [](void* aCtx, const char* aDados, size_t aTam) {
            EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(aCtx), aDados, aTam);
        },
        ctx.get());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &tam) != 1)
        Falha(aApice, QStringLiteral("falha no digest"));
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(tam));
}
