#pragma once

#include <QByteArray>
#include <libxml/tree.h>

typedef struct evp_md_st EVP_MD;

// Canonical XML of one element of a parsed document (a document subset: the element, its subtree minus an
// optional excluded subtree, with the namespaces and xml:* attributes it inherits), as the signature needs
// it for a Reference and for SignedInfo.
//
// Canonical XML 1.0 (the NF-e profile) is written here directly from the tree: libxml2's own routine
// walks the whole document for every element it canonicalises, which made a batch of signed events
// quadratic, and it prints its errors on stderr. The other algorithms (exclusive, 1.1) go through libxml2,
// restricted to the element's subtree.
class TCanonicalizador
{
public:
    enum class TModo { C14N_1_0, ExcC14N_1_0, C14N_1_1 };

    struct TAlgoritmo
    {
        const char* Uri;
        TModo Modo;
        bool Comentarios;
    };

    // The algorithm of a CanonicalizationMethod/Transform URI; nullptr when it is not a canonicalisation.
    static const TAlgoritmo* DeUri(const QByteArray& aUri);
    static const char* Uri(TModo aModo, bool aComentarios = false);

    // Receives the canonical text in pieces.
    using TSaida = void (*)(void* aCtx, const char* aDados, size_t aTam);

    // Writes the canonical form of aApice (minus the subtree of aExcluido, when given) to aSaida. Raises
    // EFiscalNFe when the subtree cannot be canonicalised (a relative namespace URI, an unexpanded entity).
    static void Canonicalizar(
        xmlNodePtr aApice, xmlNodePtr aExcluido, TModo aModo, bool aComentarios, TSaida aSaida, void* aCtx);
    static QByteArray Texto(xmlNodePtr aApice, xmlNodePtr aExcluido, TModo aModo, bool aComentarios = false);
    // Digest of the canonical form, streamed.
    static QByteArray Digest(
        xmlNodePtr aApice, xmlNodePtr aExcluido, TModo aModo, bool aComentarios, const EVP_MD* aMd);
};
