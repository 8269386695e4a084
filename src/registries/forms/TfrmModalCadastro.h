#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// Frame of the registries' modal windows that are not edit windows (certificate picker, quick search,
// IBPT download): borderless, a title bar that drags it, the close image, a content area and a button bar.
class TfrmModalCadastro : public QDialog
{
    Q_OBJECT
public:
    TfrmModalCadastro(const QString& aTitulo, QWidget* aPai = nullptr);

protected:
    // A button of the bar (the first one added is the dialog's default action).
    QPushButton* doBotao(const QString& aNome, const QString& aCaption);
    void showEvent(QShowEvent* aEvento) override;

    QWidget* pnlTopo;
    QLabel* lblTitulo;
    QToolButton* imgFechar;
    QVBoxLayout* fConteudo;

private:
    QWidget* fBarra;
    bool fCentralizado = false;
};
