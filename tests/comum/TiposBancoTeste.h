#pragma once

// The database kinds the tests run on, and where each one's test database lives:
// - embedded Firebird and SQLite: always (a file in the caller's folder);
// - PostgreSQL, MariaDB and a Firebird server: when their variables name a server (scripts/pg-teste.sh,
//   scripts/mariadb-teste.sh and scripts/firebird-teste.sh print them; the CI run starts all three).
// Server databases are named per process, so that several test programs share one server.

#include "data/TConexaoBase.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <ibase.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tipos_teste {

enum class TTipoTeste { Firebird, FirebirdServidor, SQLite, PostgreSQL, MariaDB };

inline std::vector<TTipoTeste> Todos()
{
    return { TTipoTeste::Firebird, TTipoTeste::FirebirdServidor, TTipoTeste::SQLite, TTipoTeste::PostgreSQL,
        TTipoTeste::MariaDB };
}

inline TTipoBanco TipoBanco(TTipoTeste aTipo)
{
    switch (aTipo) {
    case TTipoTeste::Firebird:
    case TTipoTeste::FirebirdServidor:
        return tbFirebird;
    case TTipoTeste::SQLite:
        return tbSQLite;
    case TTipoTeste::PostgreSQL:
        return tbPostgreSQL;
    case TTipoTeste::MariaDB:
        return tbMySQL;
    }
    return tbFirebird;
}

// The kind of a database kind (tbFirebird: the embedded one).
inline TTipoTeste Tipo(TTipoBanco aTipo)
{
    return aTipo == tbSQLite    ? TTipoTeste::SQLite
        : aTipo == tbPostgreSQL ? TTipoTeste::PostgreSQL
        : aTipo == tbMySQL      ? TTipoTeste::MariaDB
                                : TTipoTeste::Firebird;
}

// Test-name part (letters only, as GoogleTest wants).
inline std::string Nome(TTipoTeste aTipo)
{
    switch (aTipo) {
    case TTipoTeste::Firebird:
        return "Firebird";
    case TTipoTeste::FirebirdServidor:
        return "FirebirdServidor";
    case TTipoTeste::SQLite:
        return "SQLite";
    case TTipoTeste::PostgreSQL:
        return "PostgreSQL";
    case TTipoTeste::MariaDB:
        return "MariaDB";
    }
    return {};
}

// Prefix of the variables naming the kind's server; empty for the file kinds.
inline QByteArray Prefixo(TTipoTeste aTipo)
{
    switch (aTipo) {
    case TTipoTeste::FirebirdServidor:
        return "NOTIVO_TEST_FBSRV_";
    case TTipoTeste::PostgreSQL:
        return "NOTIVO_TEST_PG_";
    case TTipoTeste::MariaDB:
        return "NOTIVO_TEST_MYSQL_";
    default:
        return {};
    }
}

inline QString Variavel(TTipoTeste aTipo, const char* aNome, const QString& aPadrao = QString())
{
    return qEnvironmentVariable((Prefixo(aTipo) + aNome).constData(), aPadrao);
}

// Whether this run reaches the kind (its server's port is set); the reason to skip otherwise.
inline bool Disponivel(TTipoTeste aTipo) { return Prefixo(aTipo).isEmpty() || !Variavel(aTipo, "PORTA").isEmpty(); }
inline std::string MotivoIndisponivel(TTipoTeste aTipo)
{
    return "sem servidor " + Nome(aTipo) + " (" + (Prefixo(aTipo) + "PORTA").toStdString() + ")";
}

// The settings of a test database called aNome (plain letters, digits and _). File kinds put it in
// aPasta; the Firebird server puts it in its own folder; the other servers add the process id.
inline TParametrosBanco Parametros(TTipoTeste aTipo, const QString& aNome, const QString& aPasta)
{
    TParametrosBanco p;
    p.Tipo = TipoBanco(aTipo);
    const QString porProcesso = QStringLiteral("%1_%2").arg(aNome).arg(::getpid());
    switch (aTipo) {
    case TTipoTeste::Firebird:
        p.Banco = QDir(aPasta).filePath(aNome + QStringLiteral(".fdb"));
        p.Usuario = QStringLiteral("SYSDBA");
        return p;
    case TTipoTeste::SQLite:
        p.Banco = QDir(aPasta).filePath(aNome + QStringLiteral(".db"));
        return p;
    case TTipoTeste::FirebirdServidor:
        p.Banco = QDir(Variavel(aTipo, "PASTA")).filePath(porProcesso + QStringLiteral(".fdb"));
        p.Usuario = Variavel(aTipo, "USUARIO", QStringLiteral("SYSDBA"));
        break;
    case TTipoTeste::PostgreSQL:
        p.Banco = porProcesso;
        p.Usuario = Variavel(aTipo, "USUARIO", QStringLiteral("postgres"));
        break;
    case TTipoTeste::MariaDB:
        p.Banco = porProcesso;
        p.Usuario = Variavel(aTipo, "USUARIO", QStringLiteral("root"));
        break;
    }
    p.Servidor = Variavel(aTipo, "SERVIDOR", QStringLiteral("127.0.0.1"));
    p.Porta = Variavel(aTipo, "PORTA");
    p.Senha = Variavel(aTipo, "SENHA");
    return p;
}

// A configured (not yet open) engine-0 connection to the database of these settings.
inline iConexaoPtr Conectar(const TParametrosBanco& p, int aEngine = 0)
{
    iConexaoPtr c = TFactoryConexao::New(p.Tipo, aEngine);
    c->DataBase(p.Banco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver(QString());
    c->LerParametros();
    return c;
}

// Drops a server test database at the end of a run (file kinds go with their folder). Never raises.
// Ends the embedded Firebird engine and its threads, once every connection of the program is closed (its last
// tear-down). LeakSanitizer's check at exit suspends every thread still running, and its tracer crashed on the
// engine's.
inline void EncerrarFirebirdEmbutido()
{
    TConexaoBase::doLiberarConexoes(); // the pool's idle attachments too
    fb_shutdown(0, fb_shutrsn_app_stopped);
}

inline void Descartar(TTipoTeste aTipo, const QString& aNome)
{
    if (Prefixo(aTipo).isEmpty() || !Disponivel(aTipo))
        return;
    const TParametrosBanco p = Parametros(aTipo, aNome, QString());
    TConexaoBase::doLiberarConexoes(); // a server refuses to drop a database still attached
    try {
        if (aTipo == TTipoTeste::FirebirdServidor) {
            // DROP DATABASE needs an attachment of the client library itself.
            const QByteArray nome = (p.Servidor + QLatin1Char('/') + p.Porta + QLatin1Char(':') + p.Banco).toUtf8();
            QByteArray dpb(1, char(isc_dpb_version1));
            for (const auto& [item, valor] : { std::pair { isc_dpb_user_name, p.Usuario.toUtf8() },
                     std::pair { isc_dpb_password, p.Senha.toUtf8() } }) {
                dpb.append(char(item)).append(char(valor.size())).append(valor);
            }
            ISC_STATUS_ARRAY status {};
            isc_db_handle db = 0;
            if (!isc_attach_database(status, 0, nome.constData(), &db, short(dpb.size()), dpb.constData()))
                isc_drop_database(status, &db);
            return;
        }
        TParametrosBanco manutencao = p;
        manutencao.Banco = aTipo == TTipoTeste::PostgreSQL ? QStringLiteral("postgres") : QString();
        iConexaoPtr c = Conectar(manutencao);
        c->ExecuteSQLDireto(aTipo == TTipoTeste::PostgreSQL
                ? QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(p.Banco)
                : QStringLiteral("DROP DATABASE IF EXISTS %1").arg(p.Banco));
        c->Desconectar();
    } catch (...) {
    }
}

} // namespace tipos_teste
