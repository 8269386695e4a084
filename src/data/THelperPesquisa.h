#pragma once

#include "iConexao.h"

#include <QString>

// Searches that ignore case, accents and punctuation on every database kind: "devolucao" finds
// "DEVOLUÇÃO", "11.222.333/0001-81" finds "11222333000181", "sao paulo" finds "SÃO PAULO".
// The typed term is folded here (doNormaliza) and the column by the statement (doExpressao): SQLite through
// the function NOTIVO_BUSCA (the same code), PostgreSQL through TRANSLATE with the same table, Firebird
// through its case- and accent-insensitive UTF8 collation after removing the same punctuation.
class THelperPesquisa
{
public:
    // Upper case, accented Latin letters to their plain letter, punctuation (. , - / \ ( ) : ; _ %) removed;
    // spaces and quotes kept. LIKE wildcards are punctuation here, so a term never carries one.
    static QString doNormaliza(const QString& aTexto);
    // The SQL expression folding aColuna the same way, for the database kind in use (or the one given).
    static QString doExpressao(const QString& aColuna);
    static QString doExpressao(const QString& aColuna, TTipoBanco aTipo);
    // "%" + folded term + "%", to bind against doExpressao(...) LIKE :PARAM.
    static QString doContem(const QString& aTermo);
    // doExpressao(aColuna) + " LIKE :" + aParametro.
    static QString doCondicaoContem(const QString& aColuna, const QString& aParametro);
};
