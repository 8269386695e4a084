#pragma once

#include <QStringList>
#include <functional>
#include <map>
#include <set>

class TdmDados;

// Sub-command registry of notivo-cli. A command file registers its handlers with a static
// TRegistroComando; main() picks the longest registered prefix of the arguments.
// A handler gets the remaining arguments and returns the process exit code.
class TComandoCli
{
public:
    using Handler = std::function<int(const QStringList& aArgs)>;

    static std::map<QString, std::pair<QString, Handler>>& Registro();
    static void Registrar(const QString& aNome, const QString& aAjuda, Handler aHandler);
    // The longer help "notivo-cli COMANDO --help" prints after the usage line, where a command has one.
    static std::map<QString, std::function<QString()>>& Detalhes();
    // "uso: notivo-cli COMANDO ..." and the longer help: what "--help" of a command prints.
    static QString Ajuda(const QString& aNome);
    // Commands that draw (PDF pages, fonts) run under a GUI application on the offscreen platform.
    static std::set<QString>& Graficos();
    // The registered command that the arguments start with (longest first); empty when none.
    static QString Comando(const QStringList& aArgs);

    // Option helpers: "--nome valor" pairs and "--flag" switches.
    static QString Opcao(const QStringList& aArgs, const QString& aNome, const QString& aPadrao = QString());
    static bool TemOpcao(const QStringList& aArgs, const QString& aNome);
    // A required whole number: "Informe --nome" when the option is absent or blank, "Valor inválido em --nome: X"
    // when it is not a number.
    static int OpcaoInteira(const QStringList& aArgs, const QString& aNome);
    // Positional arguments: what is not an option nor an option's value. aComValor lists the options
    // that take a value.
    static QStringList Posicionais(const QStringList& aArgs, const QStringList& aComValor);

    // The emitter a command works for: --emitente ID, else the only one, else the default one
    // (EMISSOR_PADRAO). aDados.cdsEmissores must be loaded; it is left on the chosen row. Throws EErro with
    // the text the user sees: an unknown ID, several emitters and no default, and (aSemEmissor, when
    // given) no emitter at all.
    static int Emissor(const QStringList& aArgs, TdmDados& aDados, const QString& aSemEmissor = QString());
    // The program's dialogs written to stderr instead of shown (a command has no window to show them in).
    static void AlertasNoConsole();
};

struct TRegistroComando
{
    TRegistroComando(const QString& aNome, const QString& aAjuda, TComandoCli::Handler aHandler, bool aGrafico = false)
    {
        TComandoCli::Registrar(aNome, aAjuda, std::move(aHandler));
        if (aGrafico)
            TComandoCli::Graficos().insert(aNome);
    }
};

struct TDetalheComando
{
    TDetalheComando(const QString& aNome, std::function<QString()> aTexto)
    {
        TComandoCli::Detalhes()[aNome] = std::move(aTexto);
    }
};
