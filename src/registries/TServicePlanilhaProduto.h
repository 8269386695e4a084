#pragma once

#include "data/TClientDataSet.h"

#include <QString>
#include <QStringList>
#include <functional>

// The product grid to a spreadsheet and back: the export writes the grid's columns in their order (row 1
// the captions); the update reads such a sheet and sets the nine tax-reform columns of each product named
// by column 4 ("ID Produto"), only those cells that are filled.
class TServicePlanilhaProduto
{
public:
    // Captions of the 21 columns, in order.
    static const QStringList& Titulos();
    // The rows of aProdutos (a product search) to an .xlsx workbook.
    static void doExportar(TClientDataSet& aProdutos, const QString& aArquivo);

    // Reads the first worksheet (.xlsx or .xls) and updates the products, one row at a time. aProgresso(row,
    // last row) before each row. Returns how many products were updated. An error (unreadable file, a column
    // 4 that is not a whole number, a percentage that is not a number, a database error) raises a message
    // naming the row and column; rows before it stay updated.
    static int doAtualizarPlanilha(const QString& aArquivo, const std::function<void(int, int)>& aProgresso = {});
};
