#pragma once

#include <QString>

class TClientDataSet;

// Reads a column of a dataset's current row by name; a column the dataset lacks, or a null, reads as empty/zero.
class TCampos
{
public:
    // The text as stored (fixed-width CHAR columns keep their trailing blanks).
    static QString Texto(const TClientDataSet& aCds, const QString& aNome);
    // The text without leading or trailing blanks.
    static QString TextoAparado(const TClientDataSet& aCds, const QString& aNome);
    static int Inteiro(const TClientDataSet& aCds, const QString& aNome);
    static double Real(const TClientDataSet& aCds, const QString& aNome);
};
