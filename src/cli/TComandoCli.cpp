#include "TComandoCli.h"

std::map<QString, std::pair<QString, TComandoCli::Handler>>& TComandoCli::Registro()
{
    static std::map<QString, std::pair<QString, Handler>> registro;
    return registro;
}

void TComandoCli::Registrar(const QString& aNome, const QString& aAjuda, Handler aHandler)
{
    Registro()[aNome] = { aAjuda, std::move(aHandler) };
}

std::set<QString>& TComandoCli::Graficos()
{
    static std::set<QString> graficos;
    return graficos;
}

QString TComandoCli::Comando(const QStringList& aArgs)
{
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

bool TComandoCli::TemOpcao(const QStringList& aArgs, const QString& aNome) { return aArgs.contains(aNome); }

QStringList TComandoCli::Posicionais(const QStringList& aArgs, const QStringList& aComValor)
{
    QStringList resultado;
    for (int i = 0; i < aArgs.size(); ++i) {
        const QString& a = aArgs.at(i);
        if (a.startsWith(QLatin1String("--"))) {
            if (aComValor.contains(a))
                ++i;
            continue;
        }
        resultado << a;
    }
    return resultado;
}
