/*
 * Lays a translucent black sheet over its parent widget, hidden at first and kept at the parent's
 * size by an event filter.
 */
#include "TfrmFundo.h"

#include <QEvent>
#include <QPainter>

TfrmFundo::TfrmFundo(QWidget* aPai)
    : QWidget(aPai)
{
    setObjectName(QStringLiteral("frmFundo"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    hide();
    // Follows the size of the window it covers.
    aPai->installEventFilter(this);
    setGeometry(aPai->rect());
}

void TfrmFundo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 180));
}

bool TfrmFundo::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    // Watches without consuming: the resize still reaches the parent.
    if (aObjeto == parent() && aEvento->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(aObjeto, aEvento);
}
