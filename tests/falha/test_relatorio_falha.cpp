#include "core/TEmailSmtp.h"
#include "core/TRelatorioFalha.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TResultadoFilho
{
    QProcess::ExitStatus Estado;
    QString Relatorio;
    QString Texto;
};

TResultadoFilho executar(const QString& aPasta, const char* aModo)
{
    QProcess p;
    // Under AddressSanitizer the sanitizer would take SIGSEGV for itself; the crash handler is what is tested.
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("ASAN_OPTIONS"),
        ambiente.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":handle_segv=0:allow_user_segv_handler=1"));
    p.setProcessEnvironment(ambiente);
    p.start(QStringLiteral(NOTIVO_FALHA_PROPOSITAL), { aPasta, QString::fromLatin1(aModo) });
    EXPECT_TRUE(p.waitForFinished(120000));
    TResultadoFilho r { p.exitStatus(), {}, {} };
    const QStringList relatorios = TRelatorioFalha::RelatoriosPendentes(aPasta);
    EXPECT_EQ(relatorios.size(), 1);
    if (relatorios.isEmpty())
        return r;
    r.Relatorio = relatorios.first();
    QFile f(r.Relatorio);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    r.Texto = QString::fromUtf8(f.readAll());
    return r;
}

} // namespace

TEST(RelatorioFalha, FalhaDoFilhoGeraRelatorioSemSegredos)
{
    struct TCaso
    {
        const char* Modo;
        const char* Motivo;
        const char* Funcao; // a frame the symbolized stack must name
    } casos[] = {
        { "sinal", "SIGSEGV", "funcaoQueFalhaDePropositoSinal" },
        { "excecao", "exceção não tratada", "funcaoQueFalhaDePropositoExcecao" },
        { "abortar", "SIGABRT", "main" },
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Modo);
        QTemporaryDir dir;
        const TResultadoFilho r = executar(dir.path(), c.Modo);
        EXPECT_EQ(r.Estado, QProcess::CrashExit) << "o processo morre como morreria sem o relatório";
        for (const char* esperado : { "RELATÓRIO DE FALHA - SISTEMA OSPREY-NF", "Programa: Notivo ",
                 "Sistema: ", "Data/hora: ", "Thread: ", "(principal)", "Emissor em uso: EMPRESA DE TESTE LTDA",
                 "Janela em uso: TfrmNfeCadastro", "--- Pilha de chamadas ---", "ultima linha do log antes da falha",
                 "PARAM [ID] -> 1" })
            EXPECT_TRUE(r.Texto.contains(QString::fromUtf8(esperado))) << esperado << "\n" << r.Texto.toStdString();
        EXPECT_TRUE(r.Texto.contains(QString::fromUtf8(c.Motivo))) << r.Texto.toStdString();
        EXPECT_TRUE(r.Texto.contains(QLatin1String(c.Funcao))) << r.Texto.toStdString();
        for (const char* segredo :
            { "segredo-do-smtp", "segredo-do-certificado", "segredo-da-excecao", "MIIEvQIBADAN" })
            EXPECT_FALSE(r.Texto.contains(QLatin1String(segredo))) << segredo;
        EXPECT_TRUE(r.Texto.contains(QLatin1String("PARAM [SMTP_SENHA] -> ******")));

        // Offered once: sent or declined, it is kept under another name.
        TRelatorioFalha::doArquivar(r.Relatorio);
        EXPECT_TRUE(TRelatorioFalha::RelatoriosPendentes(dir.path()).isEmpty());
    }
}

TEST(RelatorioFalha, MensagemAoSuporte)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("RelatorioFalha_1_2.txt"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RELATÓRIO DE FALHA\nPilha\n");
    f.close();
    const TMensagemEmail m = TRelatorioFalha::MontarMensagem(
        arquivo, QStringLiteral("PADARIA SÃO JOÃO LTDA"), QStringLiteral("suporte@fabricante.com.br"));
    EXPECT_EQ(m.Assunto, QStringLiteral("ERRO OSPREY-NF CLIENTE: PADARIA SÃO JOÃO LTDA"));
    EXPECT_EQ(m.Para, QStringList { QStringLiteral("suporte@fabricante.com.br") });
    EXPECT_TRUE(m.Corpo.startsWith(QStringLiteral("SISTEMA OSPREY-NF\r\n")));
    ASSERT_EQ(m.Anexos.size(), 1);
    EXPECT_EQ(m.Anexos.first().Nome, QStringLiteral("RelatorioFalha_1_2.txt"));
    ASSERT_EQ(m.Cabecalhos.size(), 1);
    EXPECT_EQ(m.Cabecalhos.first().first, QStringLiteral("HD"));
    EXPECT_FALSE(m.Cabecalhos.first().second.isEmpty());
    // The header reaches the message as a field of its own.
    const QByteArray mime = TEmailSmtp::MontarMensagem(m, QStringLiteral("loja@exemplo.com.br"),
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("id@exemplo"));
    EXPECT_TRUE(mime.contains("\r\nHD: ")) << mime.left(600).toStdString();

    // A header that would smuggle another field or a line break is refused.
    TMensagemEmail ruim = m;
    ruim.Cabecalhos = { qMakePair(QStringLiteral("Bcc"), QStringLiteral("x@y")) };
    EXPECT_ANY_THROW(
        TEmailSmtp::MontarMensagem(ruim, QStringLiteral("a@b"), QDateTime::currentDateTime(), QStringLiteral("i")));
    ruim.Cabecalhos = { qMakePair(QStringLiteral("HD"), QStringLiteral("1\r\nBcc: x@y")) };
    EXPECT_FALSE(
        TEmailSmtp::MontarMensagem(ruim, QStringLiteral("a@b"), QDateTime::currentDateTime(), QStringLiteral("i"))
            .contains("\r\nBcc:"));
}
