#pragma once

#include "TClientDataSet.h"

// One-line database chores on the shared connection (TdmDados::fConexao).
class TServiceGeral
{
public:
    static void doExecSQL(const QString& aSql);
    static void doCriaCampoTabela(const QString& aSql);
    static void doOpenConsulta(const QString& aSql, TClientDataSet& aDataSet);
    // COALESCE(MAX(column), 0): 0 for an empty table, so the first new id is 1.
    static qint64 doMaiorValorCampoInteiro(const QString& aTabela, const QString& aCampo);
    // Answered from the database kind's own catalogue; names compare in upper case.
    static bool IsTabelaExiste(const QString& aTabela);
    static bool IsCampoExisteNaTabela(const QString& aTabela, const QString& aCampo);
    // CRT 1 or 4; false when there is no such emitter.
    static bool IsEmpresaSimplesNacional(int aIdEmpresa);
    static void doClonarRegistro(TClientDataSet& aOrigem, TClientDataSet& aDestino);
};
