// The accountant's package on a SQLite database and real folders: the month's zips hold exactly the
// month's stored files of the emitter, the report PDFs carry real text (read back by pdftotext), and the
// package reaches a real SMTP server (aiosmtpd on loopback) with its attachments intact.

#include "../core/ServidorSmtpTeste.h"
#include "../nfe/BancoNfe.h"
#include "core/EErro.h"
#include "core/TArquivoZip.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TProtecaoDados.h"
#include "nfe/TServiceContador.h"
#include "registries/TServiceEmissor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>

using namespace banco_nfe;
using namespace smtp_teste;

namespace {

// Has to be the CNPJ of the emitter under test: the folder paths are built from it, and the report
// heading is expected to print it punctuated, as 12.345.678/0001-95.
const QString CNPJ = QStringLiteral("12345678000195");
// Used just for a folder next to the emitter's own, to show that the package does not pick up
// files stored under another CNPJ.
const QString OUTRO_CNPJ = QStringLiteral("99888777000166");

// Reads a PDF back as text through the pdftotext program. The exit status is not looked at: if the
// program cannot start or read the file, the text comes back empty and the checks that expect some
// content fail.
QString Pdf(const QString& aArquivo)
{
    QProcess p;
    // The "-" sends the text to standard output instead of a file, and -layout keeps the columns
    // of a report row side by side on one line.
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), aArquivo, QStringLiteral("-") });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds a 44-digit key: a fixed 25-digit prefix holding the emitter's CNPJ, then the number
// padded with zeros to 19 digits. Chave(10) ends in 17 zeros and "10". The prefix is the same
// whatever the date of the NF-e, so a key says nothing about the month its row belongs to, and
// distinct numbers give distinct keys.
QString Chave(int aNumero)
{
    return QStringLiteral("3525031234567800019555001%1").arg(aNumero, 19, 10, QLatin1Char('0'));
}

// Creates the missing parent folders and replaces a file that already exists. The assertion leaves
// just this helper when it fails: the test is marked as failed but goes on running.
void Escrever(const QString& aArquivo, const QByteArray& aDados)
{
    QDir().mkpath(QFileInfo(aArquivo).absolutePath());
    QFile f(aArquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << aArquivo.toStdString();
    f.write(aDados);
}

// A set, because the order of the entries inside the zip is not part of what the tests promise.
QSet<QString> Entradas(const QString& aZip)
{
    const QStringList l = TArquivoZip::doListar(aZip);
    return QSet<QString>(l.begin(), l.end());
}

// Shares one temporary folder and one SQLite database setting among its tests. SetUp registers the
// emitter and clears the document and report folders, so the files a test finds are the ones it
// wrote itself.
class Contador : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Program folder, INI and key file of this run: the documents folder lives in a temporary place.
        QDir::setCurrent(Pasta().path());
        // Keeps the key file inside the temporary folder, so the run neither needs nor touches one
        // elsewhere on the machine.
        qputenv("NOTIVO_CHAVE_ARQUIVO", QFile::encodeName(Pasta().filePath(QStringLiteral("notivo.chave"))));
        THelperSystem::doDefineDiretorioBase(Pasta().path());
        // The same "docs" folder that SetUp removes before each test. If the two paths drift
        // apart, files of one test stay around for the next.
        THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QStringLiteral("PASTA_DOCUMENTOS"), QString(),
            Pasta().filePath(QStringLiteral("docs")));
    }
    void SetUp() override
    {
        TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
        fDm = std::make_unique<TdmDados>(Banco(tbSQLite));
        fEmpresa = NovoEmissor();
        // The tests depend on these values: the name appears in the report heading and the mail
        // subject, EMAIL becomes the reply address, EMAIL_CONTADOR the proposed recipient, and 'P'
        // is the environment whose NF-e the reports are expected to list.
        Executa(QStringLiteral("UPDATE TB_EMPRESA SET RAZAO_SOCIAL = 'PADARIA SÃO JOÃO LTDA', WS_TIPO_AMBIENTE = 'P', "
                               "EMAIL = 'loja@padaria.com.br', EMAIL_CONTADOR = 'contador@escritorio.com.br' "
                               "WHERE ID_EMPRESA = %1")
                    .arg(fEmpresa));
        // Removing a folder that does not exist yet is no error, so the first test passes here
        // too. Neither folder is created again: the report folder has to come from the code that
        // writes the PDFs.
        QDir(Pasta().filePath(QStringLiteral("docs"))).removeRecursively();
        fRelatorios = Pasta().filePath(QStringLiteral("relatorios"));
        QDir(fRelatorios).removeRecursively();
    }
    // Runs after each test, and so before the global environment at the end of the file closes the
    // connections.
    void TearDown() override { fDm.reset(); }

    // Inserts just the database row; the XML is written separately with Escrever, which lets a
    // test have rows without files and files without rows. The situations used are "E" for
    // authorized and "C" for cancelled. aRecebimento goes into DHRECBTO, the date the tests vary
    // to move an NF-e in or out of a period.
    void Nfe(int aNumero,
        const QString& aSituacao,
        const QDateTime& aRecebimento,
        double aValor,
        const QString& aAmbiente = QStringLiteral("P"))
    {
        Ds()->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, ID_PESSOA, ID_NATOPERACAO, "
                  "DHRECBTO, VL_TOTAL_NF, CHAVE_ACESSO) VALUES (:E, 1, :N, :A, :S, :P, 1, :D, :V, :C)")
            .ParamInteger("E", fEmpresa)
            .ParamInteger("N", aNumero)
            .ParamString("A", aAmbiente)
            .ParamString("S", aSituacao)
            .ParamInteger("P", ClienteDe(fEmpresa))
            .ParamDateTime("D", aRecebimento)
            .ParamFloat("V", aValor)
            .ParamString("C", Chave(aNumero))
            .ExecSQL();
    }
    // ANO, the environment and the protocol are fixed, so pass dates in 2025. The test looks for
    // this same protocol in the report's text.
    void Inutilizacao(int aInicial, int aFinal, const QDateTime& aRecebimento, const QString& aMotivo)
    {
        Ds()->Sql("INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, ANO, SERIE, NUM_INICIAL, NUM_FINAL, PROTOCOLO, "
                  "DTHRRECBTO, JUSTIFICATIVA, AMBIENTE) VALUES (:E, 25, 1, :I, :F, '135250000000077', :D, :J, 'P')")
            .ParamInteger("E", fEmpresa)
            .ParamInteger("I", aInicial)
            .ParamInteger("F", aFinal)
            .ParamDateTime("D", aRecebimento)
            .ParamString("J", aMotivo)
            .ExecSQL();
    }
    // Asks the service for the folder instead of composing the path here, so files land where the
    // package looks for them. The result ends in a separator: callers append "NFe/" directly.
    static QString Mes(const QString& aCnpj, int aMes, int aAno)
    {
        return TServiceContador::doPastaMes(aCnpj, aMes, aAno);
    }

    std::unique_ptr<TdmDados> fDm;
    // Key of the emitter SetUp creates; the rows inserted by the helpers hang on it.
    int fEmpresa = 0;
    QString fRelatorios;
};

// March 2025 of the emitter: two authorized NF-e (one on the last minute of the month), one cancelled,
// and around them what must stay out: February, April, homologation, another emitter's folder.
TEST_F(Contador, MonthlyPackageZipsExactlyTheMonthsFilesPerFolder)
{
    Nfe(10, "E", QDateTime(QDate(2025, 3, 2), QTime(8, 0)), 1000.10);
    // The last second of March must still count. With number 10 this gives the expected total:
    // 1000.10 + 234.46 = 1234.56.
    Nfe(11, "E", QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59)), 234.46);
    Nfe(12, "C", QDateTime(QDate(2025, 3, 5), QTime(9, 0)), 50);
    Nfe(9, "E", QDateTime(QDate(2025, 2, 28), QTime(23, 0)), 7);
    // Midnight on April 1st is the first instant outside the period, the counterpart of number 11.
    Nfe(13, "E", QDateTime(QDate(2025, 4, 1), QTime(0, 0)), 8);
    Nfe(14, "E", QDateTime(QDate(2025, 3, 10), QTime(0, 0)), 9, QStringLiteral("H"));
    Inutilizacao(15, 17, QDateTime(QDate(2025, 3, 20), QTime(14, 0)), QStringLiteral("Falha no sistema de numeração"));

    const QString b = Mes(CNPJ, 3, 2025);
    Escrever(b + "NFe/" + Chave(10) + "-nfe.xml", "<nfeProc>10</nfeProc>");
    Escrever(b + "NFe/" + Chave(11) + "-nfe.xml", "<nfeProc>11</nfeProc>");
    // Not an XML, so it must stay out of the new zip, although the old zip built below holds it.
    Escrever(b + "NFe/leia-me.txt", "not a document");
    QDir().mkpath(b + "NFe/pasta.xml"); // a folder with a document's name is not a document
    // Each kind of event has its own folder and ends up in its own zip, so a cancellation must not
    // show up among the correction letters.
    Escrever(b + "Evento/Cancelamento/11011135250312-procEventoNFe.xml", "<procEventoNFe>canc</procEventoNFe>");
    Escrever(b + "Evento/CCe/11011035250310-procEventoNFe.xml", "<procEventoNFe>cce</procEventoNFe>");
    Escrever(b + "Inu/35251234567800019555001000000015000000017-procInutNFe.xml", "<ProcInutNFe/>");
    Escrever(Mes(CNPJ, 2, 2025) + "NFe/" + Chave(9) + "-nfe.xml", "<nfeProc>9</nfeProc>");
    Escrever(Mes(OUTRO_CNPJ, 3, 2025) + "NFe/outro-nfe.xml", "<nfeProc>outro</nfeProc>");
    // a zip of an earlier sending, holding a file since removed: sending again replaces it
    TArquivoZip::doCompactar(b + "NFe/Nfe_03_2025.zip", { b + "NFe/leia-me.txt" });

    QStringList progresso;
    QStringList anexos;
    // The second pass runs with the zips of the first already lying beside the XML files. They
    // must be rebuilt, not packed into themselves or extended. Both lists describe the last pass
    // alone.
    for (int vez = 0; vez < 2; ++vez) {
        progresso.clear();
        anexos = TServiceContador::doMontarPacoteMensal(
            3, 2025, fRelatorios, [&](const QString& aTexto) { progresso << aTexto; });
    }
    QStringList nomes;
    for (const QString& a : std::as_const(anexos))
        nomes << QFileInfo(a).fileName();
    // The order matters, as the checks below go by index: 0 and 1 are the authorized zip and its
    // report, 2 and 3 the cancelled ones, 4 the correction letters, which have no report, 5 and 6
    // the inutilizações.
    EXPECT_EQ(nomes,
        QStringList({ "Nfe_03_2025.zip", "AutorizadasDoPeriodo_032025.pdf", "NfeCancelada_03_2025.zip",
            "CanceladasDoPeriodo_032025.pdf", "NfeCartaCorrecao_03_2025.zip", "NfeInutilizacao_03_2025.zip",
            QStringLiteral("InutilizaçãoDoPeriodo_032025.pdf") }));
    // A zip stays in the documents folder it was made from, while a PDF goes to the folder given
    // by the caller.
    EXPECT_EQ(anexos.at(0), b + "NFe/Nfe_03_2025.zip");
    EXPECT_EQ(anexos.at(1), QDir(fRelatorios).filePath("AutorizadasDoPeriodo_032025.pdf"));

    // Comparing the whole set also proves what is absent: leia-me.txt from the old zip, the folder
    // named pasta.xml and the zip itself.
    EXPECT_EQ(Entradas(anexos.at(0)), QSet<QString>({ Chave(10) + "-nfe.xml", Chave(11) + "-nfe.xml" }));
    EXPECT_EQ(TArquivoZip::doLerEntrada(anexos.at(0), Chave(11) + "-nfe.xml"), QByteArray("<nfeProc>11</nfeProc>"));
    EXPECT_EQ(Entradas(anexos.at(2)), QSet<QString>({ "11011135250312-procEventoNFe.xml" }));
    EXPECT_EQ(Entradas(anexos.at(4)), QSet<QString>({ "11011035250310-procEventoNFe.xml" }));
    EXPECT_EQ(Entradas(anexos.at(5)), QSet<QString>({ "35251234567800019555001000000015000000017-procInutNFe.xml" }));
    EXPECT_TRUE(progresso.contains("Compactando " + Chave(10) + "-nfe.xml ...")) << progresso.join('\n').toStdString();

    // The authorized report: March's production NF-e only, with the sum of their values.
    const QString autorizadas = Pdf(anexos.at(1));
    EXPECT_TRUE(autorizadas.contains("NOTAS FISCAIS AUTORIZADAS"));
    EXPECT_TRUE(autorizadas.contains(QStringLiteral("PADARIA SÃO JOÃO LTDA - CNPJ 12.345.678/0001-95 - MARÇO / 2025")));
    for (const char* coluna : { "Data Emissão", "N° NF-e", "Chave de Acesso NF-e", "Valor Total" })
        EXPECT_TRUE(autorizadas.contains(QString::fromUtf8(coluna))) << coluna;
    EXPECT_TRUE(autorizadas.contains(Chave(10)));
    EXPECT_TRUE(autorizadas.contains("31/03/2025 23:59:59"));
    // One number for each reason to stay out: 9 is from February, 12 is cancelled, 13 is from
    // April and 14 is from homologation.
    for (int fora : { 9, 12, 13, 14 })
        EXPECT_FALSE(autorizadas.contains(Chave(fora))) << fora;
    // 1000.10 + 234.46 in Brazilian format. One NF-e too many would show here as well: with the
    // cancelled number 12 the total would be 1.284,56.
    EXPECT_TRUE(autorizadas.contains("Total Geral: R$ 1.234,56")) << autorizadas.toStdString();

    EXPECT_TRUE(Pdf(anexos.at(3)).contains(Chave(12)));
    const QString inutilizacoes = Pdf(anexos.at(6));
    EXPECT_TRUE(inutilizacoes.contains(QStringLiteral("INUTILIZAÇÕES - MARÇO / 2025")));
    EXPECT_TRUE(inutilizacoes.contains(QStringLiteral("Falha no sistema de numeração")));
    EXPECT_TRUE(inutilizacoes.contains("135250000000077"));
}

// Which zips a month gets follows its folders; the refusals come in the window's order.
TEST_F(Contador, FoldersDecideTheZipsAndAnEmptyMonthIsRefused)
{
    // no authorized NF-e in the month: nothing is built even with files present
    Escrever(Mes(CNPJ, 5, 2025) + "Evento/CCe/cce.xml", "<cce/>");
    // FAIL ends the test when no error is raised, since the checks after it assume the refusal.
    try {
        TServiceContador::doMontarPacoteMensal(5, 2025, fRelatorios);
        FAIL() << "sem NF-e autorizada";
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Não existem dados para o período !"));
    }
    // The refusal has to come before the zipping, so no file may be left in the folder.
    EXPECT_FALSE(QFile::exists(Mes(CNPJ, 5, 2025) + "Evento/CCe/NfeCartaCorrecao_05_2025.zip"));

    // only correction letters stored, one authorized NF-e: just the correction-letter zip
    Nfe(20, "E", QDateTime(QDate(2025, 5, 3), QTime(10, 0)), 10);
    // The authorized row lets the month through, but with no NFe folder neither that zip nor the
    // authorized report is attached.
    const QStringList soCce = TServiceContador::doMontarPacoteMensal(5, 2025, fRelatorios);
    ASSERT_EQ(soCce.size(), 1);
    EXPECT_EQ(QFileInfo(soCce.first()).fileName(), QStringLiteral("NfeCartaCorrecao_05_2025.zip"));

    // authorized NF-e but no folder at all for the month: no attachment, refused before any address check
    Nfe(21, "E", QDateTime(QDate(2025, 6, 3), QTime(10, 0)), 10);
    // Here the result is an empty list and not an error. Refusing to send without attachments is
    // left to doValidar, as the first case below shows.
    const QStringList nada = TServiceContador::doMontarPacoteMensal(6, 2025, fRelatorios);
    EXPECT_TRUE(nada.isEmpty());

    TServiceContador::TDadosEmail d = TServiceContador::doDadosPropostos();
    EXPECT_EQ(d.Para, QStringLiteral("contador@escritorio.com.br"));
    EXPECT_EQ(d.Assunto, QStringLiteral("XML NF-E | PADARIA SÃO JOÃO LTDA"));
    // Each row spoils one input and keeps the proposed values for the others. The blank ones use a
    // space or a line break as well as an empty text, since text made of white space must count as
    // missing.
    const struct
    {
        QString Para, Assunto, Corpo;
        QStringList Anexos;
        QString Erro;
    } casos[] = {
        { d.Para, d.Assunto, d.Corpo, {}, QStringLiteral("Não existem arquivos para o período !") },
        { " ", d.Assunto, d.Corpo, soCce, QStringLiteral("Informe o e-mail da CONTABILIDADE !") },
        { d.Para, "", d.Corpo, soCce, QStringLiteral("Informe o ASSUNTO !") },
        { d.Para, d.Assunto, " \n", soCce, QStringLiteral("Informe o CORPO DO E-MAIL !") },
    };
    for (const auto& c : casos) {
        try {
            TServiceContador::doValidar({ c.Para, QString(), c.Assunto, c.Corpo }, c.Anexos);
            ADD_FAILURE() << c.Erro.toStdString();
        } catch (const EErro& e) {
            EXPECT_EQ(e.Mensagem(), c.Erro);
        }
    }

    // the proposed period: the month before, December of last year in January
    const struct
    {
        QDate Hoje;
        int Mes, Ano;
    } periodos[]
        = { { QDate(2026, 1, 15), 12, 2025 }, { QDate(2026, 3, 1), 2, 2026 }, { QDate(2026, 12, 31), 11, 2026 } };
    for (const auto& p : periodos) {
        int mes = 0, ano = 0;
        TServiceContador::doPeriodoProposto(p.Hoje, mes, ano);
        // Packs month and year into one number so that a single comparison covers both: December
        // 2025 becomes 12 * 10000 + 2025 = 122025. Years stay below 10000, so two periods cannot
        // collide.
        EXPECT_EQ(mes * 10000 + ano, p.Mes * 10000 + p.Ano) << p.Hoje.toString().toStdString();
    }
}

// The yearly report: a year of NF-e over several pages, every key once, the total on the last page.
TEST_F(Contador, YearlyReportRunsOverPagesWithEveryNfe)
{
    // Spreads 90 NF-e over the twelve months of 2024: n = 1 falls on February 2nd, n = 12 on
    // January 13th. The day never exceeds 28, so the date exists in each month. Their sum is 90 *
    // 10.01 = 900.90.
    for (int n = 1; n <= 90; ++n)
        Nfe(100 + n, "E", QDateTime(QDate(2024, 1 + n % 12, 1 + n % 28), QTime(12, 0)), 10.01);
    // One hour before 2024 begins, so it must appear neither in the rows nor in the total.
    Nfe(500, "E", QDateTime(QDate(2023, 12, 31), QTime(23, 0)), 1);
    // The month passed is 3, yet the yearly report must hold the NF-e of all months.
    const TRelatorioContador r = TServiceContador::doRelatorio(TServiceContador::TTipoRelatorio::trAnual, 3, 2024);
    EXPECT_EQ(r.Titulo, QStringLiteral("RELATÓRIO ANUAL - NOTAS FISCAIS AUTORIZADAS"));
    const QString arquivo = QDir(fRelatorios).filePath("anual.pdf");
    r.GravarPdf(arquivo);
    const QString texto = Pdf(arquivo);
    // Exactly one occurrence: zero would be a row lost at a page break, two a row printed again on
    // the next page.
    for (int n = 1; n <= 90; ++n)
        EXPECT_EQ(texto.count(Chave(100 + n)), 1) << n;
    EXPECT_FALSE(texto.contains(Chave(500)));
    EXPECT_TRUE(texto.contains("Página 1/")) << texto.left(400).toStdString();
    EXPECT_TRUE(texto.contains("Página 2/"));
    EXPECT_TRUE(texto.contains("Total Geral: R$ 900,90"));

    // the yearly sending attaches the report only when the chosen month's NF-e folder exists
    EXPECT_TRUE(TServiceContador::doMontarRelatorioAnual(3, 2024, fRelatorios).isEmpty());
    // An empty folder is enough; its existence is what decides, not its contents.
    QDir().mkpath(Mes(CNPJ, 3, 2024) + "NFe");
    const QStringList anual = TServiceContador::doMontarRelatorioAnual(3, 2024, fRelatorios);
    ASSERT_EQ(anual.size(), 1);
    EXPECT_EQ(QFileInfo(anual.first()).fileName(), QStringLiteral("RelatorioAnualAutorizadas_2024.pdf"));

    // The year has NF-e but no inutilização for this period, and that report is refused by its own
    // rows with its own message.
    try {
        TServiceContador::doRelatorio(TServiceContador::TTipoRelatorio::trInutilizacoes, 3, 2024);
        ADD_FAILURE();
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Não existem inutilizações para o período !"));
    }
}

// The package sent with the emitter's own settings (STARTTLS, login) to a real server: envelope, HTML body
// with "<br>", each attachment inline and byte for byte; the progress texts in order; a refused recipient.
TEST_F(Contador, PackageReachesARealSmtpServerIntact)
{
    TServidorSmtp servidor(QStringLiteral("starttls"));
    ASSERT_GT(servidor.Porta(), 0);
    const TConfigEmailSmtp cfg = servidor.Config(false, true);
    // The settings go into the emitter's row because doEnviar receives none. The password is
    // stored protected, so a login that succeeds also shows that it was turned back into the
    // original.
    Ds()->Sql("UPDATE TB_EMPRESA SET SMTP_SERVIDOR = '127.0.0.1', SMTP_PORTA = :PORTA, SMTP_USUARIO = :U, "
              "SMTP_SENHA = :S, SMTP_TLS = 'T', SMTP_SSL = 'F' WHERE ID_EMPRESA = :E")
        .ParamInteger("PORTA", cfg.Porta)
        .ParamString("U", cfg.Usuario)
        .ParamString("S", TServiceEmissor::doProtegeSegredo(cfg.Senha))
        .ParamInteger("E", fEmpresa)
        .ExecSQL();
    // The test server brings its own CA file; registering it as an additional one lets the client
    // accept the server's certificate in the TLS handshake.
    THelperIni::doGravaString(
        QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL"), QString(), cfg.ArquivoCA);

    Nfe(30, "E", QDateTime(QDate(2025, 7, 3), QTime(10, 0)), 10);
    const QString b = Mes(CNPJ, 7, 2025);
    Escrever(b + "NFe/" + Chave(30) + "-nfe.xml", QByteArray("<nfeProc>") + QByteArray(50000, 'x') + "</nfeProc>");
    const QStringList anexos = TServiceContador::doMontarPacoteMensal(7, 2025, fRelatorios);
    // The month has just an NFe folder, so the package is the authorized zip and its report.
    ASSERT_EQ(anexos.size(), 2);

    TServiceContador::TDadosEmail d = TServiceContador::doDadosPropostos();
    d.Copia = QStringLiteral("socio@padaria.com.br");
    d.Corpo = QStringLiteral("Olá,\nsegue o mês.\nAtenciosamente");
    QStringList progresso;
    TServiceContador::doEnviar(d, anexos, [&](const QString& aTexto) { progresso << aTexto; });

    // One message for both recipients, not one for each.
    ASSERT_EQ(servidor.Recebidas(), 1);
    QFile envelope(servidor.Arquivo(1, "json"));
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    const QJsonObject env = QJsonDocument::fromJson(envelope.readAll()).object();
    EXPECT_TRUE(env["tls"].toBool());
    EXPECT_EQ(env["login"].toString(), cfg.Usuario);
    // The envelope must carry the copy address too, after the main recipient; without it the
    // partner would be named in the message but never receive it.
    EXPECT_EQ(
        env["para"].toArray().toVariantList(), QVariantList({ "contador@escritorio.com.br", "socio@padaria.com.br" }));

    // The message is decoded by Python's side of the test helper, so the program's own MIME code
    // does not vouch for itself.
    const QJsonObject m = LerComPython(servidor.Arquivo(1, "eml"));
    EXPECT_EQ(m["assunto"].toString(), QStringLiteral("XML NF-E | PADARIA SÃO JOÃO LTDA"));
    EXPECT_TRUE(m["de"].toString().contains(QStringLiteral("PADARIA SÃO JOÃO LTDA")));
    EXPECT_EQ(m["responder"].toString(), QStringLiteral("loja@padaria.com.br"));
    EXPECT_EQ(m["tipo_corpo"].toString(), QStringLiteral("text/html"));
    EXPECT_EQ(m["corpo"].toString().trimmed(), QStringLiteral("Olá,<br>segue o mês.<br>Atenciosamente"));
    const QJsonArray recebidos = m["anexos"].toArray();
    ASSERT_EQ(recebidos.size(), anexos.size()) << QJsonDocument(m).toJson().toStdString();
    for (int i = 0; i < anexos.size(); ++i) {
        QFile f(anexos.at(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject a = recebidos.at(i).toObject();
        EXPECT_EQ(a["nome"].toString(), QFileInfo(anexos.at(i)).fileName());
        EXPECT_EQ(a["disposicao"].toString(), QStringLiteral("inline"));
        // Hashes the file on disk and compares it with the hash of the attachment as received,
        // both in lowercase hexadecimal; one changed byte in transfer makes them differ.
        EXPECT_EQ(a["sha256"].toString(),
            QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    EXPECT_EQ(progresso,
        QStringList({ "Iniciando processo de envio ...", "Configurando o cabeçalho do e-mail ...",
            "Conectando ao servidor de e-mail 127.0.0.1 ...", "Logando no servidor de e-mail ...",
            "Iniciando os envios ...", QStringLiteral("Processando lista de destinatários ..."),
            "Enviando documentos fiscais ...", "Fazendo Logout no servidor de e-mail ...", "Enviado com sucesso!" }));

    // The copy address in d is still a good one, so this also covers a message in which just one
    // of two recipients is refused.
    d.Para = QStringLiteral("recusado@escritorio.com.br");
    try {
        TServiceContador::doEnviar(d, anexos);
        ADD_FAILURE() << "destinatário recusado";
    } catch (const EErro& e) {
        // The error opens with the name of the step on a line of its own, followed by a text that
        // names the refused address.
        EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("[ENVIAR E-MAIL CONTABILIDADE]\r\n")));
        EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("recusado@escritorio.com.br"))) << e.what();
    }
    // Still the one message from before: the refusal stopped the sending for the copy address as
    // well.
    EXPECT_EQ(servidor.Recebidas(), 1);
}

// The run's connections are closed while Qt is still alive.
class FechaBanco : public ::testing::Environment
{
public:
    // GoogleTest calls this once after the last test, still inside RUN_ALL_TESTS, when the fixture
    // has already released its data module.
    void TearDown() override { Fechar(); }
};
// The initializer registers the environment before main starts, which is early enough for
// RUN_ALL_TESTS to see it. GoogleTest takes ownership of the object, so it must not be deleted
// here; the variable exists just to make the call happen.
[[maybe_unused]] ::testing::Environment* const fechaBanco = ::testing::AddGlobalTestEnvironment(new FechaBanco);

} // namespace
