#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// A statement with named placeholders (":ID") rewritten for positional binding: every placeholder becomes
// "?", and each occurrence is mapped to the distinct name it carries, in order of first appearance.
// Quoted texts, quoted identifiers, comments and "::" casts are left alone. aMarcador, when given, writes
// the placeholder of occurrence i instead of "?" (libraries that number or name them).
struct TSqlPosicional
{
    QString Texto;
    QStringList Distintos; // distinct names, in order of first appearance
    QList<int> Ocorrencias; // for each "?", the index into Distintos

    static TSqlPosicional Converter(const QString& aSql, const std::function<QString(int)>& aMarcador = {});
};
