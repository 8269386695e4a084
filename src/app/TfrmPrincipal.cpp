/*
 * Builds the borderless main window: top bar, side menu with its sub-menu, and one tab per open
 * list beside the dashboard. List entries go through doAbreFormulario, which brings an open tab to
 * the front or calls the factory registered under that name. fListaFormularios runs parallel to
 * the tabs, one position behind, because tab 0 is the dashboard; both must change in step. The
 * emitter in use is fIdEmpresaEmissora in TdmDados, and dashboard, lists and certificate notice
 * are refreshed when it changes. The constructor builds the widgets; the emitters are first read
 * on the first show.
 */
#include "TfrmPrincipal.h"

#include "TfrmConfiguracao.h"
#include "TfrmFundo.h"
#include "TfrmSplash.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"
#include "nfe/TServiceNfe.h"
#include "registries/forms/TArrasteJanela.h"
#include "registries/forms/TfrmPadraoConsulta.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

TfrmPrincipal* TfrmPrincipal::frmPrincipal = nullptr;
// While unset, a click on the version label answers that the function is not available yet, and
// doAvisaAtualizacao changes just the label.
std::function<void()> TfrmPrincipal::fAbreCentralAtualizacao;
// Gives the expiry date for doAlertaValidadeCertificado; unset or returning an invalid date, no
// certificate notice is shown.
std::function<QDate()> TfrmPrincipal::fLeValidadeCertificado;

namespace {
// A static inside the function is built on the first call, so a registration made while other
// files' globals are still being initialised finds a ready map.
QMap<QString, TfrmPrincipal::TFabricaFormulario>& fabricas()
{
    static QMap<QString, TfrmPrincipal::TFabricaFormulario> mapa;
    return mapa;
}

const QString AZUL = QStringLiteral("rgb(20,58,116)");
} // namespace

// Registering a name twice keeps the later factory, as QMap::insert replaces the value.
void TfrmPrincipal::doRegistraFormulario(const QString& aNome, TFabricaFormulario aFabrica)
{
    fabricas().insert(aNome, std::move(aFabrica));
}

// The order of construction matters: the event filter and the sub-menu actions use members set by
// the doCria methods, and doAjustaMargens at the end needs both the layout and imgMaximizar. The
// clock is created but not started.
TfrmPrincipal::TfrmPrincipal(QWidget* aPai)
    : QWidget(aPai, Qt::Window | Qt::FramelessWindowHint)
{
    frmPrincipal = this;
    setObjectName(QStringLiteral("frmPrincipal"));
    // The version comes from the build, like every other place that shows it.
    setWindowTitle(
        QStringLiteral("::: Emissor de NF-e ::: versão [ ") + THelperSystem::doGetBuildInfo() + QStringLiteral(" ]"));
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // change the cursor over the borders.
    setMouseTracking(true);
    // The selectors match object names, so renaming a widget drops its style. The destaque rule
    // depends on the property that doAjustaCoresMenu sets.
    setStyleSheet(
        QStringLiteral("#pnlTopo { background: %1; } #pnlTopo QLabel { color: white; }"
                       "#pnlMenu { background: rgb(30,39,46); }"
                       "#pnlMenu QPushButton { color: white; text-align: left; padding: 10px 14px;"
                       " border: none; background: transparent; font-size: 14px; }"
                       "#pnlMenu QPushButton:hover { background: rgb(41,128,185); }"
                       "#pnlMenu QPushButton[destaque=\"true\"] { background: rgb(41,128,185); }"
                       "#pnlSubMenuAuxiliares { background: rgb(47,54,64); border-left: 3px solid rgb(41,128,185); }"
                       "#pnlSubMenuAuxiliares QPushButton { color: white; text-align: left; padding: 9px 14px;"
                       " border: none; background: transparent; }"
                       "#pnlSubMenuAuxiliares QPushButton:hover { background: rgb(41,128,185); }"
                       "#pnlTopo QToolButton { color: white; border: none; font-size: 18px; padding: 4px 8px; }"
                       "#pnlDashboard QFrame { background: white; border-radius: 8px; }"
                       "#cmbEmpresaEmissora { min-width: 420px; padding: 3px; }"
                       "#pnlTopo QToolButton:hover { background: rgb(41,128,185); }"
                       "#pnlTopo #imgFechar:hover { background: rgb(234,32,39); }")
            .arg(AZUL));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(doCriaTopo());

    auto* corpo = new QHBoxLayout();
    corpo->setSpacing(0);
    corpo->addWidget(doCriaMenu());
    corpo->addWidget(doCriaSubMenu());
    // Stretch 1 gives the content the width left by the two fixed-width menus, and what they free
    // when collapsed or hidden.
    corpo->addWidget(doCriaConteudo(), 1);
    raiz->addLayout(corpo, 1);
    // The status line: notices that must not stop the work (the internet date could not be checked).
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(90,90,90); padding: 2px 8px;"));
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblStatus->hide();
    raiz->addWidget(lblStatus);

    tmr1Minuto = new QTimer(this);
    tmr1Minuto->setObjectName(QStringLiteral("tmr1Minuto"));
    tmr1Minuto->setInterval(60000);
    connect(tmr1Minuto, &QTimer::timeout, this, &TfrmPrincipal::tmr1MinutoTimer);

    frmFundo = new TfrmFundo(this);
    // The window fills the screen by geometry, not by the maximised window state. With 1920 x 1040
    // available, the restored size is 1536 x 832, centred in that area.
    if (const QScreen* tela = QGuiApplication::primaryScreen()) {
        const QRect area = tela->availableGeometry();
        setGeometry(area);
        // Restored, the window takes most of the screen, centred.
        fGeometriaNormal = QRect(0, 0, area.width() * 4 / 5, area.height() * 4 / 5);
        fGeometriaNormal.moveCenter(area.center());
    }
    setMinimumSize(640, 480);
    doAjustaMargens();
}

// The menu on the left: one button per entry, each with its Alt letter.
QWidget* TfrmPrincipal::doCriaMenu()
{
    pnlMenu = new QWidget(this);
    pnlMenu->setObjectName(QStringLiteral("pnlMenu"));
    pnlMenu->setAttribute(Qt::WA_StyledBackground);
    pnlMenu->setFixedWidth(258);
    auto* menu = new QVBoxLayout(pnlMenu);
    menu->setContentsMargins(0, 12, 0, 12);
    menu->setSpacing(2);
    // Each caption carries its Alt letter, one per letter across the menu and the sub-menu (both can be on
    // screen): E, C, P, T, M, A, N, O, S here; I, F, R, D, U, L in the sub-menu.
    struct TBotao
    {
        const char* nome;
        QString icone;
        QString caption;
        QString dica;
        std::function<void()> acao;
    };
    // a list opened from the menu: its tab (one per list), the menu button lit while it is in front
    const auto lista = [this](const char* aJanela, const QString& aTitulo, bool aSeleciona, const char* aBotao,
                           bool aFechaSubMenu = false) {
        // The two names are captured as bare pointers and read at click time, long after this
        // method returned, so they must be string literals. The title is captured by value.
        return [this, aJanela, aTitulo, aSeleciona, aBotao, aFechaSubMenu] {
            doAbreFormulario(QLatin1String(aJanela), aTitulo, aSeleciona);
            if (aFechaSubMenu)
                pnlSubMenuAuxiliares->hide();
            doAjustaCoresMenu(QLatin1String(aBotao));
        };
    };
    // Emissores and Transportadoras open with no emitter chosen, so the first emitter can be
    // registered; Clientes, Produtos, E-mail Contador and EMITIR NF-e ask for one.
    const TBotao botoes[] = {
        { "btnMenuEmissores", QStringLiteral("▣"), QStringLiteral("&Emissores"),
            QStringLiteral("CADASTRO DE EMISSORES"),
            lista("frmEmissoresConsulta", QStringLiteral("Emissores"), false, "btnMenuEmissores") },
        { "btnMenuClientes", QStringLiteral("☺"), QStringLiteral("&Clientes"), QStringLiteral("CADASTRO DE CLIENTES"),
            lista("frmClientesConsulta", QStringLiteral("Clientes"), true, "btnMenuClientes") },
        { "btnMenuProdutos", QStringLiteral("▦"), QStringLiteral("&Produtos"), QStringLiteral("CADASTRO DE PRODUTOS"),
            lista("frmProdutoConsulta", QStringLiteral("Produtos"), true, "btnMenuProdutos") },
        { "btnMenuTransportadoras", QStringLiteral("➤"), QStringLiteral("&Transportadoras"),
            QStringLiteral("CADASTRO DE TRANSPORTADORAS"),
            lista(
                "frmTransportadoraConsulta", QStringLiteral("Transportadora"), false, "btnMenuTransportadoras", true) },
        { "btnMenuEmailContador", QStringLiteral("✉"), QStringLiteral("E-&mail Contador"),
            QStringLiteral("ENVIAR E-MAIL CONTABILIDADE"),
            [this] { doAbreFormulario(QStringLiteral("frmNfeEmailContador"), QString(), true); } },
        { "btnMenuCadatros", QStringLiteral("▤"), QStringLiteral("Cadastros &Auxiliares"),
            QStringLiteral("CADASTROS AUXILIARES"),
            [this] { pnlSubMenuAuxiliares->setVisible(!pnlSubMenuAuxiliares->isVisible()); } },
        { "btnMenuEmitirNFe", QStringLiteral("✎"), QStringLiteral("EMITIR &NF-e"),
            QStringLiteral("EMITIR NOTA FISCAL ELETRÔNICA"),
            lista("frmNfeConsulta", QStringLiteral("Nota Fiscal Eletrônica"), true, "btnMenuEmitirNFe", true) },
        { "btnMenuConfiguracao", QStringLiteral("⚙"), QStringLiteral("C&onfigurações"), QStringLiteral("CONFIGURAÇÕES"),
            [this] { btnMenuConfiguracaoClick(); } },
        { "btnMenuSair", QStringLiteral("✕"), QStringLiteral("&Sair do Sistema"), QStringLiteral("SAIR DO SISTEMA"),
            [this] { close(); } },
    };
    // The array is local, but connect keeps its own copy of each action. doBotaoMenu also appends
    // the button to fBotoesMenu, so that vector is in menu order.
    for (const TBotao& d : botoes)
        connect(doBotaoMenu(QLatin1String(d.nome), d.icone, d.caption, d.dica), &QPushButton::clicked, this, d.acao);
    for (QPushButton* botao : fBotoesMenu)
        menu->addWidget(botao);
    menu->addStretch();
    return pnlMenu;
}

// The tabs: the dashboard first, then one per open list.
QWidget* TfrmPrincipal::doCriaConteudo()
{
    auto* pnlConteudo = new QWidget(this);
    pnlConteudo->setObjectName(QStringLiteral("pnlConteudo"));
    // The filter on this panel, the dashboard and its logo hides the sub-menu when the mouse
    // enters any of them.
    pnlConteudo->installEventFilter(this);
    pnlConteudo->setMouseTracking(true);
    auto* conteudo = new QVBoxLayout(pnlConteudo);
    conteudo->setContentsMargins(0, 0, 0, 0);
    pgcContainer = new QTabWidget(pnlConteudo);
    pgcContainer->setObjectName(QStringLiteral("pgcContainer"));
    pgcContainer->addTab(doCriaDashboard(), QStringLiteral("Principal"));
    // Every tab but the dashboard closes by its ✕, a middle click, Ctrl+W or Ctrl+F4.
    pgcContainer->setTabsClosable(true);
    // Which side holds the close button depends on the platform style, so both sides are cleared
    // for the dashboard.
    pgcContainer->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    pgcContainer->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
    pgcContainer->tabBar()->installEventFilter(this);
    pgcContainer->setDocumentMode(true);
    // Tab n belongs to fListaFormularios[n - 1]: closing tab 2 removes entry 1. Index 0 is
    // refused, which keeps the dashboard, and the upper test guards the vector.
    connect(pgcContainer, &QTabWidget::tabCloseRequested, this, [this](int aIndice) {
        if (aIndice > 0 && aIndice - 1 < static_cast<int>(fListaFormularios.size()))
            doRemoveFormulario(fListaFormularios[static_cast<size_t>(aIndice - 1)]->objectName());
    });
    connect(pgcContainer, &QTabWidget::currentChanged, this, &TfrmPrincipal::doDestacaMenuDaAba);
    // the list in front takes the keys (F3, F5, typing to search) however it came to the front: a click on its
    // tab, Ctrl+W closing the one before it, the menu
    connect(pgcContainer, &QTabWidget::currentChanged, this, [this](int aIndice) {
        if (QWidget* pagina = pgcContainer->widget(aIndice))
            if (auto* lista = pagina->findChild<TfrmPadraoConsulta*>())
                lista->setFocus(Qt::OtherFocusReason);
    });
    auto* fecharAba = new QAction(QStringLiteral("Fechar aba"), this);
    fecharAba->setObjectName(QStringLiteral("actFecharAba"));
    fecharAba->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4) });
    // Works wherever the focus is inside this window.
    fecharAba->setShortcutContext(Qt::WindowShortcut);
    connect(fecharAba, &QAction::triggered, this, &TfrmPrincipal::doFechaAbaAtual);
    addAction(fecharAba);
    conteudo->addWidget(pgcContainer);
    return pnlConteudo;
}

// The shared pointer is cleared only if it still points here, so destroying an earlier instance
// does not erase a later one.
TfrmPrincipal::~TfrmPrincipal()
{
    if (frmPrincipal == this)
        frmPrincipal = nullptr;
}

// Icon and caption are also kept as properties, because doAlternaMenu drops the caption from the
// button text and has to rebuild it later.
QPushButton* TfrmPrincipal::doBotaoMenu(
    const QString& aNome, const QString& aIcone, const QString& aCaption, const QString& aDica)
{
    auto* b = new QPushButton(aIcone + QStringLiteral("   ") + aCaption, this);
    b->setObjectName(aNome);
    b->setToolTip(aDica);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("icone", aIcone);
    b->setProperty("caption", aCaption);
    fBotoesMenu.push_back(b);
    return b;
}

QWidget* TfrmPrincipal::doCriaTopo()
{
    pnlTopo = new QWidget(this);
    pnlTopo->setObjectName(QStringLiteral("pnlTopo"));
    pnlTopo->setToolTip(QStringLiteral("Arraste para mover; duplo clique para maximizar ou restaurar"));
    // Lets eventFilter catch the double click that maximises or restores.
    pnlTopo->installEventFilter(this);
    pnlTopo->setAttribute(Qt::WA_StyledBackground);
    pnlTopo->setFixedHeight(64);
    auto* l = new QHBoxLayout(pnlTopo);
    l->setContentsMargins(8, 4, 8, 4);

    auto* img = new QToolButton(pnlTopo);
    img->setObjectName(QStringLiteral("img"));
    img->setText(QStringLiteral("☰"));
    img->setToolTip(QStringLiteral("Expandir / recolher o menu"));
    img->setCursor(Qt::PointingHandCursor);
    connect(img, &QToolButton::clicked, this, &TfrmPrincipal::doAlternaMenu);
    l->addWidget(img);

    auto* datas = new QVBoxLayout();
    lblData = new QLabel(pnlTopo);
    lblData->setObjectName(QStringLiteral("lblData"));
    lblHora = new QLabel(pnlTopo);
    lblHora->setObjectName(QStringLiteral("lblHora"));
    lblHora->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    datas->addWidget(lblHora);
    datas->addWidget(lblData);
    l->addLayout(datas);
    l->addStretch();

    auto* emissor = new QGridLayout();
    auto* caption = new QLabel(QStringLiteral("Empresa Emissora"), pnlTopo);
    caption->setObjectName(QStringLiteral("lblEmpresaEmissora"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    lblCertificado = new QLabel(pnlTopo);
    lblCertificado->setObjectName(QStringLiteral("lblCertificado"));
    lblCertificado->hide();
    cmbEmpresaEmissora = new QComboBox(pnlTopo);
    cmbEmpresaEmissora->setObjectName(QStringLiteral("cmbEmpresaEmissora"));
    cmbEmpresaEmissora->setMaxVisibleItems(20);
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // filling the box or restoring its selection in code does not run cmbEmpresaEmissoraClick.
    connect(cmbEmpresaEmissora, &QComboBox::activated, this, [this](int) { cmbEmpresaEmissoraClick(); });
    lblAmbiente = new QLabel(pnlTopo);
    lblAmbiente->setObjectName(QStringLiteral("lblAmbiente"));
    lblAmbiente->hide();
    emissor->addWidget(caption, 0, 0);
    emissor->addWidget(lblCertificado, 0, 1, Qt::AlignRight);
    emissor->addWidget(cmbEmpresaEmissora, 1, 0, 1, 2);
    emissor->addWidget(lblAmbiente, 1, 2);
    l->addLayout(emissor);
    l->addSpacing(24);

    lblVersao = new QLabel(pnlTopo);
    lblVersao->setObjectName(QStringLiteral("lblVersao"));
    lblVersao->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter takes the mouse release on it as the click.
    lblVersao->installEventFilter(this);
    l->addWidget(lblVersao);
    l->addSpacing(16);

    auto* imgMinimizar = new QToolButton(pnlTopo);
    imgMinimizar->setObjectName(QStringLiteral("imgMinimizar"));
    imgMinimizar->setText(QStringLiteral("—"));
    imgMinimizar->setToolTip(QStringLiteral("Minimizar"));
    connect(imgMinimizar, &QToolButton::clicked, this, &QWidget::showMinimized);
    imgMaximizar = new QToolButton(pnlTopo);
    imgMaximizar->setObjectName(QStringLiteral("imgMaximizar"));
    imgMaximizar->setText(QStringLiteral("❐"));
    imgMaximizar->setToolTip(QStringLiteral("Restaurar / maximizar (duplo clique na barra)"));
    connect(imgMaximizar, &QToolButton::clicked, this, &TfrmPrincipal::doAlternaMaximizar);
    auto* imgFechar = new QToolButton(pnlTopo);
    imgFechar->setObjectName(QStringLiteral("imgFechar"));
    imgFechar->setText(QStringLiteral("✕"));
    imgFechar->setToolTip(QStringLiteral("Sair do sistema"));
    // The borderless window is dragged by its top bar (clock, emitter caption and the bar itself) unless it
    // is maximised.
    auto* arraste = new TArrasteJanela(this, { pnlTopo, lblHora, caption, imgFechar }, false);
    // Reads fMaximizada each time it is called, so it follows doAlternaMaximizar.
    arraste->fPodeArrastar = [this] { return !fMaximizada; };
    connect(imgFechar, &QToolButton::clicked, this, &QWidget::close);
    // Without this a click on one of these buttons could take the keyboard focus from the list in
    // front.
    for (QToolButton* t : { img, imgMinimizar, imgMaximizar, imgFechar })
        t->setFocusPolicy(Qt::NoFocus);
    l->addWidget(imgMinimizar);
    l->addWidget(imgMaximizar);
    l->addWidget(imgFechar);
    return pnlTopo;
}

// Starts hidden and is toggled by the Cadastros Auxiliares button. It hides again by its own ✕,
// after one of its entries is chosen, or when the mouse enters the content area.
QWidget* TfrmPrincipal::doCriaSubMenu()
{
    pnlSubMenuAuxiliares = new QWidget(this);
    pnlSubMenuAuxiliares->setObjectName(QStringLiteral("pnlSubMenuAuxiliares"));
    pnlSubMenuAuxiliares->setAttribute(Qt::WA_StyledBackground);
    pnlSubMenuAuxiliares->setFixedWidth(240);
    auto* l = new QVBoxLayout(pnlSubMenuAuxiliares);
    l->setContentsMargins(0, 12, 0, 12);
    auto* topo = new QHBoxLayout();
    auto* titulo = new QLabel(QStringLiteral("CADASTROS AUXILIARES"), pnlSubMenuAuxiliares);
    titulo->setStyleSheet(QStringLiteral("color: white; font-weight: bold; padding-left: 12px;"));
    auto* fechar = new QToolButton(pnlSubMenuAuxiliares);
    fechar->setObjectName(QStringLiteral("imgFecharSubMenu"));
    fechar->setText(QStringLiteral("✕"));
    fechar->setStyleSheet(QStringLiteral("color: white; border: none;"));
    connect(fechar, &QToolButton::clicked, pnlSubMenuAuxiliares, &QWidget::hide);
    topo->addWidget(titulo, 1);
    topo->addWidget(fechar);
    l->addLayout(topo);
    struct TItem
    {
        const char* nome;
        QString caption;
        QString janela;
        QString titulo;
    };
    const std::vector<TItem> itens = {
        { "btnSubIbpt", QStringLiteral("Tabela &IBPT"), QStringLiteral("frmIbptConsulta"),
            QStringLiteral("Tabela IBPT") },
        { "btnSubCfop", QStringLiteral("Cadastro de C&FOP"), QStringLiteral("frmCfopConsulta"),
            QStringLiteral("CFOP") },
        { "btnSubMensagem", QStringLiteral("Mensagens &Rodapé NF-e"), QStringLiteral("frmMensagemRodapeConsulta"),
            QStringLiteral("Mensagens Rodapé NF-e") },
        { "btnSubNatureza", QStringLiteral("Natureza &da Operação"), QStringLiteral("frmNaturezaOperacaoConsulta"),
            QStringLiteral("Natureza da Operação") },
        { "btnSubUnidade", QStringLiteral("&Unidade de Medida"), QStringLiteral("frmUnidadeMedidaConsulta"),
            QStringLiteral("Unidade de Medida") },
        { "btnSubCstCClassTrib", QStringLiteral("CST / CC&lassTrib"), QStringLiteral("frmCstCClassTribConsulta"),
            QStringLiteral("CST / CClassTrib") },
    };
    for (const TItem& item : itens) {
        auto* b = new QPushButton(item.caption, pnlSubMenuAuxiliares);
        b->setObjectName(QLatin1String(item.nome));
        b->setCursor(Qt::PointingHandCursor);
        // Copies for the lambda: the vector of items is gone when this method returns, while the
        // click comes later.
        const QString janela = item.janela, titulo = item.titulo;
        connect(b, &QPushButton::clicked, this, [this, janela, titulo] {
            // The cClassTrib list may refresh its table while opening: the clock waits.
            const bool pausa = janela == QLatin1String("frmCstCClassTribConsulta");
            if (pausa)
                tmr1Minuto->stop();
            doAbreFormulario(janela, titulo, false);
            // Starts a full new minute. doAbreFormulario catches std::exception from the factory,
            // so the clock also resumes after such a failure.
            if (pausa)
                tmr1Minuto->start();
            pnlSubMenuAuxiliares->hide();
        });
        l->addWidget(b);
    }
    l->addStretch();
    pnlSubMenuAuxiliares->hide();
    return pnlSubMenuAuxiliares;
}

QWidget* TfrmPrincipal::doCriaDashboard()
{
    auto* principal = new QWidget(this);
    principal->setObjectName(QStringLiteral("tabPrincipal"));
    principal->setStyleSheet(QStringLiteral("#tabPrincipal { background: rgb(236,240,241); }"));
    principal->setAttribute(Qt::WA_StyledBackground);
    // Enter goes to each widget the mouse comes into, so the page and the logo need the filter as
    // well as the panel around the tabs.
    principal->installEventFilter(this);
    auto* l = new QVBoxLayout(principal);
    l->setContentsMargins(32, 32, 32, 32);
    auto* logo = new QLabel(QStringLiteral("Notivo · Emissor de NF-e"), principal);
    logo->setObjectName(QStringLiteral("imgPrincipal"));
    logo->setStyleSheet(QStringLiteral("color: %1; font-size: 30px; font-weight: bold;").arg(AZUL));
    logo->installEventFilter(this);
    l->addWidget(logo);
    pnlDashboard = new QWidget(principal);
    pnlDashboard->setObjectName(QStringLiteral("pnlDashboard"));
    auto* g = new QHBoxLayout(pnlDashboard);
    g->setSpacing(16);
    // Builds one card and returns its number label, the part that doAjustaDashboard rewrites.
    auto cartao = [this, g](const QString& aNome, const QString& aTitulo, const QString& aCor) {
        auto* f = new QFrame(pnlDashboard);
        f->setMinimumSize(200, 110);
        auto* v = new QVBoxLayout(f);
        auto* t = new QLabel(aTitulo, f);
        t->setStyleSheet(QStringLiteral("color: rgb(56,56,56); font-size: 14px;"));
        auto* n = new QLabel(QStringLiteral("0"), f);
        n->setObjectName(aNome);
        n->setStyleSheet(QStringLiteral("color: %1; font-size: 36px; font-weight: bold;").arg(aCor));
        v->addWidget(t);
        v->addWidget(n);
        g->addWidget(f);
        return n;
    };
    lblNfeAutorizada = cartao(
        QStringLiteral("lblNfeAutorizada"), QStringLiteral("NF-e Autorizadas"), QStringLiteral("rgb(22,160,133)"));
    lblNfeCancelada = cartao(
        QStringLiteral("lblNfeCancelada"), QStringLiteral("NF-e Canceladas"), QStringLiteral("rgb(234,32,39)"));
    lblNfeEmDigitacao = cartao(
        QStringLiteral("lblNfeEmDigitacao"), QStringLiteral("Em Digitação"), QStringLiteral("rgb(41,128,185)"));
    lblInutilizacao
        = cartao(QStringLiteral("lblInutilizacao"), QStringLiteral("Inutilizações"), QStringLiteral("rgb(223,113,2)"));
    l->addWidget(pnlDashboard);
    l->addStretch();
    // Stays hidden until doAjustaDashboard finds an emitter in use and the EXIBE_DASHBOARD switch
    // on.
    pnlDashboard->hide();
    return principal;
}

// ---------------------------------------------------------------------------------------------------------

void TfrmPrincipal::showEvent(QShowEvent* aEvento)
{
    QWidget::showEvent(aEvento);
    // The flag drops before the work, because doPrimeiroShow can open dialogs that process events;
    // another show event arriving then must not start it again.
    if (fPrimeiroShow) {
        fPrimeiroShow = false;
        doPrimeiroShow();
    }
}

void TfrmPrincipal::doAvisaAtualizacao()
{
    // The answer may come before the window is shown: doPrimeiroShow asks again then.
    if (!fMostrada || fAtualizacaoAvisada)
        return;
    // Marked before the update window is opened, so a second notice arriving while it is open
    // returns at once.
    fAtualizacaoAvisada = true;
    lblVersao->setText(QStringLiteral("Nova Versão disponível, clique aqui !"));
    lblVersao->setStyleSheet(QStringLiteral("color: yellow; font-weight: bold; text-decoration: underline;"));
    if (fAbreCentralAtualizacao)
        fAbreCentralAtualizacao();
}

// Runs once. The emitters are loaded before the selection is restored, since filling the box
// leaves nothing selected, and the normal version text is written before doAvisaAtualizacao may
// replace it with the update notice.
void TfrmPrincipal::doPrimeiroShow()
{
    fListaFormularios.clear();
    fMenuExpandido = true;
    doAjustaDataHora();
    doPreencheEmissores();
    doAjustaDashboard();
    TdmDados* dm = TdmDados::Instancia();
    // findData gives -1 for an id that is not in the list, which leaves the box without a
    // selection.
    if (dm && dm->fIdEmpresaEmissora > 0)
        cmbEmpresaEmissora->setCurrentIndex(cmbEmpresaEmissora->findData(dm->fIdEmpresaEmissora));
    doAlertaValidadeCertificado();
    lblVersao->setText(QStringLiteral("Versão: [ ") + THelperSystem::doGetBuildInfo() + QStringLiteral(" ]"));
    lblVersao->setStyleSheet(QStringLiteral("color: white; text-decoration: underline;"));
    // From here doAvisaAtualizacao acts. An update found earlier left FIsPossuiAtualizacao set,
    // and the call below makes up for the notice that was held back.
    fMostrada = true;
    if (TfrmSplash::FIsPossuiAtualizacao)
        doAvisaAtualizacao();
    tmr1Minuto->start();
    // The date check runs in a worker: a slow or silent server never holds the window. A date that differs is
    // worth the dialog; a check that could not be made is one line in the status line.
    THelperSystem::doDataInternetDiferenteAssincrono(this, [this](const TResultadoDataInternet& aResultado) {
        // The error is tested first: after a failed check there is no date to compare.
        if (!aResultado.Erro.isEmpty())
            doMostraStatus(QStringLiteral("Erro ao consultar data via internet: ") + aResultado.Erro);
        else if (aResultado.Diferente)
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("DATA DO COMPUTADOR ERRADA"),
                QStringLiteral("A Data do seu Computador pode estar errada e causar problemas: ")
                    + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    });
}

void TfrmPrincipal::doMostraStatus(const QString& aTexto)
{
    // One line: line breaks become blanks and a long text is cut (the whole text stays in the tip).
    QString linha = aTexto.simplified();
    // A line of 250 characters becomes the first 199 plus the ellipsis, 200 in all.
    if (linha.size() > 200)
        linha = linha.left(199) + QChar(0x2026);
    lblStatus->setText(linha);
    lblStatus->setToolTip(aTexto);
    // An empty text, or one made of blanks alone, hides the line.
    lblStatus->setVisible(!linha.isEmpty());
}

// Refills the box from the emitters dataset, storing the label as text and ID_EMPRESA as item
// data. It ends with nothing selected unless the sole emitter is adopted below, so callers put the
// selection back themselves. A closed dataset or a missing field leaves the box empty.
void TfrmPrincipal::doPreencheEmissores()
{
    cmbEmpresaEmissora->clear();
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || !dm->cdsEmissores.Active())
        return;
    TClientDataSet& e = dm->cdsEmissores;
    const TField* id = e.FindField(QStringLiteral("ID_EMPRESA"));
    const TField* rotulo = e.FindField(QStringLiteral("LABEL"));
    if (!id || !rotulo)
        return;
    for (int i = 0; i < e.RecordCount(); ++i)
        cmbEmpresaEmissora->addItem(e.Valor(i, rotulo->Index()).toString(), e.Valor(i, id->Index()).toInt());
    // QComboBox selects the first item added to an empty box; undoing that avoids showing an
    // emitter that is not the one in use.
    cmbEmpresaEmissora->setCurrentIndex(-1);
    // the only emitter (the first one just saved) is the one in use: nothing to choose
    if (cmbEmpresaEmissora->count() == 1 && dm->fIdEmpresaEmissora <= 0) {
        dm->fIdEmpresaEmissora = cmbEmpresaEmissora->itemData(0).toInt();
        // Setting the index in code does not emit activated, so the lists are refreshed by the
        // direct call that follows.
        cmbEmpresaEmissora->setCurrentIndex(0);
        doAjustaFiltrosTelas();
    }
    doAjustaAmbiente();
}

// Switches the side menu between icon with caption, 258 wide, and icon alone, 65 wide. Both texts
// are rebuilt from the properties stored by doBotaoMenu.
void TfrmPrincipal::doAlternaMenu()
{
    fMenuExpandido = !fMenuExpandido;
    pnlMenu->setFixedWidth(fMenuExpandido ? 258 : 65);
    for (QPushButton* b : fBotoesMenu) {
        const QString caption = b->property("caption").toString();
        // setText also resets the shortcut from the & letter of the new text, and the bare icon
        // has none. The setShortcut call must therefore stay after it.
        b->setText(fMenuExpandido ? b->property("icone").toString() + QStringLiteral("   ") + caption
                                  : b->property("icone").toString());
        // narrow, the button shows only its icon: Alt and the caption's letter still work
        b->setShortcut(QKeySequence::mnemonic(caption));
    }
}

// Returns the tab index of an open form, taken from its Tag, or -1 when it is not open. The first
// list has Tag 1, so 0, the dashboard, is not returned.
int TfrmPrincipal::doFormularioEmMemoria(const QString& aNome) const
{
    for (QWidget* w : fListaFormularios)
        if (w->objectName() == aNome)
            return w->property("Tag").toInt();
    return -1;
}

// Appends, as addTab does, which keeps vector and tabs in the same order.
void TfrmPrincipal::doAddFormualario(QWidget* aFormulario) { fListaFormularios.push_back(aFormulario); }

// Opens a form as a tab: the emitter check comes first, then the search among open tabs, then the
// factory. An open form is just brought to the front, without being read again. A name with no
// factory gets the "not available" notice.
void TfrmPrincipal::doAbreFormulario(const QString& aNome, const QString& aTitulo, bool aPrecisaEmissor)
{
    TdmDados* dm = TdmDados::Instancia();
    if (aPrecisaEmissor && (!dm || dm->fIdEmpresaEmissora <= 0)) {
        // With no emitter at all, selecting one is impossible: say what to do first.
        const bool semEmissores = !dm || !dm->cdsEmissores.Active() || dm->cdsEmissores.IsEmpty();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ALERTA"),
            semEmissores ? QStringLiteral("Nenhuma empresa emissora cadastrada: cadastre um emissor em Emissores "
                                          "(menu à esquerda) antes de usar esta opção.")
                         : QStringLiteral("Selecione uma Empresa Emissora !"));
        return;
    }
    // Allows one tab per name; the later searches by object name rely on it.
    const int indice = doFormularioEmMemoria(aNome);
    if (indice >= 0) {
        pgcContainer->setCurrentIndex(indice);
        return;
    }
    const auto fabrica = fabricas().constFind(aNome);
    if (fabrica == fabricas().constEnd()) {
        TfrmWindowsAlert::doExibeDialogInformation(
            QStringLiteral("AVISO"), QStringLiteral("Esta função ainda não está disponível nesta versão do sistema."));
        return;
    }
    // The page is created before the form because the factory receives it as parent. Errors
    // derived from std::exception, thrown while the form is built or shown, end in a dialog
    // instead of leaving the click handler.
    try {
        auto* aba = new QWidget();
        auto* l = new QVBoxLayout(aba);
        l->setContentsMargins(0, 0, 0, 0);
        QWidget* formulario = (*fabrica)(aba);
        if (!formulario) { // a modal window that has already run its course
            delete aba;
            return;
        }
        // The registered name replaces whatever name the form gave itself; finding, closing,
        // refreshing and highlighting all search by it.
        formulario->setObjectName(aNome);
        // Calculated before the form joins the vector: with two lists open the Tag is 3, and
        // addTab below also places the page at index 3.
        formulario->setProperty("Tag", static_cast<int>(fListaFormularios.size()) + 1);
        l->addWidget(formulario);
        // The request to close comes from the form itself, and doRemoveFormulario deletes it. The
        // queued connection lets the form's own code return to the event loop before that happens.
        if (auto* consulta = qobject_cast<TfrmPadraoConsulta*>(formulario))
            connect(consulta, &TfrmPadraoConsulta::FecharSolicitado, this, &TfrmPrincipal::doRemoveFormulario,
                Qt::QueuedConnection);
        pgcContainer->addTab(aba, aTitulo);
        // Must come before setCurrentIndex: that call emits currentChanged, and doDestacaMenuDaAba
        // then looks the form up in this vector.
        doAddFormualario(formulario);
        pgcContainer->setCurrentIndex(pgcContainer->count() - 1);
        formulario->show();
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Closes the form with this name and does nothing if it is not open. With A, B and C on tabs 1 to
// 3, closing B erases entry 1 and removes tab 2; C moves to tab 2 and its Tag goes from 3 to 2.
void TfrmPrincipal::doRemoveFormulario(const QString& aNome)
{
    for (size_t i = 0; i < fListaFormularios.size(); ++i) {
        if (fListaFormularios[i]->objectName() != aNome)
            continue;
        // Erased before the tab is removed, because removeTab may emit currentChanged, whose
        // handler matches tab numbers with this vector.
        fListaFormularios.erase(fListaFormularios.begin() + static_cast<std::ptrdiff_t>(i));
        QWidget* aba = pgcContainer->widget(static_cast<int>(i) + 1);
        // removeTab takes the page out without deleting it, hence the delete that follows. The
        // pointer was fetched first, since afterwards this index may belong to the next tab.
        pgcContainer->removeTab(static_cast<int>(i) + 1);
        delete aba; // frees the window with its tab
        // Brings the last tab to the front, which is the dashboard when no list remains.
        pgcContainer->setCurrentIndex(pgcContainer->count() - 1);
        // The forms after the removed one moved down by one, and doFormularioEmMemoria would
        // return the wrong tab with their old Tags.
        doAjustaIndiceLista();
        return;
    }
}

void TfrmPrincipal::doDestacaMenuDaAba()
{
    // The side-menu button of the tab in front stays highlighted (none for the dashboard and the sub-menu).
    static const QMap<QString, QString> botoes
        = { { QStringLiteral("frmEmissoresConsulta"), QStringLiteral("btnMenuEmissores") },
              { QStringLiteral("frmClientesConsulta"), QStringLiteral("btnMenuClientes") },
              { QStringLiteral("frmProdutoConsulta"), QStringLiteral("btnMenuProdutos") },
              { QStringLiteral("frmTransportadoraConsulta"), QStringLiteral("btnMenuTransportadoras") },
              { QStringLiteral("frmNfeConsulta"), QStringLiteral("btnMenuEmitirNFe") } };
    const int aba = pgcContainer->currentIndex();
    // For the dashboard, aba - 1 is -1 and becomes a huge unsigned value; the test aba > 0 below
    // keeps it from being used.
    const size_t i = static_cast<size_t>(aba - 1);
    // A form missing from the map gives an empty name, which matches no menu button and so clears
    // the highlight.
    doAjustaCoresMenu(
        aba > 0 && i < fListaFormularios.size() ? botoes.value(fListaFormularios[i]->objectName()) : QString());
}

void TfrmPrincipal::doFechaAbaAtual()
{
    // On the dashboard the index is 0 and the shortcut does nothing.
    const int i = pgcContainer->currentIndex();
    if (i > 0 && i - 1 < static_cast<int>(fListaFormularios.size()))
        doRemoveFormulario(fListaFormularios[static_cast<size_t>(i - 1)]->objectName());
}

// Restores the rule that Tag equals position in the vector plus one, which is the tab index.
void TfrmPrincipal::doAjustaIndiceLista()
{
    for (size_t i = 0; i < fListaFormularios.size(); ++i)
        fListaFormularios[i]->setProperty("Tag", static_cast<int>(i) + 1);
}

// Runs a count for the emitter in use. The SQL must have an :ID parameter, and the data module
// must exist, because dm is used without a test; doAjustaDashboard has made sure of it before
// calling.
int TfrmPrincipal::doContagem(const QString& aSql)
{
    TdmDados* dm = TdmDados::Instancia();
    return static_cast<int>(TFactoryDataset::New()
                                ->Connection(dm->fConexao)
                                .Sql(aSql)
                                .ParamInteger(QStringLiteral("ID"), dm->fIdEmpresaEmissora)
                                .ToResultInteger());
}

// Shows whether the emitter in use issues in production or in test. It scans the rows for its id;
// with no emitter, a closed dataset or no matching row, ambiente stays empty and the label is
// hidden.
void TfrmPrincipal::doAjustaAmbiente()
{
    TdmDados* dm = TdmDados::Instancia();
    QString ambiente;
    if (dm && dm->fIdEmpresaEmissora > 0 && dm->cdsEmissores.Active()) {
        TClientDataSet& e = dm->cdsEmissores;
        const TField* id = e.FindField(QStringLiteral("ID_EMPRESA"));
        const TField* tipo = e.FindField(QStringLiteral("WS_TIPO_AMBIENTE"));
        // The field pointers are part of the loop condition, so a missing column means no pass at
        // all. Blanks and case are ignored: " p " counts as P, while any other value, blank
        // included, shows as HOMOLOGAÇÃO.
        for (int i = 0; id && tipo && i < e.RecordCount(); ++i)
            if (e.Valor(i, id->Index()).toInt() == dm->fIdEmpresaEmissora)
                ambiente = e.Valor(i, tipo->Index()).toString().trimmed().toUpper() == QLatin1String("P")
                    ? QStringLiteral("P")
                    : QStringLiteral("H");
    }
    // Visibility is decided here alone. With ambiente empty the else branch below still writes the
    // test caption, but on a hidden label.
    lblAmbiente->setVisible(!ambiente.isEmpty());
    if (ambiente == QLatin1String("P")) {
        lblAmbiente->setText(QStringLiteral("PRODUÇÃO"));
        lblAmbiente->setToolTip(
            QStringLiteral("As NF-e deste emissor vão para a SEFAZ em produção: têm valor fiscal."));
        lblAmbiente->setStyleSheet(
            QStringLiteral("background: rgb(192,57,43); color: white; font-weight: bold; padding: 3px 8px;"));
    } else {
        lblAmbiente->setText(QStringLiteral("HOMOLOGAÇÃO"));
        lblAmbiente->setToolTip(QStringLiteral("As NF-e deste emissor são de teste: não têm valor fiscal."));
        lblAmbiente->setStyleSheet(
            QStringLiteral("background: rgb(243,156,18); color: black; font-weight: bold; padding: 3px 8px;"));
    }
}

// Refreshes the environment label, the first-start hint and the four counts. It runs every minute
// from the clock as well as after a change of emitter or settings, so what is added here is
// repeated that often.
void TfrmPrincipal::doAjustaDashboard()
{
    doAjustaAmbiente();
    TdmDados* dm = TdmDados::Instancia();
    // A first start has no emitter: the foot of the window says where to begin (and the hint goes with the
    // first emitter).
    static const QString dica
        = QStringLiteral("Nenhuma empresa emissora cadastrada: comece pelo menu Emissores (Alt+E).");
    const bool semEmissor = dm && dm->cdsEmissores.Active() && dm->cdsEmissores.IsEmpty();
    // The hint is recognised by comparing the text on screen, so other notices are left alone.
    // This needs dica to pass through doMostraStatus unchanged: under 200 characters and with
    // single blanks.
    if (semEmissor)
        doMostraStatus(dica);
    else if (lblStatus->text() == dica)
        doMostraStatus(QString());
    const bool visivel = dm && dm->fIdEmpresaEmissora > 0
        && THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("EXIBE_DASHBOARD"), QString(), true);
    pnlDashboard->setVisible(visivel);
    // Leaves before the counts, so a hidden dashboard costs no queries.
    if (!visivel)
        return;
    // The counts run in sequence: if one throws, it and the ones after it keep the numbers already
    // on screen, and the error is shown in a dialog.
    try {
        lblNfeAutorizada->setText(QString::number(TServiceNfe::doQtdeNfeAutorizada()));
        lblNfeCancelada->setText(QString::number(TServiceNfe::doQtdeNfeCancelada()));
        lblNfeEmDigitacao->setText(QString::number(TServiceNfe::doQtdeNfeEmDigitacao()));
        lblInutilizacao->setText(QString::number(
            doContagem(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_INUTILIZACAO WHERE ID_EMPRESA = :ID"))));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Hours and minutes without seconds, which suits a refresh that comes once a minute.
void TfrmPrincipal::doAjustaDataHora()
{
    const QDateTime agora = QDateTime::currentDateTime();
    lblHora->setText(agora.toString(QStringLiteral("HH:mm")));
    lblData->setText(agora.toString(QStringLiteral("dd/MM/yyyy")));
}

// Lights the menu button with this name and turns off the others; a name that is not in the menu
// turns all of them off.
void TfrmPrincipal::doAjustaCoresMenu(const QString& aBotao)
{
    for (QPushButton* b : fBotoesMenu) {
        b->setProperty("destaque", b->objectName() == aBotao);
        // Qt does not apply a property selector again when the property changes. Removing and
        // reapplying the style makes the destaque rule take effect.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

// Makes the open product, customer and NF-e lists read again for the emitter in use by pressing
// their own refresh button. Lists that are not open are passed over, and a form without
// btnAtualizar is left as it is.
void TfrmPrincipal::doAjustaFiltrosTelas()
{
    for (const char* nome : { "frmProdutoConsulta", "frmClientesConsulta", "frmNfeConsulta" }) {
        for (QWidget* w : fListaFormularios) {
            if (w->objectName() != QLatin1String(nome))
                continue;
            if (auto* atualizar = w->findChild<QPushButton*>(QStringLiteral("btnAtualizar")))
                atualizar->click();
        }
    }
}

// Chooses the certificate text and whether it stands out. On the day of expiry the distance is 0,
// so it reads "vencendo" and not "vencido"; 30 days ahead is still "vencendo", and 31 days gives
// the plain text. The caller passes today's date, so the result depends on the arguments alone.
QString TfrmPrincipal::doTextoCertificado(const QDate& aValidade, const QDate& aHoje, bool& aDestaque)
{
    const QString data = aValidade.toString(QStringLiteral("dd/MM/yyyy"));
    aDestaque = true;
    if (aHoje > aValidade)
        return QStringLiteral("* Certificado vencido ") + data;
    if (aHoje.daysTo(aValidade) <= 30)
        return QStringLiteral("Certificado vencendo ") + data;
    aDestaque = false;
    return QStringLiteral("Certificado vence em ") + data;
}

void TfrmPrincipal::doAlertaValidadeCertificado()
{
    // Hidden first, so each early return below leaves no notice from the previous emitter.
    lblCertificado->hide();
    try {
        TdmDados* dm = TdmDados::Instancia();
        if (!dm || !dm->cdsEmissores.Active() || dm->cdsEmissores.IsEmpty() || dm->fIdEmpresaEmissora <= 0)
            return;
        // Must come before the type is read: AsString takes no row number, unlike the Valor calls
        // used elsewhere, and so depends on the record the dataset is on.
        dm->doLocalizaEmissor();
        const TField* tipo = dm->cdsEmissores.FindField(QStringLiteral("TIPO_CERTIFICADO"));
        // The expiry is read for type A1 alone, and only when a reader was provided.
        if (!tipo || tipo->AsString().trimmed() != QLatin1String("A1") || !fLeValidadeCertificado)
            return;
        const QDate validade = fLeValidadeCertificado();
        // An invalid date means there is nothing to show, and the label stays hidden.
        if (!validade.isValid())
            return;
        bool destaque = false;
        lblCertificado->setText(doTextoCertificado(validade, QDate::currentDate(), destaque));
        lblCertificado->setStyleSheet(destaque ? QStringLiteral("color: rgb(230,230,0); font-weight: bold;")
                                               : QStringLiteral("color: white; font-weight: normal;"));
        lblCertificado->show();
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO AO LER CERTIFICADO DIGITAL"), MensagemDe(e));
    }
}

// The id is stored first, because the three refreshes below read it from TdmDados. With nothing
// selected it becomes 0, which the rest of the window treats as no emitter.
void TfrmPrincipal::cmbEmpresaEmissoraClick()
{
    if (TdmDados* dm = TdmDados::Instancia())
        dm->fIdEmpresaEmissora
            = cmbEmpresaEmissora->currentIndex() >= 0 ? cmbEmpresaEmissora->currentData().toInt() : 0;
    doAjustaDashboard();
    doAjustaFiltrosTelas();
    doAlertaValidadeCertificado();
}

void TfrmPrincipal::tmr1MinutoTimer()
{
    doAjustaDataHora();
    doAjustaDashboard();
}

// The dialog is on the stack and exec returns when it closes, so fConexaoAlterada can still be
// read afterwards.
void TfrmPrincipal::btnMenuConfiguracaoClick()
{
    doAjustaCoresMenu(QStringLiteral("btnMenuConfiguracao"));
    TfrmConfiguracao frm(this);
    frm.exec();
    if (frm.fConexaoAlterada) {
        // Another database: its emitters, and the open lists read again.
        doPreencheEmissores();
        if (TdmDados* dm = TdmDados::Instancia(); dm && dm->fIdEmpresaEmissora > 0)
            cmbEmpresaEmissora->setCurrentIndex(cmbEmpresaEmissora->findData(dm->fIdEmpresaEmissora));
        // All open lists are refreshed, not just the three that depend on the emitter, because
        // after a change of connection each one may show rows of the former database.
        for (QWidget* w : fListaFormularios)
            if (auto* atualizar = w->findChild<QPushButton*>(QStringLiteral("btnAtualizar")))
                atualizar->click();
    }
    // Settings has no tab, so the highlight goes back to the button of the tab in front.
    doDestacaMenuDaAba();
    doAjustaDashboard();
}

bool TfrmPrincipal::event(QEvent* aEvento)
{
    // A modal window over this one dims it; the dimming goes when the modal window ends.
    if (aEvento->type() == QEvent::WindowBlocked) {
        // Sized and raised each time: a widget created after the background would otherwise lie
        // above it.
        frmFundo->setGeometry(rect());
        frmFundo->show();
        frmFundo->raise();
    } else if (aEvento->type() == QEvent::WindowUnblocked) {
        frmFundo->hide();
    }
    return QWidget::event(aEvento);
}

// Gathers the mouse handling of widgets built here: middle click on a tab, double click on the top
// bar, mouse entering the content, and click on the version label. Returning true stops the event
// from reaching the widget.
bool TfrmPrincipal::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    // The null test counts during construction: the top bar gets this filter, and receives events,
    // before the tab widget exists.
    if (pgcContainer && aObjeto == pgcContainer->tabBar() && aEvento->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(aEvento);
        const int aba = pgcContainer->tabBar()->tabAt(m->position().toPoint());
        // tabAt gives -1 outside the tabs, so the test excludes empty space as well as the
        // dashboard.
        if (m->button() == Qt::MiddleButton && aba > 0) {
            // Reuses the signal of the ✕, so both ways of closing run the same code.
            Q_EMIT pgcContainer->tabCloseRequested(aba);
            return true;
        }
    }
    if (aObjeto == pnlTopo && aEvento->type() == QEvent::MouseButtonDblClick) {
        doAlternaMaximizar();
        return true;
    }
    const QString nome = aObjeto->objectName();
    if (aEvento->type() == QEvent::Enter
        && (nome == QLatin1String("pnlConteudo") || nome == QLatin1String("tabPrincipal")
            || nome == QLatin1String("imgPrincipal")))
        pnlSubMenuAuxiliares->hide();
    if (nome == QLatin1String("lblVersao") && aEvento->type() == QEvent::MouseButtonRelease) {
        if (fAbreCentralAtualizacao)
            fAbreCentralAtualizacao();
        else
            TfrmWindowsAlert::doExibeDialogInformation(QStringLiteral("AVISO"),
                QStringLiteral("Esta função ainda não está disponível nesta versão do sistema."));
        return true;
    }
    return QWidget::eventFilter(aObjeto, aEvento);
}

// Keeps the answer in fSaidaConfirmada, so after a yes closeEvent does not ask again; a no leaves
// it false and the next attempt asks anew.
bool TfrmPrincipal::doConfirmaSaida()
{
    fSaidaConfirmada = TfrmWindowsAlert::doExibeConfirmationNao(
                           QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("Deseja sair do sistema ?"))
        == TModalResult::mrYes;
    return fSaidaConfirmada;
}

void TfrmPrincipal::closeEvent(QCloseEvent* aEvento)
{
    // Asks unless the exit was already confirmed. quit() may itself send close events to open
    // windows, and the stored answer keeps the question from coming up twice.
    if (!fSaidaConfirmada && !doConfirmaSaida()) {
        aEvento->ignore();
        return;
    }
    aEvento->accept();
    QApplication::quit();
}

// Has to run after each change of fMaximizada: the margins and the symbol on the button both
// follow that flag.
void TfrmPrincipal::doAjustaMargens()
{
    // A thin frame to grab while the window has its own size.
    if (QLayout* l = layout())
        l->setContentsMargins(fMaximizada ? QMargins() : QMargins(4, 4, 4, 4));
    if (imgMaximizar)
        imgMaximizar->setText(fMaximizada ? QStringLiteral("❐") : QStringLiteral("□"));
}

void TfrmPrincipal::doAlternaMaximizar()
{
    if (fMaximizada) {
        fMaximizada = false;
        setGeometry(fGeometriaNormal);
    } else {
        // Saved before the window grows, so restoring returns to the last size and place the user
        // gave it.
        fGeometriaNormal = geometry();
        fMaximizada = true;
        // Uses the screen the window is on, and the primary one if there is none. The available
        // geometry leaves out areas such as the taskbar.
        const QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen();
        if (tela)
            setGeometry(tela->availableGeometry());
    }
    doAjustaMargens();
}

// Tells which borders lie under a point given in window coordinates, within 6 pixels. In a window
// 640 wide, x from 0 to 5 is the left border and from 634 to 639 the right; near a corner two
// edges are returned together. Maximised, there is none, so the window cannot be resized.
Qt::Edges TfrmPrincipal::doBordas(const QPoint& aPonto) const
{
    Qt::Edges bordas;
    if (fMaximizada)
        return bordas;
    const int m = 6;
    if (aPonto.x() < m)
        bordas |= Qt::LeftEdge;
    if (aPonto.x() >= width() - m)
        bordas |= Qt::RightEdge;
    if (aPonto.y() < m)
        bordas |= Qt::TopEdge;
    if (aPonto.y() >= height() - m)
        bordas |= Qt::BottomEdge;
    return bordas;
}

void TfrmPrincipal::mousePressEvent(QMouseEvent* aEvento)
{
    const Qt::Edges bordas = doBordas(aEvento->position().toPoint());
    if (aEvento->button() == Qt::LeftButton && bordas) {
        // The window manager resizes when it can; otherwise the window follows the mouse itself.
        if (windowHandle() && windowHandle()->startSystemResize(bordas))
            return;
        // A non-empty fBordas marks a resize done here, and mouseMoveEvent goes by it. The start
        // is kept in global coordinates because dragging the left or top edge moves the window,
        // and local ones would shift with it.
        fBordas = bordas;
        fInicioRedimensionar = aEvento->globalPosition().toPoint();
        fGeometriaInicial = geometry();
        return;
    }
    QWidget::mousePressEvent(aEvento);
}

void TfrmPrincipal::mouseMoveEvent(QMouseEvent* aEvento)
{
    if (fBordas) {
        // Measured from the press and applied to the starting geometry, not to the current one, so
        // limits reached on the way do not add up as errors.
        const QPoint d = aEvento->globalPosition().toPoint() - fInicioRedimensionar;
        QRect g = fGeometriaInicial;
        // The opposite edge stays still and the limit stops the moving one. With left 100, right
        // 899 and a minimum width of 640, a drag of 300 gives min(400, 259) = 259; as QRect counts
        // the right pixel in, the width is then 641, just above the minimum.
        if (fBordas & Qt::LeftEdge)
            g.setLeft(std::min(g.left() + d.x(), g.right() - minimumWidth()));
        if (fBordas & Qt::RightEdge)
            g.setRight(std::max(g.right() + d.x(), g.left() + minimumWidth()));
        if (fBordas & Qt::TopEdge)
            g.setTop(std::min(g.top() + d.y(), g.bottom() - minimumHeight()));
        if (fBordas & Qt::BottomEdge)
            g.setBottom(std::max(g.bottom() + d.y(), g.top() + minimumHeight()));
        setGeometry(g);
        return;
    }
    // No resize under way: the cursor shows what a press here would do. Corners are compared for
    // equality before the single edges, since a corner would also pass the horizontal test.
    const Qt::Edges b = doBordas(aEvento->position().toPoint());
    if (b == (Qt::LeftEdge | Qt::TopEdge) || b == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (b == (Qt::RightEdge | Qt::TopEdge) || b == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (b & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (b & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(aEvento);
}

void TfrmPrincipal::mouseReleaseEvent(QMouseEvent* aEvento)
{
    // Ends the resize; the next move goes back to choosing the cursor.
    fBordas = {};
    QWidget::mouseReleaseEvent(aEvento);
}
