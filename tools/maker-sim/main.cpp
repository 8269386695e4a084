#include "TSimuladorFabricante.h"

#include <QCoreApplication>
#include <QTextStream>

// maker-sim [--pasta DIR] [--porta N] [--referencia DIR] [--senha SENHA] [faults: --servico LISTA --atraso MS
//           --http500 --vazio --malformado --sem-result --sem-tamanho --formato-ibpt latin1|utf8|utf16|truncado|layout
//           --linhas-ibpt N]
// Prints the address ("https://127.0.0.1:PORT") on the first line of standard output and serves until it
// is ended. The REST API base is that address + "/system/v1"; the update server is the address itself.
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
        out << "uso: maker-sim [--pasta DIR] [--porta N] [--referencia DIR] [--senha SENHA]\n"
               "                [--servico data,cnpj,cclasstrib,smtp,viacep,opencep,ibpt,atualizacao]\n"
               "                [--atraso MS] [--http500] [--vazio] [--malformado] [--sem-result] [--sem-tamanho]\n"
               "                [--formato-ibpt latin1|utf8|utf16|truncado|layout] [--linhas-ibpt N]\n"
               "As falhas valem também pelo arquivo controle.ini da pasta, relido a cada pedido.\n";
        return 0;
    }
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
        out.flush();
        err << "maker-sim: API " << sim.Endereco() << "/system/v1, pasta " << o.Pasta
            << " (ac-teste.pem, atualizacao/, controle.ini)\n";
        err.flush();
        return app.exec();
    } catch (const std::exception& e) {
        err << "maker-sim: " << e.what() << "\n";
        return 1;
    }
}
