#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

// Keyboard use of every drop-down list of the program, installed once on the application: a list opened with
// Alt+Down or F4 starts on the box's current item (highlighted), so Down and Up move from it. The pointer
// that happens to lie where the list appears does not choose an item until it really moves: a window
// manager's enter and motion events for a list shown under a still pointer used to move the highlight there.
class TFiltroCombos : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application (once; later calls do nothing).
    static void doInstalar();

protected:
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

private:
    using QObject::QObject;
    void doAoAbrir(QWidget* aLista);
    QPointer<QWidget> fLista; // the open list's pop-up window
    QPoint fPonteiro; // where the pointer was when the list opened
};
