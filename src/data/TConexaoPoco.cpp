/*
 * Runs the connection interface over a POCO Data session. LerParametros turns the settings into a
 * connector name and a connection text, and the two together form the key under which idle
 * sessions are pooled. Conectar takes a session of that key from the pool or opens a new one;
 * Desconectar gives it back, or rolls back and closes it when a transaction is in flight.
 * LerParametros must run before the first Conectar, which has no connector name without it.
 * Library failures while opening, executing or committing come out as EErro with the text from
 * TextoErro.
 */
#include "TConexaoPoco.h"

#include "TCacheMetadados.h"
#include "TPoolConexoes.h"
#include "core/EErro.h"

#include <Poco/Data/MySQL/Connector.h>
#include <Poco/Data/ODBC/Connector.h>
#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Exception.h>
#include <QStringList>
#include <mutex>

namespace {
void registrarConectores()
{
    // POCO's connector registry belongs to the whole process, and connections may be made on
    // several threads: the flag lets one registration through and makes the others wait for it.
    static std::once_flag feito;
    std::call_once(feito, [] {
        Poco::Data::SQLite::Connector::registerConnector();
        Poco::Data::PostgreSQL::Connector::registerConnector();
        Poco::Data::MySQL::Connector::registerConnector();
        Poco::Data::ODBC::Connector::registerConnector();
    });
}

// A POCO session waiting in the pool.
struct TSessaoOciosa : TConexaoOciosa
{
    explicit TSessaoOciosa(std::unique_ptr<Poco::Data::Session> aSessao)
        : Sessao(std::move(aSessao))
    {
    }
    ~TSessaoOciosa() override
    {
        try {
            // Null once Conectar has moved the session out of this wrapper; then there is nothing
            // to close.
            if (Sessao)
                Sessao->close();
        } catch (...) {
        }
    }
    bool isViva() override
    {
        // isConnected alone may miss a link the server has dropped, so a small query makes the
        // round trip; any exception counts as dead. Sessao must still be here.
        try {
            if (!Sessao->isConnected())
                return false;
            *Sessao << "SELECT 1", Poco::Data::Keywords::now;
            return true;
        } catch (...) {
            return false;
        }
    }
    std::unique_ptr<Poco::Data::Session> Sessao;
};

// A libpq value: quoted, with inner quotes and backslashes escaped.
QString citadoPq(QString aValor)
{
    // Backslashes go first, else those added before the quotes would be doubled too: a'b becomes
    // 'a\'b'. An empty value becomes '', which libpq still reads as a value.
    aValor.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + aValor + QLatin1Char('\'');
}
} // namespace

TConexaoPoco::TConexaoPoco(TTipoBanco aTipoBanco)
    : TConexaoBase(aTipoBanco, 2)
{
    if (aTipoBanco == tbFirebird)
        throw EErro(QStringLiteral("O componente de acesso POCO Data (TIPO_ENGINE 2) não abre bancos Firebird: use "
                                   "TIPO_ENGINE 0 ou 1."));
    // POCO 1.11's MySQL connector crashes the program when it reads a LONGBLOB column (every certificate and
    // XML of the database): refused here rather than on the first NF-e opened.
    if (aTipoBanco == tbMySQL)
        throw EErro(QStringLiteral("O componente de acesso POCO Data (TIPO_ENGINE 2) não abre bancos MySQL/MariaDB: "
                                   "use TIPO_ENGINE 0 ou 1."));
    registrarConectores();
}

TConexaoPoco::~TConexaoPoco()
{
    try {
        Desconectar();
    } catch (...) {
    }
}

QString TConexaoPoco::TextoErro(const std::exception& aErro)
{
    if (auto* p = dynamic_cast<const Poco::Exception*>(&aErro))
        return QString::fromStdString(p->displayText()).trimmed();
    return MensagemDe(aErro).trimmed();
}

iConexao& TConexaoPoco::LerParametros()
{
    // Must come before the new texts are set: the open session goes to the pool under Chave(),
    // which has to describe the database it was opened on.
    Desconectar();
    // fConector is empty only until the first call, so the first settings never empty the pool.
    const QString chaveAnterior = fConector.isEmpty() ? QString() : Chave();
    switch (fTipoBanco) {
    case tbSQLite:
        fConector = QStringLiteral("SQLite");
        fTextoConexao = fDatabase;
        break;
    case tbPostgreSQL:
        fConector = QStringLiteral("PostgreSQL");
        fTextoConexao = QStringList { QStringLiteral("host=") + citadoPq(ServidorOuLocal()),
            QStringLiteral("port=") + citadoPq(fPorta), QStringLiteral("dbname=") + citadoPq(fDatabase),
            QStringLiteral("user=") + citadoPq(fUser), QStringLiteral("password=") + citadoPq(fPassword),
            QStringLiteral("client_encoding=UTF8") }
                            .join(QLatin1Char(' '));
        break;
    case tbMySQL:
        // POCO's MySQL connection text has no quoting: a ";" would end a value.
        for (const QString& v : { fDatabase, fUser, fPassword, fServer })
            if (v.contains(QLatin1Char(';')))
                throw EErro(QStringLiteral("Configuração de conexão com \";\" não aceita pelo componente POCO Data."));
        fConector = QStringLiteral("MySQL");
        fTextoConexao = QStringLiteral("host=%1;port=%2;db=%3;user=%4;password=%5;character-set=utf8mb4")
                            .arg(ServidorOuLocal(), fPorta, fDatabase, fUser, fPassword);
        break;
    case tbSQLServer: {
        fConector = QStringLiteral("ODBC");
        // "MSSQL" is the default name DriverPadrao gives this engine, not an ODBC driver, so it
        // stands for FreeTDS here.
        const QString driverOdbc
            = fDriver.isEmpty() || fDriver == QLatin1String("MSSQL") ? QStringLiteral("FreeTDS") : fDriver;
        // ODBC quoting: braces keep a ";" inside the value, and a closing brace is doubled, so a}b
        // becomes {a}}b}.
        auto chaves = [](QString s) {
            return QLatin1Char('{') + s.replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
        };
        fTextoConexao = QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD=%6;TDS_Version=7.4;"
                                       "ClientCharset=UTF-8")
                            .arg(chaves(driverOdbc), chaves(ServidorOuLocal()), fPorta, chaves(fDatabase),
                                chaves(fUser), chaves(fPassword));
        break;
    }
    case tbFirebird:
        break;
    }
    // Other settings: what the pool and the caches hold may belong to another database.
    if (!chaveAnterior.isEmpty() && chaveAnterior != Chave())
        TPoolConexoes::Esvaziar();
    return *this;
}

QString TConexaoPoco::Chave() const
{
    // The "poco" prefix keeps these keys apart from those of the Qt engine, which start with "qt".
    return QStringLiteral("poco") + QChar(0x1f) + fConector + QChar(0x1f) + fTextoConexao;
}

Poco::Data::Session& TConexaoPoco::Sessao()
{
    if (!fSessao)
        throw EErro(QStringLiteral("Conexão não aberta !"));
    return *fSessao;
}

bool TConexaoPoco::isConectado() { return fSessao && fSessao->isConnected(); }

iConexao& TConexaoPoco::Conectar()
{
    if (isConectado())
        return *this;
    // Still set if the session was lost in mid-transaction; the new session has none open.
    fEmTransacao = false;
    if (auto ociosa = TPoolConexoes::Tomar(Chave())) {
        if (auto* sessao = dynamic_cast<TSessaoOciosa*>(ociosa.get())) {
            fSessao = std::move(sessao->Sessao);
            return *this;
        }
    }
    try {
        fSessao = std::make_unique<Poco::Data::Session>(fConector.toStdString(), fTextoConexao.toStdString());
        if (fTipoBanco == tbSQLite) {
            *fSessao << "PRAGMA foreign_keys = ON", Poco::Data::Keywords::now;
            *fSessao << "PRAGMA busy_timeout = 5000", Poco::Data::Keywords::now;
        }
    } catch (const std::exception& e) {
        fSessao.reset();
        throw EErro(TextoErro(e));
    }
    return *this;
}

iConexao& TConexaoPoco::Desconectar()
{
    // A transaction in flight ends here with its session, never in the pool.
    if (fSessao && !fEmTransacao && fSessao->isConnected()) {
        // The move leaves fSessao null, so this object counts as closed at once.
        TPoolConexoes::Devolver(Chave(), std::make_unique<TSessaoOciosa>(std::move(fSessao)), 60000);
        fEmTransacao = false;
        return *this;
    }
    if (fSessao) {
        // Reached with fEmTransacao set by CancelarTransacao and by a commit that failed. Rollback
        // and close have separate try blocks, so that a failed rollback does not keep the session
        // from closing.
        try {
            if (fEmTransacao && fSessao->isConnected())
                fSessao->rollback();
        } catch (...) {
        }
        try {
            fSessao->close();
        } catch (...) {
        }
        fSessao.reset();
    }
    fEmTransacao = false;
    return *this;
}

void TConexaoPoco::doIniciarTransacao()
{
    try {
        // Not used for SQLite, whose transactions AbrirTransacao starts with BEGIN IMMEDIATE. The
        // session is not tested here: AbrirTransacao has connected first.
        fSessao->begin();
    } catch (const std::exception& e) {
        throw EErro(TextoErro(e));
    }
}

void TConexaoPoco::doConfirmarTransacao()
{
    try {
        fSessao->commit();
    } catch (const std::exception& e) {
        throw EErro(TextoErro(e));
    }
}

iConexao& TConexaoPoco::ExecuteSQLDireto(const QString& aSql)
{
    Conectar();
    // Told before the statement runs, so it also hears of those that then fail.
    TCacheMetadados::doNotar(aSql);
    try {
        Poco::Data::Statement st(*fSessao);
        st << aSql.toStdString();
        st.execute();
    } catch (const std::exception& e) {
        throw EErro(TextoErro(e));
    }
    return *this;
}
