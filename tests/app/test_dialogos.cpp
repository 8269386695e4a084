/*
 * Tests the Qt message dialogs, the waiting window and the settings window by driving the real
 * widgets with keys, clicks and direct slot calls. Showing a dialog blocks, so the action on it is
 * queued beforehand and runs inside the dialog's own event loop. The settings tests work in a
 * temporary current folder, which gives them an INI of their own, and put the former folder back
 * at the end. Where a settings test saves or tests a connection, a recording alert back end takes
 * the messages in place of real dialogs.
 */
#include "../comum/TiposBancoTeste.h"
#include "app/TAlertaBackendQt.h"
#include "app/TfrmAguardeJanela.h"
#include "app/TfrmConfiguracao.h"
#include "app/TfrmWindowsAlertDialog.h"
#include "core/THelperIni.h"
#include "core/TProtecaoDados.h"
#include "core/TfrmWindowsAlert.h"
#include "nfe/TServiceNfeCadastroProduto.h"
#include "nfe/forms/TOperacoesNfe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Shows one dialog through the Qt back end and acts on it once it is on screen.
int Dialogo(TAlertaBackendQt& aBackend,
    TTipoMensagem aTipo,
    const QString& aMensagem,
    std::function<void(TfrmWindowsAlertDialog&)> aAcao,
    int aSegundos = 0)
{
    // Queued before ExibeDialog because that call does not return until the dialog closes; the
    // timer fires once the dialog's event loop runs. The action must close the dialog, unless
    // aSegundos does, or the test hangs.
    QTimer::singleShot(0, [&aBackend, aAcao] {
        TfrmWindowsAlertDialog* d = aBackend.frmWindowsAlert();
        if (!d) {
            ADD_FAILURE() << "no dialog";
            return;
        }
        aAcao(*d);
    });
    return aBackend.ExibeDialog(aTipo, QStringLiteral("TÍTULO"), aSegundos, aMensagem);
}

void Tecla(TfrmWindowsAlertDialog& d, Qt::Key aTecla) { QTest::keyClick(&d, aTecla); }
// Sends the release alone, whereas Tecla sends press and release. The arrow cases use this one to
// move the choice between the buttons.
void Solta(TfrmWindowsAlertDialog& d, Qt::Key aTecla) { QTest::keyRelease(&d, aTecla); }
} // namespace

TEST(DialogoQt, TeclasERespostas)
{
    TAlertaBackendQt backend;
    using T = TTipoMensagem;
    struct
    {
        // Printed when a case fails, to tell which row of the table it was.
        const char* nome;
        T tipo;
        std::function<void(TfrmWindowsAlertDialog&)> acao;
        int esperado;
    } casos[] = {
        { "enter logo responde sim", T::tmQuestion, [](TfrmWindowsAlertDialog& d) { Tecla(d, Qt::Key_Return); },
            TModalResult::mrYes },
        { "s", T::tmQuestionDanger, [](TfrmWindowsAlertDialog& d) { Tecla(d, Qt::Key_S); }, TModalResult::mrYes },
        { "n", T::tmQuestionWarning, [](TfrmWindowsAlertDialog& d) { Tecla(d, Qt::Key_N); }, TModalResult::mrNo },
        { "seta direita e enter", T::tmQuestionSuccess,
            [](TfrmWindowsAlertDialog& d) {
                // The choice starts on SIM, so one step to the right puts it on NÃO and Enter
                // answers mrNo. The next case goes right and then left, which ends on SIM again
                // and answers mrYes.
                Solta(d, Qt::Key_Right);
                Tecla(d, Qt::Key_Enter);
            },
            TModalResult::mrNo },
        { "direita esquerda enter", T::tmQuestion,
            [](TfrmWindowsAlertDialog& d) {
                Solta(d, Qt::Key_Right);
                Solta(d, Qt::Key_Left);
                Tecla(d, Qt::Key_Return);
            },
            TModalResult::mrYes },
        { "esc", T::tmQuestion, [](TfrmWindowsAlertDialog& d) { Tecla(d, Qt::Key_Escape); }, TModalResult::mrCancel },
        { "n sem botao nao", T::tmDanger,
            [](TfrmWindowsAlertDialog& d) {
                // A tmDanger message has no NÃO button, so N must leave the dialog open. Return
                // then closes it; without that second key the call would not come back.
                Tecla(d, Qt::Key_N);
                EXPECT_TRUE(d.isVisible());
                Tecla(d, Qt::Key_Return);
            },
            TModalResult::mrYes },
        { "clique no ok", T::tmSuccess,
            [](TfrmWindowsAlertDialog& d) { QTest::mouseClick(d.findChild<QLabel*>("btnSim"), Qt::LeftButton); },
            TModalResult::mrYes },
    };
    // One back end serves the whole table, so this also shows that it can open a new dialog after
    // each earlier one has closed.
    for (const auto& c : casos)
        EXPECT_EQ(Dialogo(backend, c.tipo, QStringLiteral("Mensagem"), c.acao), c.esperado) << c.nome;
}

TEST(DialogoQt, PerguntaComNaoMarcadoNaoAceitaEnterSozinho)
{
    TAlertaBackendQt backend;
    // Queued by hand because the Dialogo helper calls ExibeDialog, while this test needs
    // ExibePerguntaPadraoNao. The bold font shows which button Enter will press: here NÃO, so
    // Return alone must give mrNo.
    QTimer::singleShot(0, [&backend] {
        TfrmWindowsAlertDialog* d = backend.frmWindowsAlert();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->findChild<QLabel*>("btnNao")->font().bold());
        EXPECT_FALSE(d->findChild<QLabel*>("btnSim")->font().bold());
        Tecla(*d, Qt::Key_Return);
    });
    EXPECT_EQ(
        backend.ExibePerguntaPadraoNao(TTipoMensagem::tmQuestion, "CONFIRMAÇÃO", "Excluir ?"), TModalResult::mrNo);
}

TEST(DialogoQt, BotoesCoresEMarcaDeFoco)
{
    TAlertaBackendQt backend;
    Dialogo(backend, TTipoMensagem::tmQuestionDanger, "Excluir ?", [](TfrmWindowsAlertDialog& d) {
        auto* sim = d.findChild<QLabel*>("btnSim");
        auto* nao = d.findChild<QLabel*>("btnNao");
        EXPECT_EQ(sim->text(), "SIM");
        EXPECT_EQ(nao->text(), "NÃO");
        EXPECT_TRUE(nao->isVisible());
        EXPECT_EQ(d.fColor, QColor(234, 32, 39));
        EXPECT_TRUE(sim->font().bold() && sim->font().underline());
        EXPECT_FALSE(nao->font().bold());
        // A label's geometry is relative to its own parent, so the parents are compared to prove
        // that SIM lies to the left of NÃO.
        EXPECT_LT(sim->parentWidget()->geometry().right(), nao->parentWidget()->geometry().left());
        EXPECT_EQ(d.findChild<QLabel*>("lblTitulo")->text(), "TÍTULO");
        // Closes the dialog from the action; the result is not checked here, but without the call
        // ExibeDialog would keep waiting.
        d.done(TModalResult::mrNo);
    });
    Dialogo(backend, TTipoMensagem::tmWarning, "Aviso", [](TfrmWindowsAlertDialog& d) {
        EXPECT_EQ(d.findChild<QLabel*>("btnSim")->text(), "OK");
        // The button exists even in a message with a single answer, and is hidden; that is why the
        // test can look it up and ask for its visibility.
        EXPECT_FALSE(d.findChild<QLabel*>("btnNao")->isVisible());
        EXPECT_EQ(d.fColor, QColor(202, 154, 30));
        d.done(TModalResult::mrYes);
    });
}

TEST(DialogoQt, AlturaCresceComMensagensLongas)
{
    TAlertaBackendQt backend;
    int curta = 0, longa = 0;
    Dialogo(backend, TTipoMensagem::tmInformation, "uma linha", [&](TfrmWindowsAlertDialog& d) {
        curta = d.height();
        d.done(1);
    });
    // Five lines separated by CR LF, against one line in the first dialog. The height must grow by
    // 25 in total for the four extra lines, and the scroll bar is switched on.
    Dialogo(backend, TTipoMensagem::tmInformation, "1\r\n2\r\n3\r\n4\r\n5", [&](TfrmWindowsAlertDialog& d) {
        longa = d.height();
        EXPECT_EQ(d.findChild<QTextEdit*>("lblMensagem")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        d.done(1);
    });
    // Ties the short case to the designed height, so that the comparison below starts from a known
    // value and not merely from whatever the first dialog measured.
    EXPECT_EQ(curta, TfrmWindowsAlertDialog::ALTURA_PROJETADA);
    EXPECT_EQ(longa, curta + 25);
}

TEST(DialogoQt, FechamentoAutomaticoContaRegressiva)
{
    TAlertaBackendQt backend;
    QStringList textos;
    const int r = Dialogo(
        backend, TTipoMensagem::tmSuccess, "SERVIÇO EM OPERAÇÃO !",
        [&textos](TfrmWindowsAlertDialog& d) {
            // The dialog owns the timer, so sampling stops when the dialog is destroyed, while
            // textos lives on in the test for the check afterwards.
            auto* timer = new QTimer(&d);
            QObject::connect(
                timer, &QTimer::timeout, &d, [&textos, &d] { textos << d.findChild<QLabel*>("btnSim")->text(); });
            // Sampling every 400 ms catches a text that stands for one second at least twice, so
            // "OK ( 1 )" cannot slip between two samples.
            timer->start(400);
        },
        2);
    // Running out of time answers mrOk, while a click on OK in the table above answers mrYes; a
    // caller can tell the two apart.
    EXPECT_EQ(r, TModalResult::mrOk);
    EXPECT_TRUE(textos.contains("OK ( 1 )")) << textos.join(",").toStdString();
}

TEST(DialogoQt, UmDialogoNovoSubstituiOAberto)
{
    TAlertaBackendQt backend;
    int interno = 0;
    const int externo = Dialogo(backend, TTipoMensagem::tmQuestion, "primeiro", [&](TfrmWindowsAlertDialog&) {
        // Runs inside the event loop of the first dialog, so two ExibeDialog calls are nested. The
        // inner one returns first with its own answer; the outer one then returns mrCancel, as its
        // question was replaced before the user answered it.
        interno = Dialogo(backend, TTipoMensagem::tmDanger, "segundo", [](TfrmWindowsAlertDialog& d) {
            EXPECT_EQ(d.findChild<QTextEdit*>("lblMensagem")->toPlainText(), "segundo");
            // S answers yes even on a message whose button reads OK.
            Tecla(d, Qt::Key_S);
        });
    });
    EXPECT_EQ(interno, TModalResult::mrYes);
    EXPECT_EQ(externo, TModalResult::mrCancel);
    // After both calls the back end must hold no dialog, or a later lookup would find one that has
    // already closed.
    EXPECT_EQ(backend.frmWindowsAlert(), nullptr);
}

TEST(DialogoQt, JanelaAguarde)
{
    TAlertaBackendQt backend;
    // An empty message falls back to "Processando ...".
    backend.AguardeProcessamento(QString());
    ASSERT_NE(backend.frmAguarde(), nullptr);
    EXPECT_TRUE(backend.frmAguarde()->isVisible());
    EXPECT_EQ(backend.frmAguarde()->Mensagem(), "Processando ...");
    EXPECT_EQ(backend.frmAguarde()->height(), 120);
    backend.AguardeProcessamento("Lendo 1 de 3 XMLs ...");
    EXPECT_EQ(backend.frmAguarde()->Mensagem(), "Lendo 1 de 3 XMLs ...");
    backend.FecharAguarde();
    // The window is still reached through the back end after closing, so FecharAguarde must hide
    // it and keep the object.
    EXPECT_FALSE(backend.frmAguarde()->isVisible());
}

// The reform switch shows what the NF-e of a normal-regime emitter will carry: ticked while the INI has no
// key (the groups are written), and unticked with the keyboard and saved, no group is written.
TEST(Configuracao, TheReformSwitchShowsWhatTheNfeCarriesAndOffWritesNoGroup)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    // The INI is looked up from the current folder, so an empty temporary folder means that no key
    // exists yet. The current folder belongs to the whole process, hence the return to the former
    // one at the end.
    QDir::setCurrent(dir.path());
    // Saving shows a message; the recorder takes it, so no real dialog waits for an answer.
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    EXPECT_TRUE(TServiceNfeCadastroProduto::IsPreencheTagsRTC(3));
    {
        TfrmConfiguracao frm;
        frm.show();
        auto* caixa = frm.findChild<QCheckBox*>("ckbReformaTributaria");
        ASSERT_NE(caixa, nullptr);
        EXPECT_TRUE(caixa->isChecked());
        caixa->setFocus();
        // Space toggles a check box that has the focus, the way a keyboard user would do it.
        QTest::keyClick(caixa, Qt::Key_Space);
        EXPECT_FALSE(caixa->isChecked());
        frm.btnGravarClick();
    }
    // Asked after the window is gone, so the answer can only come from what was saved. The same
    // call gave true before the window opened.
    EXPECT_FALSE(TServiceNfeCadastroProduto::IsPreencheTagsRTC(3));
    QDir::setCurrent(anterior);
}

TEST(Configuracao, PadroesSemIniESenhaGravadaProtegida)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto gravador = std::make_shared<TAlertaGravador>();
    TfrmWindowsAlert::doInstalaBackend(gravador);
    {
        TfrmConfiguracao frm;
        EXPECT_EQ(frm.findChild<QLineEdit*>("edtUsuario")->text(), "SYSDBA");
        EXPECT_EQ(frm.findChild<QLineEdit*>("edtPorta")->text(), "3050");
        auto* senha = frm.findChild<QLineEdit*>("edtSenha");
        EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
        senha->setText("segredo");
        frm.btnGravarClick();
    }
    QString bruto;
    // Reads the text as it stands in the INI, without undoing the protection. Together with
    // doLeString below, which must return the typed password, it proves both that the file hides
    // the password and that the program can still read it.
    ASSERT_TRUE(THelperIni::doLeValorBruto("CONEXAO", "Password", QString(), bruto));
    EXPECT_TRUE(TProtecaoDados::IsProtegido(bruto));
    EXPECT_FALSE(bruto.contains("segredo"));
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password"), "segredo");
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "User_name"), "SYSDBA");
    // The user did not touch this option; saving writes the default that the window showed.
    EXPECT_TRUE(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD"));
    // the reform groups, absent from the INI, are written by the NF-e assembly: the box showed them ticked
    EXPECT_TRUE(THelperIni::doLeBoolean("PARAMETROS", "RPA_REFORMA_TRIBUTARIA", QString(), false));
    ASSERT_EQ(gravador->Dialogos.size(), 1u); // GRAVAR says it saved
    EXPECT_EQ(gravador->Dialogos.back().Mensagem, "Configurações gravadas !");
    QDir::setCurrent(anterior);
}

// The kind and engine come from the INI (written when the database was created); the window shows them,
// starts the port at the kind's own, and offers the file picker only for a database file of this computer.
TEST(Configuracao, TipoPortaEArquivoConformeOBanco)
{
    struct TCaso
    {
        int Tipo;
        QString Servidor;
        QString Rotulo;
        QString Porta;
        // Whether the file picker button is enabled.
        bool Arquivo;
    };
    const TCaso casos[] = {
        { 0, "", "Firebird (embutido) · motor de acesso 0", "3050", true },
        { 0, "192.168.0.10", "Firebird (servidor) · motor de acesso 0", "3050", false },
        { 1, "127.0.0.1", "PostgreSQL · motor de acesso 0", "5432", false },
        { 2, "", "SQLite · motor de acesso 0", "3050", true },
        { 4, "127.0.0.1", "MySQL / MariaDB · motor de acesso 0", "3306", false },
    };
    for (const TCaso& c : casos) {
        // A new folder for each row, so that no key of the previous row is left in the INI.
        QTemporaryDir dir;
        const QString anterior = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // Both keys must be written before the window is created, because it fills its fields
        // while being constructed; the checks below do not even show it.
        THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", QString(), c.Tipo);
        THelperIni::doGravaString("CONEXAO", "Servidor", QString(), c.Servidor);
        {
            TfrmConfiguracao frm;
            EXPECT_EQ(frm.findChild<QLabel*>("lblTipoBanco")->text(), c.Rotulo) << c.Tipo;
            EXPECT_EQ(frm.findChild<QLineEdit*>("edtPorta")->text(), c.Porta) << c.Tipo;
            EXPECT_EQ(frm.findChild<QToolButton*>("btnBanco")->isEnabled(), c.Arquivo) << c.Tipo;
            if (c.Tipo == 0) {
                // Typing a server turns the embedded file into a database on that server, and back.
                auto* servidor = frm.findChild<QLineEdit*>("edtServidor");
                // Turns the row into its opposite: the empty server becomes "srv" and the picker
                // goes off, the filled one becomes empty and the picker comes on. The window has
                // to follow the text as it changes, without saving.
                servidor->setText(c.Servidor.isEmpty() ? "srv" : "");
                EXPECT_EQ(frm.findChild<QToolButton*>("btnBanco")->isEnabled(), !c.Arquivo);
            }
        }
        QDir::setCurrent(anterior);
    }
}

// Opened at the size it takes by itself, or shrunk by the user as far as it goes, the window shows every
// button whole and the whole red note under the reform switch.
TEST(Configuracao, CabeTudoAoAbrirEEncolhida)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TfrmConfiguracao frm;
        frm.show();
        // Sizes are reliable only after the window has been laid out and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
        // Both passes use the same window: first at the size it opened with, then shrunk.
        for (const char* momento : { "ao abrir", "encolhida" }) {
            if (QByteArray(momento) == "encolhida") {
                // Qt does not go below the window's minimum size, so asking for 1 by 1 yields the
                // smallest size a user can reach.
                frm.resize(1, 1);
                // Lets the layout settle at the new size before anything is measured.
                QApplication::processEvents();
            }
            // Saves a picture of each pass only when the variable names a folder; the checks do
            // not depend on it.
            if (const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS"); !pasta.isEmpty())
                frm.grab().save(QDir(pasta).filePath(QStringLiteral("configuracao-%1.png").arg(momento)));
            auto* nota = frm.findChild<QLabel*>("lblAtencaoReforma");
            ASSERT_NE(nota, nullptr);
            QList<QWidget*> visiveis { nota };
            for (QPushButton* b : frm.findChildren<QPushButton*>()) {
                visiveis << b;
                // A button narrower than its size hint would cut its caption.
                EXPECT_GE(b->width(), b->sizeHint().width()) << momento << " " << b->text().toStdString();
            }
            // The note wraps, so the height it needs depends on the width it got; less than that
            // would hide its last lines.
            EXPECT_GE(nota->height(), nota->heightForWidth(nota->width())) << momento;
            // Positions are mapped to the window because each widget's own coordinates are
            // relative to its parent. The size checks above would pass for a widget that lies
            // partly outside the window.
            for (QWidget* w : visiveis)
                EXPECT_TRUE(frm.rect().contains(QRect(w->mapTo(&frm, QPoint()), w->size())))
                    << momento << " " << w->objectName().toStdString() << " " << frm.width() << "x" << frm.height();
        }
    }
    QDir::setCurrent(anterior);
}

// The SEFAZ communication settings, once only in the INI, typed in the window: Enter goes from field to field
// past the "..." pickers, a picker fills its path, and GRAVAR writes the keys the program reads; the probe's
// default is shown, and emptied it is skipped (no "SEM CONEXÃO" on a closed network).
TEST(Configuracao, ComunicacaoComASefazPeloTeclado)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto gravador = std::make_shared<TAlertaGravador>();
    TfrmWindowsAlert::doInstalaBackend(gravador);
    // Just a path: the file is not created, as the test only follows the text from the picker to
    // the INI.
    const QString tabela = dir.filePath("servicos.ini");
    // The picker function is static and so shared by the whole process. It is kept here and put
    // back at the end; the replacement returns a fixed path, because a real file dialog would
    // block the test.
    const auto escolheAntes = TfrmConfiguracao::fEscolheArquivo;
    TfrmConfiguracao::fEscolheArquivo
        = [tabela](QWidget*, const QString&, const QString&, const QString&) { return tabela; };
    {
        TfrmConfiguracao frm;
        frm.show();
        frm.activateWindow();
        // Without an active window focusWidget() would return null and the focus checks below
        // would mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
        auto* ca = frm.findChild<QLineEdit*>("edtArquivoCA");
        auto* ws = frm.findChild<QLineEdit*>("edtServicosSefaz");
        auto* teste = frm.findChild<QLineEdit*>("edtEnderecoTesteInternet");
        ASSERT_TRUE(ca && ws && teste);
        EXPECT_EQ(teste->text(), "www.google.com:443");
        ca->setFocus();
        QTest::keyClicks(ca, "/etc/empresa/proxy-ca.pem");
        // Return jumps over the picker to the next field, while Tab, tried below, does stop on the
        // picker. Both ways through the window are checked.
        QTest::keyClick(ca, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), ws);
        QTest::keyClick(ws, Qt::Key_Tab);
        auto* picker = qobject_cast<QToolButton*>(QApplication::focusWidget());
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->objectName(), "btnServicosSefaz");
        QTest::keyClick(picker, Qt::Key_Space);
        EXPECT_EQ(ws->text(), tabela);
        // The focus is still on the picker here; the key is sent straight to the field, which
        // moves on to the next field, again past the picker.
        QTest::keyClick(ws, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), teste);
        teste->selectAll();
        QTest::keyClick(teste, Qt::Key_Delete);
        QTest::keyClick(teste, Qt::Key_Tab);
        // Has to hold before going on, because the next line presses Return on whatever has the
        // focus.
        ASSERT_EQ(QApplication::focusWidget()->objectName(), "btnGravar");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    ASSERT_FALSE(gravador->Dialogos.empty());
    EXPECT_EQ(gravador->Dialogos.back().Mensagem, "Configurações gravadas !");
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "ARQUIVO_CA_ADICIONAL"), "/etc/empresa/proxy-ca.pem");
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SERVICOS_SEFAZ"), tabela);
    // Starts with a text, so that finding it empty afterwards proves the read replaced it. The
    // true result shows that the key is there, emptied on purpose, and the default address does
    // not come back.
    QString bruto = "x";
    EXPECT_TRUE(THelperIni::doLeValorBruto("PARAMETROS", "ENDERECO_TESTE_INTERNET", QString(), bruto));
    EXPECT_TRUE(bruto.isEmpty());
    EXPECT_TRUE(TOperacoesNfe::doTestaInternet());
    {
        // opened again, the window shows what was saved (the probe stays empty)
        TfrmConfiguracao frm;
        EXPECT_EQ(frm.findChild<QLineEdit*>("edtArquivoCA")->text(), "/etc/empresa/proxy-ca.pem");
        EXPECT_TRUE(frm.findChild<QLineEdit*>("edtEnderecoTesteInternet")->text().isEmpty());
    }
    // Done after the second window has shown the saved values; later tests get the real picker
    // again.
    TfrmConfiguracao::fEscolheArquivo = escolheAntes;
    QDir::setCurrent(anterior);
}

// TESTAR CONEXÃO reaches a Firebird server through the typed Servidor and Porta (when the run has one).
TEST(Configuracao, TestarConexaoNoServidorFirebird)
{
    using tipos_teste::TTipoTeste;
    // Needs a running Firebird server, so the test is skipped, with the reason, where there is
    // none.
    if (!tipos_teste::Disponivel(TTipoTeste::FirebirdServidor))
        GTEST_SKIP() << tipos_teste::MotivoIndisponivel(TTipoTeste::FirebirdServidor);
    const TParametrosBanco p = tipos_teste::Parametros(TTipoTeste::FirebirdServidor, "configuracao", QString());
    // An empty database on the server: it opens, but it is not a Notivo database.
    {
        const QByteArray criar = QStringLiteral("CREATE DATABASE '%1/%2:%3' USER '%4' PASSWORD '%5'")
                                     .arg(p.Servidor, p.Porta, p.Banco, p.Usuario, p.Senha)
                                     .toUtf8();
        ISC_STATUS_ARRAY status {};
        // CREATE DATABASE runs without an existing connection, so both handles start at zero and
        // the call fills in db. The length 0 in the call tells the client library that the
        // statement ends at its null byte.
        isc_db_handle db = 0;
        isc_tr_handle tr = 0;
        ASSERT_EQ(isc_dsql_execute_immediate(status, &db, &tr, 0, criar.constData(), 3, nullptr), 0);
        // Gives up the connection that came with the creation; the window has to make its own.
        isc_detach_database(status, &db);
    }
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto gravador = std::make_shared<TAlertaGravador>();
    TfrmWindowsAlert::doInstalaBackend(gravador);
    {
        TfrmConfiguracao frm;
        frm.findChild<QLineEdit*>("edtServidor")->setText(p.Servidor);
        frm.findChild<QLineEdit*>("edtPorta")->setText(p.Porta);
        frm.findChild<QLineEdit*>("edtBanco")->setText(p.Banco);
        frm.findChild<QLineEdit*>("edtUsuario")->setText(p.Usuario);
        frm.findChild<QLineEdit*>("edtSenha")->setText(p.Senha);
        if (const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS"); !pasta.isEmpty())
            frm.grab().save(QDir(pasta).filePath("configuracao-servidor-firebird.png"));
        frm.btnTestarConexaoClick();
        ASSERT_FALSE(gravador->Dialogos.empty());
        // This message can only come after a successful connection: the server was reached and the
        // login accepted, and just the content was refused.
        EXPECT_TRUE(gravador->Dialogos.back().Mensagem.contains("não é um banco do Notivo"))
            << gravador->Dialogos.back().Mensagem.toStdString();
        // One extra character makes the password wrong while the other fields stay valid, so the
        // failure comes from the login.
        frm.findChild<QLineEdit*>("edtSenha")->setText(p.Senha + "x");
        frm.btnTestarConexaoClick();
        EXPECT_TRUE(gravador->Dialogos.back().Mensagem.startsWith("Não foi possível conectar !"));
        // The typed text is the real password plus "x", so looking for the real one finds either
        // of them in the message.
        EXPECT_FALSE(gravador->Dialogos.back().Mensagem.contains(p.Senha)); // never shown
    }
    QDir::setCurrent(anterior);
    // The database was created on the server, not in the temporary folder, so it has to be removed
    // separately.
    tipos_teste::Descartar(TTipoTeste::FirebirdServidor, "configuracao");
}
