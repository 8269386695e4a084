#pragma once

#include "TDadosReferencia.h"
#include "iConexao.h"

#include <QString>
#include <QStringList>
#include <functional>

// Creates a new Notivo database: the database itself where the kind needs it, the schema from
// db/<kind>/schema.sql run through the program's script executor, and the reference data loaded from the
// published code lists, with the program's version recorded in TB_LOG_VERSAO in the same transaction as
// the data: that row marks a finished creation.
//
// An interrupted creation never leaves a database that blocks the next try:
// - file databases (embedded Firebird, SQLite) are built under a temporary name beside the target and
//   moved to the target name only when complete (a temporary file of a process that died is removed by
//   the next try);
// - on a server, a database whose tables exist without the mark is recognised as an interrupted creation:
//   the next try refuses it clearly unless asked to finish it (its tables are made again) or to drop it.
// A database that holds the mark, or rows typed by users, is never changed.
struct TParametrosBanco
{
    TTipoBanco Tipo = tbFirebird;
    QString Banco;
    QString Servidor;
    QString Porta;
    QString Usuario;
    QString Senha;
};

class TCriadorBanco
{
public:
    using TProgresso = std::function<void(const QString&)>;
    // Runs once the database is complete and before it becomes final (moved into place, or its data
    // committed); an error raised here undoes the creation. The command line writes the INI here.
    using TConclusao = std::function<void()>;

    enum class TSituacao {
        tsVazio, // no tables
        tsIncompleto, // tables of an interrupted creation: no mark, no user rows
        tsCompleto // the mark or user rows: never touched
    };

    static void Criar(const TParametrosBanco& aParametros,
        const QString& aDirScripts,
        const QString& aDirReferencia,
        const TProgresso& aProgresso = {},
        const TConclusao& aAoConcluir = {},
        bool aConcluirIncompleto = false);

    // Removes a database left by an interrupted creation (a file, or a database on the server); refuses
    // one that is complete or holds user rows.
    static void Descartar(const TParametrosBanco& aParametros);

    // Folder of the schema scripts: beside the executable ("db/") in an installed runtime folder, else the
    // source tree's.
    static QString DirScriptsPadrao();
    static QString DirReferenciaPadrao();
    static QString NomePasta(TTipoBanco aTipo);

    static bool PossuiTabelas(iConexaoPtr aConexao);
    // Names of the database's own tables, in upper case.
    static QStringList Tabelas(iConexaoPtr aConexao);
    static TSituacao Situacao(iConexaoPtr aConexao);
    // Inserts the rows of the reference tables, one prepared statement per table, in one transaction.
    static void CarregarDadosReferencia(
        iConexaoPtr aConexao, const std::vector<TTabelaReferencia>& aTabelas, const TProgresso& aProgresso);
};
