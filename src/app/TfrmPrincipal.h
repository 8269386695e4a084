#pragma once

#include <QDate>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TfrmFundo;

// The main window: borderless, with its own top bar (date, time, emitter selector, certificate notice,
// version), the side menu, and the tab container whose first tab is the dashboard. Registry and list
// windows open as tabs, once each; modal windows open over the dimmed background.
class TfrmPrincipal : public QWidget
{
    Q_OBJECT
public:
    using TFabricaFormulario = std::function<QWidget*(QWidget* aPai)>;

    explicit TfrmPrincipal(QWidget* aPai = nullptr);
    ~TfrmPrincipal() override;

    // The windows that can be opened as tabs, by component name; a menu entry whose window is not
    // registered answers that it is not available yet.
    static void doRegistraFormulario(const QString& aNome, TFabricaFormulario aFabrica);
    // Hooks of later stages: the update centre and the certificate expiry reader (for "A1" emitters).
    static std::function<void()> fAbreCentralAtualizacao;
    static std::function<QDate()> fLeValidadeCertificado;
    static TfrmPrincipal* frmPrincipal;

    int doFormularioEmMemoria(const QString& aNome) const;
    void doAddFormualario(QWidget* aFormulario);
    void doRemoveFormulario(const QString& aNome);
    void doAjustaIndiceLista();
    void doAjustaDashboard();
    void doAjustaDataHora();
    void doAjustaCoresMenu(const QString& aBotao);
    void doAjustaFiltrosTelas();
    void doAlertaValidadeCertificado();
    // Text, bold and colour of the certificate notice for an expiry date.
    static QString doTextoCertificado(const QDate& aValidade, const QDate& aHoje, bool& aDestaque);

    void doAbreFormulario(const QString& aNome, const QString& aTitulo, bool aPrecisaEmissor);
    // Highlights the side-menu button of the tab in front.
    void doDestacaMenuDaAba();
    // Closes the window of the current tab (Ctrl+W, Ctrl+F4; the dashboard tab stays).
    void doFechaAbaAtual();
    // Maximised (the whole screen) or its own size and place; double click on the top bar.
    void doAlternaMaximizar();
    bool IsMaximizada() const { return fMaximizada; }
    // Asks before leaving ("Sair do Sistema", the close image, Alt+F4); true when the user confirmed.
    bool doConfirmaSaida();
    void cmbEmpresaEmissoraClick();
    void doPreencheEmissores();
    // Shows the environment (Produção / Homologação) of the emitter in use beside the selector.
    void doAjustaAmbiente();
    void doAlternaMenu();
    // One line at the foot of the window (empty hides it).
    void doMostraStatus(const QString& aTexto);
    // A newer version was found (the start-up check runs in the background): the version label says so and
    // the update centre opens, once.
    void doAvisaAtualizacao();

    std::vector<QWidget*> fListaFormularios;
    bool fMenuExpandido = true;

    QTabWidget* pgcContainer = nullptr;
    QWidget* pnlDashboard;
    QWidget* pnlMenu;
    QWidget* pnlSubMenuAuxiliares = nullptr;
    QComboBox* cmbEmpresaEmissora;
    QLabel* lblCertificado;
    // The environment of the emitter in use, in a colour that cannot be missed (production red).
    QLabel* lblAmbiente;
    QLabel* lblVersao;
    QLabel* lblData;
    QLabel* lblHora;
    QLabel* lblNfeAutorizada;
    QLabel* lblNfeCancelada;
    QLabel* lblNfeEmDigitacao;
    QLabel* lblInutilizacao;
    QLabel* lblStatus = nullptr;
    QTimer* tmr1Minuto;
    TfrmFundo* frmFundo;

public slots:
    void tmr1MinutoTimer();
    void btnMenuConfiguracaoClick();

protected:
    void showEvent(QShowEvent* aEvento) override;
    void closeEvent(QCloseEvent* aEvento) override;
    void mousePressEvent(QMouseEvent* aEvento) override;
    void mouseMoveEvent(QMouseEvent* aEvento) override;
    void mouseReleaseEvent(QMouseEvent* aEvento) override;
    bool event(QEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

private:
    QPushButton* doBotaoMenu(
        const QString& aNome, const QString& aIcone, const QString& aCaption, const QString& aDica);
    QWidget* doCriaTopo();
    QWidget* doCriaMenu();
    QWidget* doCriaSubMenu();
    QWidget* doCriaConteudo();
    QWidget* doCriaDashboard();
    void doPrimeiroShow();
    int doContagem(const QString& aSql);

    Qt::Edges doBordas(const QPoint& aPonto) const;
    void doAjustaMargens();

    std::vector<QPushButton*> fBotoesMenu;
    bool fPrimeiroShow = true;
    bool fMostrada = false;
    bool fAtualizacaoAvisada = false;
    bool fMaximizada = true;
    bool fSaidaConfirmada = false;
    QRect fGeometriaNormal;
    // Resizing by the edges of the borderless window.
    Qt::Edges fBordas;
    QPoint fInicioRedimensionar;
    QRect fGeometriaInicial;
    QWidget* pnlTopo = nullptr;
    QToolButton* imgMaximizar = nullptr;
};
