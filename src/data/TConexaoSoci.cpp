#include "TConexaoSoci.h"

#include "core/EErro.h"

#include <QRegularExpression>
#include <QStringList>
#include <soci/firebird/soci-firebird.h>
#include <soci/mysql/soci-mysql.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace {
// A value of a "name=value" connection text: as it is when plain, else quoted (with aAspas, inner quotes and
// backslashes escaped) so that blanks and quotes in it stay inside it.
QString citado(const QString& aValor, QChar aAspas = QLatin1Char('\''))
{
    static const QRegularExpression simples(QStringLiteral("^[^\\s'\"\\\\]+$"));
    if (simples.match(aValor).hasMatch())
        return aValor;
    QString v = aValor;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(aAspas, QString(QLatin1Char('\\')) + aAspas);
    return aAspas + v + aAspas;
}

const soci::backend_factory& fabrica(TTipoBanco aTipo)
{
    switch (aTipo) {
    case tbFirebird:
        return *soci::factory_firebird();
    case tbPostgreSQL:
        return *soci::factory_postgresql();
    case tbSQLite:
        return *soci::factory_sqlite3();
    case tbMySQL:
        return *soci::factory_mysql();
    case tbSQLServer:
        return *soci::factory_odbc();
    }
    throw EErro(QStringLiteral("Tipo de banco de dados %1 não suportado !").arg(static_cast<int>(aTipo)));
}
} // namespace

TConexaoSoci::TConexaoSoci(TTipoBanco aTipoBanco)
    : TConexaoBase(aTipoBanco, 1)
    , fSessao(std::make_unique<soci::session>())
{
}

TConexaoSoci::~TConexaoSoci()
{
    try {
        Desconectar();
    } catch (...) {
    }
}

QString TConexaoSoci::TextoErro(const std::exception& aErro, QString* aCodigo)
{
    QString codigo;
    if (auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&aErro))
        codigo = QString::fromStdString(pg->sqlstate());
    else if (auto* my = dynamic_cast<const soci::mysql_soci_error*>(&aErro))
        codigo = QString::number(my->err_num_);
    else if (auto* sl = dynamic_cast<const soci::sqlite3_soci_error*>(&aErro))
        codigo = QString::number(sl->result());
    if (aCodigo)
        *aCodigo = codigo;
    if (auto* s = dynamic_cast<const soci::soci_error*>(&aErro))
        return QString::fromUtf8(s->get_error_message().c_str()).trimmed();
    return MensagemDe(aErro).trimmed();
}

iConexao& TConexaoSoci::LerParametros()
{
    Desconectar();
    QStringList partes;
    switch (fTipoBanco) {
    case tbFirebird: {
        // No server: the database file is opened directly by the embedded engine.
        QString servico = fDatabase;
        if (!fServer.trimmed().isEmpty())
            servico = fServer.trimmed() + QLatin1Char('/') + fPorta + QLatin1Char(':') + fDatabase;
        partes << QStringLiteral("service=") + citado(servico)
               << QStringLiteral("user=") + citado(fUser.isEmpty() ? QStringLiteral("SYSDBA") : fUser)
               << QStringLiteral("password=") + citado(fPassword) << QStringLiteral("charset=UTF8");
        break;
    }
    case tbSQLite:
        partes << QStringLiteral("db=") + citado(fDatabase, QLatin1Char('"')) << QStringLiteral("timeout=5");
        break;
    case tbPostgreSQL:
        partes << QStringLiteral("host=") + citado(ServidorOuLocal()) << QStringLiteral("port=") + citado(fPorta)
               << QStringLiteral("dbname=") + citado(fDatabase) << QStringLiteral("user=") + citado(fUser)
               << QStringLiteral("password=") + citado(fPassword) << QStringLiteral("client_encoding=UTF8");
        break;
    case tbMySQL:
        partes << QStringLiteral("host=") + citado(ServidorOuLocal()) << QStringLiteral("port=") + fPorta
               << QStringLiteral("db=") + citado(fDatabase) << QStringLiteral("user=") + citado(fUser)
               << QStringLiteral("password=") + citado(fPassword) << QStringLiteral("charset=utf8mb4");
        break;
    case tbSQLServer: {
        const QString driverOdbc
            = fDriver.isEmpty() || fDriver == QLatin1String("mssql") ? QStringLiteral("FreeTDS") : fDriver;
        auto chaves = [](QString s) {
            return QLatin1Char('{') + s.replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
        };
        fTextoConexao = QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD=%6;TDS_Version=7.4;"
                                       "ClientCharset=UTF-8")
                            .arg(chaves(driverOdbc), chaves(ServidorOuLocal()), fPorta, chaves(fDatabase),
                                chaves(fUser), chaves(fPassword));
        return *this;
    }
    }
    fTextoConexao = partes.join(QLatin1Char(' '));
    return *this;
}

soci::session& TConexaoSoci::Sessao() { return *fSessao; }

bool TConexaoSoci::isConectado() { return fSessao->is_connected(); }

iConexao& TConexaoSoci::Conectar()
{
    if (isConectado())
        return *this;
    fEmTransacao = false;
    try {
        fSessao->open(fabrica(fTipoBanco), fTextoConexao.toStdString());
        if (fTipoBanco == tbSQLite)
            *fSessao << "PRAGMA foreign_keys = ON";
    } catch (const std::exception& e) {
        throw EErro(TextoErro(e));
    }
    return *this;
}

iConexao& TConexaoSoci::Desconectar()
{
    if (isConectado()) {
        try {
            if (fEmTransacao)
                fSessao->rollback();
        } catch (...) {
        }
        try {
            fSessao->close();
        } catch (...) {
            // A session that cannot even close cleanly is dropped: the server ends it with the socket.
            fSessao = std::make_unique<soci::session>();
        }
    }
    fEmTransacao = false;
    return *this;
}

void TConexaoSoci::doFimDeInstrucao()
{
    // Firebird's client always works inside a transaction, and SOCI keeps the one it started; outside the
    // program's own transaction every statement commits at once, as it does with the other kinds (else the
    // connection would keep reading an old snapshot and hold its changes back from the other desks).
    if (fTipoBanco == tbFirebird && !fEmTransacao && isConectado())
        fSessao->commit();
}

void TConexaoSoci::doIniciarTransacao()
{
    try {
        fSessao->begin();
    } catch (const std::exception& e) {
        throw EErro(TextoErro(e));
    }
}

void TConexaoSoci::doConfirmarTransacao()
{
    try {
        fSessao->commit();
    } catch (const std::exception& e) {
        throw EErro(TextoErro(e));
    }
}

iConexao& TConexaoSoci::ExecuteSQLDireto(const QString& aSql)
{
    Conectar();
    try {
        if (fTipoBanco == tbFirebird && !fEmTransacao)
            ExecutarFirebird(aSql.toStdString());
        else
            fSessao->once << aSql.toStdString();
        doFimDeInstrucao();
    } catch (const std::exception& e) {
        const QString erro = TextoErro(e);
        try {
            doFimDeInstrucao();
        } catch (...) {
        }
        throw EErro(erro);
    }
    return *this;
}

void TConexaoSoci::ExecutarFirebird(const std::string& aSql)
{
    // As written, not through SOCI's statement: it would take the variables of a PSQL block (":X") for
    // placeholders. In a transaction of its own, committed at once, as every statement outside the
    // program's transactions is.
    auto* fb = static_cast<soci::firebird_session_backend*>(fSessao->get_backend());
    ISC_STATUS_ARRAY status;
    isc_tr_handle transacao = 0;
    if (isc_start_transaction(status, &transacao, 1, &fb->dbhp_, 0, nullptr) == 0) {
        if (isc_dsql_execute_immediate(status, &fb->dbhp_, &transacao, 0, aSql.c_str(), SQL_DIALECT_V6, nullptr) == 0
            && isc_commit_transaction(status, &transacao) == 0)
            return;
        ISC_STATUS_ARRAY outro;
        isc_rollback_transaction(outro, &transacao);
    }
    std::string mensagem;
    char linha[512];
    const ISC_STATUS* vetor = status;
    while (fb_interpret(linha, sizeof(linha), &vetor) > 0)
        mensagem += (mensagem.empty() ? "" : "\n") + std::string(linha);
    throw soci::soci_error(mensagem);
}
