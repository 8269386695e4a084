#pragma once

#include "data/TClientDataSet.h"

#include <QString>
#include <QStringList>

// What every registry shares: the contains-pattern of the searches and the writing of the edited row.
class TServiceCadastro
{
public:
    // "%" + text + "%" for a LIKE comparison bound as a parameter.
    static QString doContem(const QString& aTermo);

    // Writes the current row of aCDS to aTabela: an INSERT when aInserindo (the key flagged to be written and,
    // for a generated key, set to the largest value + 1 through TGeradorChave, so that two desks saving at
    // once never get the same key), otherwise an UPDATE addressed by the key (pfInKey).
    // Fields named in aSempreGravar are written by every UPDATE even when unchanged.
    static void doGravarRegistro(TClientDataSet& aCDS,
        const QString& aTabela,
        const QString& aCampoChave,
        bool aInserindo,
        bool aChaveGerada,
        const QStringList& aSempreGravar = {});

    // After a search: the key addresses the row, joined columns are never written.
    static void doMarcaChave(TClientDataSet& aCDS, const QString& aCampoChave);
    static void doLimpaFlags(TClientDataSet& aCDS, const QStringList& aCampos);
};
