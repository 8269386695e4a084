#pragma once

#include "TDFeSSLTipos.h"

#include <QString>

class TDFeSSLCryptClass;

// Options of one signature, beside the names of the document and signed elements.
struct TOpcoesAssinatura
{
    TSSLDgst Dgst = TSSLDgst::dgstSHA1;
    TSSLC14NMode C14NMode = TSSLC14NMode::cmC14N_1_0;
    QString IdSignature; // Id attribute of the Signature element, when wanted
    QString IdAttr = QStringLiteral("Id"); // name of the attribute that identifies the signed element
    bool TodosOsElementos = false; // sign every aDocElement of the text (each evento of a batch)
};

// Base of the XML-signature classes (xsNone: signs nothing).
class TDFeSSLXmlSignClass
{
public:
    virtual ~TDFeSSLXmlSignClass() = default;

    // Signs the first aDocElement of the text (every one with TodosOsElementos): an enveloped signature of its
    // aInfElement child, appended as the last child of aDocElement. Returns the signed text.
    virtual QByteArray Assinar(const QByteArray& aConteudoXML,
        const QString& aDocElement,
        const QString& aInfElement,
        const TOpcoesAssinatura& aOpcoes,
        TDFeSSLCryptClass& aCrypt);
};
