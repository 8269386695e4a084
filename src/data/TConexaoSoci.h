#pragma once

#include "TConexaoBase.h"

#include <memory>
#include <string>

namespace soci {
class session;
}

// Engine 1 (TIPO_ENGINE 1, where the original used Zeos): SOCI with the back end of the database kind —
// Firebird (embedded when no server is named), PostgreSQL, SQLite, MySQL/MariaDB, and SQL Server over ODBC
// (FreeTDS).
class TConexaoSoci : public TConexaoBase
{
public:
    explicit TConexaoSoci(TTipoBanco aTipoBanco);
    ~TConexaoSoci() override;
    static iConexaoPtr New(TTipoBanco aTipoBanco) { return std::make_shared<TConexaoSoci>(aTipoBanco); }

    // No Qt connection behind this engine: an invalid handle. Its datasets reach the session with Sessao().
    QSqlDatabase RetornaConexao() override { return QSqlDatabase(); }
    iConexao& Conectar() override;
    iConexao& Desconectar() override;
    iConexao& LerParametros() override;
    bool isConectado() override;
    iConexao& ExecuteSQLDireto(const QString& aSql) override;

    soci::session& Sessao();
    // After each statement: outside a transaction of the program, makes it final (see the .cpp).
    void doFimDeInstrucao();
    // The text SOCI is opened with (for tests; the password is part of it).
    const QString& TextoConexao() const { return fTextoConexao; }
    // The message and, when the library names one, the server's code of a SOCI error.
    static QString TextoErro(const std::exception& aErro, QString* aCodigo = nullptr);

protected:
    void doIniciarTransacao() override;
    void doConfirmarTransacao() override;

private:
    void ExecutarFirebird(const std::string& aSql);

    std::unique_ptr<soci::session> fSessao;
    QString fTextoConexao;
};
