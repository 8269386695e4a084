#pragma once

#include "data/TTransacao.h"
#include "data/TdmDados.h"
#include "data/iDataset.h"

#include <QString>

// Statement helpers of the NF-e services, on the shared connection of the data module.
class TSqlNfe
{
public:
    static iDatasetPtr Novo();
    // aSql with the key of one NF-e bound: its placeholders :ID, :SERIE, :NUMERO and :AMBIENTE must first
    // appear in that order and before any other (parameters bind by order of appearance).
    static iDatasetPtr doComChave(
        const QString& aSql, int aIdEmpresa, int aSerie, int aNumero, const QString& aAmbiente);
    // The emitter in use (TdmDados::fIdEmpresaEmissora).
    static int EmpresaEmUso();
    // "NF-e nº 000012 série 1"
    static QString doIdentificacao(int aNumero, int aSerie);
};
