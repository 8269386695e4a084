#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <libxml/tree.h>

// Helpers of the web services over libxml2: the result document inside a SOAP answer, an element as
// text, and the raw text of an element of a request we built ourselves.
class TXmlSoap
{
public:
    // The document inside the SOAP body: the child of the first result element named in aResultados
    // (any namespace), or the body's first element when it is itself a result document; a bare document
    // of the NF-e namespace is taken as it is. Empty when there is none, with the reason in aMotivo (not
    // XML, not a SOAP envelope, a SOAP fault, an empty body).
    static QString ExtrairResultado(
        const QByteArray& aResposta, const QStringList& aResultados, QString* aMotivo = nullptr);
    // A piece of text from outside (an answer, a header) fit for a message: at most aMaximo characters,
    // control characters and invalid bytes written as escapes, the cut said.
    static QString Citar(const QByteArray& aTexto, int aMaximo = 300);
    // A text field of an answer (xMotivo...) fit for messages and logs: control characters escaped and at
    // most aMaximo characters.
    static QString TextoSeguro(const QString& aTexto, int aMaximo = 1000);
    // The element and its subtree as text, with the namespace declarations it needs on its root.
    static QString NoParaTexto(xmlNodePtr aNo);
    // Text from "<aElemento" (or "<aElemento>") to the matching "</aElemento>", first occurrence at or
    // after aInicio; empty when absent.
    static QString TrechoElemento(const QString& aXml, const QString& aElemento, qsizetype aInicio = 0);
    // The text without a leading XML declaration.
    static QString SemDeclaracao(const QString& aXml);
    static QString Escapar(const QString& aTexto);
    static const QString DECLARACAO_UTF8;
};
