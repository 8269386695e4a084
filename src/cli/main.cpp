#include "TComandoCli.h"
#include "core/EErro.h"
#include "core/THelperLog.h"
#include "data/THelperErroBanco.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <memory>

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
        try {
            return it->second.second(resto);
        } catch (const EAbort&) {
            return 1;
        } catch (const std::exception& e) {
            // The database's own words (English) become one Portuguese sentence naming the command; the
            // real text goes to Log/erros.txt beside the program either way.
            const QString mensagem = MensagemDe(e);
            const QString traducao = THelperErroBanco::doTraduz(mensagem);
            err << (traducao.isEmpty() ? mensagem : QLatin1Char('[') + nome.toUpper() + QStringLiteral("] ") + traducao)
                << Qt::endl;
            THelperLog::doGravaErro(QStringLiteral("notivo-cli ") + nome, mensagem);
            return 2;
        }
    }
    err << "uso: notivo-cli COMANDO [OPÇÕES]\n\ncomandos:\n";
    for (const auto& [nome, entrada] : registro)
        err << "  " << nome << "  " << entrada.first << "\n";
    return args.isEmpty() || args.first() == QLatin1String("--help") ? 0 : 2;
}
