/*
 * Command line front end of a local HTTPS simulator: it checks the arguments against one option
 * table, copies them into the simulator's options, starts it and runs the Qt event loop. The same
 * table feeds the help text and the argument check, so both change together. Values are read only
 * after the check has passed, so the reading code converts them without testing again. Errors go
 * to standard error.
 */
#include "../comum/TLinhaComandoSimulador.h"
#include "TSimuladorFabricante.h"

#include <QCoreApplication>
#include <QTextStream>

// maker-sim [options]: prints the address ("https://127.0.0.1:PORT") on the first line of standard output and
// serves until it is ended. The REST API base is that address + "/system/v1"; the update server is the
// address itself. "maker-sim --help" lists the options; a wrong option ends it with exit code 2.
namespace {

namespace lc = linha_comando_simulador;

// Entries with nullptr in the second field are switches without a value. A new option needs a line
// here, a range in ConferirArgumentos when it is not plain text, and code that reads it, in main
// or in Falhas.LerArgumentos.
const TOpcaoSimulador OPCOES[] = {
    { "--pasta", "DIR",
        "pasta dos certificados, do servidor de atualização e de controle.ini (criada se faltar; padrão: "
        "maker-sim-dados na pasta atual)" },
    { "--porta", "N", "porta em 127.0.0.1 (padrão 0: uma porta livre, escrita na primeira linha da saída)" },
    { "--referencia", "DIR", "pasta dos dados de referência publicados (tabela cClassTrib; padrão: a do projeto)" },
    { "--senha", "SENHA", "senha dos PFX de teste gravados na primeira partida (padrão 1234)" },
    { "--servico", "LISTA",
        "as falhas valem só para esses serviços, separados por vírgula: data, cnpj, cclasstrib, smtp, viacep, "
        "opencep, ibpt, atualizacao" },
    { "--atraso", "MS", "falha: espera MS milissegundos antes de responder" },
    { "--http500", nullptr, "falha: HTTP 500" },
    { "--vazio", nullptr, "falha: HTTP 200 com o corpo vazio" },
    { "--malformado", nullptr, "falha: HTTP 200 com um corpo que não é JSON (nem CSV)" },
    { "--sem-result", nullptr, "falha: HTTP 200 com um objeto JSON sem \"result\"" },
    { "--sem-tamanho", nullptr, "falha: resposta sem Content-Length (o corpo acaba quando a conexão fecha)" },
    { "--formato-ibpt", "FORMATO",
        "arquivo IBPT em latin1 (padrão, como o IBPT publica), utf8, utf16, truncado ou layout (outro leiaute)" },
    { "--linhas-ibpt", "N", "registros por arquivo IBPT de cada UF (padrão 20000)" },
};

void Uso(QTextStream& aOut)
{
    aOut << "uso: maker-sim [opções]\n"
            "Simulador do fabricante: a API REST (/system/v1), os serviços de CEP e o servidor de atualização\n"
            "em HTTPS em 127.0.0.1. Escreve o endereço (https://127.0.0.1:PORTA) na primeira linha da saída e\n"
            "atende até ser encerrado. As falhas valem também pelo arquivo controle.ini da pasta, relido a cada\n"
            "pedido.\n\nopções:\n";
    lc::ImprimirOpcoes(aOut, OPCOES, 26);
}

// Empty when the arguments are well formed, else the reason.
QString ConferirArgumentos(const QStringList& aArgs)
{
    const QStringList formatos = { QStringLiteral("latin1"), QStringLiteral("utf8"), QStringLiteral("utf16"),
        QStringLiteral("truncado"), QStringLiteral("layout") };
    return lc::ConferirArgumentos(aArgs, OPCOES, [&](const QString& a, const QString& v) {
        // Numeric options have their bounds here; 65535 is the largest port, so the quint16 cast
        // in main loses nothing. Options not named here just need a non-empty value.
        return a == QLatin1String("--porta")       ? lc::Inteiro(v, 0, 65535)
            : a == QLatin1String("--atraso")       ? lc::Inteiro(v, 0, 100000000)
            : a == QLatin1String("--linhas-ibpt")  ? lc::Inteiro(v, 1, 10000000)
            : a == QLatin1String("--formato-ibpt") ? formatos.contains(v)
                                                   : !v.isEmpty();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Help comes before the check, so a request for it is answered even when other arguments are
    // wrong.
    if (lc::PedeAjuda(args)) {
        Uso(out);
        return 0;
    }
    const QString erro = ConferirArgumentos(args);
    if (!erro.isEmpty()) {
        err << "maker-sim: " << erro << "\n"
            << "use maker-sim --help para ver as opções\n";
        return 2;
    }
    // Takes the argument right after the name: --porta 8443 gives "8443"; a name that is absent or
    // last gives the default.
    auto valor = [&](const QString& aNome, const QString& aPadrao = QString()) {
        const qsizetype i = args.indexOf(aNome);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : aPadrao;
    };
    try {
        TSimuladorFabricante::TOpcoes o;
        o.Pasta = valor(QStringLiteral("--pasta"), QStringLiteral("maker-sim-dados"));
        o.Porta = static_cast<quint16>(valor(QStringLiteral("--porta"), QStringLiteral("0")).toUInt());
        o.Referencia = valor(QStringLiteral("--referencia"), QStringLiteral(NOTIVO_REFERENCIA_PADRAO));
        o.SenhaCertificados = valor(QStringLiteral("--senha"), QStringLiteral("1234"));
        o.Falhas.LerArgumentos(args);
        TSimuladorFabricante sim(o);
        sim.Iniciar();
        out << sim.Endereco() << "\n";
        // The event loop below runs until the process ends, so without this flush a program
        // reading the address through a pipe would wait for a line still in the buffer.
        out.flush();
        err << "maker-sim: API " << sim.Endereco() << "/system/v1, pasta " << o.Pasta
            << " (ac-teste.pem, atualizacao/, controle.ini)\n";
        err.flush();
        return app.exec();
    } catch (const std::exception& e) {
        // A std::exception from the start-up ends with 1, apart from the 2 of wrong arguments.
        err << "maker-sim: " << e.what() << "\n";
        return 1;
    }
}
