#include "TCriadorBanco.h"

#include "TDadosReferencia.h"
#include "TFactoryConexao.h"
#include "TFactoryDataset.h"
#include "TFactoryExecDDL.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <ibase.h>

namespace {

iConexaoPtr conectar(const TParametrosBanco& p, const QString& aBanco)
{
    iConexaoPtr c = TFactoryConexao::New(p.Tipo, 0);
    c->DataBase(aBanco)
        .User(p.Usuario)
        .Password(p.Senha)
        .Porta(p.Porta)
        .Server(p.Servidor)
        .Driver(QString())
        .LerParametros();
    return c;
}

// Only plain identifiers reach CREATE DATABASE, which takes no bound parameters.
void exigirIdentificador(const QString& aNome)
{
    static const QRegularExpression valido(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!valido.match(aNome).hasMatch())
        throw EErro(
            QStringLiteral("Nome de banco de dados inválido: '%1'. Use letras, números e _ (até 63).").arg(aNome));
}

QString textoStatus(const ISC_STATUS* aStatus)
{
    QString texto;
    char buffer[512];
    const ISC_STATUS* p = aStatus;
    while (fb_interpret(buffer, sizeof buffer, &p)) {
        if (!texto.isEmpty())
            texto += QLatin1Char(' ');
        texto += QString::fromLocal8Bit(buffer);
    }
    return texto;
}

void criarFirebird(const TParametrosBanco& p)
{
    QString caminho = p.Banco;
    if (p.Servidor.trimmed().isEmpty()) {
        caminho = QFileInfo(p.Banco).absoluteFilePath();
        if (QFile::exists(caminho))
            return; // an existing file is checked for tables afterwards
        if (!QDir().mkpath(QFileInfo(caminho).absolutePath()))
            throw EErro(QStringLiteral("Não foi possível criar a pasta %1 !").arg(QFileInfo(caminho).absolutePath()));
    } else {
        caminho = p.Servidor.trimmed() + QLatin1Char('/') + (p.Porta.isEmpty() ? QStringLiteral("3050") : p.Porta)
            + QLatin1Char(':') + p.Banco;
    }
    auto citar = [](QString s) {
        return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    };
    const QString usuario = p.Usuario.isEmpty() ? QStringLiteral("SYSDBA") : p.Usuario;
    QString comando = QStringLiteral("CREATE DATABASE %1 USER %2").arg(citar(caminho), citar(usuario));
    if (!p.Senha.isEmpty())
        comando += QStringLiteral(" PASSWORD ") + citar(p.Senha);
    comando += QStringLiteral(" PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8");
    const QByteArray sql = comando.toUtf8();
    ISC_STATUS_ARRAY status {};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 3, nullptr)) {
        // The message may quote the command; the password never leaves this function.
        QString erro = textoStatus(status);
        if (!p.Senha.isEmpty())
            erro.replace(p.Senha, QStringLiteral("****"));
        throw EErro(QStringLiteral("Não foi possível criar o banco Firebird %1: %2").arg(caminho, erro));
    }
    isc_detach_database(status, &db);
}

void criarComServidor(const TParametrosBanco& p)
{
    exigirIdentificador(p.Banco);
    QString manutencao, existe, cria;
    switch (p.Tipo) {
    case tbPostgreSQL:
        manutencao = QStringLiteral("postgres");
        existe = QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(p.Banco);
        cria = QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(p.Banco);
        break;
    case tbMySQL:
        manutencao = QString();
        existe = QStringLiteral("SELECT 1 FROM information_schema.schemata WHERE schema_name = '%1'").arg(p.Banco);
        cria = QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(p.Banco);
        break;
    case tbSQLServer:
        manutencao = QStringLiteral("master");
        existe = QStringLiteral("SELECT 1 FROM sys.databases WHERE name = '%1'").arg(p.Banco);
        cria = QStringLiteral("CREATE DATABASE %1").arg(p.Banco);
        break;
    default:
        return;
    }
    iConexaoPtr c = conectar(p, manutencao);
    c->Conectar();
    QSqlQuery q(c->RetornaConexao());
    if (!q.exec(existe))
        throw EErro(q.lastError().text());
    const bool jaExiste = q.next();
    q.finish();
    if (!jaExiste && !q.exec(cria))
        throw EErro(QStringLiteral("Não foi possível criar o banco %1: %2").arg(p.Banco, q.lastError().text()));
    c->Desconectar();
}

} // namespace

QString TCriadorBanco::NomePasta(TTipoBanco aTipo)
{
    switch (aTipo) {
    case tbFirebird:
        return QStringLiteral("firebird");
    case tbPostgreSQL:
        return QStringLiteral("postgresql");
    case tbSQLite:
        return QStringLiteral("sqlite");
    case tbSQLServer:
        return QStringLiteral("sqlserver");
    case tbMySQL:
        return QStringLiteral("mysql");
    }
    return QString();
}

QString TCriadorBanco::DirScriptsPadrao()
{
    const QString aoLado = THelperSystem::doDiretorioExecutavel() + QStringLiteral("db");
    if (QDir(aoLado).exists())
        return aoLado;
    return QStringLiteral(NOTIVO_SOURCE_DIR "/db");
}

QString TCriadorBanco::DirReferenciaPadrao()
{
    const QString env = qEnvironmentVariable("NOTIVO_REFERENCIA");
    if (!env.isEmpty())
        return env;
    const QString aoLado = THelperSystem::doDiretorioExecutavel() + QStringLiteral("referencia");
    if (QDir(aoLado).exists())
        return aoLado;
    return QDir::cleanPath(QStringLiteral(NOTIVO_SOURCE_DIR "/../shared/reference"));
}

void TCriadorBanco::CriarBancoFisico(const TParametrosBanco& aParametros)
{
    switch (aParametros.Tipo) {
    case tbFirebird:
        criarFirebird(aParametros);
        break;
    case tbSQLite:
        if (!QDir().mkpath(QFileInfo(aParametros.Banco).absolutePath()))
            throw EErro(QStringLiteral("Não foi possível criar a pasta de %1 !").arg(aParametros.Banco));
        break;
    default:
        criarComServidor(aParametros);
    }
}

bool TCriadorBanco::PossuiTabelas(iConexaoPtr aConexao)
{
    QString sql;
    switch (aConexao->TipoBanco()) {
    case tbFirebird:
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        break;
    case tbSQLite:
        sql = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        break;
    case tbPostgreSQL:
        sql = QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema()");
        break;
    case tbMySQL:
        sql = QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()");
        break;
    case tbSQLServer:
        sql = QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES");
        break;
    }
    auto ds = TFactoryDataset::New();
    return ds->Connection(aConexao).Sql(sql).ToResultInteger() > 0;
}

void TCriadorBanco::CarregarDadosReferencia(
    iConexaoPtr aConexao, const std::vector<TTabelaReferencia>& aTabelas, const TProgresso& aProgresso)
{
    aConexao->AbrirTransacao();
    try {
        for (const TTabelaReferencia& t : aTabelas) {
            if (aProgresso)
                aProgresso(QStringLiteral("Carregando %1 (%2 linhas) ...").arg(t.Tabela).arg(t.Linhas.size()));
            QStringList marcadores;
            for (const QString& c : t.Colunas)
                marcadores << QLatin1Char(':') + c;
            auto ds = TFactoryDataset::New();
            ds->Connection(aConexao)
                .Sql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(t.Tabela, t.Colunas.join(QStringLiteral(", ")), marcadores.join(QStringLiteral(", "))))
                .ExecSQLLote(t.Linhas);
        }
        aConexao->FecharTransacao();
    } catch (const std::exception& e) {
        if (aConexao->isTransacaoAberta())
            aConexao->CancelarTransacao();
        throw EErro(QStringLiteral("[CARGA DE DADOS DE REFERÊNCIA] ") + MensagemDe(e));
    }
}

void TCriadorBanco::Criar(const TParametrosBanco& aParametros,
    const QString& aDirScripts,
    const QString& aDirReferencia,
    const TProgresso& aProgresso)
{
    if (aParametros.Banco.trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe o banco de dados !"));
    const QString arquivoScript
        = aDirScripts + QLatin1Char('/') + NomePasta(aParametros.Tipo) + QStringLiteral("/schema.sql");
    QFile script(arquivoScript);
    if (!script.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Script do banco não encontrado: %1").arg(arquivoScript));
    const QString textoScript = QString::fromUtf8(script.readAll());
    // Read the reference lists before touching anything, so a missing file changes nothing.
    const std::vector<TTabelaReferencia> tabelas = TDadosReferencia::Carregar(aDirReferencia);

    if (aProgresso)
        aProgresso(QStringLiteral("Criando o banco de dados ..."));
    const bool novoArquivo = (aParametros.Tipo == tbFirebird || aParametros.Tipo == tbSQLite)
        && aParametros.Servidor.trimmed().isEmpty() && !QFile::exists(aParametros.Banco);
    CriarBancoFisico(aParametros);
    iConexaoPtr conexao = conectar(aParametros, aParametros.Banco);
    if (PossuiTabelas(conexao)) {
        conexao->Desconectar();
        throw EErro(QStringLiteral("O banco de dados %1 já possui tabelas: nada foi alterado. Para criar um banco "
                                   "novo, informe outro nome ou remova o existente.")
                        .arg(aParametros.Banco));
    }
    try {
        if (aProgresso)
            aProgresso(QStringLiteral("Criando as tabelas ..."));
        TFactoryExecDDL::New(conexao, 0)->doExecInstrucaoDireta(textoScript, true);
        CarregarDadosReferencia(conexao, tabelas, aProgresso);
        conexao->Desconectar();
    } catch (...) {
        // A half-built database of our own making is removed so the next attempt starts clean.
        conexao->Desconectar();
        if (novoArquivo)
            QFile::remove(aParametros.Banco);
        throw;
    }
}
