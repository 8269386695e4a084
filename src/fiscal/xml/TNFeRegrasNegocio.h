#pragma once

#include "fiscal/model/TNFe.h"
#include "fiscal/model/TNFeConfiguracao.h"

#include <QStringList>

// Local check, before sending, of the rejection rules of the authority's validation table that can
// be decided from the document alone. Each broken rule gives one line "Validar: <código>-<texto>"
// (item rules end with "[nItem: n]").
class TNFeRegrasNegocio
{
public:
    static QStringList Validar(const TNFe& aNFe, const TNFeConfiguracao& aConfiguracao);

    // Check digit of an IBGE city code (7 digits), with the codes the IBGE issued with other digits.
    static bool IsCodigoMunicipioValido(qint64 aCodigo);
    // IBGE code of a state ("SP" -> 35); 0 for an unknown abbreviation.
    static int CodigoUF(const QString& aUF);
    // GTIN-8/12/13/14 check digit.
    static bool IsGTINValido(const QString& aGTIN);
};
