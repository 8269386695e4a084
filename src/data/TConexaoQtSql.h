#pragma once

#include "TConexaoBase.h"

#include <QSqlQuery>

// Engine 0 (TIPO_ENGINE 0, where the original used FireDAC): Qt SQL with the driver of the database kind —
// QIBASE (Firebird, embedded when no server is named), QPSQL, QSQLITE, QODBC over FreeTDS, QMYSQL.
// Closing hands the physical connection (a named Qt connection with its kept statements) to the process's pool
// (TPoolConexoes); opening with the same settings in the same thread takes it back.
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

    // The statement of text aTexto prepared on the open physical connection and kept there for the next
    // time, or null when this driver keeps none (Qt's Firebird driver ties a prepared statement to the
    // transaction it was prepared in) or the kept one is in use. aNova: just made, still to be prepared.
    std::shared_ptr<QSqlQuery> Preparada(const QString& aTexto, bool& aNova);
    // Forgets a kept statement whose preparation failed.
    void doDescartarPreparada(const QString& aTexto);
    // The settings as one text: the key of the pool and of the column cache.
    QString Chave() const;
    // Closes the physical connection itself instead of handing it to the pool.
    void doFecharDefinitivamente();

    struct TFisica;

protected:
    void doIniciarTransacao() override;
    void doConfirmarTransacao() override;

private:
    // Hands the open physical connection to the pool and takes a new, closed one of the same settings.
    void doDevolverAoPool();

    std::unique_ptr<TFisica> fFisica;
};
