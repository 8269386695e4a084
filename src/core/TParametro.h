#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// One input parameter of a statement: bound by position, logged by name.
enum class TTipoParametro { tpString, tpInteger, tpFloat, tpBoolean, tpDate, tpDateTime, tpTime, tpBlob, tpVariant };

struct TParametro
{
    QString Nome;
    TTipoParametro Tipo = TTipoParametro::tpVariant;
    QVariant Valor;
};

using TParametros = QList<TParametro>;
