// The accountant window, headless: what it proposes on show (January proposes December of the year before),
// the refusal without internet, a monthly sending to a real SMTP server with its status texts and success
// dialog, and the report menu handing the report to the print preview. NOTIVO_CAPTURAS=DIR saves pictures.

#include "../core/ServidorSmtpTeste.h"
#include "../nfe/BancoNfe.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "fiscal/danfe/TFiscalDANFE.h"
#include "nfe/forms/TfrmContador.h"
#include "registries/TServiceEmissor.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace banco_nfe;
using namespace smtp_teste;

namespace {

// Does nothing unless NOTIVO_CAPTURAS is set, so a normal run writes no pictures. The result of
// save() is ignored: a folder that does not exist costs the picture, not the test.
void Capturar(QWidget& aJanela, const QString& aNome)
{
    const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS");
    if (!pasta.isEmpty())
        aJanela.grab().save(QDir(pasta).filePath(aNome + QStringLiteral(".png")));
}

// The print preview back end: records what it was asked to show and draws it on a PDF (text checked).
class TPreviewGravador : public iDANFEImpressao
{
public:
    QStringList Titulos;
    // Must be set before the first preview, because Visualizar opens the PDF writer on it.
    QString Arquivo;
    // Draws at once, inside the call. The layout is set before aDesenho paints so that it applies
    // from the first page, and the writer goes out of scope on return, so the caller can check the
    // file's size right after.
    void Visualizar(const QString& aTitulo, const QPageLayout& aPagina, bool, const Desenho& aDesenho) override
    {
        Titulos << aTitulo;
        QPdfWriter pdf(Arquivo);
        pdf.setPageLayout(aPagina);
        aDesenho(pdf);
    }
    void Imprimir(const QString&, const QPageLayout&, const QString&, int, bool, const Desenho&) override { }
};

// One window goes through every step in order and the state carries over: the dialogs pile up in
// alertas and the messages in servidor, so each expected count includes the earlier steps.
TEST(JanelaContador, ProposesSendsAndPreviews)
{
    QDir::setCurrent(Pasta().path());
    // Set before the SMTP password is protected further down, so the whole test works with a key
    // path inside its own folder.
    qputenv("NOTIVO_CHAVE_ARQUIVO", QFile::encodeName(Pasta().filePath(QStringLiteral("notivo.chave"))));
    THelperSystem::doDefineDiretorioBase(Pasta().path());
    const QString docs = Pasta().filePath(QStringLiteral("docs"));
    THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QStringLiteral("PASTA_DOCUMENTOS"), QString(), docs);
    auto alertas = std::make_shared<TAlertaGravador>();
    TfrmWindowsAlert::doInstalaBackend(alertas);
    TdmDados dm(Banco(tbSQLite));
    const int empresa = NovoEmissor();

    TServidorSmtp servidor(QStringLiteral("starttls"));
    ASSERT_GT(servidor.Porta(), 0);
    // SSL false and TLS true match the "starttls" mode the server was started in; the UPDATE below
    // writes the same pair as SMTP_SSL 'F' and SMTP_TLS 'T'.
    const TConfigEmailSmtp cfg = servidor.Config(false, true);
    // EMAIL_CONTADOR is stored in mixed case on purpose: the window is expected to show it in
    // lower case.
    Ds()->Sql("UPDATE TB_EMPRESA SET RAZAO_SOCIAL = 'MERCADO CENTRAL LTDA', WS_TIPO_AMBIENTE = 'P', EMAIL = "
              "'mercado@central.com.br', EMAIL_CONTADOR = 'Contabil@Escritorio.com.br', SMTP_SERVIDOR = '127.0.0.1', "
              "SMTP_PORTA = :PORTA, SMTP_USUARIO = :U, SMTP_SENHA = :S, SMTP_TLS = 'T', SMTP_SSL = 'F' "
              "WHERE ID_EMPRESA = :E")
        .ParamInteger("PORTA", cfg.Porta)
        .ParamString("U", cfg.Usuario)
        .ParamString("S", TServiceEmissor::doProtegeSegredo(cfg.Senha))
        .ParamInteger("E", empresa)
        .ExecSQL();
    // The server's certificate is issued by the test CA, which no system store knows, so the
    // client is given that CA here.
    THelperIni::doGravaString(
        QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL"), QString(), cfg.ArquivoCA);
    // The authorized note the report must find: received on 18/12/2025, inside the month the
    // window proposes.
    Ds()->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, ID_PESSOA, ID_NATOPERACAO, "
              "DHRECBTO, VL_TOTAL_NF, CHAVE_ACESSO) VALUES (:E, 1, 5, 'P', 'E', :P, 1, :D, 99.9, "
              "'35251212345678000195550010000000051000000051')")
        .ParamInteger("E", empresa)
        .ParamInteger("P", ClienteDe(empresa))
        .ParamDateTime("D", QDateTime(QDate(2025, 12, 18), QTime(15, 30)))
        .ExecSQL();
    // mkpath is needed because QFile::open does not create missing folders. The file name repeats
    // the CHAVE_ACESSO of the row above.
    const QString nfe = TServiceContador::doPastaMes(QStringLiteral("12345678000195"), 12, 2025) + "NFe/";
    QDir().mkpath(nfe);
    QFile xml(nfe + "35251212345678000195550010000000051000000051-nfe.xml");
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write("<nfeProc/>");
    xml.close();

    // Pins today to 10/01/2026, so the month before crosses the year: December 2025. Set before
    // the window is built and shown.
    TfrmNfeEmailContador::Hoje = [] { return QDate(2026, 1, 10); };
    TfrmNfeEmailContador::PastaRelatorios = Pasta().filePath(QStringLiteral("relatorios"));
    bool conectado = false;
    // Captures by reference, so changing conectado later changes the answer without installing the
    // hook again.
    TfrmNfeEmailContador::IsConectado = [&] { return conectado; };

    TfrmNfeEmailContador frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    EXPECT_EQ(frm.cmbMes->currentText(), QStringLiteral("DEZEMBRO"));
    EXPECT_EQ(frm.edtAno->value(), 2025);
    EXPECT_EQ(frm.EMAIL_CONTABILIDADE->text(), QStringLiteral("contabil@escritorio.com.br"));
    EXPECT_EQ(frm.ASSUNTO->text(), QStringLiteral("XML NF-E | MERCADO CENTRAL LTDA"));
    EXPECT_TRUE(frm.CORPO_EMAIL->toPlainText().startsWith(QStringLiteral("Olá, \n\nSegue em anexo")));
    // Typed key by key, as a user would, so the lower case seen next comes from the field's own
    // input handling.
    QTest::keyClicks(frm.EMAIL_COPIA, QStringLiteral("Socio@Mercado.com.br"));
    EXPECT_EQ(frm.EMAIL_COPIA->text(), QStringLiteral("socio@mercado.com.br"));
    Capturar(frm, QStringLiteral("contador"));

    frm.btnEnviarMensal->click();
    // ASSERT rather than EXPECT, because back() on an empty list would be undefined.
    ASSERT_EQ(alertas->Dialogos.size(), 1u);
    EXPECT_EQ(alertas->Dialogos.back().Mensagem, QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
    EXPECT_EQ(servidor.Recebidas(), 0);

    conectado = true;
    frm.btnEnviarMensal->click();
    ASSERT_EQ(alertas->Dialogos.size(), 2u);
    EXPECT_EQ(alertas->Dialogos.back().Titulo, QStringLiteral("MENSAGEM DO SISTEMA"));
    EXPECT_EQ(alertas->Dialogos.back().Mensagem, QStringLiteral("E-mail enviado com sucesso !"))
        << alertas->Dialogos.back().Mensagem.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), QStringLiteral("Enviado com sucesso!"));
    // Counts the .eml files the server kept; exactly one also shows that the refused attempt sent
    // nothing.
    EXPECT_EQ(servidor.Recebidas(), 1);
    EXPECT_TRUE(frm.btnEnviarMensal->isEnabled());
    Capturar(frm, QStringLiteral("contador-enviado"));

    // the report menu: its four entries, and the authorized NF-e of December in the preview
    QStringList itens;
    // Separators are actions of the menu too, so they are skipped before the texts are compared.
    for (QAction* a : frm.mnuRelatorio->actions())
        if (!a->isSeparator())
            itens << a->text();
    EXPECT_EQ(itens,
        QStringList({ "NF-e Autorizadas", "NF-e Canceladas", QStringLiteral("Inutilizações"),
            QStringLiteral("Relatório Anual") }));
    auto preview = std::make_shared<TPreviewGravador>();
    preview->Arquivo = Pasta().filePath(QStringLiteral("preview.pdf"));
    TFiscalDANFE::InstalarImpressao(preview);
    frm.mnuRelatorio->actions().first()->trigger();
    EXPECT_EQ(preview->Titulos, QStringList({ "NOTAS FISCAIS AUTORIZADAS" }));
    EXPECT_TRUE(QFile(preview->Arquivo).size() > 0);
    // This index counts separators, unlike itens above, so a change in the menu's layout can shift
    // it.
    frm.mnuRelatorio->actions().at(2)->trigger(); // cancelled: none in December
    EXPECT_EQ(alertas->Dialogos.back().Mensagem, QStringLiteral("Não existem dados para o período !"));
    // The recorder was installed statically, not on this window, so it is taken out before the
    // test ends.
    TFiscalDANFE::InstalarImpressao(nullptr);
    frm.close();
}

// The run's connections are closed while Qt is still alive.
class FechaBanco : public ::testing::Environment
{
public:
    void TearDown() override { Fechar(); }
};
// Registered during static initialization, before the tests run. GoogleTest owns the object and
// deletes it, so nothing here may; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const fechaBanco = ::testing::AddGlobalTestEnvironment(new FechaBanco);

} // namespace
