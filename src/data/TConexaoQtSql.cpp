#include "TConexaoQtSql.h"

#include "TErroSql.h"
#include "core/EErro.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace {
QAtomicInt contadorConexoes;

} // namespace

TConexaoQtSql::TConexaoQtSql(TTipoBanco aTipoBanco)
    : TConexaoBase(aTipoBanco, 0)
    , fNomeConexao(QStringLiteral("notivo_%1").arg(contadorConexoes.fetchAndAddRelaxed(1)))
{
    const QString driver = DriverQt(aTipoBanco);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw EErro(QStringLiteral("Driver de banco de dados %1 não instalado !").arg(driver));
    QSqlDatabase::addDatabase(driver, fNomeConexao);
}

TConexaoQtSql::~TConexaoQtSql()
{
    {
        QSqlDatabase db = QSqlDatabase::database(fNomeConexao, false);
        if (db.isOpen()) {
            if (fEmTransacao)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(fNomeConexao);
}

QString TConexaoQtSql::DriverQt(TTipoBanco aTipo)
{
    switch (aTipo) {
    case tbFirebird:
        return QStringLiteral("QIBASE");
    case tbPostgreSQL:
        return QStringLiteral("QPSQL");
    case tbSQLite:
        return QStringLiteral("QSQLITE");
    case tbSQLServer:
        return QStringLiteral("QODBC");
    case tbMySQL:
        return QStringLiteral("QMYSQL");
    }
    throw EErro(QStringLiteral("Tipo de banco de dados %1 não suportado !").arg(static_cast<int>(aTipo)));
}

QSqlDatabase TConexaoQtSql::RetornaConexao() { return QSqlDatabase::database(fNomeConexao, false); }

iConexao& TConexaoQtSql::LerParametros()
{
    QSqlDatabase db = RetornaConexao();
    if (db.isOpen())
        db.close();
    fEmTransacao = false;
    db.setUserName(fUser);
    db.setPassword(fPassword);
    db.setHostName(QString());
    db.setPort(-1);
    db.setConnectOptions(QString());
    bool portaOk = false;
    const int porta = fPorta.toInt(&portaOk);
    switch (fTipoBanco) {
    case tbFirebird:
        // No server: the database file is opened directly by the embedded engine.
        db.setDatabaseName(fDatabase);
        if (!fServer.trimmed().isEmpty()) {
            db.setHostName(fServer.trimmed());
            if (portaOk)
                db.setPort(porta);
        }
        if (fUser.isEmpty())
            db.setUserName(QStringLiteral("SYSDBA"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        break;
    case tbSQLite:
        db.setDatabaseName(fDatabase);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        break;
    case tbSQLServer: {
        const QString driverOdbc
            = fDriver.isEmpty() || fDriver == QLatin1String("MSSQL") ? QStringLiteral("FreeTDS") : fDriver;
        auto escapar = [](QString s) {
            return QLatin1Char('{') + s.replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
        };
        db.setDatabaseName(
            QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;TDS_Version=7.4;ClientCharset=UTF-8")
                .arg(escapar(driverOdbc), escapar(fServer.isEmpty() ? QStringLiteral("localhost") : fServer), fPorta,
                    escapar(fDatabase)));
        break;
    }
    case tbPostgreSQL:
    case tbMySQL:
        db.setDatabaseName(fDatabase);
        db.setHostName(ServidorOuLocal());
        if (portaOk)
            db.setPort(porta);
        break;
    }
    return *this;
}

iConexao& TConexaoQtSql::Conectar()
{
    QSqlDatabase db = RetornaConexao();
    if (db.isOpen())
        return *this;
    if (!db.open())
        throw EErro(TextoErroSql(db.lastError()));
    fEmTransacao = false;
    if (fTipoBanco == tbSQLite) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    } else if (fTipoBanco == tbPostgreSQL) {
        // Qt sends date-times as UTC instants; in the session's zone the TIMESTAMP columns keep the wall-clock
        // time the program wrote and reads back (without it a server in UTC shifts every stored hour).
        const QByteArray zona = QTimeZone::systemTimeZoneId();
        if (!zona.isEmpty()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SET TIME ZONE '%1'").arg(QString::fromLatin1(zona).remove(QLatin1Char('\''))));
        }
    }
    return *this;
}

iConexao& TConexaoQtSql::Desconectar()
{
    QSqlDatabase db = RetornaConexao();
    if (db.isOpen()) {
        if (fEmTransacao)
            db.rollback();
        db.close();
    }
    fEmTransacao = false;
    return *this;
}

bool TConexaoQtSql::isConectado() { return RetornaConexao().isOpen(); }

void TConexaoQtSql::doIniciarTransacao()
{
    QSqlDatabase db = RetornaConexao();
    if (!db.transaction())
        throw EErro(TextoErroSql(db.lastError()));
}

void TConexaoQtSql::doConfirmarTransacao()
{
    QSqlDatabase db = RetornaConexao();
    if (!db.commit())
        throw EErro(TextoErroSql(db.lastError()));
}

iConexao& TConexaoQtSql::ExecuteSQLDireto(const QString& aSql)
{
    Conectar();
    QSqlQuery q(RetornaConexao());
    if (!q.exec(aSql))
        throw EErro(TextoErroSql(q.lastError()));
    return *this;
}
