/*
 * Holds the command tables of the command line and the helpers that read options from an argument
 * list. Static TRegistroComando and TDetalheComando objects fill the tables while the program
 * starts; main() then looks the command up and passes the remaining arguments to its handler.
 * Handlers report bad input by letting EErro travel up to main(), which prints it.
 */
#include "TComandoCli.h"

#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"

std::map<QString, std::pair<QString, TComandoCli::Handler>>& TComandoCli::Registro()
{
    // Being local, the map is built on the first call, so static objects in other source files can
    // register whatever their construction order.
    static std::map<QString, std::pair<QString, Handler>> registro;
    return registro;
}

void TComandoCli::Registrar(const QString& aNome, const QString& aAjuda, Handler aHandler)
{
    // A second registration of the same name replaces the first.
    Registro()[aNome] = { aAjuda, std::move(aHandler) };
}

std::map<QString, std::function<QString()>>& TComandoCli::Detalhes()
{
    static std::map<QString, std::function<QString()>> detalhes;
    return detalhes;
}

QString TComandoCli::Ajuda(const QString& aNome)
{
    QString texto = QStringLiteral("uso: notivo-cli ") + aNome;
    const auto it = Registro().find(aNome);
    if (it != Registro().end() && !it->second.first.isEmpty())
        texto += QLatin1Char(' ') + it->second.first;
    texto += QLatin1Char('\n');
    const auto d = Detalhes().find(aNome);
    if (d != Detalhes().end())
        texto += QLatin1Char('\n') + d->second();
    return texto;
}

std::set<QString>& TComandoCli::Graficos()
{
    static std::set<QString> graficos;
    return graficos;
}

QString TComandoCli::Comando(const QStringList& aArgs)
{
    // Tries at most three words: "nfe validar x.xml", then "nfe validar", then "nfe". A longer
    // registered name would never match.
    for (int n = std::min<int>(aArgs.size(), 3); n >= 1; --n) {
        const QString nome = aArgs.mid(0, n).join(QLatin1Char(' '));
        if (Registro().count(nome))
            return nome;
    }
    return QString();
}

QString TComandoCli::Opcao(const QStringList& aArgs, const QString& aNome, const QString& aPadrao)
{
    const int i = aArgs.indexOf(aNome);
    if (i >= 0 && i + 1 < aArgs.size())
        return aArgs.at(i + 1);
    return aPadrao;
}

int TComandoCli::OpcaoInteira(const QStringList& aArgs, const QString& aNome)
{
    const QString v = Opcao(aArgs, aNome).trimmed();
    if (v.isEmpty())
        throw EErro(QStringLiteral("Informe ") + aNome);
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok)
        throw EErro(QStringLiteral("Valor inválido em %1: %2").arg(aNome, v));
    return n;
}

bool TComandoCli::TemOpcao(const QStringList& aArgs, const QString& aNome) { return aArgs.contains(aNome); }

QStringList TComandoCli::Posicionais(const QStringList& aArgs, const QStringList& aComValor)
{
    QStringList resultado;
    for (int i = 0; i < aArgs.size(); ++i) {
        const QString& a = aArgs.at(i);
        if (a.startsWith(QLatin1String("--"))) {
            // Skips the option's value: with "--emitente" listed, "--emitente 3 nota.xml" leaves
            // only "nota.xml"; unlisted, "3" would stay too.
            if (aComValor.contains(a))
                ++i;
            continue;
        }
        resultado << a;
    }
    return resultado;
}

int TComandoCli::Emissor(const QStringList& aArgs, TdmDados& aDados, const QString& aSemEmissor)
{
    TClientDataSet& e = aDados.cdsEmissores;
    const QString opcao = Opcao(aArgs, QStringLiteral("--emitente"));
    if (!opcao.isEmpty()) {
        bool ok = false;
        const int id = opcao.toInt(&ok);
        if (!ok || !e.Locate(QStringLiteral("ID_EMPRESA"), id))
            throw EErro(QStringLiteral("Emissor %1 não encontrado !").arg(opcao));
        return id;
    }
    // Each path that does not throw leaves the cursor on the chosen row, because the ID is read
    // from the current record below.
    if (e.RecordCount() == 1)
        e.First();
    else if (!e.Locate(QStringLiteral("EMISSOR_PADRAO"), 1))
        throw EErro(e.IsEmpty() && !aSemEmissor.isEmpty() ? aSemEmissor
                                                          : QStringLiteral("Informe o emissor com --emitente ID."));
    return e.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger();
}

void TComandoCli::AlertasNoConsole()
{
    auto alertas = std::make_shared<TAlertaGravador>();
    alertas->EscreverNoConsole = true;
    TfrmWindowsAlert::doInstalaBackend(alertas);
}
