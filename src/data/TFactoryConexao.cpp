/*
 * Creates the connection object for a database kind and access engine, and keeps that pair in two
 * process-wide variables. The overload without arguments reads both numbers and the settings from
 * the CONEXAO section and relies on the other overload for checking, recording and creating. A
 * later call replaces the recorded pair, so creating a connection of another kind also changes the
 * engine TFactoryDataset follows and the SQL dialect THelperDataSet writes.
 */
#include "TFactoryConexao.h"

#include "TConexaoPoco.h"
#include "TConexaoQtSql.h"
#include "TConexaoSoci.h"
#include "core/EErro.h"
#include "core/THelperIni.h"

namespace {
TTipoBanco gTipoBanco = tbFirebird;
int gTipoEngine = 0;

QString ler(const char* aChave) { return THelperIni::doLeString(QStringLiteral("CONEXAO"), QLatin1String(aChave)); }
} // namespace

TTipoBanco TFactoryConexao::TipoBancoAtual() { return gTipoBanco; }

int TFactoryConexao::TipoEngineAtual() { return gTipoEngine; }

void TFactoryConexao::DefinirAtuais(TTipoBanco aTipoBanco, int aTipoEngine)
{
    gTipoBanco = aTipoBanco;
    gTipoEngine = aTipoEngine;
}

iConexaoPtr TFactoryConexao::New(int aTipoBanco, int aTipoEngine)
{
    // A kind numbered after tbMySQL is refused until this bound moves; passing the test also makes
    // the casts below valid.
    if (aTipoBanco < tbFirebird || aTipoBanco > tbMySQL)
        throw EErro(QStringLiteral("TIPO_BANCO %1 inválido: use 0 Firebird, 1 PostgreSQL, 2 SQLite, 3 SQL Server "
                                   "ou 4 MySQL.")
                        .arg(aTipoBanco));
    DefinirAtuais(static_cast<TTipoBanco>(aTipoBanco), aTipoEngine);
    switch (aTipoEngine) {
    case 0:
        return TConexaoQtSql::New(static_cast<TTipoBanco>(aTipoBanco));
    case 1:
        return TConexaoSoci::New(static_cast<TTipoBanco>(aTipoBanco));
    case 2:
        return TConexaoPoco::New(static_cast<TTipoBanco>(aTipoBanco));
    case 3:
    case 4:
        throw EErro(QStringLiteral("Componente de Acesso RESTDW não implementado !"));
    default:
        throw EErro(QStringLiteral("Componente de Acesso (TIPO_ENGINE %1) desconhecido !").arg(aTipoEngine));
    }
}

iConexaoPtr TFactoryConexao::New()
{
    const int tipoBanco
        = THelperIni::doLeInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_BANCO"), QString(), 0);
    const int tipoEngine
        = THelperIni::doLeInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_ENGINE"), QString(), 0);
    iConexaoPtr conexao = New(tipoBanco, tipoEngine);
    // LerParametros ends the chain, after the six settings are in place; nothing here opens the
    // connection.
    conexao->DataBase(ler("Database"))
        .User(ler("User_name"))
        .Password(ler("Password"))
        .Porta(ler("Porta"))
        .Server(ler("Servidor"))
        .Driver(ler("Driver"))
        .LerParametros();
    return conexao;
}
