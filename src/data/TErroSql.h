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

// A statement refused because a unique key (primary or not) already holds its value. Same text as any
// other error; the kind lets the key generator (TGeradorChave) try the next value.
class EChaveDuplicada : public EErro
{
public:
    using EErro::EErro;
};

// Is the error a unique-key violation? Each server says so with its own code; the texts back them up
// where a code covers more than that (SQLite's 19 is any constraint).
inline bool IsChaveDuplicada(const QSqlError& aErro, TTipoBanco aTipo)
{
    const QString codigo = aErro.nativeErrorCode();
    const QString texto = aErro.databaseText() + QLatin1Char(' ') + aErro.driverText();
    switch (aTipo) {
    case tbPostgreSQL:
        return codigo == QLatin1String("23505");
    case tbFirebird:
        return codigo == QLatin1String("-803") || texto.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY"))
            || texto.contains(QLatin1String("attempt to store duplicate value"));
    case tbSQLite:
        return texto.contains(QLatin1String("UNIQUE constraint failed"));
    case tbMySQL:
        return codigo == QLatin1String("1062");
    case tbSQLServer:
        return codigo == QLatin1String("2627") || codigo == QLatin1String("2601")
            || texto.contains(QLatin1String("duplicate key"));
    }
    return false;
}
