#pragma once

#include "TClientDataSet.h"
#include "core/Constantes.h"
#include "core/TParametro.h"

#include <QSqlQuery>

// Turns an edited row into a parameterised INSERT or UPDATE, copies query results into client datasets and
// computes aggregates. Field selection follows the provider flags: pfInUpdate+pfInWhere = data field,
// pfInKey alone = key of the WHERE clause, anything else is ignored.
class THelperDataSet
{
public:
    static QString doMontaSQLInsert(const QString& aTabela, TClientDataSet& aDataSet);
    static void doMontaParametrosInsert(TParametros& aParametros, TClientDataSet& aDataSet);
    static QString doMontaSQLUpdate(const QString& aTabela, TClientDataSet& aDataSet);
    static void doMontaParametrosUpdate(TParametros& aParametros, TClientDataSet& aDataSet);
    static bool doUsaCampoNoUpdate(const TField& aCampo);

    static void doCopyDataToClientDataSet(QSqlQuery& aOrigem, TClientDataSet& aDataSet);
    static void doCopyDataToClientDataSet(TClientDataSet& aOrigem, TClientDataSet& aDataSet);
    static void doWriteToClientDataSet(TClientDataSet& aOrigem, TClientDataSet& aDestino);
    static double doRetornaValorAgreggate(TClientDataSet& aDataSet, const QString& aCampo, TAggregateRetorne aTipo);

    // Update-or-insert keyed by aChaves, in the database kind's own form; placeholders are ":" + column.
    static QString doMontaSQLUpsert(const QString& aTabela, const QStringList& aColunas, const QStringList& aChaves);
    // "a || b" or "CONCAT(a, b)" by database kind.
    static QString doExpressaoConcatenada(const QStringList& aExpressoes);

    static TParametro doParametroDoCampo(const TField& aCampo);
    static TParametros doCamposParaLog(TClientDataSet& aDataSet);
};

// The field's text without surrounding blanks; empty when the dataset has no such field.
QString TextoDoCampo(const TClientDataSet& aDataSet, const char* aCampo);
