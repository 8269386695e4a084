#pragma once

#include "core/TfrmWindowsAlert.h"

#include <QDateTime>
#include <QDialog>

class QFrame;
class QLabel;
class QTextEdit;
class QTimer;

// The message dialog: a borderless band as wide as the screen in the colour of its kind, with a title, a
// scrolling message and one or two buttons answering to the mouse and to S, N, Enter, Esc and the arrows.
class TfrmWindowsAlertDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmWindowsAlertDialog(QWidget* aPai = nullptr);

    // Prepares the dialog for one message (everything but showing it).
    void doPrepara(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem);
    // Moves the focus mark to "NÃO" (questions whose yes cannot be undone).
    void doMarcaNao();
    static QColor doCorDoTipo(TTipoMensagem aTipo);
    static bool IsPergunta(TTipoMensagem aTipo);

    QColor fColor;
    int fTempoEspera = 0;
    QDateTime fFinalEspera;
    static constexpr int ALTURA_PROJETADA = 250;

public slots:
    void btnSimClick();
    void btnNaoClick();
    void tmrEsperaTimer();

protected:
    void keyPressEvent(QKeyEvent* aEvento) override;
    void keyReleaseEvent(QKeyEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;
    void showEvent(QShowEvent* aEvento) override;
    void resizeEvent(QResizeEvent* aEvento) override;
    void closeEvent(QCloseEvent* aEvento) override;

private:
    void doMarcaFoco(QLabel* aBotao);
    void doAtualizaFonte(QLabel* aBotao, bool aDestaque);
    void doPosicionaBotoes();

    QWidget* pnlTitulo;
    QLabel* lblTitulo;
    QTextEdit* lblMensagem;
    QWidget* pnlRodape;
    QFrame* pnlSim;
    QFrame* pnlNao;
    QLabel* btnSim;
    QLabel* btnNao;
    QTimer* tmrEspera;
};
