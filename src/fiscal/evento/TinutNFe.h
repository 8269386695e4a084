#pragma once

#include "TRetInutNFe.h"
#include "fiscal/model/TNFe.h"

#include <QString>

// Number voiding request (inutNFe) of the component, and the reader of stored voidings.
class TinutNFe
{
public:
    TpcnTipoAmbiente tpAmb = taHomologacao;
    int cUF = 0;
    int ano = 0;
    QString CNPJ;
    int modelo = 55;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    QString xJust;
    QString Versao = QStringLiteral("4.00");
    QString ID;
    TSignature signature;
    TRetInutNFe RetInutNFe;
    QString XML;

    void Clear();
    // The request text (no whitespace between elements); computes ID.
    QString GerarXML();
    // Reads a stored voiding (ProcInutNFe/procInutNFe or inutNFe) into the model and RetInutNFe; false
    // when the text cannot be parsed.
    bool LerXMLFromString(const QString& aXml);

    // "ID" + cUF(2) + year(2) + CNPJ(14) + model(2) + series(3) + first(9) + last(9): 43 characters.
    static QString GerarId(int aCUF, int aAno, const QString& aCNPJ, int aModelo, int aSerie, int aIni, int aFin);
};
