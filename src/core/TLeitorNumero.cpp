/*
 * Turns numbers that arrive as text or JSON into doubles and refuses those a column cannot hold.
 * Both Ler overloads end in Conferir, the text one by way of Numero, and Conferir throws what
 * Problema reports, so one range check serves both kinds of input. Numero and Problema answer
 * through an optional instead of throwing, which lets a caller probe a value first. FaixaDoCampo
 * picks the range from the column's name.
 */
#include "TLeitorNumero.h"

#include "EErro.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

// Keeps an error message short and on one line: 40 characters at most plus "...", with control
// characters such as a line break shown as "?".
QString amostra(const QString& aTexto)
{
    QString t = aTexto.left(40);
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return aTexto.size() > 40 ? t + QStringLiteral("...") : t;
}

QString limiteTexto(const TFaixaNumero& aFaixa)
{
    return QStringLiteral("%1 dígitos inteiros e %2 decimais").arg(aFaixa.Inteiros).arg(aFaixa.Decimais);
}

} // namespace

std::optional<double> TLeitorNumero::Numero(const QString& aTexto)
{
    QString s = aTexto.trimmed();
    // Only digits, one sign in front, separators and an exponent: "nan", "inf", "0x10" and the like are not
    // numbers of a fiscal document.
    static const QRegularExpression forma(QStringLiteral("^[+-]?[0-9.,]+([eE][+-]?[0-9]+)?$"));
    if (s.isEmpty() || s.size() > 64 || !forma.match(s).hasMatch())
        return std::nullopt;
    if (s.contains(QLatin1Char(',')))
        s = s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QString> TLeitorNumero::Problema(double aValor, const TFaixaNumero& aFaixa)
{
    if (!std::isfinite(aValor))
        return QStringLiteral("não é um número finito");
    if (aValor < aFaixa.Minimo)
        return aFaixa.Minimo == 0 ? QStringLiteral("o valor não pode ser negativo")
                                  : QStringLiteral("o valor é menor que %1").arg(aFaixa.Minimo);
    if (aFaixa.Maximo > 0 && aValor > aFaixa.Maximo)
        return QStringLiteral("o valor passa de %1").arg(aFaixa.Maximo);
    // The value rounded to the column's decimals must keep within its integer digits.
    const double escala = std::pow(10.0, aFaixa.Decimais);
    // With 3 integer digits and 4 decimals, 999.99996 rounds to 1000 and is refused, while
    // 999.9999 fits; comparing before rounding would let the first through.
    const double limite = std::pow(10.0, aFaixa.Inteiros);
    if (std::fabs(std::round(aValor * escala) / escala) >= limite)
        return QStringLiteral("o valor passa do tamanho do campo (%1)").arg(limiteTexto(aFaixa));
    return std::nullopt;
}

double TLeitorNumero::Conferir(double aValor, const QString& aCampo, const TFaixaNumero& aFaixa)
{
    if (const auto p = Problema(aValor, aFaixa))
        throw EErro(QStringLiteral("%1: %2.").arg(aCampo, *p));
    return aValor;
}

double TLeitorNumero::Ler(const QString& aTexto, const QString& aCampo, const TFaixaNumero& aFaixa)
{
    const auto d = Numero(aTexto);
    if (!d)
        throw EErro(QStringLiteral("%1: \"%2\" não é um número.").arg(aCampo, amostra(aTexto)));
    return Conferir(*d, aCampo, aFaixa);
}

double TLeitorNumero::Ler(const QJsonValue& aValor, const QString& aCampo, const TFaixaNumero& aFaixa)
{
    if (aValor.isString())
        return Ler(aValor.toString(), aCampo, aFaixa);
    if (!aValor.isDouble())
        throw EErro(QStringLiteral("%1: informe um número.").arg(aCampo));
    return Conferir(aValor.toDouble(), aCampo, aFaixa);
}

// The first match wins, so the order counts: P_MVA meets the MVA test before the P_ one and may
// reach 999.9999, where a percentage stops at 100.
TFaixaNumero TLeitorNumero::FaixaDoCampo(const QString& aNome)
{
    const QString n = aNome.toUpper();
    if (n == QLatin1String("QUANTIDADE") || n == QLatin1String("QUANTIDADE_TRIBUTAVEL"))
        return TFaixas::Quantidade;
    if (n == QLatin1String("VL_UNITARIO") || n.endsWith(QLatin1String("_UN")))
        return TFaixas::ValorUnitario;
    if (n.startsWith(QLatin1String("VOL_PESO")))
        return { 12, 3, 0, 0 };
    if (n.contains(QLatin1String("MVA"))) // a margin may pass 100 %
        return { 3, 4, 0, 0 };
    if (n.contains(QLatin1String("ALIQ")) || n.contains(QLatin1String("PORCENTAGEM"))
        || n.startsWith(QLatin1String("REDUCAO")) || n.startsWith(QLatin1String("P_"))
        || n.contains(QLatin1String("_P_")) || n.startsWith(QLatin1String("PERC")))
        return TFaixas::Percentual;
    return TFaixas::Valor;
}
