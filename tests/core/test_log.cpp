/*
 * Exercises the logs written below Log in a temporary base folder: SQL statements with their
 * parameters, field lines, purging by age, and what happens when the folder cannot be created. The
 * fixture replaces the base directory, the clock and the failure callback, which the whole process
 * shares, so stamps and ages follow agora and warnings collect in avisos. TearDown has to put them
 * back, because the replacements point into the fixture object.
 */
#include "core/THelperLog.h"
#include "core/THelperSystem.h"
#include "core/TLogTexto.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        THelperSystem::doDefineDiretorioBase(dir.path());
        // Reads agora at each call, so a test moves time forward just by assigning to it.
        THelperLog::Relogio() = [this] { return agora; };
        // Purges run once a day for a folder and failures are told once for each folder, so every
        // test starts from a fresh helper state.
        THelperLog::doReiniciaEstado();
        // Saved before the next line replaces it; the other way round, TearDown would restore a
        // lambda that holds a destroyed fixture.
        avisoPadrao = THelperLog::AoFalharLog();
        THelperLog::AoFalharLog() = [this](const QString& aTexto) { avisos << aTexto; };
    }
    void TearDown() override
    {
        THelperSystem::doDefineDiretorioBase(QString());
        THelperLog::Relogio() = [] { return QDateTime::currentDateTime(); };
        THelperLog::AoFalharLog() = avisoPadrao;
    }
    // A file that cannot be opened reads as empty text, so a missing log shows up as a failed
    // comparison.
    QString ler(const QString& aRelativo)
    {
        QFile f(dir.path() + "/Log/" + aRelativo);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    void criarAntigo(const QString& aRelativo, int aDiasAtras)
    {
        QFile f(dir.path() + "/Log/" + aRelativo);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        // The byte must reach the file before its time is set: a write left for the close would
        // stamp it with the real current time again.
        f.flush();
        // The age counts back from the fake clock, not from today.
        f.setFileTime(agora.addDays(-aDiasAtras), QFileDevice::FileModificationTime);
    }
    QTemporaryDir dir;
    QDateTime agora { QDate(2026, 12, 15), QTime(14, 30, 5) };
    QStringList avisos;
    std::function<void(const QString&)> avisoPadrao;
};
} // namespace

TEST_F(LogTest, SqlStatementAndParametersInTheHourlyFile)
{
    // One parameter for each formatting rule: 12.5 prints with a comma, the date loses its 10:00,
    // a password name hides its value, a null reads Vazio, and a blob is named without its
    // content.
    TParametros params { { "ID", TTipoParametro::tpInteger, 7 }, { "VALOR", TTipoParametro::tpFloat, 12.5 },
        { "DATA", TTipoParametro::tpDateTime, QDateTime(QDate(2026, 1, 2), QTime(10, 0)) },
        { "CERTIFICADO_SENHA", TTipoParametro::tpString, "abc123" }, { "OBS", TTipoParametro::tpString, QVariant() },
        { "LOGO", TTipoParametro::tpBlob, QByteArray("x") }, { "ATIVO", TTipoParametro::tpBoolean, true } };
    auto log = TLogTexto::New();
    log->Diretorio("SQL").NomeArquivo("LogSQL_1512202614.txt").GravarLogSql("SELECT 1").GravarLogParams(params);
    EXPECT_EQ(ler("SQL/LogSQL_1512202614.txt"),
        QString(30, '-')
            + "\r\n\r\nSELECT 1\r\n\r\nPARAM [ID] -> 7\r\nPARAM [VALOR] -> 12,5\r\n"
              "PARAM [DATA] -> 02/01/2026\r\nPARAM [CERTIFICADO_SENHA] -> ********\r\n"
              "PARAM [OBS] -> Vazio\r\nPARAM [LOGO] -> Campo Blob\r\nPARAM [ATIVO] -> True\r\n");
}

TEST_F(LogTest, PurgeDeletesFilesOlderThanTheRetentionOnly)
{
    QDir().mkpath(dir.path() + "/Log/rotinas-sefaz");
    auto criar = [&](const QString& nome, int diasAtras) {
        QFile f(dir.path() + "/Log/rotinas-sefaz/" + nome);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.flush();
        f.setFileTime(agora.addDays(-diasAtras), QFileDevice::FileModificationTime);
    };
    criar("velho.txt", 11);
    // The boundary case: a file aged exactly 10 days is already deleted by a 10-day purge, while 9
    // days stays.
    criar("limite.txt", 10);
    criar("recente.txt", 9);
    THelperLog::doGravaLog("Log-nfe-15122026.txt", "rotinas-sefaz", false, "linha");
    // 30 days for the component's log; a 10-day purge on the same folder removes the two old ones.
    EXPECT_TRUE(QFile::exists(dir.path() + "/Log/rotinas-sefaz/velho.txt"));
    THelperLog::doLimpaLog(dir.path() + "/Log/rotinas-sefaz", 10);
    EXPECT_FALSE(QFile::exists(dir.path() + "/Log/rotinas-sefaz/velho.txt"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/Log/rotinas-sefaz/limite.txt"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/Log/rotinas-sefaz/recente.txt"));
    EXPECT_EQ(ler("rotinas-sefaz/Log-nfe-15122026.txt"), "linha\r\n");
    THelperLog::doLimpaLog(dir.path() + "/nao-existe", 10); // a missing folder is no error
}

TEST_F(LogTest, FieldLinesCarryDateTimeAndMaskSecrets)
{
    THelperSystem::doGravaLogCampos("logSQL.txt",
        { { "RAZAO_SOCIAL", TTipoParametro::tpString, "EMPRESA" }, { "SMTP_SENHA", TTipoParametro::tpString, "x" } });
    EXPECT_EQ(ler("logSQL.txt"),
        "15/12/2026 - 14:30:05 - CAMPO [RAZAO_SOCIAL] -> EMPRESA\r\n"
        "15/12/2026 - 14:30:05 - CAMPO [SMTP_SENHA] -> ********\r\n");
}

TEST_F(LogTest, FolderIsPurgedAtItsFirstLineOfEachDay)
{
    QDir().mkpath(dir.path() + "/Log/SQL");
    // Each line goes through a new TLogTexto, so the memory of the day's purge has to live outside
    // that object.
    auto linha = [] { TLogTexto::New()->Diretorio("SQL").NomeArquivo("LogSQL.txt").GravarArquivo("x"); };
    linha();
    // Planted after the day's first line, when the folder has already had its purge; that is why
    // the next line leaves it alone.
    criarAntigo("SQL/velho.txt", 11);
    linha(); // same day: no second listing of the folder
    EXPECT_TRUE(QFile::exists(dir.path() + "/Log/SQL/velho.txt"));
    // The old file is now 12 days old, and the next line is the first of a new day for this
    // folder.
    agora = agora.addDays(1);
    linha();
    EXPECT_FALSE(QFile::exists(dir.path() + "/Log/SQL/velho.txt"));
    EXPECT_EQ(ler("SQL/LogSQL.txt"), "x\r\nx\r\nx\r\n");
}

TEST_F(LogTest, FailureNeverRaisesAndIsReportedOncePerFolder)
{
    // A plain file named Log makes creating any folder below it fail whatever rights the user has,
    // which removing permissions would not do for root.
    QFile bloqueio(dir.path() + "/Log");
    bloqueio.open(QIODevice::WriteOnly); // a file where the folder should be
    bloqueio.close();
    EXPECT_NO_THROW(THelperLog::doGravaLog("a.txt", "SQL", true, "x"));
    EXPECT_NO_THROW(TLogTexto::New()->Diretorio("SQL").NomeArquivo("b.txt").GravarLogSql("SELECT 1"));
    EXPECT_NO_THROW(THelperSystem::doGravaLogCampos("logSQL.txt", { { "A", TTipoParametro::tpString, "1" } }));
    EXPECT_NO_THROW(THelperLog::doGravaErro("teste", "erro"));
    // Four calls fail but three warnings are expected, because the first two both write to
    // Log/SQL. ASSERT stops here on a wrong count, before avisos[0] could be read from an empty
    // list.
    ASSERT_EQ(avisos.size(), 3) << avisos.join("\n").toStdString(); // Log/SQL, Log and Log/erros once each
    EXPECT_TRUE(avisos[0].contains("SQL")) << avisos[0].toStdString();
}
