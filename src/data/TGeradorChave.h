#pragma once

#include "iConexao.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

// New integer keys that two desks saving at the same time never both take. The key keeps its meaning:
// the largest value of the column + 1 (among the rows of a scope, and at least a floor), read right
// before the insert. When another connection inserted that value first, the insert meets the table's
// unique key; the next value is then tried, until one is free. Inside the caller's transaction each try
// is bracketed by a savepoint, so a refused try does not spoil the rest of the transaction.
//
// Registry keys:  TGeradorChave::doInserirComChave(c, "TB_PESSOA", "ID_PESSOA", inserir);
// NF-e numbers:   TGeradorChave::doInserirComChave(c, "TB_NFE", "NUMERO", inserir,
//                     { { "ID_EMPRESA", id }, { "SERIE", serie }, { "AMBIENTE", "H" } }, numeroNota);
// aInserir runs the INSERT with the key it receives (on the same connection) and may run several times.
class TGeradorChave
{
public:
    struct TFiltro
    {
        QString Campo;
        QVariant Valor;
    };
    using TInsercao = std::function<void(qint64 aChave)>;

    // Answers the key the row was inserted with. Errors other than a taken key are raised unchanged; a
    // key still taken after many tries raises the last refusal.
    static qint64 doInserirComChave(iConexaoPtr aConexao,
        const QString& aTabela,
        const QString& aCampo,
        const TInsercao& aInserir,
        const QList<TFiltro>& aEscopo = {},
        qint64 aMinimo = 1);

    // COALESCE(MAX(aCampo), 0) among the rows of aEscopo.
    static qint64 doMaiorValor(
        iConexaoPtr aConexao, const QString& aTabela, const QString& aCampo, const QList<TFiltro>& aEscopo = {});

    // How many tries before giving up. Each refusal means another desk holds that value, so the search only
    // moves forward; but a transaction that reads a snapshot (MariaDB's and Firebird's default) steps one by
    // one past every row the other desks saved since its snapshot, and a desk whose insert waits for another
    // desk's transaction keeps chasing it. Two desks saving 30 rows each at once went past 25 tries under
    // load. The bound only stops a runaway.
    static constexpr int TENTATIVAS = 1000;
};
