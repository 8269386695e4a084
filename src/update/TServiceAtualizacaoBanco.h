#pragma once

#include "data/iConexao.h"

#include <QString>
#include <QStringList>

// Runs one version of the update script and records it in TB_LOG_VERSAO. Where the database kind runs DDL
// inside a transaction (PostgreSQL, SQLite, SQL Server, Firebird), the version's statements and its record
// are one transaction: a failing statement leaves the database at the previous version. Firebird applies
// DDL only at commit, so a version that uses a table or column it creates runs statement by statement
// instead (each committed); MySQL/MariaDB commit each DDL statement on their own. There a failure leaves
// the statements before it applied and the version unrecorded.
class TServiceAtualizacaoBanco
{
public:
    // Raises "[Erro ao Executar Instrução SQL] " + the executor's message.
    static void doExecutarVersao(const QStringList& aLinhas, const QString& aVersao);
    static void doExecutarVersao(iConexaoPtr aConexao, const QStringList& aLinhas, const QString& aVersao);
    static bool IsDDLTransacional(TTipoBanco aTipo);
    // The newest version recorded, by version number (several versions recorded within the same second
    // would tie on their timestamps); empty when none is or the table is missing.
    static QString doVersaoBanco();
};
