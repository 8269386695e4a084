#include "TConexaoBase.h"

#include "TConexaoPoco.h"
#include "TConexaoQtSql.h"
#include "TConexaoSoci.h"
#include "TPoolConexoes.h"

TConexaoBase::TConexaoBase(TTipoBanco aTipoBanco, int aTipoEngine)
    : fTipoBanco(aTipoBanco)
    , fTipoEngine(aTipoEngine)
{
}

QString TConexaoBase::PortaPadrao(TTipoBanco aTipo)
{
    switch (aTipo) {
    case tbFirebird:
        return QStringLiteral("3050");
    case tbPostgreSQL:
        return QStringLiteral("5432");
    case tbSQLite:
        return QStringLiteral("0");
    case tbSQLServer:
        return QStringLiteral("1432");
    case tbMySQL:
        return QStringLiteral("3306");
    }
    return QString();
}

QString TConexaoBase::DriverPadrao(TTipoBanco aTipo, int aTipoEngine)
{
    // Names of the original engines, kept so that an INI written for one reads the same here.
    static const char* const nomes[3][5] = {
        { "FB", "PG", "SQLite", "MSSQL", "MySQL" },
        { "firebird-2.5", "postgresql-9", "sqlite-3", "mssql", "mysqld-5" },
        { "Firebird", "", "Sqlite", "MSSQL", "MySQL" },
    };
    if (aTipoEngine < 0 || aTipoEngine > 2 || aTipo < tbFirebird || aTipo > tbMySQL)
        return QString();
    return QLatin1String(nomes[aTipoEngine][aTipo]);
}

iConexao& TConexaoBase::DataBase(const QString& aValor)
{
    fDatabase = aValor;
    return *this;
}

iConexao& TConexaoBase::User(const QString& aValor)
{
    fUser = aValor;
    return *this;
}

iConexao& TConexaoBase::Password(const QString& aValor)
{
    fPassword = aValor;
    return *this;
}

iConexao& TConexaoBase::Server(const QString& aValor)
{
    fServer = aValor;
    return *this;
}

iConexao& TConexaoBase::Porta(const QString& aValor)
{
    if (aValor.trimmed().isEmpty())
        fPorta = PortaPadrao(fTipoBanco);
    else if (fTipoBanco == tbFirebird && aValor.trimmed() == QLatin1String("8082"))
        fPorta = QStringLiteral("3050"); // old installers wrote the web port; Firebird listens on 3050
    else
        fPorta = aValor.trimmed();
    return *this;
}

iConexao& TConexaoBase::Driver(const QString& aValor)
{
    fDriver = aValor.trimmed().isEmpty() ? DriverPadrao(fTipoBanco, fTipoEngine) : aValor.trimmed();
    return *this;
}

iConexao& TConexaoBase::AbrirTransacao()
{
    Conectar();
    if (fEmTransacao)
        return *this;
    // A deferred SQLite transaction that reads and then writes cannot wait for another writer: the upgrade
    // of its read lock fails at once with "database is locked". Taking the write lock at the start makes a
    // second desk wait (busy time-out) instead of failing.
    if (fTipoBanco == tbSQLite)
        ExecuteSQLDireto(QStringLiteral("BEGIN IMMEDIATE"));
    else
        doIniciarTransacao();
    fEmTransacao = true;
    return *this;
}

iConexao& TConexaoBase::FecharTransacao()
{
    if (!isTransacaoAberta())
        return *this;
    try {
        doConfirmarTransacao();
    } catch (...) {
        Desconectar();
        throw;
    }
    fEmTransacao = false;
    Desconectar();
    return *this;
}

iConexao& TConexaoBase::CancelarTransacao()
{
    if (isTransacaoAberta())
        Desconectar();
    return *this;
}

void TConexaoBase::doLiberarConexoes() { TPoolConexoes::Esvaziar(); }

QString TConexaoBase::ServidorOuLocal() const
{
    return fServer.trimmed().isEmpty() ? QStringLiteral("localhost") : fServer.trimmed();
}

std::function<iConexaoPtr()> TConexaoBase::Fabrica() const
{
    return [tipo = fTipoBanco, motor = fTipoEngine, banco = fDatabase, usuario = fUser, senha = fPassword,
               servidor = fServer, porta = fPorta, driver = fDriver]() -> iConexaoPtr {
        iConexaoPtr c = motor == 1 ? TConexaoSoci::New(tipo)
            : motor == 2           ? TConexaoPoco::New(tipo)
                                   : TConexaoQtSql::New(tipo);
        c->DataBase(banco).User(usuario).Password(senha).Server(servidor).Porta(porta).Driver(driver).LerParametros();
        return c;
    };
}
