#include "TSimuladorSefaz.h"

#include <QCoreApplication>
#include <QTextStream>

// sefaz-sim [--pasta DIR] [--porta N] [--uf UF] [--ambiente H|P] [--schemas DIR] [--senha SENHA]
//           [--ac-cliente PEM] [faults: --atraso MS --reset --http500 --malformado --vazio
//           --em-processamento N --denegar 301|302 --paralisado 108|109 --consumo-indevido
//           --prazo-cancelamento HORAS --falha-servico RAIZ]
// Prints the address ("https://127.0.0.1:PORT") on the first line of standard output and serves until
// it is ended. The folder keeps the certificates (test CA, client PFX files, server certificate), the
// state and "servicos.ini", an address table that points the state's services at the simulator.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    auto valor = [&](const QString& aNome, const QString& aPadrao = QString()) {
        const qsizetype i = args.indexOf(aNome);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : aPadrao;
    };
    if (args.contains(QStringLiteral("--ajuda")) || args.contains(QStringLiteral("-h"))) {
        out << "uso: sefaz-sim [--pasta DIR] [--porta N] [--uf UF] [--ambiente H|P] [--schemas DIR] [--senha SENHA]\n"
               "                [--ac-cliente PEM] [--atraso MS] [--reset] [--http500] [--malformado] [--vazio]\n"
               "                [--html] [--binario] [--redirecionar URL]\n"
               "                [--em-processamento N] [--denegar 301|302] [--paralisado 108|109]\n"
               "                [--consumo-indevido] [--prazo-cancelamento HORAS] [--falha-servico RAIZ]\n";
        return 0;
    }
    try {
        TSimuladorSefaz::TOpcoes o;
        o.Pasta = valor(QStringLiteral("--pasta"), QStringLiteral("sefaz-sim-dados"));
        o.Porta = static_cast<quint16>(valor(QStringLiteral("--porta"), QStringLiteral("0")).toUInt());
        o.UF = valor(QStringLiteral("--uf"), QStringLiteral("SP")).toUpper();
        o.Ambiente = valor(QStringLiteral("--ambiente"), QStringLiteral("H")).toUpper().at(0);
        o.PastaSchemas = valor(QStringLiteral("--schemas"));
        o.Senha = valor(QStringLiteral("--senha"), QStringLiteral("1234"));
        if (args.contains(QStringLiteral("--ac-cliente")))
            o.CAsClientes << valor(QStringLiteral("--ac-cliente"));
        o.Falhas.LerArgumentos(args);
        TSimuladorSefaz sim(o);
        sim.Iniciar();
        out << sim.Endereco() << "\n";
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
