#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// A worksheet as rows of cell texts, read from .xlsx (its zip parts through libxml2) or .xls (FreeXL), and
// written as .xlsx (libxlsxwriter). Excel is not needed on the machine.
class TPlanilha
{
public:
    // The first worksheet, from A1 to the last used cell; each cell as text (numbers in their shortest
    // form with a point, "0.9"). With aMaximoColunas, the cells right of that many columns are left out.
    // Raises EErro naming the file when it cannot be read, or when its cells lie so far apart that the rows
    // would take many times the file's size.
    static QVector<QStringList> doLerPrimeiraPlanilha(const QString& aArquivo, int aMaximoColunas = 0);

    // One worksheet: row 1 the captions, then the rows; a QVariant of a number type becomes a number cell,
    // anything else text (an invalid QVariant an empty cell).
    static void doGravarXlsx(const QString& aArquivo,
        const QString& aNomePlanilha,
        const QStringList& aTitulos,
        const QVector<QVector<QVariant>>& aLinhas);
};
