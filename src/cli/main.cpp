#include "TComandoCli.h"
#include "core/EErro.h"
#include "core/THelperLog.h"
#include "core/TInterrupcao.h"
#include "core/TRelatorioFalha.h"
#include "data/THelperErroBanco.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <memory>

namespace {

// Only the crash-report test sets NOTIVO_TESTE_FALHA: the command then dies of SIGSEGV before it starts.
[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) void falhaDeTeste()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

// Exit codes (also in the usage text and the README).
const char* const CODIGOS_SAIDA
    = "códigos de saída: 0 concluído; 1 recusado ou falhou em parte (a mensagem diz o quê); 2 "
      "uso errado ou falha local (arquivo, banco de dados);\n  130 interrompido por "
      "SIGINT (Ctrl+C), 143 interrompido por SIGTERM: o que estava pela metade foi "
      "desfeito.\n";

// A SIGINT/SIGTERM received while the command ran wins over its own outcome: the user asked it to stop.
int saida(int aCodigo)
{
    if (!TInterrupcao::Solicitada())
        return aCodigo;
    TInterrupcao::doAvisar();
    return TInterrupcao::CodigoSaida();
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList argumentos;
    for (int i = 1; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);
    // Commands that draw pages need Qt's GUI application, headless unless a platform is chosen.
    std::unique_ptr<QCoreApplication> app;
    if (TComandoCli::Graficos().count(TComandoCli::Comando(argumentos))) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("notivo-cli"));
    const QStringList args = app->arguments().mid(1);
    QTextStream err(stderr);
    // Ctrl+C and SIGTERM end any command promptly, with nothing half-written; a crash leaves a report in Log/.
    TInterrupcao::Instalar();
    TRelatorioFalha::Instalar();

    // Longest registered command that prefixes the arguments ("nfe validar" before "nfe").
    const auto& registro = TComandoCli::Registro();
    for (int n = std::min<int>(args.size(), 3); n >= 1; --n) {
        const QString nome = args.mid(0, n).join(QLatin1Char(' '));
        auto it = registro.find(nome);
        if (it == registro.end())
            continue;
        const QStringList resto = args.mid(n);
        if (resto.contains(QLatin1String("--help")) || resto.contains(QLatin1String("-h"))) {
            QTextStream(stdout) << TComandoCli::Ajuda(nome);
            return 0;
        }
        TRelatorioFalha::DefinirComando(QStringLiteral("notivo-cli ") + nome);
        if (qEnvironmentVariable("NOTIVO_TESTE_FALHA") == QLatin1String("sinal"))
            falhaDeTeste();
        try {
            return saida(it->second.second(resto));
        } catch (const EAbort&) {
            return saida(1);
        } catch (const std::exception& e) {
            if (TInterrupcao::Solicitada())
                return saida(2);
            // The database's own words (English) become one Portuguese sentence naming the command; the
            // real text goes to Log/erros.txt beside the program either way.
            const QString mensagem = MensagemDe(e);
            const QString traducao = THelperErroBanco::doTraduz(mensagem);
            err << (traducao.isEmpty() ? mensagem : QLatin1Char('[') + nome.toUpper() + QStringLiteral("] ") + traducao)
                << Qt::endl;
            THelperLog::doGravaErro(QStringLiteral("notivo-cli ") + nome, mensagem);
            return saida(2);
        }
    }
    err << "uso: notivo-cli COMANDO [OPÇÕES]\n\ncomandos:\n";
    for (const auto& [nome, entrada] : registro)
        err << "  " << nome << "  " << entrada.first << "\n";
    err << "\n" << QString::fromUtf8(CODIGOS_SAIDA);
    return args.isEmpty() || args.first() == QLatin1String("--help") ? 0 : 2;
}
