#include "TComandoCli.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "data/TConexaoQtSql.h"
#include "data/TCriadorBanco.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

int criar(const QStringList& aArgs)
{
    QTextStream out(stdout);
    const QString tipoTexto = TComandoCli::Opcao(aArgs, QStringLiteral("--tipo"), QStringLiteral("firebird")).toLower();
    static const QMap<QString, TTipoBanco> tipos { { QStringLiteral("firebird"), tbFirebird },
        { QStringLiteral("postgresql"), tbPostgreSQL }, { QStringLiteral("sqlite"), tbSQLite },
        { QStringLiteral("mysql"), tbMySQL }, { QStringLiteral("sqlserver"), tbSQLServer } };
    if (!tipos.contains(tipoTexto))
        throw EErro(
            QStringLiteral("Tipo de banco '%1' desconhecido: use firebird, postgresql, sqlite, mysql ou sqlserver.")
                .arg(tipoTexto));
    TParametrosBanco p;
    p.Tipo = tipos.value(tipoTexto);
    p.Servidor = TComandoCli::Opcao(aArgs, QStringLiteral("--servidor"));
    p.Porta = TComandoCli::Opcao(aArgs, QStringLiteral("--porta"));
    p.Usuario = TComandoCli::Opcao(aArgs, QStringLiteral("--usuario"));
    p.Senha = qEnvironmentVariable("NOTIVO_DB_SENHA");
    QString banco = TComandoCli::Opcao(aArgs, QStringLiteral("--banco"));
    if (banco.isEmpty()) {
        if (p.Tipo == tbFirebird)
            banco = QStringLiteral("dados/NOTIVO.FDB");
        else if (p.Tipo == tbSQLite)
            banco = QStringLiteral("dados/notivo.db");
        else
            throw EErro(QStringLiteral("Informe o banco de dados com --banco NOME."));
    }
    // Database files are recorded with their full path, so the INI works from any folder.
    const bool arquivo = (p.Tipo == tbFirebird && p.Servidor.isEmpty()) || p.Tipo == tbSQLite;
    p.Banco = arquivo ? QFileInfo(banco).absoluteFilePath() : banco;
    if (p.Tipo == tbFirebird && p.Usuario.isEmpty())
        p.Usuario = QStringLiteral("SYSDBA");

    const QString ini = TComandoCli::Opcao(aArgs, QStringLiteral("--ini"), QStringLiteral("String_Conexao.ini"));
    const QString scripts = TComandoCli::Opcao(aArgs, QStringLiteral("--scripts"), TCriadorBanco::DirScriptsPadrao());
    const QString referencia
        = TComandoCli::Opcao(aArgs, QStringLiteral("--referencia"), TCriadorBanco::DirReferenciaPadrao());

    TCriadorBanco::Criar(p, scripts, referencia, [&out](const QString& aTexto) { out << aTexto << Qt::endl; });

    const QString caminhoIni = QFileInfo(ini).absoluteFilePath();
    const QString secao = QStringLiteral("CONEXAO");
    THelperIni::doGravaInteger(secao, QStringLiteral("TIPO_BANCO"), caminhoIni, static_cast<int>(p.Tipo));
    THelperIni::doGravaInteger(secao, QStringLiteral("TIPO_ENGINE"), caminhoIni, 0);
    THelperIni::doGravaString(secao, QStringLiteral("Database"), caminhoIni, p.Banco);
    THelperIni::doGravaString(secao, QStringLiteral("User_name"), caminhoIni, p.Usuario);
    THelperIni::doGravaString(secao, QStringLiteral("Password"), caminhoIni, p.Senha);
    THelperIni::doGravaString(
        secao, QStringLiteral("Porta"), caminhoIni, p.Porta.isEmpty() ? TConexaoQtSql::PortaPadrao(p.Tipo) : p.Porta);
    THelperIni::doGravaString(secao, QStringLiteral("Servidor"), caminhoIni, p.Servidor);
    out << "Banco de dados criado: " << p.Banco << Qt::endl << "Configuração gravada em: " << caminhoIni << Qt::endl;
    return 0;
}

const TRegistroComando registroCriar(QStringLiteral("db criar"),
    QStringLiteral("[--ini ARQ] [--tipo firebird|postgresql|sqlite|mysql|sqlserver] [--banco BANCO] [--servidor H] "
                   "[--porta N] [--usuario U]  (senha em NOTIVO_DB_SENHA)"),
    criar);

} // namespace
