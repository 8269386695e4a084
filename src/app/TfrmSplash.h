#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

// The start-up window: runs the numbered start-up steps with a progress bar and a status line; a failure
// turns the line red, and three of them (emitters, INI file, IBPT table) end the program.
class TfrmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* aPai = nullptr);

    // Runs every step (positions 10 to 110); false when a step stopped the start-up.
    bool FormActivate();

    // Work of later stages, installed by whoever provides it; unset means the step has nothing to do. Both
    // wait on the network, so they only start their work here: it goes on in the background, and start-up
    // never waits for it. The update check sets FIsPossuiAtualizacao when its answer comes; the cClassTrib
    // refresh starts only when due.
    static std::function<void()> fVerificaAtualizacoes;
    static std::function<void(TfrmSplash&)> fAtualizaCClassTrib;

    // Set when the update check started by step 50 finds something pending.
    static bool FIsPossuiAtualizacao;

    QProgressBar* ProgressBar;
    QLabel* Label1;
    QLabel* lblVersao;
    // The status texts shown, in order (failures marked with a leading "!").
    QStringList fHistorico;
    // The step that ended start-up (0: none) and the error behind it, as raised.
    int fPassoFalha = 0;
    QString fErro;
    // Why start-up stopped, as one Portuguese text for the user (empty when it did not stop).
    QString doMotivoFalha() const;

    void doStatus(const QString& aTexto, bool aFalha = false);

private:
    bool doPasso(int aPosicao);
    void doFalha(const QString& aTexto, const QString& aErro = QString());
};
