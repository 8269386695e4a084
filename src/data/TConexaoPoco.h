#pragma once

#include "TConexaoBase.h"

#include <memory>

namespace Poco::Data {
class Session;
}

// Engine 2 (TIPO_ENGINE 2, where the original used dbExpress): POCO Data with the connector of the database
// kind — PostgreSQL, SQLite, MySQL/MariaDB, and SQL Server over ODBC (FreeTDS). POCO has no Firebird
// connector: a Firebird database is refused with a clear message (engines 0 and 1 open it). Closing hands the
// session to the process's pool (TPoolConexoes), opening with the same settings takes it back.
class TConexaoPoco : public TConexaoBase
{
public:
    explicit TConexaoPoco(TTipoBanco aTipoBanco);
    ~TConexaoPoco() override;
    static iConexaoPtr New(TTipoBanco aTipoBanco) { return std::make_shared<TConexaoPoco>(aTipoBanco); }

    // No Qt connection behind this engine: an invalid handle. Its datasets reach the session with Sessao().
    QSqlDatabase RetornaConexao() override { return QSqlDatabase(); }
    iConexao& Conectar() override;
    iConexao& Desconectar() override;
    iConexao& LerParametros() override;
    bool isConectado() override;
    iConexao& ExecuteSQLDireto(const QString& aSql) override;

    Poco::Data::Session& Sessao();
    // The settings as one text: the key of the pool.
    QString Chave() const;
    // The message of a POCO error (the server's own text where POCO keeps it).
    static QString TextoErro(const std::exception& aErro);

protected:
    void doIniciarTransacao() override;
    void doConfirmarTransacao() override;

private:
    std::unique_ptr<Poco::Data::Session> fSessao;
    QString fConector, fTextoConexao;
};
