#pragma once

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
