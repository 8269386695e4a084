// Benchmark (not a test): the costs every SQL statement and every log line pay.
// - reading one switch of String_Conexao.ini (as each statement reads GRAVAR_LOG_SQL): unchanged file
//   (answered after a stat) beside a file that changed since the last read (read and parsed again, which
//   is what every read cost before);
// - appending one log line to a folder holding 300 old log files: with the once-a-day purge, beside the
//   same line preceded by a purge (what every line cost before).
#include "core/THelperIni.h"
#include "core/THelperLog.h"
#include "core/THelperSystem.h"
#include "core/TLogTexto.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <utime.h>

namespace {
QTemporaryDir& pasta()
{
    static QTemporaryDir dir;
    return dir;
}

QString ini()
{
    static const QString caminho = [] {
        const QString c = pasta().path() + QStringLiteral("/String_Conexao.ini");
        QFile f(c);
        f.open(QIODevice::WriteOnly);
        f.write("[CONEXAO]\r\nTIPO_BANCO=0\r\nDatabase=/opt/notivo/dados/NOTIVO.FDB\r\nUser_name=SYSDBA\r\n"
                "Password=NTVENC1:abcdefghijklmnopqrstuvwxyz0123456789\r\nPorta=3050\r\nServidor=\r\n\r\n"
                "[PARAMETROS]\r\nEXIBE_DASHBOARD=1\r\nGRAVAR_LOG_CAMPOS=0\r\nMODO_SINCRONO=0\r\n"
                "SMTP_HOST=smtp.exemplo.com.br\r\nSMTP_PORTA=587\r\nSMTP_USUARIO=apikey\r\nGRAVAR_LOG_SQL=0\r\n\r\n"
                "[SOFTWARE_HOUSE]\r\nCNPJ=12345678000195\r\nCONTATO=SUPORTE\r\nEMAIL=suporte@exemplo.com.br\r\n");
        f.close();
        // Older than the two seconds in which a change is always read again.
        utimbuf t { 1000000000, 1000000000 };
        ::utime(QFile::encodeName(c).constData(), &t);
        return c;
    }();
    return caminho;
}

void BM_LerChaveArquivoInalterado(benchmark::State& aEstado)
{
    const QString c = ini();
    for (auto _ : aEstado)
        benchmark::DoNotOptimize(
            THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_SQL"), c));
}
BENCHMARK(BM_LerChaveArquivoInalterado);

void BM_LerChaveArquivoAlterado(benchmark::State& aEstado)
{
    const QString c = ini();
    const QByteArray nome = QFile::encodeName(c);
    qint64 n = 0;
    for (auto _ : aEstado) {
        aEstado.PauseTiming();
        utimbuf t { time_t(1000000000 + (++n)), time_t(1000000000 + n) };
        ::utime(nome.constData(), &t);
        aEstado.ResumeTiming();
        benchmark::DoNotOptimize(
            THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_SQL"), c));
    }
}
BENCHMARK(BM_LerChaveArquivoAlterado);

QString pastaLog()
{
    static const QString caminho = [] {
        THelperSystem::doDefineDiretorioBase(pasta().path());
        const QString p = THelperLog::doPastaLog(QStringLiteral("SQL"));
        QDir().mkpath(p);
        for (int i = 0; i < 300; ++i) {
            QFile f(p + QStringLiteral("LogSQL_%1.txt").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write("x\r\n");
        }
        return p;
    }();
    return caminho;
}

void BM_LinhaDeLog(benchmark::State& aEstado)
{
    pastaLog();
    auto log = TLogTexto::New();
    log->Diretorio(QStringLiteral("SQL")).NomeArquivo(QStringLiteral("LogSQL_bench.txt")).DiasManterLog(10);
    for (auto _ : aEstado)
        log->GravarArquivo(QStringLiteral("SELECT COUNT(*) FROM TB_CIDADE WHERE ID_UF = :UF"));
}
BENCHMARK(BM_LinhaDeLog);

void BM_LinhaDeLogComLimpeza(benchmark::State& aEstado)
{
    const QString p = pastaLog();
    auto log = TLogTexto::New();
    log->Diretorio(QStringLiteral("SQL")).NomeArquivo(QStringLiteral("LogSQL_bench.txt")).DiasManterLog(10);
    for (auto _ : aEstado) {
        THelperLog::doLimpaLog(p, 10);
        log->GravarArquivo(QStringLiteral("SELECT COUNT(*) FROM TB_CIDADE WHERE ID_UF = :UF"));
    }
}
BENCHMARK(BM_LinhaDeLogComLimpeza);
} // namespace

BENCHMARK_MAIN();
