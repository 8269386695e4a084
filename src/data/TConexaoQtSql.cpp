#include "TConexaoQtSql.h"

#include "TCacheMetadados.h"
#include "TErroSql.h"
#include "TPoolConexoes.h"
#include "core/EErro.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>

namespace {
QAtomicInt contadorConexoes;

QString novoNome() { return QStringLiteral("notivo_%1").arg(contadorConexoes.fetchAndAddRelaxed(1)); }

// How long a physical connection waits in the pool: embedded Firebird opens the file for one program at a
// time, so its file is let go soon after the last statement (the next batch step comes well within it);
// the others keep theirs longer.
int tempoOcioso(const QSqlDatabase& aDb, TTipoBanco aTipo)
{
    return aTipo == tbFirebird && aDb.hostName().isEmpty() ? 1000 : 60000;
}

// More kept statements than a program has means texts made on the fly: start again rather than grow.
constexpr int kMaximoPreparadas = 300;
} // namespace

struct TConexaoQtSql::TFisica : TConexaoOciosa
{
    TFisica(QString aNome, TTipoBanco aTipo)
        : Nome(std::move(aNome))
        , Tipo(aTipo)
    {
    }
    ~TFisica() override
    {
        Preparadas.clear();
        {
            QSqlDatabase db = Db();
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(Nome);
    }
    QSqlDatabase Db() const { return QSqlDatabase::database(Nome, false); }
    bool isViva() override
    {
        QSqlDatabase db = Db();
        if (!db.isOpen())
            return false;
        QSqlQuery q(db);
        return q.exec(Tipo == tbFirebird ? QStringLiteral("SELECT 1 FROM RDB$DATABASE") : QStringLiteral("SELECT 1"))
            && q.next();
    }

    QString Nome;
    TTipoBanco Tipo;
    QHash<QString, std::shared_ptr<QSqlQuery>> Preparadas;
    // The structure generation the kept statements were prepared under.
    quint64 GeracaoPreparadas = 0;
};

TConexaoQtSql::TConexaoQtSql(TTipoBanco aTipoBanco)
    : TConexaoBase(aTipoBanco, 0)
{
    const QString driver = DriverQt(aTipoBanco);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw EErro(QStringLiteral("Driver de banco de dados %1 não instalado !").arg(driver));
    fFisica = std::make_unique<TFisica>(novoNome(), aTipoBanco);
    QSqlDatabase::addDatabase(driver, fFisica->Nome);
}

TConexaoQtSql::~TConexaoQtSql()
{
    try {
        Desconectar();
    } catch (...) {
    }
    fFisica.reset();
}

QString TConexaoQtSql::Chave() const
{
    const QSqlDatabase db = fFisica->Db();
    return QStringList { QStringLiteral("qt"), db.driverName(), db.databaseName(), db.hostName(),
        QString::number(db.port()), db.userName(), db.password(), db.connectOptions() }
        .join(QChar(0x1f));
}

void TConexaoQtSql::doDevolverAoPool()
{
    const QString chave = Chave();
    const int ocioso = tempoOcioso(fFisica->Db(), fTipoBanco);
    auto nova = std::make_unique<TFisica>(novoNome(), fTipoBanco);
    QSqlDatabase::cloneDatabase(fFisica->Nome, nova->Nome);
    std::unique_ptr<TFisica> usada = std::exchange(fFisica, std::move(nova));
    TPoolConexoes::Devolver(chave, std::move(usada), ocioso);
}

void TConexaoQtSql::doFecharDefinitivamente()
{
    QSqlDatabase db = RetornaConexao();
    if (db.isOpen()) {
        if (fEmTransacao)
            db.rollback();
        fFisica->Preparadas.clear();
        db.close();
    }
    fEmTransacao = false;
}

std::shared_ptr<QSqlQuery> TConexaoQtSql::Preparada(const QString& aTexto, bool& aNova)
{
    aNova = false;
    if (fTipoBanco != tbSQLite && fTipoBanco != tbPostgreSQL)
        return nullptr;
    QSqlDatabase db = RetornaConexao();
    if (!db.isOpen())
        return nullptr;
    TFisica& f = *fFisica;
    // A change of structure may leave a kept plan answering with the old columns (PostgreSQL refuses it).
    if (f.GeracaoPreparadas != TCacheMetadados::Geracao()) {
        f.Preparadas.clear();
        f.GeracaoPreparadas = TCacheMetadados::Geracao();
    }
    auto it = f.Preparadas.find(aTexto);
    if (it != f.Preparadas.end())
        return it.value().use_count() > 1 ? nullptr : it.value();
    if (f.Preparadas.size() >= kMaximoPreparadas)
        f.Preparadas.clear();
    auto q = std::make_shared<QSqlQuery>(db);
    f.Preparadas.insert(aTexto, q);
    aNova = true;
    return q;
}

void TConexaoQtSql::doDescartarPreparada(const QString& aTexto) { fFisica->Preparadas.remove(aTexto); }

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

QSqlDatabase TConexaoQtSql::RetornaConexao() { return fFisica->Db(); }

iConexao& TConexaoQtSql::LerParametros()
{
    Desconectar();
    const QString chaveAnterior = RetornaConexao().databaseName().isEmpty() ? QString() : Chave();
    QSqlDatabase db = RetornaConexao();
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
    // Other settings: what the pool and the caches hold may belong to another database.
    if (!chaveAnterior.isEmpty() && chaveAnterior != Chave())
        TPoolConexoes::Esvaziar();
    return *this;
}

iConexao& TConexaoQtSql::Conectar()
{
    if (RetornaConexao().isOpen())
        return *this;
    fEmTransacao = false;
    if (auto ociosa = TPoolConexoes::Tomar(Chave())) {
        if (auto* fisica = dynamic_cast<TFisica*>(ociosa.get())) {
            ociosa.release();
            fFisica.reset(fisica); // the closed one of this object goes
            return *this;
        }
    }
    QSqlDatabase db = RetornaConexao();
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
    // A transaction in flight ends here with its connection, never in the pool.
    if (!RetornaConexao().isOpen() || fEmTransacao)
        doFecharDefinitivamente();
    else
        doDevolverAoPool();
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
    TCacheMetadados::doNotar(aSql);
    QSqlQuery q(RetornaConexao());
    if (!q.exec(aSql))
        throw EErro(TextoErroSql(q.lastError()));
    return *this;
}
