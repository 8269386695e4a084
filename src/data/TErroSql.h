#pragma once

#include "core/EErro.h"
#include "iConexao.h"

#include <QSqlError>
#include <QString>

// The database's own text of an error, with the driver's words in front when they add something.
inline QString TextoErroSql(const QSqlError& aErro)
{
    QString texto = aErro.databaseText().trimmed();
    const QString driver = aErro.driverText().trimmed();
    if (texto.isEmpty())
        return driver;
    if (!driver.isEmpty() && !texto.contains(driver))
        texto = driver + QStringLiteral(": ") + texto;
    return texto;
}

// EChaveDuplicada (core/EErro.h) is the error of a statement refused by a unique key.

// Is the error a unique-key violation? Each server says so with its own code; the texts back them up
// where a code covers more than that (SQLite's 19 is any constraint) or where a library keeps only the text.
inline bool IsChaveDuplicada(const QString& aCodigo, const QString& aTexto, TTipoBanco aTipo)
{
    switch (aTipo) {
    case tbPostgreSQL:
        return aCodigo == QLatin1String("23505") || aTexto.contains(QLatin1String("23505"))
            || aTexto.contains(QLatin1String("duplicate key value violates unique constraint"));
    case tbFirebird:
        return aCodigo == QLatin1String("-803") || aTexto.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY"))
            || aTexto.contains(QLatin1String("attempt to store duplicate value"));
    case tbSQLite:
        return aTexto.contains(QLatin1String("UNIQUE constraint failed"));
    case tbMySQL:
        return aCodigo == QLatin1String("1062") || aTexto.contains(QLatin1String("Duplicate entry"));
    case tbSQLServer:
        return aCodigo == QLatin1String("2627") || aCodigo == QLatin1String("2601")
            || aTexto.contains(QLatin1String("duplicate key"));
    }
    return false;
}

inline bool IsChaveDuplicada(const QSqlError& aErro, TTipoBanco aTipo)
{
    return IsChaveDuplicada(
        aErro.nativeErrorCode(), aErro.databaseText() + QLatin1Char(' ') + aErro.driverText(), aTipo);
}
