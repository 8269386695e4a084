#pragma once

#include <QString>

// What the windows show when the database refuses something: the database's own words (English from
// Firebird, PostgreSQL, SQLite) become one Portuguese sentence saying what happened and what to do, after
// the step that failed ("[GRAVAR TRANSPORTADORA] ..."). The original text goes to the error log.
class THelperErroBanco
{
public:
    // The Portuguese explanation of a known database error; empty when the text is not recognised.
    static QString doTraduz(const QString& aErro);
    // "[" + step + "] " + explanation (or the text itself when it is already the program's own words).
    // Logs the original text when it was translated.
    static QString doMensagem(const QString& aPasso, const QString& aErro);
    // Appends a line to the error log (Log/erros); never raises.
    static void doRegistra(const QString& aTexto);
};
