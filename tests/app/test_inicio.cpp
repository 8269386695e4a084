/*
 * Tests the start of the program, from the splash steps to the main window, against a real test
 * database. The fixture points the program folder at the temporary folder, and each test then
 * decides what the INI says: nothing, a usable database or a path that cannot be opened. The
 * splash records its steps in fHistorico, which the tests read to see how far the start went.
 * TAplicacao::doIniciar is used where the failure dialogs and the retry matter, FormActivate where
 * the splash alone is enough.
 */
#include "../core/ServidorHttpHostil.h"
#include "BancoTeste.h"
#include "app/TAplicacao.h"
#include "app/TfrmConfiguracao.h"
#include "app/TfrmPrincipal.h"
#include "app/TfrmSplash.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "data/TFactoryConexao.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {
// The program folder of these tests is the temporary working folder.
class Inicio : public BancoTeste
{
protected:
    void SetUp() override
    {
        BancoTeste::SetUp();
        // Must follow the base SetUp, which provides the temporary folder.
        THelperSystem::doDefineDiretorioBase(fDir.path());
        // A static flag outlives each test, so it is reset here.
        TfrmSplash::FIsPossuiAtualizacao = false;
    }
    void TearDown() override
    {
        THelperSystem::doDefineDiretorioBase(QString());
        BancoTeste::TearDown();
    }
    // Writing one key is enough to create the INI; 2 is the SQLite kind.
    void CriaIni() { THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", QString(), 2); }
    // The program's connection as the INI gives it, pointing at a database that cannot be opened.
    void BancoErrado()
    {
        CriaIni();
        THelperIni::doGravaString("CONEXAO", "Database", QString(), "/nao/existe/notivo.db");
        // Created after the keys are written, since the new connection takes its data from the
        // INI. It replaces the working one that the fixture had set up.
        fDm->fConexao = TFactoryConexao::New();
    }
    // The CNPJ is 13 fixed digits followed by aId, so a one-digit id gives the full 14 and a
    // different number for each emitter.
    void Emissor(int aId, const QString& aRazao, int aPadrao)
    {
        Executa(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO, CRT) VALUES "
                               "(%1, '%2', '1122233300018%1', %3, 1)")
                    .arg(aId)
                    .arg(aRazao)
                    .arg(aPadrao));
    }
};
} // namespace

TEST_F(Inicio, SemIniOPassoSessentaFicaVermelhoEEncerra)
{
    TfrmSplash splash;
    EXPECT_FALSE(splash.FormActivate());
    EXPECT_TRUE(splash.fHistorico.contains("!Arquivo INI não encontrado ..."));
    EXPECT_EQ(splash.fHistorico.last(), "Finalizando programa...");
    // The bar stops at the step that failed; a complete start, checked further down, reaches 110.
    EXPECT_EQ(splash.ProgressBar->value(), 60);
    EXPECT_FALSE(splash.fHistorico.contains("Carregando Tabela IBPT ..."));
    EXPECT_TRUE(splash.doMotivoFalha().startsWith("O arquivo de configuração String_Conexao.ini não foi encontrado"))
        << splash.doMotivoFalha().toStdString();
}

TEST_F(Inicio, BancoErradoExplicaEmPortuguesEAbreAsConfiguracoes)
{
    BancoErrado();
    // The user fixes the path in the real settings window and saves.
    auto* corrige = new QTimer();
    // doIniciar blocks while the settings window is open, so a timer plays the user. It looks
    // every 10 ms and does nothing until that window is the active modal one.
    QObject::connect(corrige, &QTimer::timeout, [this, corrige] {
        auto* frm = qobject_cast<TfrmConfiguracao*>(QApplication::activeModalWidget());
        if (!frm)
            return;
        // Stopped before the click, so that events handled while saving cannot run this correction
        // a second time.
        corrige->stop();
        frm->findChild<QLineEdit*>("edtBanco")->setText(fArquivo);
        frm->findChild<QPushButton*>("btnGravar")->click();
        // Closing the window lets doIniciar go on and try the start again, now with the corrected
        // path.
        frm->accept();
    });
    corrige->start(10);
    QStringList historico;
    EXPECT_TRUE(TAplicacao::doIniciar(&historico)) << historico.join(" | ").toStdString();
    delete corrige;
    // At least two: the question about the failure and the message that the settings were saved.
    ASSERT_GE(fAlertas->Dialogos.size(), 2u);
    const auto& pergunta = fAlertas->Dialogos.front();
    EXPECT_EQ(pergunta.Titulo, "ERRO AO INICIAR");
    EXPECT_TRUE(pergunta.Mensagem.startsWith(
        "Não foi possível abrir o banco de dados \"/nao/existe/notivo.db\": o arquivo ou o servidor"))
        << pergunta.Mensagem.toStdString();
    EXPECT_TRUE(pergunta.Mensagem.contains("Deseja abrir as Configurações"));
    EXPECT_FALSE(pergunta.Mensagem.contains("unable", Qt::CaseInsensitive)); // no raw English
    EXPECT_TRUE(historico.contains("!Erro ao carregar Emissores ..."));
    EXPECT_EQ(historico.last(), "Inicializando o programa...");
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), fArquivo);

    // Declining leaves the program with a clear no.
    BancoErrado();
    // The next question is answered with no, so doIniciar must return false without opening the
    // settings.
    fAlertas->Respostas = { TModalResult::mrNo };
    EXPECT_FALSE(TAplicacao::doIniciar());
}

TEST_F(Inicio, TestarConexaoUsaODigitadoEGravarMudaAConexaoDoPrograma)
{
    BancoErrado();
    // Kept to compare afterwards: testing a typed path must leave the program's own connection
    // object in place.
    const iConexaoPtr doPrograma = fDm->fConexao;
    TfrmConfiguracao frm;
    auto* banco = frm.findChild<QLineEdit*>("edtBanco");
    EXPECT_EQ(banco->text(), "/nao/existe/notivo.db");
    banco->setText(fArquivo); // typed, not saved
    frm.btnTestarConexaoClick();
    EXPECT_EQ(UltimaMensagem(), "Conectado com Banco de Dados !");
    // SQLite normally creates a missing file when it opens one. The check below makes sure that
    // testing a mistyped path leaves no empty database behind.
    banco->setText(fDir.filePath("outro.db"));
    frm.btnTestarConexaoClick();
    EXPECT_TRUE(UltimaMensagem().startsWith("Não foi possível conectar !")) << UltimaMensagem().toStdString();
    EXPECT_FALSE(QFile::exists(fDir.filePath("outro.db"))); // testing created nothing
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), "/nao/existe/notivo.db");
    EXPECT_EQ(fDm->fConexao, doPrograma);

    // Saving the right path brings the running program back at once.
    banco->setText(fArquivo);
    frm.btnGravarClick();
    EXPECT_EQ(UltimaMensagem(), "Configurações gravadas !");
    EXPECT_TRUE(frm.fConexaoAlterada);
    // Loading the emitters needs a working database, so it would throw if the program still used
    // the wrong path.
    EXPECT_NO_THROW(fDm->doCarregaEmissores());
}

TEST_F(Inicio, ComIniSemEmissorAbreSemDashboardNemCertificado)
{
    CriaIni();
    TfrmSplash splash;
    ASSERT_TRUE(splash.FormActivate()) << splash.fHistorico.join(" | ").toStdString();
    EXPECT_EQ(splash.fHistorico.last(), "Inicializando o programa...");
    EXPECT_EQ(splash.ProgressBar->value(), 110);
    EXPECT_TRUE(splash.lblVersao->text().startsWith("Versão: "));
    EXPECT_EQ(fDm->fIdEmpresaEmissora, 0);

    TfrmPrincipal principal;
    principal.show();
    EXPECT_FALSE(principal.pnlDashboard->isVisibleTo(&principal));
    EXPECT_FALSE(principal.lblCertificado->isVisibleTo(&principal));
    EXPECT_EQ(principal.cmbEmpresaEmissora->currentIndex(), -1);
    EXPECT_TRUE(principal.lblVersao->text().startsWith("Versão: [ "));
    // where a first start begins
    EXPECT_TRUE(principal.lblStatus->isVisibleTo(&principal));
    EXPECT_EQ(principal.lblStatus->text(), "Nenhuma empresa emissora cadastrada: comece pelo menu Emissores (Alt+E).");
    Emissor(1, "ALFA", 1);
    // The emitter was inserted directly into the table, so the list has to be reloaded before the
    // main window can drop its hint.
    fDm->doCarregaEmissores();
    principal.doAjustaDashboard();
    EXPECT_FALSE(principal.lblStatus->isVisibleTo(&principal));
}

TEST_F(Inicio, OPrimeiroEmissorPadraoESelecionadoEODashboardConta)
{
    CriaIni();
    Emissor(1, "ALFA", 0);
    // Emitters 2 and 3 are both marked as default and the first one must win. They have two
    // invoices and one, so the counter tells which emitter is being counted.
    Emissor(2, "BETA", 1);
    Emissor(3, "GAMA", 1);
    Executa("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (2, 1, 1, 'H', 'E')");
    Executa("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (2, 1, 2, 'H', 'E')");
    Executa("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (3, 1, 1, 'H', 'E')");
    TfrmSplash splash;
    ASSERT_TRUE(splash.FormActivate());
    EXPECT_EQ(fDm->fIdEmpresaEmissora, 2);

    TfrmPrincipal principal;
    principal.show();
    EXPECT_EQ(principal.cmbEmpresaEmissora->currentData().toInt(), 2);
    EXPECT_TRUE(principal.cmbEmpresaEmissora->currentText().startsWith("BETA - "));
    EXPECT_TRUE(principal.pnlDashboard->isVisibleTo(&principal));
    EXPECT_EQ(principal.lblNfeAutorizada->text(), "2");

    // Choosing another emitter moves the counters with it.
    principal.cmbEmpresaEmissora->setCurrentIndex(principal.cmbEmpresaEmissora->findData(3));
    // Called directly, as the click handler of the box is what changes the emitter and counts
    // again.
    principal.cmbEmpresaEmissoraClick();
    EXPECT_EQ(fDm->fIdEmpresaEmissora, 3);
    EXPECT_EQ(principal.lblNfeAutorizada->text(), "1");

    // The switch hides the dashboard even with an emitter.
    THelperIni::doGravaBoolean("PARAMETROS", "EXIBE_DASHBOARD", QString(), false);
    // Calls the timer's handler instead of waiting a minute; it reads the switch again from the
    // INI.
    principal.tmr1MinutoTimer();
    EXPECT_FALSE(principal.pnlDashboard->isVisibleTo(&principal));
}

// The network never holds start-up: the cClassTrib download due at start-up goes on in the background while
// the server holds its answer, and the table is written when the answer comes.
TEST_F(Inicio, ARedeNaoSeguraOInicio)
{
    CriaIni();
    Emissor(1, "EMPRESA", 1);
    // An empty table makes the download due and ensures that the row counted at the end came from
    // the server.
    Executa("DELETE FROM TB_REF_CCLASSTRIB_IBS_CBS");
    // Flags and rates come partly as numbers and partly as text, such as indNFe 1 beside indNFCe
    // "1", and some fields are null. The row must be stored all the same.
    const std::string corpo
        = "{\"result\":[{\"cst\":\"990\",\"descricao_cst\":\"Teste\",\"cclass_trib\":\"990001\","
          "\"nome_cclasstrib\":\"DA REDE\",\"descricao_cclass_trib\":\"Descrição\",\"status\":1,"
          "\"lc_artigo\":null,\"lc_redacao\":\"Art. 1\",\"tipo_aliquota\":\"Padrão\",\"pRedIBS\":\"0\","
          "\"pRedCBS\":0,\"ind_RedutorBC\":0,\"ind_gTribRegular\":0,\"ind_gCredPresOperacao\":0,"
          "\"ind_gMonoPadrao\":0,\"ind_gMonoRetencao\":0,\"ind_gMonoRetido\":0,\"ind_gMonoDif\":0,"
          "\"ind_gEstornoCred\":0,\"indNFe\":1,\"indNFCe\":\"1\",\"indNFeABI\":0,\"anexo\":null,"
          "\"credito_para\":\"\",\"ind_gDif\":0,\"ind_gRed\":0,\"ind_gIbsCbs\":1,"
          "\"data_ini_vigencia\":\"2026-01-01T00:00:00\"}]}";
    // In this mode the server accepts the request and holds its answer until Liberar is called.
    ServidorHttpHostil servidor(ServidorHttpHostil::Modo::Retido, corpo);
    THelperIni::doGravaString("PARAMETROS", "REST_API_BASE", QString(), QString::fromStdString(servidor.Url("/api")));
    // Empties the address of the internet probe, so the start does not depend on an outside host.
    THelperIni::doGravaString("PARAMETROS", "ENDERECO_TESTE_INTERNET", QString(), QString());
    TAplicacao::doRegistraFormularios();
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '990001'");
    {
        // The splash is destroyed before the answer is released, so the download must not depend
        // on it to finish.
        TfrmSplash splash;
        EXPECT_TRUE(splash.FormActivate());
        EXPECT_TRUE(splash.fHistorico.contains("Atualizando Tabela CClassTrib ..."));
    }
    EXPECT_EQ(Conta(sql), 0); // started, not waited for
    servidor.Liberar();
    // Waits up to 1000 rounds of 10 ms, about ten seconds, and leaves as soon as the row is there.
    // Events are processed meanwhile so that work queued for this thread can run.
    for (int i = 0; i < 1000 && Conta(sql) == 0; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(Conta(sql), 1);
    // Static as well, so it is cleared to keep later tests from starting the download.
    TfrmSplash::fAtualizaCClassTrib = nullptr;
}
