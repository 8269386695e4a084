#include "TCriadorBanco.h"

#include "TConexaoBase.h"
#include "TDadosReferencia.h"
#include "TFactoryConexao.h"
#include "TFactoryDataset.h"
#include "TFactoryExecDDL.h"
#include "core/EErro.h"
#include "core/THelperLog.h"
#include "core/THelperSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A database being made, moved or dropped is let go of for good: no physical connection of it stays in the
// pool (embedded Firebird would keep its file, a server would refuse to drop it).
void liberar(const iConexaoPtr& c)
{
    c->Desconectar();
    TConexaoBase::doLiberarConexoes();
}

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

QString citar(QString s)
{
    return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// CREATE DATABASE through the client library (embedded when aCaminho is a plain path).
void criarFirebird(const TParametrosBanco& p, const QString& aCaminho)
{
    const QString usuario = p.Usuario.isEmpty() ? QStringLiteral("SYSDBA") : p.Usuario;
    QString comando = QStringLiteral("CREATE DATABASE %1 USER %2").arg(citar(aCaminho), citar(usuario));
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
        throw EErro(QStringLiteral("Não foi possível criar o banco Firebird %1: %2").arg(aCaminho, erro));
    }
    isc_detach_database(status, &db);
}

bool ehArquivo(const TParametrosBanco& p)
{
    return p.Tipo == tbSQLite || (p.Tipo == tbFirebird && p.Servidor.trimmed().isEmpty());
}

// The database on a server: made when it does not exist. Answers whether this call made it.
bool criarNoServidor(const TParametrosBanco& p)
{
    if (p.Tipo == tbFirebird) {
        const QString remoto = p.Servidor.trimmed() + QLatin1Char('/')
            + (p.Porta.isEmpty() ? QStringLiteral("3050") : p.Porta) + QLatin1Char(':') + p.Banco;
        try {
            criarFirebird(p, remoto);
            return true;
        } catch (const EErro& e) {
            // Already there? Then it is checked like any existing database; otherwise the error stands.
            try {
                iConexaoPtr c = conectar(p, p.Banco);
                c->Conectar();
                liberar(c);
            } catch (const std::exception&) {
                throw e;
            }
            return false;
        }
    }
    exigirIdentificador(p.Banco);
    QString manutencao, existe, cria;
    switch (p.Tipo) {
    case tbPostgreSQL:
        manutencao = QStringLiteral("postgres");
        existe = QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(p.Banco);
        cria = QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(p.Banco);
        break;
    case tbMySQL:
        existe = QStringLiteral("SELECT 1 FROM information_schema.schemata WHERE schema_name = '%1'").arg(p.Banco);
        cria = QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_bin").arg(p.Banco);
        break;
    case tbSQLServer:
        manutencao = QStringLiteral("master");
        existe = QStringLiteral("SELECT 1 FROM sys.databases WHERE name = '%1'").arg(p.Banco);
        cria = QStringLiteral("CREATE DATABASE %1").arg(p.Banco);
        break;
    default:
        return false;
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
    liberar(c);
    return !jaExiste;
}

void apagarNoServidor(const TParametrosBanco& p)
{
    if (p.Tipo == tbFirebird) {
        iConexaoPtr c = conectar(p, p.Banco);
        c->Conectar();
        const QByteArray nome = (p.Servidor.trimmed() + QLatin1Char('/')
            + (p.Porta.isEmpty() ? QStringLiteral("3050") : p.Porta) + QLatin1Char(':') + p.Banco)
                                    .toUtf8();
        liberar(c);
        // DROP DATABASE needs an attachment of the client library itself.
        ISC_STATUS_ARRAY status {};
        isc_db_handle db = 0;
        QByteArray dpb;
        dpb.append(char(isc_dpb_version1));
        auto adicionar = [&dpb](char aItem, const QByteArray& aValor) {
            dpb.append(aItem);
            dpb.append(char(aValor.size()));
            dpb.append(aValor);
        };
        adicionar(char(isc_dpb_user_name), (p.Usuario.isEmpty() ? QStringLiteral("SYSDBA") : p.Usuario).toUtf8());
        if (!p.Senha.isEmpty())
            adicionar(char(isc_dpb_password), p.Senha.toUtf8());
        if (isc_attach_database(status, 0, nome.constData(), &db, short(dpb.size()), dpb.constData())
            || isc_drop_database(status, &db))
            throw EErro(QStringLiteral("Não foi possível apagar o banco %1: %2").arg(p.Banco, textoStatus(status)));
        return;
    }
    exigirIdentificador(p.Banco);
    iConexaoPtr c = conectar(p,
        p.Tipo == tbPostgreSQL      ? QStringLiteral("postgres")
            : p.Tipo == tbSQLServer ? QStringLiteral("master")
                                    : QString());
    c->Conectar();
    QSqlQuery q(c->RetornaConexao());
    if (!q.exec(QStringLiteral("DROP DATABASE %1").arg(p.Banco)))
        throw EErro(QStringLiteral("Não foi possível apagar o banco %1: %2").arg(p.Banco, q.lastError().text()));
    q.finish();
    liberar(c);
}

QStringList tabelasDoScript(const QString& aScript)
{
    static const QRegularExpression criar(
        QStringLiteral("\\bCREATE\\s+TABLE\\s+([A-Za-z_][A-Za-z0-9_]*)"), QRegularExpression::CaseInsensitiveOption);
    QStringList tabelas;
    for (auto it = criar.globalMatch(aScript); it.hasNext();)
        tabelas << it.next().captured(1).toUpper();
    return tabelas;
}

// Tables users fill: any row in one of them means the database is in use.
const QStringList& tabelasDeUsuario()
{
    static const QStringList tabelas { QStringLiteral("TB_EMPRESA"), QStringLiteral("TB_PESSOA"),
        QStringLiteral("TB_PRODUTO"), QStringLiteral("TB_NATOPERACAO"), QStringLiteral("TB_MENSAGEM_ADICIONAL"),
        QStringLiteral("TB_TRANSPORTADORA"), QStringLiteral("TB_NFE") };
    return tabelas;
}

const QString MARCA = QStringLiteral("TB_LOG_VERSAO");

// Hidden temporary file of a file database under construction: ".<name>.criando-<pid>".
QString prefixoTemporario(const QString& aFinal)
{
    const QFileInfo info(aFinal);
    return QLatin1Char('.') + info.fileName() + QStringLiteral(".criando-");
}

// Files of creations whose process died (killed, power cut) go before a new try.
void removerTemporariosOrfaos(const QString& aFinal)
{
    const QFileInfo info(aFinal);
    const QString prefixo = prefixoTemporario(aFinal);
    const QFileInfoList restos
        = QDir(info.absolutePath()).entryInfoList({ prefixo + QLatin1Char('*') }, QDir::Files | QDir::Hidden);
    for (const QFileInfo& resto : restos) {
        const QString depois = resto.fileName().mid(prefixo.size());
        int n = 0;
        while (n < depois.size() && depois.at(n).isDigit())
            ++n;
        const pid_t pid = depois.left(n).toInt();
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(resto.absoluteFilePath());
    }
}

// One creation at a time per target file (the lock goes with the process, however it ends).
class TTravaCriacao
{
public:
    explicit TTravaCriacao(const QString& aFinal)
    {
        const QFileInfo info(aFinal);
        const QByteArray nome = QFile::encodeName(
            info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".trava"));
        fFd = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fFd < 0 || ::flock(fFd, LOCK_EX) != 0)
            throw EErro(QStringLiteral("Não foi possível reservar %1 para a criação: %2")
                            .arg(aFinal, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~TTravaCriacao()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    TTravaCriacao(const TTravaCriacao&) = delete;
    TTravaCriacao& operator=(const TTravaCriacao&) = delete;

private:
    int fFd = -1;
};

[[noreturn]] void recusarCompleto(const QString& aBanco)
{
    throw EErro(QStringLiteral("O banco de dados %1 já possui tabelas: nada foi alterado. Para criar um banco "
                               "novo, informe outro nome ou remova o existente.")
                    .arg(aBanco));
}

[[noreturn]] void recusarIncompleto(const QString& aBanco)
{
    throw EErro(QStringLiteral("O banco de dados %1 está incompleto: uma criação anterior foi interrompida. Nada "
                               "foi alterado. Rode de novo com --concluir para refazê-lo ou com --descartar para "
                               "apagá-lo.")
                    .arg(aBanco));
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

QStringList TCriadorBanco::Tabelas(iConexaoPtr aConexao)
{
    QString sql;
    switch (aConexao->TipoBanco()) {
    case tbFirebird:
        sql = QStringLiteral(
            "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        break;
    case tbSQLite:
        sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        break;
    case tbPostgreSQL:
        sql = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()");
        break;
    case tbMySQL:
        sql = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()");
        break;
    case tbSQLServer:
        sql = QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES");
        break;
    }
    TClientDataSet cds;
    TFactoryDataset::New()->Connection(aConexao).Sql(sql).OpenSQL(&cds);
    QStringList tabelas;
    for (int i = 0; i < cds.RecordCount(); ++i)
        tabelas << cds.Valor(i, 0).toString().trimmed().toUpper();
    return tabelas;
}

bool TCriadorBanco::PossuiTabelas(iConexaoPtr aConexao) { return !Tabelas(aConexao).isEmpty(); }

TCriadorBanco::TSituacao TCriadorBanco::Situacao(iConexaoPtr aConexao)
{
    const QStringList tabelas = Tabelas(aConexao);
    if (tabelas.isEmpty())
        return TSituacao::tsVazio;
    auto linhas = [&](const QString& aTabela) {
        return TFactoryDataset::New()
            ->Connection(aConexao)
            .Sql(QStringLiteral("SELECT COUNT(*) FROM ") + aTabela)
            .ToResultInteger();
    };
    if (tabelas.contains(MARCA) && linhas(MARCA) > 0)
        return TSituacao::tsCompleto;
    for (const QString& t : tabelasDeUsuario())
        if (tabelas.contains(t) && linhas(t) > 0)
            return TSituacao::tsCompleto;
    // Only tables of the Notivo schema: anything else belongs to someone else and is never touched.
    static const QStringList nossas = [] {
        QStringList todas;
        for (TTipoBanco tipo : { tbFirebird, tbPostgreSQL, tbSQLite, tbMySQL }) {
            QFile script(DirScriptsPadrao() + QLatin1Char('/') + NomePasta(tipo) + QStringLiteral("/schema.sql"));
            if (script.open(QIODevice::ReadOnly))
                todas << tabelasDoScript(QString::fromUtf8(script.readAll()));
        }
        return todas;
    }();
    for (const QString& t : tabelas)
        if (!nossas.contains(t))
            return TSituacao::tsCompleto;
    return TSituacao::tsIncompleto;
}

namespace {
void inserirReferencia(
    iConexaoPtr aConexao, const std::vector<TTabelaReferencia>& aTabelas, const TCriadorBanco::TProgresso& aProgresso)
{
    for (const TTabelaReferencia& t : aTabelas) {
        if (aProgresso)
            aProgresso(QStringLiteral("Carregando %1 (%2 linhas) ...").arg(t.Tabela).arg(t.Linhas.size()));
        QStringList marcadores;
        for (const QString& c : t.Colunas)
            marcadores << QLatin1Char(':') + c;
        TFactoryDataset::New()
            ->Connection(aConexao)
            .Sql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                     .arg(t.Tabela, t.Colunas.join(QStringLiteral(", ")), marcadores.join(QStringLiteral(", "))))
            .ExecSQLLote(t.Linhas);
    }
}

// Schema, reference data and the completion mark on an open, empty database. aAntesDeConfirmar runs
// inside the data's transaction, right before it commits; its error undoes the data.
void preencher(iConexaoPtr aConexao,
    const QString& aScript,
    const std::vector<TTabelaReferencia>& aTabelas,
    const TCriadorBanco::TProgresso& aProgresso,
    const std::function<void()>& aAntesDeConfirmar)
{
    if (aProgresso)
        aProgresso(QStringLiteral("Criando as tabelas ..."));
    TFactoryExecDDL::New(aConexao, 0)->doExecInstrucaoDireta(aScript, true);
    aConexao->AbrirTransacao();
    try {
        try {
            inserirReferencia(aConexao, aTabelas, aProgresso);
            // The program's version as the applied schema version: the mark of a finished creation.
            TFactoryDataset::New()
                ->Connection(aConexao)
                .Sql(QStringLiteral("INSERT INTO TB_LOG_VERSAO (VERSAO, DATA_LANCAMENTO, DATA_ATUALIZACAO) "
                                    "VALUES (:VERSAO, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"))
                .ParamString(QStringLiteral("VERSAO"), THelperSystem::doGetBuildInfo())
                .ExecSQL();
        } catch (const std::exception& e) {
            throw EErro(QStringLiteral("[CARGA DE DADOS DE REFERÊNCIA] ") + MensagemDe(e));
        }
        if (aAntesDeConfirmar)
            aAntesDeConfirmar();
        aConexao->FecharTransacao();
    } catch (...) {
        if (aConexao->isTransacaoAberta())
            aConexao->CancelarTransacao();
        throw;
    }
}
} // namespace

void TCriadorBanco::CarregarDadosReferencia(
    iConexaoPtr aConexao, const std::vector<TTabelaReferencia>& aTabelas, const TProgresso& aProgresso)
{
    aConexao->AbrirTransacao();
    try {
        inserirReferencia(aConexao, aTabelas, aProgresso);
        aConexao->FecharTransacao();
    } catch (const std::exception& e) {
        if (aConexao->isTransacaoAberta())
            aConexao->CancelarTransacao();
        throw EErro(QStringLiteral("[CARGA DE DADOS DE REFERÊNCIA] ") + MensagemDe(e));
    }
}

namespace {

void apagarTabelas(iConexaoPtr aConexao, const QStringList& aDoScript, const QStringList& aExistentes)
{
    // Newest first, so that no table is dropped while another still refers to it.
    for (auto it = aDoScript.crbegin(); it != aDoScript.crend(); ++it)
        if (aExistentes.contains(*it))
            TFactoryDataset::New()->Connection(aConexao).Sql(QStringLiteral("DROP TABLE ") + *it).ExecSQL();
}

void removerArquivoBanco(const QString& aCaminho)
{
    for (const char* sufixo : { "", "-journal", "-wal", "-shm" })
        QFile::remove(aCaminho + QLatin1String(sufixo));
}

void sincronizarPasta(const QString& aPasta)
{
    const int fd = ::open(QFile::encodeName(aPasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

TCriadorBanco::TSituacao situacaoDoArquivo(const TParametrosBanco& p, const QString& aArquivo)
{
    try {
        iConexaoPtr c = conectar(p, aArquivo);
        const TCriadorBanco::TSituacao situacao = TCriadorBanco::Situacao(c);
        liberar(c);
        return situacao;
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("O arquivo %1 já existe e não é um banco de dados que o programa consiga abrir "
                                   "(%2). Nada foi alterado: remova-o ou informe outro nome.")
                        .arg(aArquivo, MensagemDe(e)));
    }
}

void criarArquivo(const TParametrosBanco& p,
    const QString& aScript,
    const std::vector<TTabelaReferencia>& aTabelas,
    const TCriadorBanco::TProgresso& aProgresso,
    const TCriadorBanco::TConclusao& aAoConcluir,
    bool aConcluirIncompleto)
{
    const QString final = QFileInfo(p.Banco).absoluteFilePath();
    const QString pasta = QFileInfo(final).absolutePath();
    if (!QDir().mkpath(pasta))
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1 !").arg(pasta));
    TTravaCriacao trava(final);
    removerTemporariosOrfaos(final);
    bool substituir = false;
    if (QFileInfo::exists(final)) {
        const TCriadorBanco::TSituacao situacao = situacaoDoArquivo(p, final);
        if (situacao == TCriadorBanco::TSituacao::tsCompleto)
            recusarCompleto(final);
        if (situacao == TCriadorBanco::TSituacao::tsIncompleto && !aConcluirIncompleto)
            recusarIncompleto(final);
        substituir = true; // an empty or interrupted database, replaced once the new one is complete
    }
    const QString temporario = pasta + QLatin1Char('/') + prefixoTemporario(final) + QString::number(::getpid());
    removerArquivoBanco(temporario);
    try {
        if (p.Tipo == tbFirebird)
            criarFirebird(p, temporario);
        {
            iConexaoPtr c = conectar(p, temporario);
            try {
                preencher(c, aScript, aTabelas, aProgresso, {});
            } catch (...) {
                liberar(c);
                throw;
            }
            liberar(c);
        }
        if (aAoConcluir)
            aAoConcluir();
        const QByteArray de = QFile::encodeName(temporario), para = QFile::encodeName(final);
        if (substituir) {
            if (::rename(de.constData(), para.constData()) != 0)
                throw EErro(QStringLiteral("Não foi possível mover o banco criado para %1: %2")
                                .arg(final, QString::fromLocal8Bit(std::strerror(errno))));
        } else {
            // link() refuses an existing name: a file that appeared meanwhile is never replaced.
            if (::link(de.constData(), para.constData()) != 0)
                throw EErro(QStringLiteral("Não foi possível mover o banco criado para %1: %2")
                                .arg(final, QString::fromLocal8Bit(std::strerror(errno))));
            ::unlink(de.constData());
        }
        sincronizarPasta(pasta);
    } catch (...) {
        removerArquivoBanco(temporario);
        throw;
    }
}

void criarServidor(const TParametrosBanco& p,
    const QString& aScript,
    const std::vector<TTabelaReferencia>& aTabelas,
    const TCriadorBanco::TProgresso& aProgresso,
    const TCriadorBanco::TConclusao& aAoConcluir,
    bool aConcluirIncompleto)
{
    const bool criado = criarNoServidor(p);
    try {
        iConexaoPtr c = conectar(p, p.Banco);
        try {
            const TCriadorBanco::TSituacao situacao = TCriadorBanco::Situacao(c);
            if (situacao == TCriadorBanco::TSituacao::tsCompleto)
                recusarCompleto(p.Banco);
            if (situacao == TCriadorBanco::TSituacao::tsIncompleto) {
                if (!aConcluirIncompleto)
                    recusarIncompleto(p.Banco);
                if (aProgresso)
                    aProgresso(QStringLiteral("Removendo as tabelas da criação interrompida ..."));
                apagarTabelas(c, tabelasDoScript(aScript), TCriadorBanco::Tabelas(c));
            }
            preencher(c, aScript, aTabelas, aProgresso, aAoConcluir);
        } catch (...) {
            liberar(c);
            throw;
        }
        liberar(c);
    } catch (...) {
        // A database this call made goes with the failure: none is left without its settings.
        if (criado) {
            try {
                apagarNoServidor(p);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

} // namespace

void TCriadorBanco::Criar(const TParametrosBanco& aParametros,
    const QString& aDirScripts,
    const QString& aDirReferencia,
    const TProgresso& aProgresso,
    const TConclusao& aAoConcluir,
    bool aConcluirIncompleto)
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
    if (ehArquivo(aParametros))
        criarArquivo(aParametros, textoScript, tabelas, aProgresso, aAoConcluir, aConcluirIncompleto);
    else
        criarServidor(aParametros, textoScript, tabelas, aProgresso, aAoConcluir, aConcluirIncompleto);
}

void TCriadorBanco::Descartar(const TParametrosBanco& aParametros)
{
    if (aParametros.Banco.trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe o banco de dados !"));
    auto recusar = [&](const QString& aBanco) {
        throw EErro(QStringLiteral("O banco de dados %1 está completo ou em uso: nada foi apagado.").arg(aBanco));
    };
    if (ehArquivo(aParametros)) {
        const QString final = QFileInfo(aParametros.Banco).absoluteFilePath();
        TTravaCriacao trava(final);
        removerTemporariosOrfaos(final);
        if (!QFileInfo::exists(final))
            throw EErro(QStringLiteral("O banco de dados %1 não existe.").arg(final));
        if (situacaoDoArquivo(aParametros, final) == TSituacao::tsCompleto)
            recusar(final);
        removerArquivoBanco(final);
        return;
    }
    {
        iConexaoPtr c = conectar(aParametros, aParametros.Banco);
        const TSituacao situacao = Situacao(c);
        liberar(c);
        if (situacao == TSituacao::tsCompleto)
            recusar(aParametros.Banco);
    }
    apagarNoServidor(aParametros);
}
