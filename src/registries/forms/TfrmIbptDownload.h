#pragma once

#include "TfrmModalCadastro.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TTarefaIbpt;

// Download window of the IBPT table: two seconds after it shows, the download, reading and load run as a
// background task; its log, progress and counts come back here. CANCELAR (or the close image while it
// runs) stops the task and the old table stays.
class TfrmIbptDownload : public TfrmModalCadastro
{
    Q_OBJECT
public:
    explicit TfrmIbptDownload(QWidget* aPai = nullptr);
    ~TfrmIbptDownload() override;

    int fQtdeAtual = 0;
    QString fNomeArquivo;
    bool fSucesso = false;
    // Wait before the run starts (tests shorten it) and the file's folder (the program's by default).
    static inline int fAtrasoInicioMs = 2000;
    static inline QString fPastaArquivo;

    QLabel* lblQtdeAtual;
    QLabel* lblQtdeAtualizada;
    QProgressBar* ProgressBar;
    QPlainTextEdit* mmLog;
    QPushButton* btnCancelar;
    QTimer* Timer;

    bool EmExecucao() const;

public slots:
    void TimerTimer();
    void doEnviaLog(const QString& aTexto);

protected:
    void showEvent(QShowEvent* aEvento) override;
    void reject() override;

private:
    void doConcluida(bool aOk, const QString& aErro, int aQuantidade);
    std::unique_ptr<TTarefaIbpt> fTarefa;
    bool fIniciado = false;
};
