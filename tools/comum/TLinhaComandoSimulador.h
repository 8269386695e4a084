#pragma once

// The command line of the simulators: a table of options, the usage text wrapped under its own column, and
// the check of the arguments (unknown option, stray argument, missing or invalid value) before anything starts.

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <span>

struct TOpcaoSimulador
{
    const char* Nome;
    const char* Valor; // name of the value it takes; nullptr for a switch
    const char* Descricao;
};

namespace linha_comando_simulador {

// "--help", "-h" or "--ajuda" among the arguments.
inline bool PedeAjuda(const QStringList& aArgs)
{
    return aArgs.contains(QStringLiteral("--help")) || aArgs.contains(QStringLiteral("-h"))
        || aArgs.contains(QStringLiteral("--ajuda"));
}

// One line an option, descriptions wrapped at 100 columns under the column aColuna.
inline void ImprimirOpcoes(QTextStream& aOut, std::span<const TOpcaoSimulador> aOpcoes, int aColuna)
{
    auto linha = [&](const QString& aNome, const QString& aDescricao) {
        QString atual = QStringLiteral("  ") + aNome.leftJustified(aColuna - 3) + QLatin1Char(' ');
        for (const QString& palavra : aDescricao.split(QLatin1Char(' '))) {
            if (atual.size() + 1 + palavra.size() > 100 && atual.trimmed().size() > aNome.size()) {
                aOut << atual << "\n";
                atual = QString(aColuna, QLatin1Char(' ')) + palavra;
            } else {
                atual += (atual.endsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" ")) + palavra;
            }
        }
        aOut << atual << "\n";
    };
    for (const TOpcaoSimulador& o : aOpcoes)
        linha(QString::fromLatin1(o.Nome) + (o.Valor ? QLatin1Char(' ') + QString::fromLatin1(o.Valor) : QString()),
            QString::fromUtf8(o.Descricao));
    linha(QStringLiteral("-h, --help"), QStringLiteral("mostra este texto"));
}

// An integer between the limits.
inline bool Inteiro(const QString& aValor, qint64 aMinimo, qint64 aMaximo)
{
    bool ok = false;
    const qint64 v = aValor.toLongLong(&ok);
    return ok && v >= aMinimo && v <= aMaximo;
}

// Empty when the arguments are well formed, else the reason. aValorValido judges the value of an option that
// takes one.
inline QString ConferirArgumentos(const QStringList& aArgs,
    std::span<const TOpcaoSimulador> aOpcoes,
    const std::function<bool(const QString& aOpcao, const QString& aValor)>& aValorValido)
{
    for (qsizetype i = 0; i < aArgs.size(); ++i) {
        const QString& a = aArgs.at(i);
        const TOpcaoSimulador* opcao = nullptr;
        for (const TOpcaoSimulador& o : aOpcoes)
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
        if (!aValorValido(a, v))
            return QStringLiteral("valor inválido para %1: %2 (esperado %3)").arg(a, v, QLatin1String(opcao->Valor));
    }
    return {};
}

} // namespace linha_comando_simulador
