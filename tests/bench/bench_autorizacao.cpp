// Benchmark (not a test): NF-e drafts in the database authorized against the SEFAZ simulator through the
// workflow the windows and notivo-cli use (TdmNFe::doPreparaAutorizaNFe: load, configure, assemble, sign,
// validate, store the signed document, send, store the answer), asynchronous and synchronous, with the
// client's own time per NF-e (until the sending starts) apart from the exchange and the storing; then the
// same through one notivo-cli process per NF-e. Medians in milliseconds.
// Usage: bench_autorizacao [N]   (default 40 NF-e per mode)

#include "../nfe/NfeSefazTeste.h"
#include "core/EErro.h"
#include "fiscal/ws/TWebServices.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <algorithm>

using namespace nfe_sefaz;

namespace {

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Marks the moment the sending starts.
class TCronometro : public iNfeInterface
{
public:
    void doMostrarStatus(const QString&, const QString& aTexto) override
    {
        if (aTexto == QLatin1String("Iniciando Envio ..."))
            Envio = Relogio.nsecsElapsed() / 1e6;
    }
    void doFecharStatus() override { }
    void doMensagem(TTipoAvisoNfe, const QString&, const QString&) override { }
    QElapsedTimer Relogio;
    double Envio = 0;
};

void Rodada(const char* aNome, int aN, bool aSincrono)
{
    THelperIni::doGravaBoolean("PARAMETROS", "MODO_SINCRONO", QString(), aSincrono);
    std::vector<double> total, cliente, troca;
    // One data module for the run, as the list window keeps it.
    TCronometro c;
    TdmNFe dm(&c);
    dm.SenhaCertificadoPadrao = QStringLiteral("1234");
    dm.FiscalNFe.WebServices().Retorno.Aguardar = [](int) {};
    QElapsedTimer geral;
    geral.start();
    for (int i = 0; i < aN; ++i) {
        const int n = NovaNfe();
        c.Relogio.start();
        dm.doPreparaAutorizaNFe(n, 1, H, QStringLiteral("1"));
        const double t = c.Relogio.nsecsElapsed() / 1e6;
        if (dm.Resultado().Situacao != QLatin1String("E"))
            throw std::runtime_error(("NF-e não autorizada: " + dm.Resultado().XMotivo).toStdString());
        total.push_back(t);
        cliente.push_back(c.Envio);
        troca.push_back(t - c.Envio);
    }
    const double s = geral.nsecsElapsed() / 1e9;
    QTextStream(stdout) << aNome << ": " << aN << " NF-e in " << QString::number(s, 'f', 2)
                        << " s = " << QString::number(aN / s, 'f', 1) << " NF-e/s; per NF-e median " << Mediana(total)
                        << " ms (client " << Mediana(cliente) << " ms, exchange + storing " << Mediana(troca)
                        << " ms)\n";
}

void RodadaCli(int aN)
{
    THelperIni::doGravaBoolean("PARAMETROS", "MODO_SINCRONO", QString(), true);
    std::vector<double> total;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIVO_CERT_SENHA", "1234");
    for (int i = 0; i < aN; ++i) {
        const int n = NovaNfe();
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Pasta().path());
        QElapsedTimer t;
        t.start();
        p.start(NOTIVO_CLI, { "nfe", "autorizar", QString::number(n), "--serie", "1" });
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            throw std::runtime_error(("notivo-cli: " + p.readAllStandardError()).toStdString());
        total.push_back(t.nsecsElapsed() / 1e6);
    }
    QTextStream(stdout) << "notivo-cli nfe autorizar (synchronous, one process per NF-e): " << aN << " NF-e, median "
                        << Mediana(total) << " ms per NF-e\n";
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    TAmbienteNfe ambiente;
    try {
        ambiente.SetUp();
        Rodada("asynchronous (lot + receipt)", n, false);
        Rodada("synchronous", n, true);
        RodadaCli(std::max(1, n / 4));
    } catch (const std::exception& e) {
        QTextStream(stderr) << MensagemDe(e) << "\n";
        ambiente.TearDown();
        return 1;
    }
    ambiente.TearDown();
    return 0;
}
