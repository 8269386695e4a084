#pragma once

#include <QWidget>

// The dimmed background under every modal window: black at alpha 180 over the whole main window.
class TfrmFundo : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmFundo(QWidget* aPai);

protected:
    void paintEvent(QPaintEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;
};
