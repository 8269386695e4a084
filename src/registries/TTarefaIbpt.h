#pragma once

#include "TServiceIbpt.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QThread;

// The IBPT run as a background task: download of the state's file from the maker's update server into the
// program's folder, reading, and the load that replaces TB_IBPT in one transaction. Its log lines, progress
// and end reach the user-interface thread as queued signals; Cancelar stops it at the next step, row or
// received block, leaving the old table whole.
class TTarefaIbpt : public QObject
{
    Q_OBJECT
public:
    struct TOpcoes
    {
        bool Baixar = true; // false: load Arquivo as it is
        QString Url;
        QString Arquivo; // where the file is saved and read
        int TempoLimiteMs = 30000;
        // A connection made in the task's thread; without one the load runs on the calling thread after the
        // file was read (and the shared connection is used).
        std::function<iConexaoPtr()> FabricaConexao;
    };

    static inline const QString CANCELADA = QStringLiteral("Operação cancelada pelo usuário.");

    explicit TTarefaIbpt(TOpcoes aOpcoes, QObject* aPai = nullptr);
    ~TTarefaIbpt() override;

    void Iniciar();
    void Cancelar() { fCancelado = true; }
    bool EmExecucao() const;
    // Waits for the end (tests and the command line); true when the task ended within the time.
    bool Aguardar(int aMs = -1);
    int Quantidade() const { return fQuantidade; }

signals:
    void Log(const QString& aTexto);
    void Progresso(int aAtual, int aMaximo);
    // aOk false with the message of the failure ("Operação cancelada pelo usuário." when cancelled).
    void Concluida(bool aOk, const QString& aErro, int aQuantidade);

private:
    void doExecutar();
    void doGravar(const iConexaoPtr& aConexao);
    void doFinalizar();

    TOpcoes fOpcoes;
    QThread* fThread = nullptr;
    std::atomic<bool> fCancelado { false };
    TArquivoIbpt fTabela;
    QString fErro;
    bool fLida = false;
    bool fGravada = false;
    int fQuantidade = 0;
};
