#pragma once

#include <QString>

// The applied schema versions (TB_LOG_VERSAO) on the shared connection.
class TServiceLogAtualizacao
{
public:
    static QString UltimaVersaoNoBanco();
    static bool IsVersaoExiste(const QString& aVersao);
    static void doInsert(const QString& aVersao);
    static bool IsTabelaExiste(const QString& aTabela);
    static void doCriaTabelaLog();
};
