#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <initializer_list>

class QWidget;

// Lets a borderless window be dragged by some of its widgets (title bar, caption, clock). Owned by the window.
class TArrasteJanela : public QObject
{
public:
    // aConsumir: the press and moves are not passed on to the handle (false keeps clicks working on it).
    TArrasteJanela(QWidget* aJanela, std::initializer_list<QWidget*> aAlcas, bool aConsumir = true);
    // When set and false, the window stays where it is (a maximised window is not dragged).
    std::function<bool()> fPodeArrastar;

protected:
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

private:
    QWidget* fJanela;
    bool fConsumir;
    bool fArrastando = false;
    QPoint fInicio;
};
