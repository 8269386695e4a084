/*
 * Runs a searchable list window over a table: text typed in the search box goes to doPesquisar,
 * which has doConsultar fill cdsRegistro, and the grid shows that dataset through fModelo and the
 * sorting proxy fOrdenacao. Since the proxy can reorder rows, clicks and keys are translated from
 * grid rows to dataset rows before a record is edited, deleted or copied. Adding, editing and
 * copying share doExecutaCadastro, which prepares the row, runs the edit window and then refreshes
 * or cancels. A subclass defines its columns first, then its extra buttons, because button
 * positions are counted from the data columns.
 */
#include "TfrmPadraoConsulta.h"

#include "THelperErroBanco.h"
#include "TModeloConsulta.h"
#include "TfrmPadraoCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

// The file chooser is kept in a replaceable function, so doImportarXml doesn't depend on
// QFileDialog directly. Cancelling the dialog gives an empty list, which doImportarXml takes as
// nothing to import.
std::function<QStringList()> TfrmPadraoConsulta::fEscolheXmls = [] {
    return QFileDialog::getOpenFileNames(
        QApplication::activeWindow(), QStringLiteral("Importar XML"), QString(), QStringLiteral("Arquivo XML (*.xml)"));
};

namespace {
// Paints the Editar and Excluir cells as buttons.
class TDelegateBotao : public QStyledItemDelegate
{
public:
    TDelegateBotao(QColor aCor, QObject* aPai)
        : QStyledItemDelegate(aPai)
        , fCor(aCor)
    {
    }
    // Draws the cell without calling the base delegate. The painter is shared with the other
    // cells, so its pen, brush, font and antialiasing are saved first and restored at the end.
    void paint(QPainter* aPintor, const QStyleOptionViewItem& aOpcao, const QModelIndex& aIndice) const override
    {
        aPintor->save();
        aPintor->setRenderHint(QPainter::Antialiasing);
        // The margins keep neighbouring buttons apart: a cell of 80 x 28 pixels gets a button of
        // 68 x 22.
        const QRect r = aOpcao.rect.adjusted(6, 3, -6, -3);
        aPintor->setPen(Qt::NoPen);
        // A button that does not answer in this row is grey.
        const QVariant habilitado = aIndice.data(Qt::UserRole);
        // A cell whose model gives no value for this role counts as enabled, so grey needs an
        // explicit false.
        const QColor cor = habilitado.isValid() && !habilitado.toBool() ? QColor(190, 190, 190) : fCor;
        aPintor->setBrush(aOpcao.state.testFlag(QStyle::State_MouseOver) ? cor.darker(125) : cor);
        aPintor->drawRoundedRect(r, 4, 4);
        aPintor->setPen(Qt::white);
        QFont f = aOpcao.font;
        f.setBold(true);
        aPintor->setFont(f);
        aPintor->drawText(r, Qt::AlignCenter, aIndice.data().toString());
        aPintor->restore();
    }

private:
    QColor fCor;
};

// Builds a flat coloured button owned by aPai. Hover and keyboard focus share the darker shade,
// whose factor of 130 divides the brightness by 1.3: the red with a strongest channel of 234 drops
// to 180.
QPushButton* botao(const QString& aTexto, const QString& aNome, const QColor& aCor, const QString& aDica, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(aNome);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(aDica);
    b->setAutoDefault(false);
    // Hover darkens the button's own colour: white text stays readable.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                    " padding: 8px 18px; } QPushButton:hover, QPushButton:focus { background: %2; }")
                         .arg(aCor.name(), aCor.darker(130).name()));
    return b;
}

// Compares the key code and ignores modifiers, so Shift+F5 matches F5 as well.
bool ehTecla(const QKeyEvent* aEvento, std::initializer_list<int> aTeclas)
{
    for (int t : aTeclas)
        if (aEvento->key() == t)
            return true;
    return false;
}
} // namespace

// The base class paints first, so the empty-list text lands on top of the grid's background. The
// painter opens on the viewport because that is the surface a scroll area draws its contents on.
// The model test matters during destruction, when the grid has had its model taken away.
void TGradeConsulta::paintEvent(QPaintEvent* aEvento)
{
    QTableView::paintEvent(aEvento);
    if (model() && model()->rowCount() == 0) {
        QPainter p(viewport());
        p.setPen(QColor(56, 56, 56));
        p.drawText(viewport()->rect().adjusted(0, 20, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
            QStringLiteral("Não existem registros"));
    }
}

// Builds the controls, chains cdsRegistro, fModelo, fOrdenacao and the grid, and connects the
// events. No search runs here: doConsultar belongs to the concrete window, which isn't constructed
// yet, so the first search waits for showEvent.
TfrmPadraoConsulta::TfrmPadraoConsulta(QWidget* aPai)
    : QWidget(aPai)
    , fModelo(std::make_unique<TModeloConsulta>(cdsRegistro))
    , fOrdenacao(new QSortFilterProxyModel(this))
{
    // Forwards the dataset's event to the method at the time a row is created, so a subclass's
    // override supplies the initial values.
    cdsRegistro.OnNewRecord = [this](TClientDataSet& aCDS) { cdsRegistroNewRecord(aCDS); };
    setStyleSheet(QStringLiteral("#lblTitulo { color: rgb(20,58,116); font-size: 18px; font-weight: bold; }"
                                 "#lblPesquisar { color: rgb(56,56,56); font-weight: bold; }"
                                 "#lblRegistros { color: rgb(90,90,90); }"
                                 "QHeaderView::section { background: rgb(20,58,116); color: white; padding: 4px;"
                                 " border: none; border-right: 1px solid rgb(60,98,156); font-weight: bold; }"
                                 "QTableView { selection-background-color: rgb(250,182,107);"
                                 " selection-color: rgb(56,56,56); gridline-color: rgb(220,220,220); }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(12, 12, 12, 12);

    auto* topo = new QHBoxLayout();
    lblTitulo = new QLabel(QStringLiteral("CADASTRO DE ..."), this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    topo->addWidget(lblTitulo, 1);
    sSpeedButton3 = botao(QStringLiteral("FECHAR"), QStringLiteral("sSpeedButton3"), QColor(234, 32, 39),
        QStringLiteral("Fechar esta aba (Ctrl+W ou Ctrl+F4)"), this);
    topo->addWidget(sSpeedButton3);
    raiz->addLayout(topo);

    auto* pesquisa = lytPesquisa = new QHBoxLayout();
    auto* caixa = new QVBoxLayout();
    auto* lblPesquisar = new QLabel(QStringLiteral("PESQUISAR"), this);
    lblPesquisar->setObjectName(QStringLiteral("lblPesquisar"));
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->setObjectName(QStringLiteral("edtPesquisa"));
    edtPesquisa->setMinimumHeight(30);
    edtPesquisa->setClearButtonEnabled(true);
    lblPesquisar->setBuddy(edtPesquisa);
    caixa->addWidget(lblPesquisar);
    caixa->addWidget(edtPesquisa);
    pesquisa->addLayout(caixa, 1);
    sSpeedButton1 = botao(QStringLiteral("INCLUIR [F3]"), QStringLiteral("sSpeedButton1"), QColor(22, 160, 133),
        QStringLiteral("Incluir um registro (F3 ou Insert)"), this);
    btnAtualizar = botao(QStringLiteral("ATUALIZAR [F5]"), QStringLiteral("btnAtualizar"), QColor(41, 128, 185),
        QStringLiteral("Pesquisar de novo (F5)"), this);
    pesquisa->addWidget(sSpeedButton1, 0, Qt::AlignBottom);
    pesquisa->addWidget(btnAtualizar, 0, Qt::AlignBottom);
    raiz->addLayout(pesquisa);

    cxGrid1 = new TGradeConsulta(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    fOrdenacao->setSourceModel(fModelo.get());
    // Sorting compares the edit values rather than the displayed texts, so a column's order
    // follows its data and not its formatting.
    fOrdenacao->setSortRole(Qt::EditRole);
    fOrdenacao->setSortCaseSensitivity(Qt::CaseInsensitive);
    fOrdenacao->setSortLocaleAware(true);
    cxGrid1->setModel(fOrdenacao);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setMouseTracking(true);
    cxGrid1->setToolTip(QStringLiteral("Enter ou F2: editar · Delete: excluir · F3: incluir · clique no título da "
                                       "coluna para ordenar"));
    cxGrid1->verticalHeader()->hide();
    cxGrid1->verticalHeader()->setDefaultSectionSize(28);
    cxGrid1->horizontalHeader()->setHighlightSections(false);
    // The rows come in the search's order until a header is clicked.
    cxGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by whatever section the header indicator marks, so the
    // indicator has to be cleared before this call.
    cxGrid1->setSortingEnabled(true);
    cxGrid1->setShowGrid(true);
    raiz->addWidget(cxGrid1, 1);
    lblRegistros = new QLabel(this);
    lblRegistros->setObjectName(QStringLiteral("lblRegistros"));
    raiz->addWidget(lblRegistros);
    // Giving focus to the whole window puts the cursor in the search box.
    setFocusProxy(edtPesquisa);

    // The search box shows and searches in upper case, as the registries store their texts.
    connect(edtPesquisa, &QLineEdit::textChanged, this, [this](const QString& aTexto) {
        const QString maiusculo = aTexto.toUpper();
        if (maiusculo != aTexto) {
            const int pos = edtPesquisa->cursorPosition();
            edtPesquisa->setText(maiusculo); // runs this handler again with the upper-case text
            // setText leaves the cursor at the end. Putting it back lets the user go on typing in
            // the middle: "b" inserted between "A" and "C" gives "ABC" with the cursor still after
            // the B.
            edtPesquisa->setCursorPosition(pos);
            return;
        }
        doPesquisar();
    });
    connect(sSpeedButton1, &QPushButton::clicked, this, &TfrmPadraoConsulta::sSpeedButton1Click);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmPadraoConsulta::btnAtualizarClick);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TfrmPadraoConsulta::sSpeedButton3Click);
    // A single click acts on the button columns alone; data cells open the editor by double click.
    // The column offset becomes the button number: 0 edits, 1 deletes, and from 2 on doBotao
    // receives it. A disabled button swallows the click.
    connect(cxGrid1, &QTableView::clicked, this, [this](const QModelIndex& aIndice) {
        if (aIndice.column() < ColunaEditar())
            return;
        const int botao = aIndice.column() - ColunaEditar();
        const int linha = doLinhaDados(aIndice.row());
        if (!IsBotaoHabilitado(botao, linha))
            return;
        if (botao == 0)
            doEditar(linha);
        else if (botao == 1)
            doExcluir(linha);
        else
            doBotao(botao, linha);
    });
    connect(cxGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& aIndice) {
        if (aIndice.column() < ColunaEditar())
            doEditar(doLinhaDados(aIndice.row()));
    });
    connect(cxGrid1->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int aSecao, Qt::SortOrder) {
        // The button columns do not sort.
        if (aSecao >= ColunaEditar()) {
            // Clearing the indicator emits this signal again with section -1, which is below
            // ColunaEditar, so the nested call ends there. Sorting the proxy by -1 brings back the
            // dataset's own order.
            cxGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
            fOrdenacao->sort(-1);
        }
    });
    // Scrolled to the end: the next page, after the scroll (not inside it) and only if still at the end.
    auto* rolagem = cxGrid1->verticalScrollBar();
    // The test for a value above 0 leaves out a list that fits without scrolling, where value and
    // maximum are both 0. fCarregando leaves out the scroll movements caused by loading a page.
    auto noFim = [this, rolagem] {
        return fHaMais && !fCarregando && rolagem->value() > 0 && rolagem->value() == rolagem->maximum();
    };
    connect(rolagem, &QScrollBar::valueChanged, this, [this, noFim] {
        if (noFim())
            QTimer::singleShot(0, this, [this, noFim] {
                // The test is repeated because a new search or another scroll may have happened
                // before the timer fired.
                if (noFim())
                    doCarregarMais();
            });
    });
    connect(fOrdenacao, &QAbstractItemModel::modelReset, this, &TfrmPadraoConsulta::doAtualizaContagem);
    connect(fOrdenacao, &QAbstractItemModel::rowsInserted, this, &TfrmPadraoConsulta::doAtualizaContagem);
    connect(fOrdenacao, &QAbstractItemModel::rowsRemoved, this, &TfrmPadraoConsulta::doAtualizaContagem);
    // Key presses in the search box and the grid pass through eventFilter before these controls
    // handle them; without the filters, Enter, Delete and typing over the grid would keep Qt's
    // default behaviour.
    edtPesquisa->installEventFilter(this);
    cxGrid1->installEventFilter(this);
    // The model gets the same test the click handler applies, so what it reports about a button
    // agrees with what a click does.
    fModelo->BotaoHabilitado = [this](int aBotao, int aLinha) { return IsBotaoHabilitado(aBotao, aLinha); };
    doAtualizaContagem();
}

// fModelo is a member and is destroyed before Qt deletes the child widgets and the proxy.
// Detaching both here keeps them from reaching a model that no longer exists.
TfrmPadraoConsulta::~TfrmPadraoConsulta()
{
    cxGrid1->setModel(nullptr);
    fOrdenacao->setSourceModel(nullptr);
}

// The button columns start right after the data columns. With 5 data columns, Editar is column 5,
// Excluir is 6 and the extra buttons begin at 7, so these numbers move whenever the columns are
// redefined.
int TfrmPadraoConsulta::ColunaEditar() const { return static_cast<int>(fModelo->Colunas().size()); }

int TfrmPadraoConsulta::ColunaExcluir() const { return ColunaEditar() + 1; }

// Turns a grid row into a zero-based dataset row, or -1 when there is none. If a sort reverses
// three rows, grid row 0 gives dataset row 2; using the grid row directly would act on the wrong
// record.
int TfrmPadraoConsulta::doLinhaDados(int aLinhaGrade) const
{
    const QModelIndex origem = fOrdenacao->mapToSource(fOrdenacao->index(aLinhaGrade, 0));
    return origem.isValid() ? origem.row() : -1;
}

int TfrmPadraoConsulta::doLinhaAtual() const
{
    const QModelIndex atual = cxGrid1->currentIndex();
    return atual.isValid() ? doLinhaDados(atual.row()) : -1;
}

// The hint is set twice because the placeholder disappears once something is typed, while the
// tooltip stays available.
void TfrmPadraoConsulta::doDefineTitulo(const QString& aTitulo, const QString& aDica)
{
    lblTitulo->setText(aTitulo);
    edtPesquisa->setPlaceholderText(aDica);
    edtPesquisa->setToolTip(aDica + QStringLiteral(" (acentos e pontuação não importam; seta para baixo vai à lista)"));
}

// The columns go into the model first because ColunaEditar and ColunaExcluir are computed from
// them. The delegates are parented to the grid since a view doesn't take ownership of its
// delegates.
void TfrmPadraoConsulta::doDefineColunas(const QList<TColunaGrade>& aColunas)
{
    fModelo->SetColunas(aColunas);
    cxGrid1->setItemDelegateForColumn(ColunaEditar(), new TDelegateBotao(QColor(41, 128, 185), cxGrid1));
    cxGrid1->setItemDelegateForColumn(ColunaExcluir(), new TDelegateBotao(QColor(234, 32, 39), cxGrid1));
    doAjustaColunas();
}

// Call this after doDefineColunas: the extra delegates are placed relative to ColunaExcluir, which
// depends on the data columns. The first entry of aBotoes reaches doBotao as button 2, because
// Editar and Excluir take 0 and 1.
void TfrmPadraoConsulta::doDefineBotoes(const QList<QPair<QString, QColor>>& aBotoes)
{
    fBotoes = aBotoes;
    QStringList legendas { QStringLiteral("Editar"), QStringLiteral("Excluir") };
    for (const auto& b : aBotoes)
        legendas << b.first;
    fModelo->SetBotoes(legendas);
    for (int i = 0; i < aBotoes.size(); ++i)
        cxGrid1->setItemDelegateForColumn(ColunaExcluir() + 1 + i, new TDelegateBotao(aBotoes.at(i).second, cxGrid1));
    doAjustaColunas();
}

// Does nothing by default; a window with extra buttons overrides it. The arguments are the button
// number, counted from 2, and the dataset row.
void TfrmPadraoConsulta::doBotao(int, int) { }

bool TfrmPadraoConsulta::IsBotaoHabilitado(int, int) const { return true; }

// Sets the column widths after the definitions change and after a successful search. A column with
// no positive Largura stretches over the remaining room, the others stay adjustable by the user,
// and the button columns are fixed.
void TfrmPadraoConsulta::doAjustaColunas()
{
    QHeaderView* h = cxGrid1->horizontalHeader();
    const auto& colunas = fModelo->Colunas();
    QFont negrito = cxGrid1->font();
    negrito.setBold(true);
    const QFontMetrics metricas(negrito);
    for (int i = 0; i < colunas.size(); ++i) {
        if (colunas.at(i).Largura > 0) {
            // The width is the larger of the declared one and the title plus 20 pixels: a Largura
            // of 60 with a title measuring 75 gives 95.
            h->setSectionResizeMode(i, QHeaderView::Interactive);
            // never narrower than its bold title: a cut header ("CFOP Vend") reads as another word
            h->resizeSection(i, std::max(colunas.at(i).Largura, metricas.horizontalAdvance(colunas.at(i).Titulo) + 20));
        } else {
            h->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
    // The row buttons as wide as their bold captions (and headers) need, no wider: at 1366 px the grid keeps
    // its room for the data.
    for (int c = ColunaEditar(); c < ColunaExcluir() + 1 + static_cast<int>(fBotoes.size()); ++c) {
        const QString legenda = fModelo->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        h->setSectionResizeMode(c, QHeaderView::Fixed);
        // A caption measuring 30 pixels would give 50 and is raised to 64, while one measuring 60
        // gives 80.
        h->resizeSection(c, std::max(64, metricas.horizontalAdvance(legenda) + 20));
    }
}

// The plus sign says that further rows match but aren't loaded: 200 rows shown with more to come
// read "200+ registros". Numbers follow the default locale's digit grouping.
void TfrmPadraoConsulta::doAtualizaContagem()
{
    const int n = fOrdenacao->rowCount();
    if (fHaMais && n > 0)
        lblRegistros->setText(QStringLiteral("%1+ registros").arg(QLocale().toString(n)));
    else
        lblRegistros->setText(n == 0 ? QStringLiteral("Nenhum registro")
                : n == 1             ? QStringLiteral("1 registro")
                                     : QStringLiteral("%1 registros").arg(QLocale().toString(n)));
}

void TfrmPadraoConsulta::doMostraErroPesquisa(const QString& aMensagem)
{
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), aMensagem);
}

// Gives the number of rows a query should ask for, one more than will be shown, and records that
// it was asked. A doConsultar that never calls this is treated as unlimited: doPesquisar then
// neither trims its rows nor offers another page.
int TfrmPadraoConsulta::LimitePesquisa() const
{
    fLimiteLido = true;
    return fLimite + 1;
}

// Runs the search for the current text and updates paging, count, widths and selection. Failures
// derived from std::exception are shown here and not passed on, so callers that need data must
// check cdsRegistro.Active() afterwards.
void TfrmPadraoConsulta::doPesquisar()
{
    const QString termo = edtPesquisa->text();
    // Another term starts at the first page; the same one (F5, after a save) keeps the rows already shown.
    if (termo != fTermo)
        fLimite = PAGINA;
    try {
        // An insert or edit still open is dropped before the dataset is filled again.
        if (cdsRegistro.Active() && cdsRegistro.State() != TDataSetState::dsBrowse)
            cdsRegistro.Cancel();
        // A failed query leaves the rows of the last search in the grid.
        fLimiteLido = false;
        doConsultar(termo);
        // These are set after the query succeeds. After a failure fTermo still holds the last term
        // that worked, and if no search has succeeded yet, showEvent will try again.
        fTermo = termo;
        fPesquisou = true;
        // The row beyond the limit only says that more match: it is not shown.
        fHaMais = fLimiteLido && cdsRegistro.Active() && cdsRegistro.RecordCount() > fLimite;
        if (fHaMais) {
            while (cdsRegistro.RecordCount() > fLimite) {
                cdsRegistro.Last();
                cdsRegistro.Delete();
            }
            // Folds the trimming into the dataset's base data, so the removed row doesn't linger
            // as a pending deletion of a real record.
            cdsRegistro.MergeChangeLog();
            cdsRegistro.First();
        }
        // Model signals raised while the query ran updated the label with the previous fHaMais, so
        // the label is written again now that the flag is known.
        doAtualizaContagem();
        doAjustaColunas();
        if (fOrdenacao->rowCount() > 0 && !cxGrid1->currentIndex().isValid())
            cxGrid1->setCurrentIndex(fOrdenacao->index(0, 0));
    } catch (const std::exception& e) {
        doMostraErroPesquisa(THelperErroBanco::doMensagem(QStringLiteral("PESQUISAR"), MensagemDe(e)));
    }
}

void TfrmPadraoConsulta::doCarregarMais()
{
    if (!fHaMais || fCarregando)
        return;
    // Blocks a second load while this one changes the model and moves the scroll bar, since those
    // movements could otherwise look like the user reaching the end.
    fCarregando = true;
    // The same search with one page more; the current row and the scroll stay where they were.
    const QModelIndex atual = cxGrid1->currentIndex();
    const int rolagem = cxGrid1->verticalScrollBar()->value();
    // The raised limit survives doPesquisar because the term is unchanged; the search then reads
    // the earlier rows again along with the new page.
    fLimite += PAGINA;
    doPesquisar();
    cxGrid1->doItemsLayout(); // the scroll range of the longer list, before the position is put back
    // The old index is used just for its row and column numbers, since the search may have reset
    // the model. The selection returns to the same position, not to a record looked up by key.
    if (atual.isValid() && atual.row() < fOrdenacao->rowCount())
        cxGrid1->setCurrentIndex(fOrdenacao->index(atual.row(), atual.column()));
    cxGrid1->verticalScrollBar()->setValue(rolagem);
    fCarregando = false;
}

// The first search happens when the window is first shown, so a window that is never shown runs no
// query on its own. Later shows keep the rows and the focus as they were.
void TfrmPadraoConsulta::showEvent(QShowEvent* aEvento)
{
    QWidget::showEvent(aEvento);
    if (!fPesquisou) {
        doPesquisar();
        edtPesquisa->setFocus(Qt::OtherFocusReason);
    }
}

void TfrmPadraoConsulta::cdsRegistroNewRecord(TClientDataSet&) { }

void TfrmPadraoConsulta::sSpeedButton1Click() { doAbreCadastro(true); }

void TfrmPadraoConsulta::btnAtualizarClick() { doPesquisar(); }

// The window doesn't close itself: it emits a request carrying its object name, and the receiver
// decides what to do.
void TfrmPadraoConsulta::sSpeedButton3Click() { Q_EMIT FecharSolicitado(objectName()); }

// Opens the editor for a dataset row. The range test also absorbs the -1 that doLinhaDados and
// doLinhaAtual return when there is no row.
void TfrmPadraoConsulta::doEditar(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    // Record numbers start at 1 and model rows at 0, so row 0 is record 1.
    cdsRegistro.SetRecNo(aLinha + 1);
    doAbreCadastro(false);
}

void TfrmPadraoConsulta::doAbreCadastro(bool aInserindo)
{
    doExecutaCadastro(aInserindo, false, [this, aInserindo] {
        if (aInserindo)
            cdsRegistro.Append();
        else
            cdsRegistro.Edit();
    });
}

// Copies a record into a new one that the user can change before saving. After confirmation,
// aConsulta loads the original by its key into cdsMatriz, and the clone goes from there into
// cdsRegistro, which the edit window shows in insert mode.
void TfrmPadraoConsulta::doDuplicarRegistro(int aLinha,
    const QString& aRegistro,
    const QString& aCampoChave,
    const QString& aCampoNome,
    const std::function<void(int, TClientDataSet&)>& aConsulta)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    const QString nome = cdsRegistro.FieldByName(aCampoNome).AsString().trimmed();
    if (TfrmWindowsAlert::doExibeConfirmation(
            QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("Deseja DUPLICAR o %1 \"%2\" ?").arg(aRegistro, nome))
        != TModalResult::mrYes)
        return;
    const int chave = cdsRegistro.FieldByName(aCampoChave).AsInteger();
    // Capturing by reference is sound because doExecutaCadastro runs the preparation before it
    // returns, while these arguments and locals still exist.
    doExecutaCadastro(true, true, [&] {
        aConsulta(chave, cdsMatriz);
        TServiceGeral::doClonarRegistro(cdsMatriz, cdsRegistro);
    });
}

// Common path for adding, editing and copying. aPrepara must leave cdsRegistro on the row to be
// edited, in the right state, and it runs after the window has been created.
void TfrmPadraoConsulta::doExecutaCadastro(
    bool aInserindo, bool aHabilitaEmissor, const std::function<void()>& aPrepara)
{
    try {
        // The table may be closed because the first search failed, so it is tried once more. If it
        // is still closed there is nothing to edit, and doPesquisar has already reported any error
        // it caught.
        if (!cdsRegistro.Active())
            doPesquisar();
        if (!cdsRegistro.Active())
            return;
        std::unique_ptr<TfrmPadraoCadastro> frm(doCriaCadastro());
        if (!frm)
            return; // a table without an edit window
        // Preparing the row after the null check means that a table without an edit window never
        // gets left in insert or edit state.
        aPrepara();
        frm->fInserindo = aInserindo;
        frm->fHabilitaEmissor = aHabilitaEmissor;
        const int resultado = frm->exec();
        // The window holds a reference to cdsRegistro, so it is destroyed before the dataset is
        // cancelled or filled again.
        frm.reset();
        if (resultado == QDialog::Accepted) {
            // Searching again shows the saved row as the database returns it, which may place it
            // elsewhere or leave it out if it doesn't match the term.
            doPesquisar();
        } else if (cdsRegistro.State() != TDataSetState::dsBrowse) {
            cdsRegistro.Cancel();
        } else {
            // A failed write left a posted row that the database does not hold: read the table again.
            doPesquisar();
        }
        cxGrid1->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception& e) {
        // An exception may come after the row entered insert or edit state. Cancelling returns the
        // dataset to browsing before the message is shown.
        if (cdsRegistro.Active() && cdsRegistro.State() != TDataSetState::dsBrowse)
            cdsRegistro.Cancel();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Confirms the target company, lets the user pick files, hands them to aImportar and reports the
// totals. The first argument is the question's opening text, to which the company name and " ?"
// are added.
void TfrmPadraoConsulta::doImportarXml(
    const QString& aPergunta, const std::function<TResultadoXml(const QStringList&, int)>& aImportar)
{
    TdmDados* dm = TdmDados::Instancia();
    // Without a data module the company is 0 and the name stays empty; the import can still go on,
    // so aImportar must be ready to receive 0.
    const int empresa = dm ? dm->fIdEmpresaEmissora : 0;
    QString emissor;
    if (dm && empresa > 0 && dm->cdsEmissores.Active()
        && dm->cdsEmissores.Locate(QStringLiteral("ID_EMPRESA"), empresa))
        emissor = dm->cdsEmissores.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString();
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"), aPergunta + emissor + QStringLiteral(" ?"))
        != TModalResult::mrYes)
        return;
    const QStringList arquivos = fEscolheXmls();
    if (arquivos.isEmpty())
        return;
    try {
        const TResultadoXml r = aImportar(arquivos, empresa);
        // The progress window is closed before the result or the error is shown, on both paths, so
        // it doesn't stay open behind the message.
        TfrmAguarde::Fechar();
        QString texto
            = QStringLiteral("XML(s) Lido(s): %1\r\nRegistro(s) inserido(s): %2\r\nRegistro(s) duplicado(s): %3")
                  .arg(r.Lidos)
                  .arg(r.Inseridos)
                  .arg(r.Duplicados);
        if (!r.Erros.isEmpty())
            texto += QStringLiteral("\r\nNão gravado(s):\r\n") + r.Erros.join(QStringLiteral("\r\n"));
        TfrmWindowsAlert::doExibeDialogInformation(QStringLiteral("AVISO !"), texto);
    } catch (const std::exception& e) {
        TfrmAguarde::Fechar();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
    // The list is read again even after an error, because some files may have been written before
    // the import stopped.
    doPesquisar();
}

// Progress display for an import in course: 3 and 10 give "Lendo 3 de 10 XMLs ...". doImportarXml
// closes it when the import ends or throws.
void TfrmPadraoConsulta::doAguardeArquivo(int aAtual, int aTotal)
{
    TfrmAguarde::AguardeProcessamento(QStringLiteral("Lendo %1 de %2 XMLs ...").arg(aAtual).arg(aTotal));
}

// Appends a button after those already in the search row. It has no action until the caller
// connects its clicked signal, and this window owns it as its parent.
QPushButton* TfrmPadraoConsulta::doBotaoPesquisa(const QString& aTexto, const QString& aNome, const QColor& aCor)
{
    auto* b = botao(aTexto, aNome, aCor, QString(), this);
    lytPesquisa->addWidget(b, 0, Qt::AlignBottom);
    return b;
}

void TfrmPadraoConsulta::doExcluir(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    // Deleting cannot be undone: "NÃO" is the marked answer.
    if (TfrmWindowsAlert::doExibeConfirmationNao(
            QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("Deseja Excluir esse Registro ?"))
        != TModalResult::mrYes)
        return;
    try {
        // doExcluirRegistro goes first so that its exception skips the local removal. Once it
        // succeeds, the row leaves the dataset and the change is merged, so it isn't kept as a
        // deletion still to be applied.
        doExcluirRegistro();
        cdsRegistro.Delete();
        cdsRegistro.MergeChangeLog();
    } catch (const std::exception& e) {
        // A refused delete (a row still in use, a lost connection) leaves the row where it is.
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ERRO"), THelperErroBanco::doMensagem(QStringLiteral("EXCLUIR"), MensagemDe(e)));
    }
}

// Shortcuts shared by eventFilter and keyPressEvent. The result says whether the key was used, and
// callers must then stop handling it.
bool TfrmPadraoConsulta::doTeclaComum(QKeyEvent* aEvento)
{
    if (ehTecla(aEvento, { Qt::Key_F3, Qt::Key_Insert })) {
        sSpeedButton1Click();
        return true;
    }
    if (ehTecla(aEvento, { Qt::Key_F5 })) {
        btnAtualizarClick();
        return true;
    }
    return false;
}

// Reached when focus is on a control without the event filter, such as a button, and that control
// leaves the key unhandled.
void TfrmPadraoConsulta::keyPressEvent(QKeyEvent* aEvento)
{
    if (!doTeclaComum(aEvento))
        QWidget::keyPressEvent(aEvento);
}

// Returning true consumes the key, and the control never sees it. The order of the tests matters:
// common shortcuts first, then the grid's commands, and the printable-text test near the end.
bool TfrmPadraoConsulta::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    if (aEvento->type() != QEvent::KeyPress)
        return QWidget::eventFilter(aObjeto, aEvento);
    auto* tecla = static_cast<QKeyEvent*>(aEvento);
    if (doTeclaComum(tecla))
        return true;
    // Enter needs no search of its own, since a change of text has already run one; it moves to
    // the list like the down arrow. With an empty list the key is consumed and the focus stays in
    // the box.
    if (aObjeto == edtPesquisa && ehTecla(tecla, { Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter })) {
        if (fOrdenacao->rowCount() > 0) {
            cxGrid1->setFocus(Qt::OtherFocusReason);
            if (!cxGrid1->currentIndex().isValid())
                cxGrid1->setCurrentIndex(fOrdenacao->index(0, 0));
        }
        return true;
    }
    if (aObjeto == cxGrid1) {
        if (ehTecla(tecla, { Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2 })) {
            doEditar(doLinhaAtual());
            return true;
        }
        if (ehTecla(tecla, { Qt::Key_Delete })) {
            doExcluir(doLinhaAtual());
            return true;
        }
        // End or PageDown on the last row shown brings the next page, then moves into it; End goes to the
        // last row (the grid's own End only goes to the last column).
        if (ehTecla(tecla, { Qt::Key_End, Qt::Key_PageDown }) && fOrdenacao->rowCount() > 0) {
            // On row 199 of 200 with more to come, the next page is loaded first. PageDown then
            // falls through to the grid, which scrolls into the new rows, while End is handled
            // below using the new row count.
            if (fHaMais && cxGrid1->currentIndex().row() == fOrdenacao->rowCount() - 1)
                doCarregarMais();
            if (tecla->key() == Qt::Key_End) {
                const int coluna = std::max(0, cxGrid1->currentIndex().column());
                cxGrid1->setCurrentIndex(fOrdenacao->index(fOrdenacao->rowCount() - 1, coluna));
                return true;
            }
        }
        // Typing over the grid goes on searching.
        const QString texto = tecla->text();
        // Leaves Ctrl combinations such as Ctrl+C to the grid. Backspace carries a control
        // character that isn't printable, so it passes this test and is handled separately.
        if (!texto.isEmpty() && texto.at(0).isPrint() && !tecla->modifiers().testFlag(Qt::ControlModifier)) {
            edtPesquisa->setFocus(Qt::OtherFocusReason);
            // The typed text goes in at the search box's cursor, and the resulting textChanged
            // signal starts the search. OtherFocusReason doesn't select the existing term as Tab
            // would, so the term is extended instead of replaced.
            edtPesquisa->insert(texto);
            return true;
        }
        if (ehTecla(tecla, { Qt::Key_Backspace })) {
            edtPesquisa->setFocus(Qt::OtherFocusReason);
            edtPesquisa->backspace();
            return true;
        }
    }
    return QWidget::eventFilter(aObjeto, aEvento);
}
