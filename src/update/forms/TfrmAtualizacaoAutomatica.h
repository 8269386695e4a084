#pragma once

#include "registries/forms/TfrmModalCadastro.h"

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The update centre: reports what the update server offers and, when asked, runs the whole update through
// the engine; the program then restarts into the new version.
class TfrmAtualizacaoAutomatica : public TfrmModalCadastro
{
    Q_OBJECT
public:
    explicit TfrmAtualizacaoAutomatica(QWidget* aPai = nullptr);

    // Opened by the program (start-up with pending updates) rather than by the user.
    bool FAutomatica = false;

    QLabel* lblProcurarAtualizacao;
    QCheckBox* ckbForcarAtualizacaoGeral;
    QPlainTextEdit* mmAtualizacoes;
    QPushButton* btnBaixarAtualizacao;
    QPushButton* btnNaoAtualizar;
    QWidget* pnlProgressBar;
    QLabel* lblLogAtualizacao;

    void ProcurarAtualizacao();
    void ExecutarAtualizacao();
    void ExibeLog(const QString& aTexto);
    void ExibeReport(const QString& aTexto);
    bool ExecutaUpdate(const QStringList& aLinhas, const QString& aVersao);
    QString UltimaVersaoNoBanco();
    void GravaAtualizacaoBancoDados(const QString& aVersao);

    // Restart into the replaced program and end this one (tests replace it). True when the new one started.
    static std::function<bool(const QString& aExecutavel)> fReiniciar;
    // Ends the program after a completed update (tests replace it).
    static std::function<void()> fEncerrar;

protected:
    void showEvent(QShowEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

private:
    void doPreparar(bool aLimpar);
    void doFinalizar();
};
