#include "TTarefaIbpt.h"

#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "core/THttpCurl.h"
#include "data/TdmDados.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

TTarefaIbpt::TTarefaIbpt(TOpcoes aOpcoes, QObject* aPai)
    : QObject(aPai)
    , fOpcoes(std::move(aOpcoes))
{
}

TTarefaIbpt::~TTarefaIbpt()
{
    if (fThread) {
        fCancelado = true;
        fThread->wait();
        delete fThread;
    }
}

bool TTarefaIbpt::EmExecucao() const { return fThread && fThread->isRunning(); }

bool TTarefaIbpt::Aguardar(int aMs)
{
    if (!fThread)
        return true;
    QDeadlineTimer prazo(aMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(aMs));
    while (!fThread->isFinished() && !prazo.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        fThread->wait(10);
    }
    // The end handler runs on this thread: let it.
    QCoreApplication::processEvents();
    return fThread->isFinished();
}

void TTarefaIbpt::Iniciar()
{
    if (EmExecucao())
        return;
    delete fThread;
    fCancelado = false;
    fErro.clear();
    fLida = fGravada = false;
    fThread = QThread::create([this] { doExecutar(); });
    connect(fThread, &QThread::finished, this, &TTarefaIbpt::doFinalizar);
    fThread->start();
}

void TTarefaIbpt::doExecutar()
{
    try {
        Q_EMIT Progresso(0, 0);
        if (fOpcoes.Baixar) {
            Q_EMIT Log(QStringLiteral("Verificando internet ..."));
            if (!THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()))
                throw EErro(QStringLiteral("Não existe Conexão com a Internet !"));
            Q_EMIT Log(QStringLiteral("Iniciando Download ..."));
            THttpCurl::Baixar(
                fOpcoes.Url, fOpcoes.Arquivo, fOpcoes.TempoLimiteMs, [this](qint64 aRecebidos, qint64 aTotal) {
                    if (aTotal > 0)
                        Q_EMIT Progresso(static_cast<int>(aRecebidos / 1024), static_cast<int>(aTotal / 1024));
                    return !fCancelado;
                });
        }
        if (fCancelado)
            throw EAbort();
        if (!QFileInfo::exists(fOpcoes.Arquivo))
            throw EErro(QStringLiteral("Arquivo não encontrado: ") + fOpcoes.Arquivo);
        fTabela = TServiceIbpt::doLerArquivo(fOpcoes.Arquivo);
        const int total = static_cast<int>(fTabela.Registros.size());
        Q_EMIT Progresso(0, total);
        for (int i = 1; i <= total; i += 1000)
            Q_EMIT Log(QStringLiteral("Lendo %1 de %2 registros ...").arg(std::min(i + 999, total)).arg(total));
        fLida = true;
        if (fCancelado)
            throw EAbort();
        if (fOpcoes.FabricaConexao) {
            const iConexaoPtr conexao = fOpcoes.FabricaConexao();
            doGravar(conexao);
        }
    } catch (const EAbort&) {
        fErro = CANCELADA;
    } catch (const std::exception& e) {
        fErro = MensagemDe(e);
    }
}

void TTarefaIbpt::doGravar(const iConexaoPtr& aConexao)
{
    const int total = static_cast<int>(fTabela.Registros.size());
    Q_EMIT Log(QStringLiteral("Limpando dados da tabela atual ..."));
    Q_EMIT Log(QStringLiteral("Executando %1 Inserções, aguarde ...").arg(total));
    TServiceIbpt::doCarregar(fTabela, aConexao, [this, total](int aFeitas) {
        if (aFeitas % 250 == 0 || aFeitas == total)
            Q_EMIT Progresso(aFeitas, total);
        return !fCancelado;
    });
    fQuantidade = total;
    fGravada = true;
}

void TTarefaIbpt::doFinalizar()
{
    // Without a connection of its own the task read the file only: the load runs here, on the shared one.
    if (fErro.isEmpty() && fLida && !fGravada) {
        try {
            doGravar(TdmDados::Conexao());
        } catch (const EAbort&) {
            fErro = CANCELADA;
        } catch (const std::exception& e) {
            fErro = MensagemDe(e);
        }
    }
    fTabela = TArquivoIbpt();
    if (fErro.isEmpty()) {
        Q_EMIT Log(QStringLiteral("Download e Atualização finalizados com sucesso ..."));
        Q_EMIT Concluida(true, QString(), fQuantidade);
    } else {
        Q_EMIT Log(fErro);
        Q_EMIT Concluida(false, fErro, 0);
    }
}
