/*
 * Turns the command line into a TSimuladorSefaz::TOpcoes, starts the simulator with it and hands
 * control to Qt's event loop. OPCOES feeds both the help text and the argument check. main looks
 * for a help request first, then checks, and only then converts, since the conversions report no
 * errors themselves and rely on ConferirArgumentos having refused bad values. Exit code 0 follows
 * the help, 2 a refused argument and 1 an exception; otherwise the event loop supplies it.
 */
#include "../comum/TLinhaComandoSimulador.h"
#include "TSimuladorSefaz.h"
#include "fiscal/ws/TCodigosUF.h"

#include <QCoreApplication>
#include <QTextStream>

// sefaz-sim [options]: prints the address ("https://127.0.0.1:PORT") on the first line of standard output and
// serves until it is ended. The folder keeps the certificates (test CA, client PFX files, server
// certificate), the state and "servicos.ini", an address table that points the state's services at the
// simulator. "sefaz-sim --help" lists the options; a wrong option ends it with exit code 2.
namespace {

namespace lc = linha_comando_simulador;

// A null second field belongs to an option that stands alone, without a value. A new option needs
// a row here, a case in ConferirArgumentos if its value is restricted, and code that reads it.
const TOpcaoSimulador OPCOES[] = {
    { "--pasta", "DIR",
        "pasta dos certificados, do estado e de servicos.ini (criada se faltar; padrão: sefaz-sim-dados na pasta "
        "atual)" },
    { "--porta", "N", "porta em 127.0.0.1 (padrão 0: uma porta livre, escrita na primeira linha da saída)" },
    { "--uf", "UF", "UF da autorizadora simulada (padrão SP)" },
    { "--ambiente", "H|P", "H homologação (padrão) ou P produção" },
    { "--schemas", "DIR", "pasta dos schemas XSD da NF-e 4.00 (padrão: os da referência)" },
    { "--senha", "SENHA", "senha dos PFX de cliente gravados na primeira partida (padrão 1234)" },
    { "--ac-cliente", "PEM", "mais uma AC confiável dos certificados de cliente (pode repetir)" },
    { "--atraso", "MS", "falha: espera MS milissegundos antes de responder" },
    { "--reset", nullptr, "falha: derruba a conexão (reset) em vez de responder" },
    { "--http500", nullptr, "falha: HTTP 500 com um SOAP Fault" },
    { "--malformado", nullptr, "falha: HTTP 200 com um corpo que não é XML" },
    { "--vazio", nullptr, "falha: HTTP 200 com o corpo vazio" },
    { "--html", nullptr, "falha: HTTP 200 com uma página HTML" },
    { "--binario", nullptr, "falha: HTTP 200 com 64 kB de bytes que não são texto" },
    { "--gigante", nullptr, "falha: HTTP 200 com 40 MB, além do que o programa aceita" },
    { "--redirecionar", "URL", "falha: HTTP 307 para URL" },
    { "--falha-servico", "RAIZ",
        "as falhas de transporte valem só para o pedido dessa raiz (enviNFe, consReciNFe, consSitNFe, ...)" },
    { "--em-processamento", "N", "responde 105 (lote em processamento) a N consultas de recibo antes do 104" },
    { "--denegar", "301|302", "autorizações são denegadas com esse código" },
    { "--paralisado", "108|109", "todos os serviços respondem serviço paralisado" },
    { "--consumo-indevido", nullptr, "todos os serviços respondem 656 (consumo indevido)" },
    { "--prazo-cancelamento", "HORAS", "prazo do cancelamento depois da autorização (padrão 24)" },
};

void Uso(QTextStream& aOut)
{
    aOut << "uso: sefaz-sim [opções]\n"
            "Simulador da SEFAZ: os serviços NF-e 4.00 de uma UF em HTTPS em 127.0.0.1, com certificado de cliente.\n"
            "Escreve o endereço (https://127.0.0.1:PORTA) na primeira linha da saída e atende até ser encerrado.\n"
            "Na primeira partida grava na pasta ac-teste.pem, os PFX de cliente (empresa-teste.pfx, ...) e o\n"
            "certificado do servidor; a cada partida, servicos.ini (a tabela de endereços que aponta a UF e as\n"
            "SVC para o simulador) e endereco.txt. As falhas valem também pelo arquivo controle.ini da pasta,\n"
            "relido a cada pedido.\n\nopções:\n";
    lc::ImprimirOpcoes(aOut, OPCOES, 29);
}

// Empty when the arguments are well formed, else the reason.
QString ConferirArgumentos(const QStringList& aArgs)
{
    // Options without a case of their own, such as --pasta, need only a non-empty value. The port
    // limit protects the cast to quint16 in main, where 65536 would wrap to 0 and ask for a free
    // port.
    return lc::ConferirArgumentos(aArgs, OPCOES, [&](const QString& a, const QString& v) {
        return a == QLatin1String("--porta") ? lc::Inteiro(v, 0, 65535)
            : a == QLatin1String("--atraso") || a == QLatin1String("--em-processamento")
                || a == QLatin1String("--prazo-cancelamento")
            ? lc::Inteiro(v, 0, 100000000)
            : a == QLatin1String("--ambiente") ? v.compare(QLatin1String("H"), Qt::CaseInsensitive) == 0
                || v.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0
            : a == QLatin1String("--uf")         ? TCodigosUF::Codigo(v.toUpper()) != 0
            : a == QLatin1String("--denegar")    ? v == QLatin1String("301") || v == QLatin1String("302")
            : a == QLatin1String("--paralisado") ? v == QLatin1String("108") || v == QLatin1String("109")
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
    if (lc::PedeAjuda(args)) {
        Uso(out);
        return 0;
    }
    const QString erro = ConferirArgumentos(args);
    if (!erro.isEmpty()) {
        err << "sefaz-sim: " << erro << "\n"
            << "use sefaz-sim --help para ver as opções\n";
        return 2;
    }
    // Takes the word after the first occurrence of the option, or the default when it is absent:
    // "--porta 8443 --porta 9000" gives 8443.
    auto valor = [&](const QString& aNome, const QString& aPadrao = QString()) {
        const qsizetype i = args.indexOf(aNome);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : aPadrao;
    };
    try {
        TSimuladorSefaz::TOpcoes o;
        o.Pasta = valor(QStringLiteral("--pasta"), QStringLiteral("sefaz-sim-dados"));
        o.Porta = static_cast<quint16>(valor(QStringLiteral("--porta"), QStringLiteral("0")).toUInt());
        o.UF = valor(QStringLiteral("--uf"), QStringLiteral("SP")).toUpper();
        // at(0) needs a non-empty string; the check lets through only H or P, in either case.
        o.Ambiente = valor(QStringLiteral("--ambiente"), QStringLiteral("H")).toUpper().at(0);
        o.PastaSchemas = valor(QStringLiteral("--schemas"));
        o.Senha = valor(QStringLiteral("--senha"), QStringLiteral("1234"));
        // Unlike valor, this collects repeated options. The inner ++i steps over the value, so
        // "--ac-cliente a.pem --ac-cliente b.pem" reads a.pem at i = 0 and b.pem at i = 2.
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            if (args.at(i) == QLatin1String("--ac-cliente"))
                o.CAsClientes << args.at(++i);
        o.Falhas.LerArgumentos(args);
        // Declared after app and inside the try block, so it lives through exec() and is destroyed
        // before the application object its sockets depend on.
        TSimuladorSefaz sim(o);
        sim.Iniciar();
        out << sim.Endereco() << "\n";
        // exec() does not return while the simulator serves, so without this flush a program
        // reading the address through a pipe could wait forever. The summary goes to standard
        // error to keep standard output to the address alone.
        out.flush();
        err << "sefaz-sim: UF " << o.UF << ", ambiente " << o.Ambiente << ", pasta " << o.Pasta
            << " (servicos.ini, ac-teste.pem, empresa-teste.pfx)\n";
        err.flush();
        return app.exec();
    } catch (const std::exception& e) {
        err << "sefaz-sim: " << e.what() << "\n";
        return 1;
    }
}
