/*
 * Creates a database and records how to connect to it in an INI file, or opens the database of an
 * existing INI and counts what it loads. Creation turns the options into connection parameters,
 * checks the INI and its folder, and only then hands the work to TCriadorBanco, with a callback
 * that writes the INI. If creation fails after that callback has run, the INI is put back as it
 * was. Failures leave both commands as exceptions, for the caller to report.
 */
#include "TComandoCli.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/TProtecaoDados.h"
#include "data/TConexaoQtSql.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextStream>
#include <optional>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosDb {

// Builds the connection parameters from the options and throws EErro when the type is unsupported
// or a needed database name is missing. The password comes from the environment, so it does not
// show in the command line.
TParametrosBanco parametros(const QStringList& aArgs)
{
    const QString tipoTexto = TComandoCli::Opcao(aArgs, QStringLiteral("--tipo"), QStringLiteral("firebird")).toLower();
    static const QMap<QString, TTipoBanco> tipos { { QStringLiteral("firebird"), tbFirebird },
        { QStringLiteral("postgresql"), tbPostgreSQL }, { QStringLiteral("sqlite"), tbSQLite },
        { QStringLiteral("mysql"), tbMySQL } };
    // Tested before the map lookup so that this known type gets its own explanation instead of the
    // "desconhecido" message.
    if (tipoTexto == QLatin1String("sqlserver"))
        throw EErro(QStringLiteral("A criação de bancos SQL Server ainda não é suportada (não há script de tabelas "
                                   "para esse tipo): use firebird, postgresql, sqlite ou mysql. O programa se conecta "
                                   "a um banco SQL Server já existente."));
    if (!tipos.contains(tipoTexto))
        throw EErro(QStringLiteral("Tipo de banco '%1' desconhecido: use firebird, postgresql, sqlite ou mysql.")
                        .arg(tipoTexto));
    TParametrosBanco p;
    p.Tipo = tipos.value(tipoTexto);
    p.Servidor = TComandoCli::Opcao(aArgs, QStringLiteral("--servidor"));
    p.Porta = TComandoCli::Opcao(aArgs, QStringLiteral("--porta"));
    p.Usuario = TComandoCli::Opcao(aArgs, QStringLiteral("--usuario"));
    p.Senha = qEnvironmentVariable("NOTIVO_DB_SENHA");
    QString banco = TComandoCli::Opcao(aArgs, QStringLiteral("--banco"));
    if (banco.isEmpty()) {
        // Only file databases have a default name. Firebird with --servidor has none, because its
        // path belongs to the server's disk, and PostgreSQL and MySQL need a name too.
        if (p.Tipo == tbFirebird && p.Servidor.isEmpty())
            banco = QStringLiteral("dados/NOTIVO.FDB");
        else if (p.Tipo == tbSQLite)
            banco = QStringLiteral("dados/notivo.db");
        else
            throw EErro(QStringLiteral("Informe o banco de dados com --banco NOME."));
    }
    // Database files are recorded with their full path, so the INI works from any folder.
    const bool arquivo = (p.Tipo == tbFirebird && p.Servidor.isEmpty()) || p.Tipo == tbSQLite;
    // A relative "dados/notivo.db" run from /home/x becomes /home/x/dados/notivo.db. A server-side
    // Firebird path is kept as typed, since resolving it against this machine's folders would
    // change its meaning.
    p.Banco = arquivo ? QFileInfo(banco).absoluteFilePath() : banco;
    if (p.Tipo == tbFirebird && p.Usuario.isEmpty())
        p.Usuario = QStringLiteral("SYSDBA");
    return p;
}

// The INI as it was before this command, to put back when the creation fails after writing it.
struct TIniAnterior
{
    QString Caminho;
    // No value means the file did not exist, which is different from an existing empty file, held
    // as zero bytes.
    std::optional<QByteArray> Bytes;

    void Restaurar() const
    {
        // A file that did not exist before is removed, rather than left behind empty.
        if (!Bytes) {
            QFile::remove(Caminho);
            return;
        }
        // QSaveFile replaces the target only on commit, so a short write leaves the current file
        // in place instead of a truncated one.
        QSaveFile arquivo(Caminho);
        if (arquivo.open(QIODevice::WriteOnly) && arquivo.write(*Bytes) == Bytes->size())
            arquivo.commit();
    }
};

// Creates the database, or with --descartar deletes an unfinished one. The order matters:
// parameters, INI checks, password protection, then creation.
int criar(const QStringList& aArgs)
{
    QTextStream out(stdout);
    const TParametrosBanco p = parametros(aArgs);
    const QString ini = TComandoCli::Opcao(aArgs, QStringLiteral("--ini"), QStringLiteral("String_Conexao.ini"));
    const QString scripts = TComandoCli::Opcao(aArgs, QStringLiteral("--scripts"), TCriadorBanco::DirScriptsPadrao());
    const QString referencia
        = TComandoCli::Opcao(aArgs, QStringLiteral("--referencia"), TCriadorBanco::DirReferenciaPadrao());

    // Returns before any INI handling, so discarding neither needs a writable INI folder nor
    // changes the settings.
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--descartar"))) {
        TCriadorBanco::Descartar(p);
        out << "Banco de dados incompleto apagado: " << p.Banco << Qt::endl;
        return 0;
    }

    // Everything the INI needs is checked before the database is touched: a settings file that cannot be
    // read or written, or a key that refuses the password, stops the command with nothing created.
    const QString caminhoIni = QFileInfo(ini).absoluteFilePath();
    // Starts as "no file"; the bytes are filled in below only if the INI exists.
    TIniAnterior anterior { caminhoIni, std::nullopt };
    {
        QString nada;
        THelperIni::doLeValorBruto(QStringLiteral("CONEXAO"), QStringLiteral("Database"), caminhoIni, nada);
        QFile existente(caminhoIni);
        if (existente.exists()) {
            if (!existente.open(QIODevice::ReadOnly))
                throw EErro(
                    QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminhoIni, existente.errorString()));
            anterior.Bytes = existente.readAll();
        }
        // Creating a temporary file beside the INI proves that the folder accepts new files. It is
        // deleted when this block ends.
        QTemporaryFile teste(QFileInfo(caminhoIni).absolutePath() + QStringLiteral("/.notivo-teste-XXXXXX"));
        if (!teste.open())
            throw EErro(QStringLiteral("Não foi possível gravar na pasta de %1: %2. Nada foi criado.")
                            .arg(caminhoIni, teste.errorString()));
    }
    // Done here rather than inside gravarIni, so that a failure to protect the password comes
    // before the database exists.
    const QString senhaProtegida = TProtecaoDados::Proteger(p.Senha);

    bool iniGravado = false;
    // Handed to TCriadorBanco::Criar, which decides when to call it. An empty port is stored as
    // the default of the chosen type.
    auto gravarIni = [&] {
        const QString secao = QStringLiteral("CONEXAO");
        THelperIni::doGravaStrings(caminhoIni,
            { { secao, QStringLiteral("TIPO_BANCO"), QString::number(static_cast<int>(p.Tipo)) },
                { secao, QStringLiteral("TIPO_ENGINE"), QStringLiteral("0") },
                { secao, QStringLiteral("Database"), p.Banco }, { secao, QStringLiteral("User_name"), p.Usuario },
                { secao, QStringLiteral("Password"), senhaProtegida },
                { secao, QStringLiteral("Porta"), p.Porta.isEmpty() ? TConexaoQtSql::PortaPadrao(p.Tipo) : p.Porta },
                { secao, QStringLiteral("Servidor"), p.Servidor } });
        // Set only after the write has returned; the catch below uses it to tell whether the INI
        // needs restoring.
        iniGravado = true;
    };
    try {
        TCriadorBanco::Criar(
            p, scripts, referencia, [&out](const QString& aTexto) { out << aTexto << Qt::endl; }, gravarIni,
            TComandoCli::TemOpcao(aArgs, QStringLiteral("--concluir")));
    } catch (...) {
        // When creation fails before the callback runs, the INI was not touched and is left alone.
        // The exception is rethrown either way, so the caller still sees the original error.
        if (iniGravado)
            anterior.Restaurar();
        throw;
    }
    out << "Banco de dados criado: " << p.Banco << Qt::endl << "Configuração gravada em: " << caminhoIni << Qt::endl;
    return 0;
}

// Opens the database of the INI in the current folder and loads what start-up and the entry windows load.
int verificar(const QStringList&)
{
    // Takes no options, so an INI written elsewhere through --ini is not the one opened here.
    QTextStream out(stdout);
    const QString ini = THelperIni::doCaminhoArquivo(QString(), QStringLiteral("String_Conexao.ini"));
    if (!QFileInfo::exists(ini))
        throw EErro(QStringLiteral("Arquivo INI não encontrado: %1").arg(ini));
    TdmDados dm;
    // The connection must be open before the loads below, which fill the datasets counted in the
    // report.
    dm.fConexao->Conectar();
    dm.doCarregaEmissores();
    dm.doCarregaCodigosFiscais();
    dm.doFiltraCidade(QString());
    out << "Banco de dados: " << THelperIni::doLeString(QStringLiteral("CONEXAO"), QStringLiteral("Database"))
        << Qt::endl
        << "Emitentes: " << dm.cdsEmissores.RecordCount() << Qt::endl
        << "Cidades: " << dm.cdsCidade.RecordCount() << ", CFOP: " << dm.cdsCfop.RecordCount()
        << ", unidades: " << dm.cdsUnidade.RecordCount() << Qt::endl;
    return 0;
}

const TRegistroComando registroCriar(QStringLiteral("db criar"),
    QStringLiteral("[--ini ARQ] [--tipo firebird|postgresql|sqlite|mysql] [--banco BANCO] [--servidor H] [--porta N] "
                   "[--usuario U] [--concluir|--descartar]  (senha em NOTIVO_DB_SENHA; firebird com --servidor: num "
                   "servidor Firebird, --banco é o caminho do arquivo no servidor; --concluir refaz e --descartar "
                   "apaga um banco cuja criação foi interrompida)"),
    criar);
const TRegistroComando registroVerificar(QStringLiteral("db verificar"),
    QStringLiteral("abre o banco do String_Conexao.ini desta pasta e carrega emitentes e tabelas de códigos"),
    verificar);

} // namespace ComandosDb
