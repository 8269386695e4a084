#include "TFiltroCombos.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>

void TFiltroCombos::doInstalar()
{
    static QPointer<TFiltroCombos> instalado;
    if (instalado || !qApp)
        return;
    instalado = new TFiltroCombos(qApp);
    qApp->installEventFilter(instalado);
}

void TFiltroCombos::doAoAbrir(QWidget* aLista)
{
    auto* combo = qobject_cast<QComboBox*>(aLista->parentWidget());
    QAbstractItemView* vista = combo ? combo->view() : nullptr;
    if (!vista || !aLista->isAncestorOf(vista) || !vista->selectionModel())
        return;
    fLista = aLista;
    fPonteiro = QCursor::pos();
    const QModelIndex atual
        = combo->model()->index(combo->currentIndex(), combo->modelColumn(), combo->rootModelIndex());
    if (atual.isValid()) {
        vista->selectionModel()->setCurrentIndex(atual, QItemSelectionModel::ClearAndSelect);
        vista->scrollTo(atual);
    } else {
        vista->selectionModel()->clear(); // nothing chosen yet: Down goes to the first item
    }
}

bool TFiltroCombos::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    switch (aEvento->type()) {
    case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(aObjeto); w && w->windowType() == Qt::Popup)
            doAoAbrir(w);
        break;
    case QEvent::Hide:
        if (aObjeto == fLista)
            fLista = nullptr;
        break;
    case QEvent::MouseMove:
        if (auto* w = qobject_cast<QWidget*>(aObjeto); fLista && w && (w == fLista || fLista->isAncestorOf(w))) {
            // a pointer that has not moved since the list opened chooses nothing
            if (static_cast<QMouseEvent*>(aEvento)->globalPosition().toPoint() == fPonteiro)
                return true;
            fLista = nullptr; // it moved: from now on the mouse chooses as usual
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(aObjeto, aEvento);
}
