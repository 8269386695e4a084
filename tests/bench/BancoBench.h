/*
 * Creates a database with its schema and reference data, then opens a data module on it for a
 * benchmark to use through Dm and Sql. The constructor settles the parameters, creates the
 * database and only then connects; the destructor goes the other way. Files live in a temporary
 * folder and vanish with it, while a PostgreSQL database is dropped explicitly.
 */
#pragma once

// A fresh Notivo database of one kind for a benchmark: embedded Firebird or SQLite in a temporary folder,
// or a database of its own on the PostgreSQL server of NOTIVO_TEST_PG_SERVIDOR/PORTA/USUARIO/SENHA (dropped
// at the end). The kind comes from the command line: --sqlite, --postgresql, Firebird otherwise.

#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

class TBancoBench
{
public:
    TBancoBench(const QStringList& aArgs, const QString& aPrefixo)
    {
        fParametros.Tipo = aArgs.contains(QStringLiteral("--sqlite")) ? tbSQLite
            : aArgs.contains(QStringLiteral("--postgresql"))          ? tbPostgreSQL
                                                                      : tbFirebird;
        TParametrosBanco& p = fParametros;
        if (p.Tipo == tbPostgreSQL) {
            // The process id keeps two runs at the same time from sharing a name.
            p.Banco = QStringLiteral("%1_%2").arg(aPrefixo).arg(::getpid());
            p.Servidor = qEnvironmentVariable("NOTIVO_TEST_PG_SERVIDOR", "127.0.0.1");
            p.Porta = qEnvironmentVariable("NOTIVO_TEST_PG_PORTA");
            p.Usuario = qEnvironmentVariable("NOTIVO_TEST_PG_USUARIO", "postgres");
            p.Senha = qEnvironmentVariable("NOTIVO_TEST_PG_SENHA");
        } else {
            p.Banco = fDir.filePath(p.Tipo == tbSQLite ? QStringLiteral("notivo.db") : QStringLiteral("NOTIVO.FDB"));
            p.Usuario = QStringLiteral("SYSDBA");
        }
        TCriadorBanco::Criar(p, QStringLiteral(NOTIVO_SOURCE_DIR "/db"), QStringLiteral(NOTIVO_REFERENCE_DIR));
        // The current kind is set before the data module is built, so that both agree.
        TFactoryConexao::DefinirAtuais(p.Tipo, 0);
        fDm = std::make_unique<TdmDados>(Conexao(p.Banco));
    }

    ~TBancoBench()
    {
        // The data module lets go of its connection before the database is removed.
        fDm.reset();
        if (fParametros.Tipo != tbPostgreSQL)
            return;
        // An exception leaving a destructor would end the program, so a failed drop is ignored.
        try {
            // PostgreSQL can't drop the database a session is connected to, so this goes through
            // "postgres". FORCE ends sessions still open on it.
            Conexao(QStringLiteral("postgres"))
                ->ExecuteSQLDireto("DROP DATABASE IF EXISTS " + fParametros.Banco + " WITH (FORCE)");
        } catch (...) {
        }
    }

    TBancoBench(const TBancoBench&) = delete;
    TBancoBench& operator=(const TBancoBench&) = delete;

    QString Nome() const
    {
        return fParametros.Tipo == tbSQLite  ? QStringLiteral("SQLite")
            : fParametros.Tipo == tbFirebird ? QStringLiteral("Firebird")
                                             : QStringLiteral("PostgreSQL");
    }
    TdmDados& Dm() { return *fDm; }
    // The number after aOpcao on the command line ("--arquivos 500"), else aPadrao.
    static int Numero(const QStringList& aArgs, const QString& aOpcao, int aPadrao)
    {
        const qsizetype i = aArgs.indexOf(aOpcao);
        // An option given last, without a number, yields 0 and not aPadrao.
        return i >= 0 ? aArgs.value(i + 1).toInt() : aPadrao;
    }
    void Sql(const QString& aSql) { TFactoryDataset::New()->Connection(fDm->fConexao).Sql(aSql).ExecSQL(); }
    QString Pasta() const { return fDir.path(); }

private:
    iConexaoPtr Conexao(const QString& aBanco) const
    {
        const TParametrosBanco& p = fParametros;
        auto c = TFactoryConexao::New(p.Tipo, 0);
        c->DataBase(aBanco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver("");
        c->LerParametros();
        return c;
    }

    // Declared first and so destroyed last, after the data module using its files.
    QTemporaryDir fDir;
    TParametrosBanco fParametros;
    std::unique_ptr<TdmDados> fDm;
};
