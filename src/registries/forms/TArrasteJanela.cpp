#include "TArrasteJanela.h"

#include <QMouseEvent>
#include <QWidget>

TArrasteJanela::TArrasteJanela(QWidget* aJanela, std::initializer_list<QWidget*> aAlcas, bool aConsumir)
    : QObject(aJanela)
    , fJanela(aJanela)
    , fConsumir(aConsumir)
{
    for (QWidget* alca : aAlcas)
        alca->installEventFilter(this);
}

bool TArrasteJanela::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    switch (aEvento->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(aEvento);
        if (m->button() != Qt::LeftButton || (fPodeArrastar && !fPodeArrastar()))
            break;
        fArrastando = true;
        fInicio = m->globalPosition().toPoint() - fJanela->frameGeometry().topLeft();
        return fConsumir;
    }
    case QEvent::MouseMove:
        if (!fArrastando)
            break;
        fJanela->move(static_cast<QMouseEvent*>(aEvento)->globalPosition().toPoint() - fInicio);
        return fConsumir;
    case QEvent::MouseButtonRelease:
        fArrastando = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(aObjeto, aEvento);
}
