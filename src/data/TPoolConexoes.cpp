#include "TPoolConexoes.h"

#include "TCacheMetadados.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <map>

namespace {

struct TEntrada
{
    std::unique_ptr<TConexaoOciosa> Conexao;
    QDeadlineTimer Vence;
};

// Raised to empty the pools of every thread: each one compares it with the value it last saw.
std::atomic<quint64> gGeracao { 1 };

struct TPoolDaThread
{
    std::map<QString, TEntrada> Entradas;
    quint64 Geracao = gGeracao.load();
    bool TimerAgendado = false;
    ~TPoolDaThread();
};

// Set once the thread's pool is gone (the thread is ending): a connection handed over then is just closed.
thread_local bool tlEncerrado = false;

TPoolDaThread::~TPoolDaThread()
{
    Entradas.clear();
    tlEncerrado = true;
}

TPoolDaThread* poolDaThread()
{
    if (tlEncerrado)
        return nullptr;
    thread_local TPoolDaThread pool;
    if (pool.Geracao != gGeracao.load()) {
        pool.Entradas.clear();
        pool.Geracao = gGeracao.load();
    }
    return &pool;
}

void agendarFechamento(TPoolDaThread& aPool, int aMs)
{
    // Only where this thread runs an event loop; elsewhere an expired connection is dropped when next asked for.
    if (aPool.TimerAgendado || !QCoreApplication::instance() || !QAbstractEventDispatcher::instance())
        return;
    aPool.TimerAgendado = true;
    QTimer::singleShot(aMs + 50, [] { TPoolConexoes::doFecharVencidas(); });
}

} // namespace

std::unique_ptr<TConexaoOciosa> TPoolConexoes::Tomar(const QString& aChave)
{
    TPoolDaThread* pool = poolDaThread();
    if (!pool)
        return nullptr;
    auto it = pool->Entradas.find(aChave);
    if (it == pool->Entradas.end())
        return nullptr;
    TEntrada entrada = std::move(it->second);
    pool->Entradas.erase(it);
    if (entrada.Vence.hasExpired() || !entrada.Conexao->isViva())
        return nullptr; // closed as it goes out of scope
    return std::move(entrada.Conexao);
}

void TPoolConexoes::Devolver(const QString& aChave, std::unique_ptr<TConexaoOciosa> aConexao, int aOciosaMs)
{
    TPoolDaThread* pool = poolDaThread();
    if (!pool || !aConexao)
        return;
    TEntrada& entrada = pool->Entradas[aChave];
    entrada.Conexao = std::move(aConexao); // an older one of the same key is closed here
    entrada.Vence = QDeadlineTimer(aOciosaMs);
    agendarFechamento(*pool, aOciosaMs);
}

void TPoolConexoes::Esvaziar()
{
    gGeracao.fetch_add(1);
    TCacheMetadados::doInvalidar();
    poolDaThread(); // this thread's at once
}

int TPoolConexoes::Ociosas()
{
    TPoolDaThread* pool = poolDaThread();
    return pool ? static_cast<int>(pool->Entradas.size()) : 0;
}

void TPoolConexoes::doFecharVencidas()
{
    TPoolDaThread* pool = poolDaThread();
    if (!pool)
        return;
    pool->TimerAgendado = false;
    qint64 proxima = -1;
    for (auto it = pool->Entradas.begin(); it != pool->Entradas.end();) {
        if (it->second.Vence.hasExpired()) {
            it = pool->Entradas.erase(it);
            continue;
        }
        const qint64 resta = it->second.Vence.remainingTime();
        proxima = proxima < 0 ? resta : std::min(proxima, resta);
        ++it;
    }
    if (proxima >= 0)
        agendarFechamento(*pool, static_cast<int>(proxima));
}
