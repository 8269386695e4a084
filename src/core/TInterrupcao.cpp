#include "TInterrupcao.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> gSinal { 0 };
// The program's name in the lines written on a signal (kept as plain bytes: the handler may write it).
char gPrograma[32] = "notivo-cli";
std::atomic<bool> gAvisado { false };
int gAviso[2] = { -1, -1 }; // the handler wakes the watcher through this pipe
const int SINAIS_PARADA[] = { SIGINT, SIGTERM };

const char* nomeSinalParada(int aSinal)
{
    return aSinal == SIGINT ? "SIGINT" : aSinal == SIGTERM ? "SIGTERM" : "sinal";
}

void escreverNoErro(const char* aTexto)
{
    size_t n = std::strlen(aTexto);
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, aTexto, n);
        if (w <= 0)
            return;
        aTexto += w;
        n -= static_cast<size_t>(w);
    }
}

void tratadorParada(int aSinal)
{
    int anterior = 0;
    if (!gSinal.compare_exchange_strong(anterior, aSinal)) {
        // Asked twice: no more waiting.
        escreverNoErro("\n");
        escreverNoErro(gPrograma);
        escreverNoErro(": interrompido.\n");
        ::_exit(128 + anterior);
    }
    const char c = static_cast<char>(aSinal);
    (void)!::write(gAviso[1], &c, 1);
}

void instalarParada(int aSinal)
{
    struct sigaction sa = {};
    sa.sa_handler = tratadorParada;
    sa.sa_flags = SA_RESTART;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(aSinal, &sa, nullptr);
}

bool ehTratadorNosso(int aSinal)
{
    struct sigaction atual = {};
    ::sigaction(aSinal, nullptr, &atual);
    return (atual.sa_flags & SA_SIGINFO) == 0 && atual.sa_handler == tratadorParada;
}

void vigiarParada(int aGracaMs)
{
    for (;;) {
        pollfd p { gAviso[0], POLLIN, 0 };
        if (::poll(&p, 1, 200) > 0)
            break;
        // The embedded Firebird engine installs its own SIGINT/SIGTERM handlers when it loads (they wait for
        // the engine's shutdown and ignore the signal meanwhile): ours are put back.
        for (int s : SINAIS_PARADA)
            if (!ehTratadorNosso(s))
                instalarParada(s);
    }
    // The command has the grace time to stop by itself; then the process ends here. The database rolls
    // back the open transaction, and files are only renamed to their real names once complete.
    ::poll(nullptr, 0, aGracaMs);
    TInterrupcao::doAvisar();
    ::_exit(TInterrupcao::CodigoSaida());
}

} // namespace

void TInterrupcao::Instalar(int aGracaMs)
{
    static bool instalado = false;
    if (instalado)
        return;
    instalado = true;
    if (::pipe2(gAviso, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    for (int s : SINAIS_PARADA)
        instalarParada(s);
    std::thread(vigiarParada, aGracaMs).detach();
}

bool TInterrupcao::Solicitada() { return gSinal.load() != 0; }

int TInterrupcao::Sinal() { return gSinal.load(); }

int TInterrupcao::CodigoSaida() { return Solicitada() ? 128 + Sinal() : 0; }

void TInterrupcao::DefinirPrograma(const char* aPrograma)
{
    std::strncpy(gPrograma, aPrograma, sizeof gPrograma - 1);
    gPrograma[sizeof gPrograma - 1] = '\0';
}

QString TInterrupcao::Mensagem()
{
    const QLatin1String sinal(nomeSinalParada(Sinal()));
    if (std::strcmp(gPrograma, "notivo-cli") != 0)
        return QStringLiteral("%1 encerrado pelo sinal %2: o que não estava gravado foi descartado.")
            .arg(QLatin1String(gPrograma), sinal);
    return QStringLiteral("notivo-cli interrompido pelo sinal %1: o comando parou antes de concluir e nada ficou "
                          "gravado pela metade.")
        .arg(sinal);
}

void TInterrupcao::doAvisar()
{
    if (!Solicitada() || gAvisado.exchange(true))
        return;
    const QByteArray linha = Mensagem().toUtf8() + '\n';
    escreverNoErro(linha.constData());
}

void TInterrupcao::doVerificar()
{
    if (Solicitada())
        throw EInterrompido();
}
