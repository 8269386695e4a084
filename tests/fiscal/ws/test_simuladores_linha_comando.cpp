// The simulators' command line: --help prints the usage on standard output and starts nothing (no data folder
// appears in the current folder); a wrong option or value is refused with a clear message and exit code 2.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TSaida
{
    int Codigo = -1;
    QString Saida;
    QString Erro;
};

TSaida Rodar(const QString& aPrograma, const QStringList& aArgs, const QString& aPasta)
{
    QProcess p;
    p.setWorkingDirectory(aPasta);
    p.start(aPrograma, aArgs);
    TSaida s;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return s;
    }
    s.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.Saida = QString::fromUtf8(p.readAllStandardOutput());
    s.Erro = QString::fromUtf8(p.readAllStandardError());
    return s;
}

TEST(SimuladoresLinhaDeComando, AjudaNaSaidaEOpcaoErradaSaiComDois)
{
    struct TPrograma
    {
        const char* Nome;
        QString Caminho;
        QStringList Opcoes; // some options the usage must explain
    };
    const TPrograma programas[] = {
        { "sefaz-sim", QStringLiteral(NOTIVO_SEFAZ_SIM),
            { QStringLiteral("--pasta DIR"), QStringLiteral("--uf UF"), QStringLiteral("--ambiente H|P"),
                QStringLiteral("--denegar 301|302"), QStringLiteral("--falha-servico RAIZ") } },
        { "maker-sim", QStringLiteral(NOTIVO_MAKER_SIM),
            { QStringLiteral("--pasta DIR"), QStringLiteral("--servico LISTA"), QStringLiteral("--linhas-ibpt N") } },
    };
    for (const TPrograma& programa : programas) {
        SCOPED_TRACE(programa.Nome);
        QTemporaryDir pasta;
        ASSERT_TRUE(pasta.isValid());
        for (const char* ajuda : { "--help", "-h" }) {
            const TSaida s = Rodar(programa.Caminho, { QLatin1String(ajuda) }, pasta.path());
            EXPECT_EQ(s.Codigo, 0) << ajuda << s.Erro.toStdString();
            EXPECT_TRUE(s.Saida.startsWith(QStringLiteral("uso: ") + QLatin1String(programa.Nome)))
                << s.Saida.toStdString();
            for (const QString& o : programa.Opcoes)
                EXPECT_TRUE(s.Saida.contains(o)) << o.toStdString();
            EXPECT_TRUE(s.Erro.isEmpty()) << s.Erro.toStdString();
        }
        const struct
        {
            QStringList Args;
            const char* Mensagem;
        } erradas[] = {
            { { QStringLiteral("--desconhecida") }, "opção desconhecida: --desconhecida" },
            { { QStringLiteral("sobra") }, "argumento inesperado: sobra" },
            { { QStringLiteral("--porta"), QStringLiteral("abc") }, "valor inválido para --porta: abc" },
            { { QStringLiteral("--pasta") }, "--pasta precisa de um valor" },
        };
        for (const auto& e : erradas) {
            const TSaida s = Rodar(programa.Caminho, e.Args, pasta.path());
            EXPECT_EQ(s.Codigo, 2) << e.Mensagem;
            EXPECT_TRUE(s.Erro.contains(QString::fromUtf8(e.Mensagem))) << s.Erro.toStdString();
            EXPECT_TRUE(s.Erro.contains(QStringLiteral("--help"))) << s.Erro.toStdString();
            EXPECT_TRUE(s.Saida.isEmpty()) << s.Saida.toStdString();
        }
        // Nothing was started: no data folder, no certificate, in the current folder.
        EXPECT_TRUE(QDir(pasta.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
            << QDir(pasta.path())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .join(QLatin1Char(' '))
                   .toStdString();
    }
    const TSaida s = Rodar(
        QStringLiteral(NOTIVO_SEFAZ_SIM), { QStringLiteral("--ambiente"), QStringLiteral("X") }, QDir::tempPath());
    EXPECT_EQ(s.Codigo, 2);
    EXPECT_TRUE(s.Erro.contains(QStringLiteral("--ambiente: X"))) << s.Erro.toStdString();
}

} // namespace
