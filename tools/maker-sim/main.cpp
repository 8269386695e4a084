#include "TSimuladorFabricante.h"

#include <QCoreApplication>
#include <QTextStream>

// maker-sim [options]: prints the address ("https://127.0.0.1:PORT") on the first line of standard output and
// serves until it is ended. The REST API base is that address + "/system/v1"; the update server is the
// address itself. "maker-sim --help" lists the options; a wrong option ends it with exit code 2.
namespace {

struct TOpcao
{
    const char* Nome;
    const char* Valor; // name of the value it takes; nullptr for a switch
    const char* Descricao;
};

const TOpcao OPCOES[] = {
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
    // Descriptions wrapped at 100 columns, under their own column.
    const int coluna = 26;
    auto linha = [&](const QString& aNome, const QString& aDescricao) {
        QString atual = QStringLiteral("  ") + aNome.leftJustified(coluna - 3) + QLatin1Char(' ');
        for (const QString& palavra : aDescricao.split(QLatin1Char(' '))) {
            if (atual.size() + 1 + palavra.size() > 100 && atual.trimmed().size() > aNome.size()) {
                aOut << atual << "\n";
                atual = QString(coluna, QLatin1Char(' ')) + palavra;
            } else {
                atual += (atual.endsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" ")) + palavra;
            }
        }
        aOut << atual << "\n";
    };
    for (const TOpcao& o : OPCOES)
        linha(QString::fromLatin1(o.Nome) + (o.Valor ? QLatin1Char(' ') + QString::fromLatin1(o.Valor) : QString()),
            QString::fromUtf8(o.Descricao));
    linha(QStringLiteral("-h, --help"), QStringLiteral("mostra este texto"));
}

// Empty when the arguments are well formed, else the reason.
QString ConferirArgumentos(const QStringList& aArgs)
{
    auto inteiro = [](const QString& aValor, qint64 aMinimo, qint64 aMaximo) {
        bool ok = false;
        const qint64 v = aValor.toLongLong(&ok);
        return ok && v >= aMinimo && v <= aMaximo;
    };
    const QStringList formatos = { QStringLiteral("latin1"), QStringLiteral("utf8"), QStringLiteral("utf16"),
        QStringLiteral("truncado"), QStringLiteral("layout") };
    for (qsizetype i = 0; i < aArgs.size(); ++i) {
        const QString& a = aArgs.at(i);
        const TOpcao* opcao = nullptr;
        for (const TOpcao& o : OPCOES)
            if (a == QLatin1String(o.Nome))
                opcao = &o;
        if (!opcao)
            return a.startsWith(QLatin1Char('-')) ? QStringLiteral("opção desconhecida: ") + a
                                                  : QStringLiteral("argumento inesperado: ") + a;
        if (!opcao->Valor)
            continue;
        if (i + 1 >= aArgs.size())
            return QStringLiteral("%1 precisa de um valor (%2)").arg(a, QLatin1String(opcao->Valor));
        const QString v = aArgs.at(++i);
        const bool valido = a == QLatin1String("--porta") ? inteiro(v, 0, 65535)
            : a == QLatin1String("--atraso")              ? inteiro(v, 0, 100000000)
            : a == QLatin1String("--linhas-ibpt")         ? inteiro(v, 1, 10000000)
            : a == QLatin1String("--formato-ibpt")        ? formatos.contains(v)
                                                          : !v.isEmpty();
        if (!valido)
            return QStringLiteral("valor inválido para %1: %2").arg(a, v);
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))
        || args.contains(QStringLiteral("--ajuda"))) {
        Uso(out);
        return 0;
    }
    const QString erro = ConferirArgumentos(args);
    if (!erro.isEmpty()) {
        err << "maker-sim: " << erro << "\n"
            << "use maker-sim --help para ver as opções\n";
        return 2;
    }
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
