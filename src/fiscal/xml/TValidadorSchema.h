#pragma once

#include <QByteArray>
#include <QString>
#include <libxml/tree.h>

// XML-schema validation with libxml2. Each schema file is parsed and compiled once and kept for the
// life of the program (thread-safe cache); validations share the compiled schema, each with its own
// validation context.
class TValidadorSchema
{
public:
    // Folder of the NF-e schemas: the one set, else "Schemas/NFe" under the executable's folder.
    static QString PastaSchemas();
    static void SetPastaSchemas(const QString& aPasta);

    // Validates a text against a schema file (a name without folder is looked for in PastaSchemas()).
    // True when valid; else aMsgErro gets the validator's messages, one per line.
    static bool Validar(const QByteArray& aXml, const QString& aArqSchema, QString& aMsgErro);
    // Validates one element (and its subtree) of a parsed document.
    static bool ValidarElemento(xmlNodePtr aElemento, const QString& aArqSchema, QString& aMsgErro);

    // Full path of a schema file name.
    static QString CaminhoSchema(const QString& aArqSchema);
    // Drops the compiled schemas (after the schema files were updated).
    static void LimparCache();
};
