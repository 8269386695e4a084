#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// How far a numeric column reaches: the digits before and after the decimal point the layout gives it and,
// for rates, the range of a percentage. Every number that comes from outside (a typed field, a JSON draft,
// an IBPT line, a spreadsheet cell, a maker's answer) is read through TLeitorNumero against one of these,
// so "nan", "inf", 1e308 or a value the column cannot hold is refused with the field's name instead of
// being stored as garbage.
struct TFaixaNumero
{
    int Inteiros = 13;
    int Decimais = 2;
    double Minimo = 0;
    // 0: only the digits limit the value.
    double Maximo = 0;
};

namespace TFaixas {
// Amounts: 13 digits and 2 decimals.
inline constexpr TFaixaNumero Valor { 13, 2, 0, 0 };
// Unit values: 11 digits and up to 10 decimals.
inline constexpr TFaixaNumero ValorUnitario { 11, 10, 0, 0 };
// Quantities: 11 digits and 4 decimals (commercial and taxable quantities of an item).
inline constexpr TFaixaNumero Quantidade { 11, 4, 0, 0 };
// Quantities of the wider columns (weights, the tax-on-quantity bases): 15 digits and 4 decimals.
inline constexpr TFaixaNumero Quantidade15 { 15, 4, 0, 0 };
// Rates given as a percentage: 0 to 100 with up to 4 decimals.
inline constexpr TFaixaNumero Percentual { 3, 4, 0, 100 };
} // namespace TFaixas

class TLeitorNumero
{
public:
    // The text as a number: decimal comma or point ("1.234,56", "1234.56", "1234,56"), blanks around it
    // ignored. Throws EErro "<campo>: ..." when the text is not a finite number or falls outside the range.
    static double Ler(const QString& aTexto, const QString& aCampo, const TFaixaNumero& aFaixa = TFaixas::Valor);
    // A JSON number (a JSON string holding a number too); null/absent are not accepted here.
    static double Ler(const QJsonValue& aValor, const QString& aCampo, const TFaixaNumero& aFaixa = TFaixas::Valor);
    // An already-read number checked against the range.
    static double Conferir(double aValor, const QString& aCampo, const TFaixaNumero& aFaixa = TFaixas::Valor);
    // Why the value does not fit the range (empty when it fits).
    static std::optional<QString> Problema(double aValor, const TFaixaNumero& aFaixa);
    // The range of a column by its name, as the layout sizes it: quantities, unit values, weights, rates
    // (…ALIQ…, P_…, REDUCAO…, PORCENTAGEM…) and, for everything else, an amount.
    static TFaixaNumero FaixaDoCampo(const QString& aNome);
    // The text as a number, without a range: nullopt when it is not a finite number.
    static std::optional<double> Numero(const QString& aTexto);
};
