#pragma once

#include "TConexaoBase.h"

// Engine 0 (TIPO_ENGINE 0, where the original used FireDAC): Qt SQL with the driver of the database kind —
// QIBASE (Firebird, embedded when no server is named), QPSQL, QSQLITE, QODBC over FreeTDS, QMYSQL.
class TConexaoQtSql : public TConexaoBase
{
public:
    explicit TConexaoQtSql(TTipoBanco aTipoBanco);
    ~TConexaoQtSql() override;
    static iConexaoPtr New(TTipoBanco aTipoBanco) { return std::make_shared<TConexaoQtSql>(aTipoBanco); }

    QSqlDatabase RetornaConexao() override;
    iConexao& Conectar() override;
    iConexao& Desconectar() override;
    iConexao& LerParametros() override;
    bool isConectado() override;
    iConexao& ExecuteSQLDireto(const QString& aSql) override;

    // Default driver name of a kind (engine 0) and Qt's driver for it.
    static QString DriverPadrao(TTipoBanco aTipo) { return TConexaoBase::DriverPadrao(aTipo, 0); }
    static QString DriverQt(TTipoBanco aTipo);

protected:
    void doIniciarTransacao() override;
    void doConfirmarTransacao() override;

private:
    QString fNomeConexao;
};
