// notivo-cli db criar and db verificar, run as separate processes the way users and scripts run them.
#include "../comum/TiposBancoTeste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

struct TSaida
{
    int Codigo = -1;
    QString Texto;
};

QProcessEnvironment ambiente(const QString& aPasta)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIVO_CHAVE_ARQUIVO"), aPasta + QStringLiteral("/chave/notivo.chave"));
    // Under the sanitizers: no leak search in the command's process. The embedded Firebird engine's threads
    // still run at its exit (the pooled attachment closes with the process) and LeakSanitizer's tracer crashes
    // on them; address and undefined-behaviour checks stay on.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

TSaida cli(const QString& aPasta, const QStringList& aArgs, QProcessEnvironment aEnv = {})
{
    QProcess p;
    p.setWorkingDirectory(aPasta);
    p.setProcessEnvironment(aEnv.isEmpty() ? ambiente(aPasta) : aEnv);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(NOTIVO_CLI), aArgs);
    p.waitForFinished(300000);
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()) };
}

// Starts the command and kills it (SIGKILL, as a power cut or the task manager would) as soon as it
// prints a line starting with aPonto. Answers whether it got that far.
bool matarEm(const QString& aPasta, const QStringList& aArgs, const QString& aPonto)
{
    QProcess p;
    p.setWorkingDirectory(aPasta);
    p.setProcessEnvironment(ambiente(aPasta));
    p.start(QStringLiteral(NOTIVO_CLI), aArgs);
    QString saida;
    while (p.state() != QProcess::NotRunning && p.waitForReadyRead(300000)) {
        saida += QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& linha : saida.split(QLatin1Char('\n')))
            if (linha.startsWith(aPonto)) {
                p.kill();
                p.waitForFinished();
                return true;
            }
    }
    p.waitForFinished();
    return false;
}

QStringList restos(const QString& aPasta)
{
    return QDir(aPasta).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString pgPorta() { return qEnvironmentVariable("NOTIVO_TEST_PG_PORTA"); }

QStringList argsPg(const QString& aBanco)
{
    return { QStringLiteral("db"), QStringLiteral("criar"), QStringLiteral("--tipo"), QStringLiteral("postgresql"),
        QStringLiteral("--banco"), aBanco, QStringLiteral("--servidor"),
        qEnvironmentVariable("NOTIVO_TEST_PG_SERVIDOR", "127.0.0.1"), QStringLiteral("--porta"), pgPorta(),
        QStringLiteral("--usuario"), qEnvironmentVariable("NOTIVO_TEST_PG_USUARIO", "postgres") };
}

// Runs one statement on the server's maintenance database (test set-up and clean-up).
bool pgExec(const QString& aSql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("teste_cli_db"));
        db.setHostName(qEnvironmentVariable("NOTIVO_TEST_PG_SERVIDOR", "127.0.0.1"));
        db.setPort(pgPorta().toInt());
        db.setUserName(qEnvironmentVariable("NOTIVO_TEST_PG_USUARIO", "postgres"));
        db.setPassword(qEnvironmentVariable("NOTIVO_TEST_PG_SENHA"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(aSql);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("teste_cli_db"));
    return ok;
}

} // namespace

TEST(CliDb, KindsNotOfferedYetAreRefusedClearly)
{
    QTemporaryDir dir;
    const TSaida s = cli(dir.path(), { "db", "criar", "--tipo", "sqlserver", "--banco", "notivo" });
    EXPECT_EQ(s.Codigo, 2);
    EXPECT_TRUE(s.Texto.contains("SQL Server ainda não é suportada")) << qPrintable(s.Texto);
    EXPECT_FALSE(s.Texto.contains("Script do banco")) << qPrintable(s.Texto);
    EXPECT_TRUE(restos(dir.path()).isEmpty());
}

// db criar on a MariaDB server and on a Firebird server (client/server mode): the database with its
// reference data, an INI that reaches it (kind, server, port, protected password), db verificar opens it.
TEST(CliDb, CreatesOnMariaDBAndOnAFirebirdServer)
{
    using tipos_teste::TTipoTeste;
    int servidores = 0;
    for (TTipoTeste tipo : { TTipoTeste::MariaDB, TTipoTeste::FirebirdServidor }) {
        if (!tipos_teste::Disponivel(tipo))
            continue;
        ++servidores;
        QTemporaryDir dir;
        const TParametrosBanco p = tipos_teste::Parametros(tipo, QStringLiteral("notivo_cli"), QString());
        QProcessEnvironment env = ambiente(dir.path());
        env.insert(QStringLiteral("NOTIVO_DB_SENHA"), p.Senha);
        const QString tipoCli = tipo == TTipoTeste::MariaDB ? QStringLiteral("mysql") : QStringLiteral("firebird");
        const TSaida criar = cli(dir.path(),
            { "db", "criar", "--tipo", tipoCli, "--banco", p.Banco, "--servidor", p.Servidor, "--porta", p.Porta,
                "--usuario", p.Usuario },
            env);
        EXPECT_EQ(criar.Codigo, 0) << qPrintable(criar.Texto);
        QFile ini(dir.path() + "/String_Conexao.ini");
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QString texto = QString::fromUtf8(ini.readAll());
        EXPECT_TRUE(texto.contains(QStringLiteral("TIPO_BANCO=%1").arg(int(p.Tipo)))) << qPrintable(texto);
        EXPECT_TRUE(texto.contains("Servidor=" + p.Servidor) && texto.contains("Porta=" + p.Porta))
            << qPrintable(texto);
        EXPECT_FALSE(texto.contains(p.Senha));
        const TSaida v = cli(dir.path(), { "db", "verificar" });
        EXPECT_EQ(v.Codigo, 0) << qPrintable(v.Texto);
        EXPECT_TRUE(v.Texto.contains("Cidades: 5571")) << qPrintable(v.Texto);
        tipos_teste::Descartar(tipo, QStringLiteral("notivo_cli"));
    }
    if (servidores == 0)
        GTEST_SKIP() << "sem servidores MariaDB e Firebird (NOTIVO_TEST_MYSQL_PORTA, NOTIVO_TEST_FBSRV_PORTA)";
}

// A load that fails (here: the INI names a database that is not there) ends the command with exit 2, one
// Portuguese sentence naming the step on stderr and the database's own words in Log/erros.txt, not with a
// dialog text and exit 0.
TEST(CliDb, LoadFailureIsReportedAndLogged)
{
    QTemporaryDir dir;
    const QString falta = dir.path() + "/sumiu/NOTIVO.FDB";
    QFile ini(dir.path() + "/String_Conexao.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[CONEXAO]\r\nTIPO_BANCO=0\r\nDatabase=" + falta + "\r\nUser_name=SYSDBA\r\n").toUtf8());
    ini.close();
    const TSaida s = cli(dir.path(), { "db", "verificar" });
    EXPECT_EQ(s.Codigo, 2);
    EXPECT_TRUE(s.Texto.contains(QStringLiteral("[DB VERIFICAR] Não foi possível abrir o banco de dados")))
        << qPrintable(s.Texto);
    QFile log(QFileInfo(QStringLiteral(NOTIVO_CLI)).absolutePath() + "/Log/erros/Erros.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString linhas = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(linhas.contains("[notivo-cli db verificar]")) << qPrintable(linhas.right(500));
    EXPECT_TRUE(linhas.contains(falta));
}

// Killed at several points, a creation leaves neither a database file nor an INI; the next try works.
TEST(CliDb, KilledFileCreationLeavesNothingAndTheRetryWorks)
{
    QTemporaryDir dir;
    const QStringList args { "db", "criar", "--banco", "dados/NOTIVO.FDB" };
    for (const char* ponto : { "Criando as tabelas", "Carregando TB_CIDADE", "Carregando TB_CFOP" }) {
        ASSERT_TRUE(matarEm(dir.path(), args, ponto)) << ponto;
        EXPECT_FALSE(QFile::exists(dir.path() + "/dados/NOTIVO.FDB")) << ponto;
        EXPECT_FALSE(QFile::exists(dir.path() + "/String_Conexao.ini")) << ponto;
    }
    const TSaida s = cli(dir.path(), args);
    ASSERT_EQ(s.Codigo, 0) << qPrintable(s.Texto);
    EXPECT_EQ(restos(dir.path() + "/dados"), QStringList({ ".NOTIVO.FDB.trava", "NOTIVO.FDB" }));
    const TSaida v = cli(dir.path(), { "db", "verificar" });
    EXPECT_EQ(v.Codigo, 0) << qPrintable(v.Texto);
    EXPECT_TRUE(v.Texto.contains("Cidades: 5571")) << qPrintable(v.Texto);
    // A second creation over the finished database changes nothing.
    const TSaida de_novo = cli(dir.path(), args);
    EXPECT_EQ(de_novo.Codigo, 2);
    EXPECT_TRUE(de_novo.Texto.contains("já possui tabelas")) << qPrintable(de_novo.Texto);
}

// On a server the interrupted database stays; the retry recognises it and finishes or drops it on request.
TEST(CliDb, KilledServerCreationIsRecognisedAndFinishedOnRequest)
{
    if (pgPorta().isEmpty())
        GTEST_SKIP() << "sem servidor PostgreSQL (NOTIVO_TEST_PG_PORTA)";
    QTemporaryDir dir;
    const QString banco = QStringLiteral("notivo_cli_%1").arg(::getpid());
    const QStringList args = argsPg(banco);
    ASSERT_TRUE(matarEm(dir.path(), args, "Carregando TB_CIDADE"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/String_Conexao.ini"));

    const TSaida recusa = cli(dir.path(), args);
    EXPECT_EQ(recusa.Codigo, 2);
    EXPECT_TRUE(recusa.Texto.contains("--concluir")) << qPrintable(recusa.Texto);
    EXPECT_FALSE(QFile::exists(dir.path() + "/String_Conexao.ini"));

    ASSERT_TRUE(matarEm(dir.path(), args + QStringList { "--concluir" }, "Carregando TB_CFOP"));
    const TSaida conclui = cli(dir.path(), args + QStringList { "--concluir" });
    ASSERT_EQ(conclui.Codigo, 0) << qPrintable(conclui.Texto);
    const TSaida v = cli(dir.path(), { "db", "verificar" });
    EXPECT_TRUE(v.Texto.contains("Cidades: 5571")) << qPrintable(v.Texto);
    // A finished database is neither redone nor dropped.
    EXPECT_EQ(cli(dir.path(), args + QStringList { "--concluir" }).Codigo, 2);
    EXPECT_EQ(cli(dir.path(), args + QStringList { "--descartar" }).Codigo, 2);
    EXPECT_TRUE(pgExec("DROP DATABASE " + banco));

    // --descartar removes an interrupted one.
    ASSERT_TRUE(matarEm(dir.path(), args, "Criando as tabelas"));
    EXPECT_EQ(cli(dir.path(), args + QStringList { "--descartar" }).Codigo, 0);
    EXPECT_FALSE(pgExec("DROP DATABASE " + banco)); // already gone
}

// A key file others can read refuses the password: the command stops before creating anything.
TEST(CliDb, RefusedKeyStopsBeforeAnythingIsCreated)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/chave");
    QFile chave(dir.path() + "/chave/notivo.chave");
    ASSERT_TRUE(chave.open(QIODevice::WriteOnly));
    chave.write(QByteArray(32, 'k').toBase64());
    chave.close();
    chave.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QProcessEnvironment env = ambiente(dir.path());
    env.insert("NOTIVO_DB_SENHA", "segredo");
    const TSaida s = cli(dir.path(), { "db", "criar", "--banco", "dados/NOTIVO.FDB" }, env);
    EXPECT_EQ(s.Codigo, 2);
    EXPECT_TRUE(s.Texto.contains("chmod 600")) << qPrintable(s.Texto);
    EXPECT_FALSE(QFile::exists(dir.path() + "/dados/NOTIVO.FDB"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/String_Conexao.ini"));
}

// The disk fills up midway: a clear error, nothing left behind, and a retry once space is freed works.
TEST(CliDb, FullDiskLeavesNothingAndTheRetryWorks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "montar um tmpfs pequeno exige root";
    QTemporaryDir dir;
    const QString disco = dir.path() + "/disco";
    QDir().mkpath(disco);
    if (::mount("tmpfs", disco.toUtf8().constData(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "tmpfs indisponível";
    struct TDesmontar
    {
        QString Pasta;
        ~TDesmontar() { ::umount2(Pasta.toUtf8().constData(), MNT_DETACH); }
    } desmontar { disco };
    const QStringList args { "db", "criar", "--banco", "disco/NOTIVO.FDB" };
    const TSaida cheio = cli(dir.path(), args);
    EXPECT_EQ(cheio.Codigo, 2) << qPrintable(cheio.Texto);
    EXPECT_FALSE(cheio.Texto.trimmed().isEmpty());
    EXPECT_FALSE(QFile::exists(disco + "/NOTIVO.FDB"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/String_Conexao.ini"));
    EXPECT_EQ(restos(disco), QStringList({ ".NOTIVO.FDB.trava" }));

    ASSERT_EQ(::mount("tmpfs", disco.toUtf8().constData(), "tmpfs", MS_REMOUNT, "size=128m"), 0);
    const TSaida s = cli(dir.path(), args);
    EXPECT_EQ(s.Codigo, 0) << qPrintable(s.Texto);
    EXPECT_TRUE(QFile::exists(disco + "/NOTIVO.FDB"));
}
