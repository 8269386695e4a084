/*
 * Lays a result grid over the window, just under a text box, and fills it by calling fPesquisar,
 * which loads the shared dataset. Text changes, double clicks and keys in the box or the grid
 * arrive through signals and the event filter, and lead to a search, the next page, a choice or
 * hiding the grid. Paging asks for one row beyond the limit and repeats the whole search with a
 * larger limit, so the dataset holds every page shown so far. That only works when fPesquisar
 * reads Limite() during the search.
 */
#include "TPesquisaRapida.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

TPesquisaRapida::TPesquisaRapida(QLineEdit* aCaixa,
    QWidget* aJanela,
    TClientDataSet& aDados,
    const QList<TColunaModelo>& aColunas,
    const QList<int>& aLarguras,
    std::function<void(const QString&)> aPesquisar,
    std::function<void()> aEscolher)
    : QObject(aJanela)
    , fCaixa(aCaixa)
    , fJanela(aJanela)
    , fDados(aDados)
    , fPesquisar(std::move(aPesquisar))
    , fEscolher(std::move(aEscolher))
{
    // A child of the window, not of the box, so that it can extend beyond the box and cover the
    // controls below.
    fGrade = new QTableView(aJanela);
    fModelo = new TModeloGrade(aDados, aColunas, fGrade);
    fGrade->setModel(fModelo);
    fGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    fGrade->setSelectionMode(QAbstractItemView::SingleSelection);
    fGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fGrade->verticalHeader()->hide();
    fGrade->verticalHeader()->setDefaultSectionSize(24);
    fGrade->setStyleSheet(QStringLiteral("QTableView { border: 2px solid rgb(20,58,116); background: white; "
                                         "selection-background-color: rgb(41,128,185); }"));
    for (int i = 0; i < aLarguras.size(); ++i) {
        fGrade->setColumnWidth(i, aLarguras.at(i));
        fLargura += aLarguras.at(i);
    }
    fGrade->horizontalHeader()->setStretchLastSection(true);
    fGrade->hide();
    fGrade->installEventFilter(this);
    fCaixa->installEventFilter(this);
    connect(fGrade, &QTableView::doubleClicked, this, [this] { doEscolher(); });
    connect(fCaixa, &QLineEdit::textChanged, this, [this](const QString& aTexto) {
        // Text set by code while the box lacks the focus must not open the grid; fSuspensa covers
        // changes made while it has it.
        if (fSuspensa || !fCaixa->hasFocus())
            return;
        if (aTexto.trimmed().isEmpty())
            doEsconder();
        else
            doPesquisar(aTexto.trimmed());
    });
    // Scrolled to the end: the next page, after the scroll and only if still at the end.
    auto* rolagem = fGrade->verticalScrollBar();
    // When all rows fit, value and maximum are both 0; the test for more than 0 keeps that from
    // counting as the end. fCarregando ignores the scroll changes that loading a page causes.
    auto noFim = [this, rolagem] {
        return fHaMais && !fCarregando && rolagem->value() > 0 && rolagem->value() == rolagem->maximum();
    };
    connect(rolagem, &QScrollBar::valueChanged, this, [this, noFim] {
        if (noFim())
            QTimer::singleShot(0, this, [this, noFim] {
                if (noFim())
                    doCarregarMais();
            });
    });
}

// Besides giving the limit, records that the current search uses it. The first page asks for 21
// rows: 20 to show and one to reveal that more exist.
int TPesquisaRapida::Limite() const
{
    fLimiteLido = true;
    return fLimite + 1;
}

void TPesquisaRapida::doPesquisar(const QString& aTexto)
{
    // Another text starts at the first page.
    if (aTexto != fTexto)
        fLimite = PAGINA;
    fTexto = aTexto;
    // Cleared before the call, so that it tells whether this very search read Limite(). A search
    // that did not is taken as complete and keeps all its rows.
    fLimiteLido = false;
    fPesquisar(aTexto);
    // The row beyond the limit only says that more match: it is not shown.
    fHaMais = fLimiteLido && fDados.Active() && fDados.RecordCount() > fLimite;
    if (fHaMais) {
        // With a limit of 20 and 21 rows found, the last one is deleted and fHaMais stays true.
        while (fDados.RecordCount() > fLimite) {
            fDados.Last();
            fDados.Delete();
        }
        fDados.MergeChangeLog();
        // The deletions left the cursor at the end.
        fDados.First();
    }
    if (fDados.Active() && !fDados.IsEmpty())
        doMostrar();
    else
        doEsconder();
}

void TPesquisaRapida::doMostrar()
{
    const QPoint canto = fCaixa->mapTo(fJanela, QPoint(0, fCaixa->height()));
    // At least as wide as the box, but cut at the window's right edge: columns adding up to 500
    // want 524, and with 450 left the grid gets 450.
    const int largura = std::min(std::max(fLargura + 24, fCaixa->width()), fJanela->width() - canto.x() - 4);
    const int linhas = std::min(fModelo->rowCount(), 10);
    // Up to ten rows of 24 pixels, the height set in the constructor, plus the header and the
    // border.
    const int altura
        = std::min(fGrade->horizontalHeader()->height() + 4 + linhas * 24, fJanela->height() - canto.y() - 4);
    // The minimums of 200 and 60 are applied last, so they win over the cut at the window's edge.
    fGrade->setGeometry(canto.x(), canto.y(), std::max(largura, 200), std::max(altura, 60));
    fGrade->show();
    fGrade->raise();
    if (fModelo->rowCount() > 0 && !fGrade->currentIndex().isValid())
        fGrade->setCurrentIndex(fModelo->index(0, 0));
}

void TPesquisaRapida::doCarregarMais()
{
    if (!fHaMais || fCarregando)
        return;
    fCarregando = true;
    // The same search with one page more; the current row and the scroll stay where they were.
    const QModelIndex atual = fGrade->currentIndex();
    // Row and scroll are saved first because the search reloads the dataset, and the model's reset
    // makes the view forget both.
    const int rolagem = fGrade->verticalScrollBar()->value();
    // From 20 to 40, for example. The text passed next is the same, so doPesquisar does not return
    // to the first page.
    fLimite += PAGINA;
    doPesquisar(fTexto);
    // Lays the new rows out now; otherwise the scroll bar's old maximum could cut the value
    // restored below.
    fGrade->doItemsLayout();
    if (atual.isValid() && atual.row() < fModelo->rowCount())
        fGrade->setCurrentIndex(fModelo->index(atual.row(), atual.column()));
    fGrade->verticalScrollBar()->setValue(rolagem);
    fCarregando = false;
}

void TPesquisaRapida::doEsconder() { fGrade->hide(); }

void TPesquisaRapida::doEscolher()
{
    // Model rows count from 0 and record numbers from 1. The dataset must stand on the chosen row
    // before fEscolher runs.
    const QModelIndex atual = fGrade->currentIndex();
    if (atual.isValid())
        fDados.SetRecNo(atual.row() + 1);
    fEscolher();
}

bool TPesquisaRapida::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    // An empty text asks for every row. Returning false lets the box handle the double click too.
    if (aObjeto == fCaixa && aEvento->type() == QEvent::MouseButtonDblClick) {
        if (fGrade->isVisible())
            doEsconder();
        else
            doPesquisar(QString());
        return false;
    }
    // The check waits for the event loop because the next widget does not have the focus yet while
    // this event is handled.
    if (aEvento->type() == QEvent::FocusOut) {
        // leaving both the box and its grid (Tab, a click elsewhere) puts the grid away
        QTimer::singleShot(0, this, [this] {
            if (!fGrade->hasFocus() && !fCaixa->hasFocus())
                doEsconder();
        });
        return QObject::eventFilter(aObjeto, aEvento);
    }
    if (aEvento->type() != QEvent::KeyPress)
        return QObject::eventFilter(aObjeto, aEvento);
    auto* tecla = static_cast<QKeyEvent*>(aEvento);
    const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
    if (aObjeto == fCaixa) {
        if (tecla->key() == Qt::Key_Down || enter) {
            if (fGrade->isVisible()) {
                fGrade->setFocus(Qt::OtherFocusReason);
                if (!fGrade->currentIndex().isValid() && fModelo->rowCount() > 0)
                    fGrade->setCurrentIndex(fModelo->index(0, 0));
            }
            // Enter is consumed even with the grid hidden, so it does not go on to the window,
            // where it could press a default button.
            return tecla->key() == Qt::Key_Down ? fGrade->isVisible() : true;
        }
        if (tecla->key() == Qt::Key_Escape && fGrade->isVisible()) {
            doEsconder();
            return true;
        }
        return false;
    }
    if (aObjeto == fGrade) {
        if (enter) {
            doEscolher();
            return true;
        }
        if (tecla->key() == Qt::Key_Escape) {
            doEsconder();
            fCaixa->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // PageDown or End on the last row brings the next page; End goes to the last row (the grid's own End
        // only goes to the last column).
        if ((tecla->key() == Qt::Key_PageDown || tecla->key() == Qt::Key_End) && fModelo->rowCount() > 0) {
            // After the page arrives, End goes on to the new last row, from row 20 to row 40 when
            // a full page came; PageDown is left to the grid.
            if (fHaMais && fGrade->currentIndex().row() == fModelo->rowCount() - 1)
                doCarregarMais();
            if (tecla->key() == Qt::Key_End) {
                fGrade->setCurrentIndex(fModelo->index(fModelo->rowCount() - 1, 0));
                return true;
            }
        }
        // Without a current row, row() is -1, so Up returns to the box in that case too.
        if (tecla->key() == Qt::Key_Up && fGrade->currentIndex().row() <= 0) {
            fCaixa->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(aObjeto, aEvento);
}
