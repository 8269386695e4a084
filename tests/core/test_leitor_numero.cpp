/*
 * Checks how text, JSON values and plain doubles become numbers, and which limits a column gets
 * from its name. Both tests walk tables of cases and leave the failing row's name in the trace.
 * The reader takes the value, the field's name and a range; a refusal has to be an EErro whose
 * message opens with that field name.
 */
#include "core/EErro.h"
#include "core/TLeitorNumero.h"

#include <QJsonValue>
#include <gtest/gtest.h>
#include <limits>

// Every reader of outside numbers goes through TLeitorNumero: the hostile inputs a file, a field or an answer
// can bring, against each kind of column.
TEST(LeitorNumero, RefusesNonFiniteAndOutOfRangeTextNamingTheField)
{
    const struct
    {
        const char* texto;
        // Limits are set by integer digits and by a maximum. 9999999999999.99 has 13 integer
        // digits and passes Valor, while 10000000000000 has 14 and fails; 150 fails Percentual but
        // passes { 3, 4, 0, 0 }, which has the digits for it and no maximum.
        TFaixaNumero faixa;
        bool aceito;
        // Compared in accepted rows only; the 0 of a refused row is filler.
        double esperado;
    } casos[] = {
        { "12,34", TFaixas::Valor, true, 12.34 },
        { "1.234,56", TFaixas::Valor, true, 1234.56 },
        { " 1234.56 ", TFaixas::Valor, true, 1234.56 },
        { "9999999999999.99", TFaixas::Valor, true, 9999999999999.99 },
        { "10000000000000", TFaixas::Valor, false, 0 },
        { "1e15", TFaixas::Valor, false, 0 },
        { "1e308", TFaixas::Valor, false, 0 },
        { "1e309", TFaixas::Valor, false, 0 },
        { "nan", TFaixas::Valor, false, 0 },
        { "NaN", TFaixas::Valor, false, 0 },
        { "inf", TFaixas::Valor, false, 0 },
        { "-inf", TFaixas::Valor, false, 0 },
        { "infinity", TFaixas::Valor, false, 0 },
        { "0x10", TFaixas::Valor, false, 0 },
        { "-1", TFaixas::Valor, false, 0 },
        { "", TFaixas::Valor, false, 0 },
        { "1 2", TFaixas::Valor, false, 0 },
        { "12\x1b[2J", TFaixas::Valor, false, 0 },
        { "99999999999.9999", TFaixas::Quantidade, true, 99999999999.9999 },
        { "100000000000", TFaixas::Quantidade, false, 0 },
        { "100", TFaixas::Percentual, true, 100 },
        { "100,0001", TFaixas::Percentual, false, 0 },
        { "150", TFaixas::Percentual, false, 0 },
        { "150", TFaixaNumero { 3, 4, 0, 0 }, true, 150 },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        if (c.aceito) {
            EXPECT_DOUBLE_EQ(
                TLeitorNumero::Ler(QString::fromLatin1(c.texto), QStringLiteral("CAMPO"), c.faixa), c.esperado);
        } else {
            try {
                TLeitorNumero::Ler(QString::fromLatin1(c.texto), QStringLiteral("VL_UNITARIO"), c.faixa);
                // Reached only when Ler returned. ADD_FAILURE records the miss without leaving the
                // test, so the remaining rows still run.
                ADD_FAILURE() << "aceito";
            } catch (const EErro& e) {
                EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("VL_UNITARIO: "))) << e.what();
                // Matters for the row with an escape byte: the message must not carry the raw
                // control character on to a terminal or a log.
                EXPECT_FALSE(e.Mensagem().contains(QLatin1Char('\x1b')));
            }
        }
    }
}

TEST(LeitorNumero, JsonNumbersAndColumnRangesByName)
{
    // A finite double, so this is refused for its size and not as a NaN or an infinity.
    EXPECT_THROW(TLeitorNumero::Ler(QJsonValue(1e308), QStringLiteral("QUANTIDADE"), TFaixas::Quantidade), EErro);
    // A boolean is refused, not read as 1.
    EXPECT_THROW(TLeitorNumero::Ler(QJsonValue(true), QStringLiteral("X")), EErro);
    EXPECT_THROW(
        TLeitorNumero::Conferir(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("X"), TFaixas::Valor), EErro);
    // Text inside JSON follows the same decimal comma rule as plain text.
    EXPECT_DOUBLE_EQ(TLeitorNumero::Ler(QJsonValue(QStringLiteral("2,5")), QStringLiteral("X")), 2.5);

    const struct
    {
        const char* nome;
        int inteiros;
        // Zero means no maximum besides the digits: ICMSST_MVA may go above 100, the rates may
        // not.
        double maximo;
    } campos[] = {
        { "QUANTIDADE", 11, 0 },
        { "QUANTIDADE_TRIBUTAVEL", 11, 0 },
        { "VL_UNITARIO", 11, 0 },
        { "VL_TOTAL_NF", 13, 0 },
        { "ICMS_ALIQUOTA", 3, 100 },
        { "ALIQ_NACIONAL", 3, 100 },
        { "P_RED_IBS", 3, 100 },
        { "IBSCBS_P_MUN", 3, 100 },
        { "REDUCAO_BC_ICMS", 3, 100 },
        { "ICMSST_MVA", 3, 0 },
    };
    for (const auto& c : campos) {
        SCOPED_TRACE(c.nome);
        const TFaixaNumero f = TLeitorNumero::FaixaDoCampo(QLatin1String(c.nome));
        EXPECT_EQ(f.Inteiros, c.inteiros);
        EXPECT_EQ(f.Maximo, c.maximo);
    }
}
