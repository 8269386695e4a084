#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

// Reads values of a parsed JSON text by path: steps separated by "."; "name" selects a member of an object,
// "name[i]" that member's element i (from 0); the empty path is the root.
class TJsonReader
{
public:
    // Raises "JSON inválido: não foi possível fazer o parse." when the text does not parse.
    explicit TJsonReader(const QByteArray& aJson);

    bool ExistsAt(const QString& aCaminho) const;
    // The value as text (numbers without exponent, true/false, objects and arrays as compact JSON);
    // aPadrao when the path leads nowhere or to null.
    QString StringAt(const QString& aCaminho, const QString& aPadrao = QString()) const;
    // The value itself (undefined when the path leads nowhere).
    QJsonValue ValueAt(const QString& aCaminho) const;

    // Text of one JSON value as StringAt gives it; aPadrao for null and undefined.
    static QString Texto(const QJsonValue& aValor, const QString& aPadrao = QString());

private:
    QJsonValue fRaiz;
};
