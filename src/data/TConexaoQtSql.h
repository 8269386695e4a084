#pragma once

#include "iConexao.h"

// Engine 0 (TIPO_ENGINE 0, where the original used FireDAC): Qt SQL with the driver of the database kind —
// QIBASE (Firebird, embedded when no server is named), QPSQL, QSQLITE, QODBC over FreeTDS, QMYSQL.
class TConexaoQtSql : public iConexao
{
public:
    explicit TConexaoQtSql(TTipoBanco aTipoBanco);
    ~TConexaoQtSql() override;
    static iConexaoPtr New(TTipoBanco aTipoBanco) { return std::make_shared<TConexaoQtSql>(aTipoBanco); }

    QSqlDatabase RetornaConexao() override;
    iConexao& Conectar() override;
    iConexao& Desconectar() override;
    iConexao& LerParametros() override;
    iConexao& AbrirTransacao() override;
    iConexao& FecharTransacao() override;
    iConexao& CancelarTransacao() override;
    bool isConectado() override;
    bool isTransacaoAberta() override;
    iConexao& DataBase(const QString& aValor) override;
    iConexao& User(const QString& aValor) override;
    iConexao& Password(const QString& aValor) override;
    iConexao& Server(const QString& aValor) override;
    iConexao& Porta(const QString& aValor) override;
    iConexao& Driver(const QString& aValor) override;
    iConexao& ExecuteSQLDireto(const QString& aSql) override;
    TTipoBanco TipoBanco() const override { return fTipoBanco; }

    // Default port and driver name of a kind (engine 0).
    static QString PortaPadrao(TTipoBanco aTipo);
    static QString DriverPadrao(TTipoBanco aTipo);
    static QString DriverQt(TTipoBanco aTipo);

    const QString& FDatabase() const { return fDatabase; }
    const QString& FPorta() const { return fPorta; }
    const QString& FDriver() const { return fDriver; }
    const QString& FServer() const { return fServer; }
    const QString& FUser() const { return fUser; }

private:
    TTipoBanco fTipoBanco;
    QString fNomeConexao;
    QString fDatabase, fUser, fPassword, fServer, fPorta, fDriver;
    bool fEmTransacao = false;
};
