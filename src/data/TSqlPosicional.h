#pragma once

#include <QString>
#include <QStringList>

// A statement with named placeholders (":ID") rewritten for positional binding: every placeholder becomes
// "?", and each occurrence is mapped to the distinct name it carries, in order of first appearance.
// Quoted texts, quoted identifiers, comments and "::" casts are left alone.
struct TSqlPosicional
{
    QString Texto;
    QStringList Distintos; // distinct names, in order of first appearance
    QList<int> Ocorrencias; // for each "?", the index into Distintos

    static TSqlPosicional Converter(const QString& aSql);
};
