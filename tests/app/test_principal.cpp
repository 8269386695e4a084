/*
 * Drives the main window as a user would and checks the state it leaves behind: tabs, menus, the
 * emitter in use, the quit question, geometry and keyboard shortcuts. The fixture builds a new
 * window over the test database before each of its tests, so a test begins with the dashboard
 * alone at page 0 and lists opened later take pages from 1 on. Messages are not answered by hand:
 * fAlertas records them in Dialogos and takes the replies queued in Respostas. Most tests insert
 * rows, have fDm reload the emitters and then act on the window, in that order.
 */
#include "../core/ServidorHttpHostil.h"
#include "BancoTeste.h"
#include "app/TAplicacao.h"
#include "app/TfrmConfiguracao.h"
#include "app/TfrmPrincipal.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "registries/forms/TfrmPadraoConsulta.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <map>

namespace {
// A picture of the window (or, under a real display, of the screen, pop-ups included) when NOTIVO_CAPTURAS
// names a folder.
void Captura(QWidget* aJanela, const QString& aNome)
{
    // With the variable unset the function returns before it grabs anything, so an ordinary run
    // does no picture work.
    const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS");
    if (pasta.isEmpty())
        return;
    // Pending layout and paint events run first; otherwise the picture could show the window
    // before its latest change.
    QApplication::processEvents();
    const QPixmap imagem = aJanela ? aJanela->grab() : QGuiApplication::primaryScreen()->grabWindow(0);
    // The folder has to exist already, because saving a pixmap does not create it. The result is
    // not checked, so a picture that can't be written does not fail the test.
    imagem.save(QDir(pasta).filePath(aNome + QStringLiteral(".png")));
}

// Owns the window under test. The members the tests reach directly, such as pgcContainer and
// fListaFormularios, belong to that window and are gone after TearDown.
class Principal : public BancoTeste
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the steps below already use fDm.
        BancoTeste::SetUp();
        // Lists are opened by name ("frmCfopConsulta"), so the forms have to be registered before
        // a test asks for one.
        TAplicacao::doRegistraFormularios();
        // Loaded before the window is built, so that it starts from the emitters in the database.
        // A test that inserts one later has to call this again.
        fDm->doCarregaEmissores();
        fPrincipal = std::make_unique<TfrmPrincipal>();
        fPrincipal->show();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window goes while what the base fixture prepared is still
        // there.
        fPrincipal.reset();
        BancoTeste::TearDown();
    }
    // Gives the form sitting in a tab, which is the first direct child widget of the page. aIndice
    // must be an existing page: QTabWidget::widget returns null outside the range and the result
    // is used at once.
    QWidget* NaAba(int aIndice) const
    {
        return fPrincipal->pgcContainer->widget(aIndice)->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    std::unique_ptr<TfrmPrincipal> fPrincipal;
};
} // namespace

// With the dashboard at 0, CFOP takes page 1 and Unidade de Medida page 2, hence a count of 3.
// Asking for CFOP again must select page 1 and add nothing. doFormularioEmMemoria answers with the
// page index, or -1 for a form that is not open.
TEST_F(Principal, AbrirDuasVezesTrazAAbaParaFrente)
{
    fPrincipal->doAbreFormulario("frmCfopConsulta", "CFOP", false);
    fPrincipal->doAbreFormulario("frmUnidadeMedidaConsulta", "Unidade de Medida", false);
    ASSERT_EQ(fPrincipal->pgcContainer->count(), 3);
    fPrincipal->doAbreFormulario("frmCfopConsulta", "CFOP", false);
    EXPECT_EQ(fPrincipal->pgcContainer->count(), 3);
    EXPECT_EQ(fPrincipal->pgcContainer->currentIndex(), 1);
    EXPECT_EQ(fPrincipal->pgcContainer->tabText(1), "CFOP");
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmUnidadeMedidaConsulta"), 2);
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmClientesConsulta"), -1);
}

// The four lists take pages 1 to 4. Removing the second moves Unidade de Medida from 3 to 2 and
// Transportadora from 4 to 3, and the index each form keeps in its Tag property has to move with
// it.
TEST_F(Principal, FecharUmaAbaDoMeioRenumera)
{
    fPrincipal->doAbreFormulario("frmCfopConsulta", "CFOP", false);
    fPrincipal->doAbreFormulario("frmNaturezaOperacaoConsulta", "Natureza da Operação", false);
    fPrincipal->doAbreFormulario("frmUnidadeMedidaConsulta", "Unidade de Medida", false);
    fPrincipal->doAbreFormulario("frmTransportadoraConsulta", "Transportadora", false);
    fPrincipal->doRemoveFormulario("frmNaturezaOperacaoConsulta");
    ASSERT_EQ(fPrincipal->fListaFormularios.size(), 3u);
    // Checks both directions at once: the page named by a form's Tag must hold that very form. A
    // Tag left at its old value would point at a neighbour or past the last page.
    for (QWidget* w : fPrincipal->fListaFormularios) {
        const int tag = w->property("Tag").toInt();
        EXPECT_EQ(NaAba(tag), w) << w->objectName().toStdString();
    }
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmTransportadoraConsulta"), 3);
    // Transportadora was opened last and so was in front; it stays in front under its new index.
    EXPECT_EQ(fPrincipal->pgcContainer->currentIndex(), 3);

    // The list's own FECHAR goes through the main window.
    fPrincipal->fListaFormularios.front()->findChild<QPushButton*>("sSpeedButton3")->click();
    // Runs whatever the click posted to the event loop before the list is looked up.
    QCoreApplication::processEvents();
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmCfopConsulta"), -1);
    // CFOP held page 1, so Unidade de Medida moves down from 2 to 1.
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmUnidadeMedidaConsulta"), 1);
}

TEST_F(Principal, MenusQuePrecisamDeEmissorRecusam)
{
    // No emitter at all: the message says what to do first.
    fPrincipal->findChild<QPushButton*>("btnMenuClientes")->click();
    EXPECT_EQ(UltimoTitulo(), "ALERTA");
    EXPECT_TRUE(UltimaMensagem().contains("cadastre um emissor em Emissores")) << UltimaMensagem().toStdString();
    // The refusal opened no page; only the dashboard is there.
    EXPECT_EQ(fPrincipal->pgcContainer->count(), 1);
    // Unlike in the next test, STATUS is left out and doPreencheEmissores is not called. An
    // emitter now exists but none is in use, so the message changes from registering one to
    // choosing one.
    Executa("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('ALFA', '11222333000181', 1)");
    fDm->doCarregaEmissores();
    fPrincipal->findChild<QPushButton*>("btnMenuEmitirNFe")->click();
    EXPECT_EQ(UltimaMensagem(), "Selecione uma Empresa Emissora !");
    // The registries open as pages without asking for an emitter in use.
    fPrincipal->findChild<QPushButton*>("btnMenuEmissores")->click();
    EXPECT_EQ(fPrincipal->pgcContainer->count(), 2);
    EXPECT_EQ(fPrincipal->pgcContainer->tabText(1), "Emissores");
    fPrincipal->findChild<QPushButton*>("btnMenuTransportadoras")->click();
    EXPECT_EQ(fPrincipal->pgcContainer->count(), 3);
    EXPECT_EQ(fPrincipal->pgcContainer->tabText(2), "Transportadora");
}

// The first emitter saved is the one in use: the selector shows it and Clientes opens without asking.
TEST_F(Principal, OUnicoEmissorFicaEmUso)
{
    Executa("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, STATUS) VALUES ('ALFA', '11222333000181', 1, 'ATIVO')");
    fDm->doCarregaEmissores();
    // Reloading fDm does not by itself fill the selector; this call does, and it is followed by an
    // emitter being in use.
    fPrincipal->doPreencheEmissores();
    EXPECT_GT(fDm->fIdEmpresaEmissora, 0);
    EXPECT_EQ(fPrincipal->cmbEmpresaEmissora->currentIndex(), 0);
    // its environment beside the selector, production in red
    EXPECT_FALSE(fPrincipal->lblAmbiente->isHidden());
    // The INSERT gave no WS_TIPO_AMBIENTE, so this is what the label shows for a new emitter.
    EXPECT_EQ(fPrincipal->lblAmbiente->text(), "HOMOLOGAÇÃO");
    Executa("UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = 'P'");
    fDm->doCarregaEmissores();
    // The label is brought up to date here, after fDm has read the changed row.
    fPrincipal->doAjustaDashboard();
    EXPECT_EQ(fPrincipal->lblAmbiente->text(), "PRODUÇÃO");
    EXPECT_TRUE(fPrincipal->lblAmbiente->styleSheet().contains("rgb(192,57,43)"));
    // Empties the record so that the message checked below can't be one left from an earlier step.
    fAlertas->Dialogos.clear();
    fPrincipal->findChild<QPushButton*>("btnMenuClientes")->click();
    EXPECT_NE(UltimaMensagem(), "Selecione uma Empresa Emissora !");
    EXPECT_EQ(fPrincipal->pgcContainer->tabText(fPrincipal->pgcContainer->currentIndex()), "Clientes");
    // a second one leaves the one in use as it was
    const int emUso = fDm->fIdEmpresaEmissora;
    Executa("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, STATUS) VALUES ('BETA', '11444777000161', 1, 'ATIVO')");
    fDm->doCarregaEmissores();
    fPrincipal->doPreencheEmissores();
    EXPECT_EQ(fDm->fIdEmpresaEmissora, emUso);
}

// Whatever brings a list to the front (a click on its tab, Ctrl+W closing the one after it), the keys go to it.
TEST_F(Principal, AListaDaFrenteRecebeAsTeclas)
{
    // QApplication::focusWidget gives null while no window of the program is active, and the
    // checks below depend on it.
    QApplication::setActiveWindow(fPrincipal.get());
    fPrincipal->doAbreFormulario("frmCfopConsulta", "CFOP", false);
    fPrincipal->doAbreFormulario("frmUnidadeMedidaConsulta", "Unidade de Medida", false);
    // Focus starts outside the pages, so finding it inside one later proves that the change of
    // page moved it.
    fPrincipal->pgcContainer->tabBar()->setFocus();
    // The unit list at 2 was in front, so this is a real change of page; setting the current index
    // again would emit no signal.
    fPrincipal->pgcContainer->setCurrentIndex(1); // as a click on the tab does
    QWidget* foco = QApplication::focusWidget();
    ASSERT_NE(foco, nullptr);
    EXPECT_TRUE(NaAba(1)->isAncestorOf(foco)) << qPrintable(foco->objectName());
    // Closes CFOP, the page in front, and leaves the dashboard and the unit list.
    QTest::keyClick(fPrincipal->pgcContainer->tabBar(), Qt::Key_W, Qt::ControlModifier);
    // Read again, because the widget found before belonged to the page just closed and may no
    // longer exist.
    foco = QApplication::focusWidget();
    ASSERT_NE(foco, nullptr);
    EXPECT_TRUE(fPrincipal->pgcContainer->currentWidget()->isAncestorOf(foco)) << qPrintable(foco->objectName());
}

TEST_F(Principal, MenuExpandidoEEstreito)
{
    EXPECT_EQ(fPrincipal->pnlMenu->width(), 258);
    fPrincipal->doAlternaMenu();
    // The toggle narrows the panel by its maximum width, from the 258 px of the wide menu to 65.
    EXPECT_EQ(fPrincipal->pnlMenu->maximumWidth(), 65);
    EXPECT_FALSE(fPrincipal->fMenuExpandido);
    EXPECT_EQ(fPrincipal->findChild<QPushButton*>("btnMenuCadatros")->toolTip(), "CADASTROS AUXILIARES");
}

// Each way of closing removes one list, so the pages shift as the test goes: CFOP, Unidade de
// Medida and Natureza da Operação begin at 1, 2 and 3, and each in turn is at page 1 when it is
// closed.
TEST_F(Principal, AbasFechamPeloXPeloBotaoDoMeioEPorCtrlW)
{
    fPrincipal->doAbreFormulario("frmCfopConsulta", "CFOP", false);
    fPrincipal->doAbreFormulario("frmUnidadeMedidaConsulta", "Unidade de Medida", false);
    fPrincipal->doAbreFormulario("frmNaturezaOperacaoConsulta", "Natureza da Operação", false);
    QTabBar* abas = fPrincipal->pgcContainer->tabBar();
    EXPECT_EQ(abas->tabButton(0, QTabBar::RightSide), nullptr); // the dashboard stays
    ASSERT_NE(abas->tabButton(1, QTabBar::RightSide), nullptr);

    Q_EMIT fPrincipal->pgcContainer->tabCloseRequested(1); // its ✕
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmCfopConsulta"), -1);
    // With CFOP gone, tab 1 is now Unidade de Medida.
    QTest::mouseClick(abas, Qt::MiddleButton, {}, abas->tabRect(1).center());
    EXPECT_EQ(fPrincipal->doFormularioEmMemoria("frmUnidadeMedidaConsulta"), -1);
    auto* acao = fPrincipal->findChild<QAction*>("actFecharAba");
    ASSERT_NE(acao, nullptr);
    EXPECT_TRUE(acao->shortcuts().contains(QKeySequence("Ctrl+W")));
    EXPECT_TRUE(acao->shortcuts().contains(QKeySequence("Ctrl+F4")));
    // The action closes the page in front, so the remaining list is selected explicitly and the
    // test does not rely on which tab Qt picked after the last removal.
    fPrincipal->pgcContainer->setCurrentIndex(1);
    acao->trigger();
    EXPECT_EQ(fPrincipal->fListaFormularios.size(), 0u);
    fPrincipal->pgcContainer->setCurrentIndex(0);
    acao->trigger(); // nothing to close on the dashboard
    EXPECT_EQ(fPrincipal->pgcContainer->count(), 1);
}

// Quits through the menu and through the window's own button; both must ask, and a No must leave
// the window open. PadraoNao records that the question came with No preselected.
TEST_F(Principal, SairPerguntaComNaoMarcado)
{
    fAlertas->Respostas = { TModalResult::mrNo };
    fPrincipal->findChild<QPushButton*>("btnMenuSair")->click();
    EXPECT_EQ(UltimaMensagem(), "Deseja sair do sistema ?");
    EXPECT_TRUE(fAlertas->Dialogos.back().PadraoNao);
    EXPECT_TRUE(fPrincipal->isVisible());
    // The reply for the second question is queued afresh; the total of two dialogs below shows
    // that each way asked once.
    fAlertas->Respostas = { TModalResult::mrNo };
    fPrincipal->findChild<QToolButton*>("imgFechar")->click();
    EXPECT_TRUE(fPrincipal->isVisible());
    EXPECT_EQ(fAlertas->Dialogos.size(), 2u);
}

TEST_F(Principal, VersaoDeUmLugarSoEJanelaRedimensionavel)
{
    // The title and the label are both compared with this one value, so neither may keep a version
    // text of its own.
    const QString versao = THelperSystem::doGetBuildInfo();
    EXPECT_EQ(fPrincipal->windowTitle(), "::: Emissor de NF-e ::: versão [ " + versao + " ]");
    EXPECT_EQ(fPrincipal->lblVersao->text(), "Versão: [ " + versao + " ]");
    // The window starts maximized; this geometry is kept to prove that a double click on the top
    // bar returns to exactly the same rectangle.
    const QRect cheia = fPrincipal->geometry();
    EXPECT_TRUE(fPrincipal->IsMaximizada());
    fPrincipal->doAlternaMaximizar();
    EXPECT_FALSE(fPrincipal->IsMaximizada());
    EXPECT_LT(fPrincipal->width(), cheia.width());
    QTest::mouseDClick(fPrincipal->findChild<QWidget*>("pnlTopo"), Qt::LeftButton);
    EXPECT_TRUE(fPrincipal->IsMaximizada());
    EXPECT_EQ(fPrincipal->geometry(), cheia);
}

// The internet-date check at the first show: the window is shown and usable while the server has not
// answered; a failure is one line at the foot of the window (no dialog), a date that differs is the dialog.
TEST_F(Principal, DataDaInternetNaoPrendeAJanelaEFalhaVaiParaALinhaDeStatus)
{
    // an emitter, so the status line starts empty (a first start without one shows where to begin)
    Executa(
        "INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, STATUS) VALUES ('EMISSOR', '11222333000181', 1, 'ATIVO')");
    // Done before the windows of the loop are built, since they take their emitters from fDm.
    fDm->doCarregaEmissores();
    // Kept in a named string because the table below stores only its c_str(); a temporary would
    // leave that pointer dangling.
    const std::string ontem = QDate::currentDate().addDays(-1).toString("dd/MM/yyyy").toStdString();
    // Each case has one visible outcome. Text that is no date gives the status line and no dialog;
    // yesterday's date is valid but differs from the computer's, so it gives the dialog and no
    // status line.
    const struct
    {
        const char* corpo;
        const char* status; // empty: no status line
        const char* dialogo; // empty: no dialog
    } casos[] = {
        { "nao e data", "Erro ao consultar data via internet: 'nao e data' não é uma data válida", "" },
        { ontem.c_str(), "", "DATA DO COMPUTADOR ERRADA" },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.corpo);
        // Retido holds the answer back until Liberar is called. Declared before janela, the server
        // is destroyed after it, so the window never outlives the server it asks.
        ServidorHttpHostil servidor(ServidorHttpHostil::Modo::Retido, c.corpo);
        // The check runs at the first show, so the address has to be stored before the window is
        // built and shown.
        THelperIni::doGravaString(
            "PARAMETROS", "REST_API_BASE", QString(), QString::fromStdString(servidor.Url("/system/v1")));
        THelperIni::doGravaString("PARAMETROS", "ENDERECO_TESTE_INTERNET", QString(), QString());
        fAlertas->Dialogos.clear();
        // The fixture's window was already shown in SetUp and has had its first show, so each case
        // needs a window of its own.
        auto janela = std::make_unique<TfrmPrincipal>();
        janela->show();
        QCoreApplication::processEvents();
        // shown while the server still holds its answer
        EXPECT_TRUE(janela->isVisible());
        EXPECT_TRUE(janela->lblStatus->isHidden());
        EXPECT_TRUE(fAlertas->Dialogos.empty());
        servidor.Liberar();
        // Waits for either outcome, up to 1000 turns of 10 ms, about ten seconds. Events are
        // processed in each turn because the answer reaches the window through the event loop.
        for (int i = 0; i < 1000 && janela->lblStatus->isHidden() && fAlertas->Dialogos.empty(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        const QString status = janela->lblStatus->isVisible() ? janela->lblStatus->text() : QString();
        // Where a status is expected only its beginning is compared; where none is expected the
        // line must be hidden or blank.
        EXPECT_TRUE(*c.status ? status.startsWith(QString::fromUtf8(c.status)) : status.isEmpty())
            << status.toStdString();
        EXPECT_EQ(
            fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.front().Titulo, QString::fromUtf8(c.dialogo));
    }
}

// Covers both sides of each limit: one day past is expired, 0 to 30 days left is expiring and
// highlighted, 31 is plain. The function is static and takes today as an argument, so neither
// window nor database is needed.
TEST(CertificadoPrincipal, TextoPelaDistanciaDaValidade)
{
    // A fixed day keeps the expected texts independent of the clock: 30 days on gives 01/07/2025
    // and 31 gives 02/07/2025.
    const QDate hoje(2025, 6, 1);
    struct
    {
        int dias;
        QString inicio;
        bool destaque;
    } casos[] = { { -1, "* Certificado vencido ", true }, { 0, "Certificado vencendo ", true },
        { 30, "Certificado vencendo ", true }, { 31, "Certificado vence em ", false } };
    for (const auto& c : casos) {
        bool destaque = false;
        const QString texto = TfrmPrincipal::doTextoCertificado(hoje.addDays(c.dias), hoje, destaque);
        EXPECT_EQ(texto, c.inicio + hoje.addDays(c.dias).toString("dd/MM/yyyy")) << c.dias;
        EXPECT_EQ(destaque, c.destaque) << c.dias;
    }
}

// At 1366 x 768 (a taskbar leaves 728 px): the lists show their row buttons (and the NF-e list its total)
// inside the grid without scrolling sideways, and every edit window fits with its buttons in sight.
TEST_F(Principal, TelasCabemEm1366x768)
{
    const QSize tela(1366, 728);
    Executa("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, UF, CIDADE, STATUS) VALUES ('ALFA', '11222333000181', 1, "
            "'SP', 3550308, 'ATIVO')");
    fDm->doCarregaEmissores();
    // Puts the new emitter in use directly, without going through the selector, so that lists
    // which require one will open.
    fDm->fIdEmpresaEmissora = static_cast<int>(Conta("SELECT MAX(ID_EMPRESA) FROM TB_EMPRESA"));
    // Lifts the window's own minimum, which would otherwise stop the resize from reaching a
    // smaller size.
    fPrincipal->setMinimumSize(0, 0);
    fPrincipal->resize(tela);
    struct TLista
    {
        const char* Janela;
        QStringList Colunas; // besides the row buttons, columns that must be in sight
    };
    const std::vector<TLista> listas
        = { { "frmEmissoresConsulta", {} }, { "frmClientesConsulta", {} }, { "frmProdutoConsulta", {} },
              { "frmTransportadoraConsulta", {} }, { "frmNfeConsulta", { QStringLiteral("Valor Total") } },
              { "frmCfopConsulta", {} }, { "frmNaturezaOperacaoConsulta", {} }, { "frmUnidadeMedidaConsulta", {} },
              { "frmMensagemRodapeConsulta", {} } };
    for (const TLista& l : listas) {
        SCOPED_TRACE(l.Janela);
        fPrincipal->doAbreFormulario(QLatin1String(l.Janela), QLatin1String(l.Janela), true);
        QApplication::processEvents();
        auto* lista = fPrincipal->pgcContainer->currentWidget()->findChild<TfrmPadraoConsulta*>();
        ASSERT_NE(lista, nullptr);
        Captura(fPrincipal.get(), QLatin1String(l.Janela));
        QTableView* grade = lista->findChild<QTableView*>("cxGrid1");
        QHeaderView* h = grade->horizontalHeader();
        const int largura = grade->viewport()->width();
        // Guards the checks below: a grid this narrow would mean that the list had not been laid
        // out across the window.
        EXPECT_GT(largura, 900);
        for (int c = 0; c < h->count(); ++c) {
            const QString titulo = grade->model()->headerData(c, Qt::Horizontal).toString();
            // The row buttons are the columns from ColunaEditar() to the end.
            const bool acao = c >= lista->ColunaEditar();
            if (h->isSectionHidden(c) || (!acao && !l.Colunas.contains(titulo)))
                continue;
            // The position is relative to the visible area, so it is negative for a column
            // scrolled off to the left. A column at 1000 with a width of 60 needs a viewport of at
            // least 1060.
            const int x = h->sectionViewportPosition(c);
            EXPECT_TRUE(x >= 0 && x + h->sectionSize(c) <= largura)
                << titulo.toStdString() << " em " << x << "+" << h->sectionSize(c) << " de " << largura;
        }
        // its edit window (INCLUIR): its natural size fits the screen, with GRAVAR inside it
        bool aberta = false;
        // Queued before the click because the edit window is modal and the click does not return
        // until it closes. The callback runs inside the dialog's own event loop, measures it and
        // closes it.
        QTimer::singleShot(0, [&] {
            auto* edicao = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // With no modal window there is nothing to measure, and the callback leaves without
            // touching the captured variables.
            if (!edicao)
                return;
            aberta = true;
            // The larger of the two hints in each direction, since a layout may need more than its
            // preferred size.
            const QSize natural = edicao->sizeHint().expandedTo(edicao->minimumSizeHint());
            EXPECT_TRUE(natural.width() <= tela.width() && natural.height() <= tela.height())
                << qPrintable(edicao->objectName()) << " " << natural.width() << "x" << natural.height();
            EXPECT_TRUE(edicao->width() <= tela.width() && edicao->height() <= tela.height())
                << qPrintable(edicao->objectName()) << " " << edicao->width() << "x" << edicao->height();
            // Button positions are relative to their parent, so they are mapped to the dialog
            // before being compared with its rectangle.
            for (QPushButton* b : edicao->findChildren<QPushButton*>(QStringLiteral("sSpeedButton1")))
                EXPECT_TRUE(edicao->rect().contains(QRect(b->mapTo(edicao, QPoint()), b->size())))
                    << qPrintable(edicao->objectName());
            if (auto* abas = edicao->findChild<QTabWidget*>())
                for (int i = 0; i < abas->count(); ++i) {
                    abas->setCurrentIndex(i);
                    Captura(edicao, edicao->objectName() + QString::number(i));
                }
            else
                Captura(edicao, edicao->objectName());
            // Ends the modal loop and lets the click below return; without it the test would wait
            // forever.
            edicao->done(QDialog::Rejected);
        });
        lista->sSpeedButton1Click();
        // The NF-e list is the one exception: it need not open a modal window here.
        EXPECT_TRUE(aberta || QByteArray(l.Janela) == "frmNfeConsulta");
    }
    TfrmConfiguracao configuracao;
    configuracao.show();
    Captura(&configuracao, QStringLiteral("configuracao"));
    EXPECT_TRUE(configuracao.height() <= tela.height() && configuracao.width() <= tela.width())
        << configuracao.width() << "x" << configuracao.height();
}

// Every menu button and sub-menu item has its own Alt letter (both can be on screen at once), kept when the
// menu is narrow, and the letter opens it from the keyboard.
TEST_F(Principal, MenuComLetrasDeAtalhoUnicas)
{
    QStringList botoes;
    for (const char* painel : { "pnlMenu", "pnlSubMenuAuxiliares" })
        for (QPushButton* b : fPrincipal->findChild<QWidget*>(QLatin1String(painel))->findChildren<QPushButton*>())
            botoes << b->objectName();
    // A button added to or removed from either panel changes this count, and its letter has to be
    // chosen along with the others.
    ASSERT_EQ(botoes.size(), 15);
    std::map<QKeySequence, QString> letras;
    for (const QString& nome : botoes) {
        auto* b = fPrincipal->findChild<QPushButton*>(nome);
        const QKeySequence letra = b->shortcut();
        EXPECT_FALSE(letra.isEmpty()) << qPrintable(nome);
        // The letter must be the one marked in the caption: "&Produtos" would give Alt+P.
        EXPECT_EQ(letra, QKeySequence::mnemonic(b->text())) << qPrintable(nome);
        // emplace keeps the first entry when the letter is taken and returns it, so the failure
        // can name both buttons.
        const auto [existente, nova] = letras.emplace(letra, nome);
        EXPECT_TRUE(nova) << qPrintable(nome) << " e " << qPrintable(existente->second) << ": "
                          << qPrintable(letra.toString());
    }
    // Setting a button's text makes Qt replace its shortcut with the mnemonic of the new text, so
    // a caption changed for the narrow menu could lose the letter. Alt+P has to survive.
    fPrincipal->doAlternaMenu();
    EXPECT_EQ(fPrincipal->findChild<QPushButton*>("btnMenuProdutos")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
    fPrincipal->doAlternaMenu();

    // by keyboard: Alt+A shows the sub-menu, Alt+F opens the CFOP list from it (a button's letter clicks it
    // with its short press animation: the test waits for the result)
    QApplication::setActiveWindow(fPrincipal.get());
    fPrincipal->pgcContainer->tabBar()->setFocus();
    QTest::keyClick(fPrincipal.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fPrincipal->findChild<QWidget*>("pnlSubMenuAuxiliares")->isVisible(); }));
    Captura(fPrincipal.get(), QStringLiteral("menu-submenu"));
    // Qt does not fire the shortcut of a hidden button, which is why the sub-menu had to be seen
    // open first.
    QTest::keyClick(fPrincipal.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fPrincipal->doFormularioEmMemoria("frmCfopConsulta") == 1; }));
    QTest::keyClick(fPrincipal.get(), Qt::Key_T, Qt::AltModifier);
    // CFOP already holds page 1, so Transportadora comes second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fPrincipal->doFormularioEmMemoria("frmTransportadoraConsulta") == 2; }));
}
