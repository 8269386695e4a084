#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Natures of operation (TB_NATOPERACAO), searched by description.
class TServiceNaturezaOperacao
{
public:
    // The NF-e's natOp takes 60 characters.
    static constexpr int TamanhoDescricao = 60;

    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doExcluir(int aId);

    // A new row; opens the table's structure into aCDS when it is not open.
    static void doNovoRegistro(TClientDataSet& aCDS);
    // The save checks of the edit window, first failure raised (EErro): a description given, of at most 60
    // characters, not held by another nature (compared without regard to case, accents and punctuation).
    static void doValidar(TClientDataSet& aCDS);
    // Keeps the description on one line in upper case, validates and writes the current row; a new row gets
    // the largest key + 1. Returns the key.
    static int doGravar(TClientDataSet& aCDS, bool aInserindo);
};
