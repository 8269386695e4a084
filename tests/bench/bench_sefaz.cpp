// Authorizations per second against the SEFAZ simulator (real TLS with a client certificate on loopback),
// synchronous and asynchronous. For each mode it reports the wall time per NF-e and splits it into the
// client's own work (build, sign, validate, build the envelope, parse the answer, attach the protocol) and
// the exchanges (TLS, transfer and the simulator's work: schema validation, signature check, state file).
// A timed run, not a test: bench_sefaz [N] (default 200 per mode).

#include "TSimuladorTeste.h"
#include "fiscal/ws/TDFeHttpCurl.h"
#include "fiscal/ws/TWebServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

struct TResultado
{
    double TotalMs = 0;
    double GeracaoMs = 0;
    double AssinaturaValidacaoMs = 0;
    double TrocasMs = 0;
};

TResultado Medir(bool aSincrono, int aN, int& aNumero)
{
    TFiscalNFe nfe;
    TSimuladorTeste::Configurar(nfe);
    nfe.Configuracoes.WebServices.AguardarConsultaRet = 0;
    TResultado r;
    QElapsedTimer total;
    total.start();
    const qint64 trocas0 = nfe.Http().TempoTrocasNs();
    for (int i = 0; i < aN; ++i) {
        nfe.NotasFiscais.Clear();
        QElapsedTimer t;
        t.start();
        NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, ++aNumero);
        r.GeracaoMs += t.nsecsElapsed() / 1e6;
        t.restart();
        nfe.AssinarNFe(n);
        n.Validar();
        r.AssinaturaValidacaoMs += t.nsecsElapsed() / 1e6;
        nfe.Enviar(QStringLiteral("1"), false, aSincrono);
        if (n.cStat() != 100) {
            std::fprintf(stderr, "falha na NF-e %d: %d\n", aNumero, n.cStat());
            std::exit(1);
        }
    }
    r.TotalMs = total.nsecsElapsed() / 1e6;
    r.TrocasMs = (nfe.Http().TempoTrocasNs() - trocas0) / 1e6;
    return r;
}

void Imprimir(const char* aModo, const TResultado& r, int aN)
{
    const double outros = r.TotalMs - r.GeracaoMs - r.AssinaturaValidacaoMs - r.TrocasMs;
    std::printf("%-10s %5d NF-e  %7.1f NF-e/s  por NF-e: total %6.2f ms | cliente %6.2f ms (geração %5.2f, "
                "assinatura+schema %5.2f, envelope/leitura/protocolo %5.2f) | trocas com o servidor %6.2f ms\n",
        aModo, aN, aN / (r.TotalMs / 1000.0), r.TotalMs / aN, (r.TotalMs - r.TrocasMs) / aN, r.GeracaoMs / aN,
        r.AssinaturaValidacaoMs / aN, outros / aN, r.TrocasMs / aN);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    TSimuladorTeste::Instancia();
    int numero = 1000;
    Medir(true, 5, numero); // warm-up: schema compilation, first TLS connection
    Imprimir("síncrono", Medir(true, n, numero), n);
    Imprimir("assíncrono", Medir(false, n, numero), n);
    return 0;
}
