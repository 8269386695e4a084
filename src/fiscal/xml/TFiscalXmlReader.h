#pragma once

#include "fiscal/model/Currency.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <libxml/tree.h>

// Base of the readers of fiscal documents: owns the parsed document and converts element texts.
//
// Parsing is hardened for files from outside: the network is never reached, a document type
// declaration (the door to external entities and entity bombs) is refused before parsing, entities
// are never substituted, and the text size, text nodes and nesting depth are limited. Every failure
// ends in an EFiscalNFe with a clear text.
class TFiscalXmlReader
{
public:
    enum class TTipoCampo { Texto, Inteiro, Inteiro64, Decimal, Data, DataHora, Hora, Booleano };

    // Largest document accepted (an NF-e with 990 items stays far below it).
    static constexpr qsizetype TamanhoMaximo = 16 * 1024 * 1024;

    TFiscalXmlReader() = default;
    TFiscalXmlReader(const TFiscalXmlReader&) = delete;
    TFiscalXmlReader& operator=(const TFiscalXmlReader&) = delete;
    virtual ~TFiscalXmlReader();

    // The bytes of an XML file, refused before reading when larger than TamanhoMaximo. Raises EFiscalNFe
    // ("Arquivo: X não encontrado", or the size) when it cannot be read.
    static QByteArray LerArquivo(const QString& aCaminho);
    // Parses the text (UTF-8). Raises EFiscalNFe on an empty, oversized, hostile or malformed text.
    void CarregarXml(const QByteArray& aXml);
    // For answers that may be absent or broken: false (instead of an error) when the text is empty, is not
    // XML or has no root element.
    bool CarregarSeValido(const QString& aXml);
    xmlDocPtr Documento() const { return fDoc; }
    xmlNodePtr Raiz() const;

    // The element's text converted by the field type (as a QVariant-like text/number), see the Ler* helpers.
    static QString ObterConteudo(xmlNodePtr aNo, TTipoCampo aTipo);
    // Digits of the CNPJ or CPF child of aNo (empty when neither is present).
    static QString ObterCNPJCPF(xmlNodePtr aNo);

    // Child element by local name (any namespace); nullptr when absent.
    static xmlNodePtr Filho(xmlNodePtr aNo, const char* aNome);
    // Trimmed text of an element (all its text children), empty for nullptr.
    static QString Texto(xmlNodePtr aNo);
    static QString Atributo(xmlNodePtr aNo, const char* aNome);

    static qint64 LerInteiro(const QString& aTexto);
    // Raise "Node <nome> com conteúdo inválido. texto" on a text that is not a number / date.
    static Currency LerDecimal(const QString& aTexto, const char* aNome = "");
    static double LerDouble(const QString& aTexto, const char* aNome = "");
    static QDate LerData(const QString& aTexto, const char* aNome = "");
    // A written UTC offset is kept (Qt::OffsetFromUTC) so that the value writes back as it was read;
    // a final "Z" gives UTC; fractions of a second are dropped.
    static QDateTime LerDataHora(const QString& aTexto, const char* aNome = "");
    static QTime LerHora(const QString& aTexto, const char* aNome = "");
    static bool LerBooleano(const QString& aTexto);

protected:
    xmlDocPtr fDoc = nullptr;
};
