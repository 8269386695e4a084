#include "THelperPesquisa.h"

#include "TFactoryConexao.h"

#include <sqlite3.h>

namespace {
// Accented letters (both cases: SQLite's UPPER folds ASCII only) and the letter each one folds to.
const QString ACENTOS = QStringLiteral("ÁÀÂÃÄÅÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇÑÝáàâãäåéèêëíìîïóòôõöúùûüçñý");
const QString LETRAS = QStringLiteral("AAAAAAEEEEIIIIOOOOOUUUUCNYAAAAAAEEEEIIIIOOOOOUUUUCNY");
// Removed from both sides. Quotes stay: "D'AGUA" is not "DAGUA", and a search for a quote finds the quote.
const QString PONTUACAO = QStringLiteral(".,-/\\():;_%");

// SQLite: the fold is the function NOTIVO_BUSCA of every connection (its parser cannot nest the replacements).
void notivoBusca(sqlite3_context* aContexto, int, sqlite3_value** aValores)
{
    if (sqlite3_value_type(aValores[0]) == SQLITE_NULL) {
        sqlite3_result_null(aContexto);
        return;
    }
    const auto* texto = reinterpret_cast<const char*>(sqlite3_value_text(aValores[0]));
    const QByteArray r = THelperPesquisa::doNormaliza(QString::fromUtf8(texto)).toUtf8();
    sqlite3_result_text(aContexto, r.constData(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

int registraNaConexao(sqlite3* aBanco, const char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function_v2(aBanco, "NOTIVO_BUSCA", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        &notivoBusca, nullptr, nullptr, nullptr);
}

// Every SQLite connection opened by this program gets the function (Qt's driver uses the same library).
const bool registrado
    = [] { return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&registraNaConexao)) == SQLITE_OK; }();

QString literal(QChar aCaractere, TTipoBanco aTipo)
{
    QString s(aCaractere);
    if (aCaractere == QLatin1Char('\''))
        s = QStringLiteral("''");
    else if (aCaractere == QLatin1Char('\\') && aTipo == tbMySQL)
        s = QStringLiteral("\\\\"); // MySQL reads backslash escapes inside literals
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}
} // namespace

QString THelperPesquisa::doNormaliza(const QString& aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    for (const QChar c : aTexto) {
        if (PONTUACAO.contains(c))
            continue;
        const int i = ACENTOS.indexOf(c);
        r += i >= 0 ? LETRAS.at(i) : c.toUpper();
    }
    return r;
}

QString THelperPesquisa::doExpressao(const QString& aColuna)
{
    return doExpressao(aColuna, TFactoryConexao::TipoBancoAtual());
}

QString THelperPesquisa::doExpressao(const QString& aColuna, TTipoBanco aTipo)
{
    if (aTipo == tbPostgreSQL) {
        // translate() maps the accents and drops the characters beyond the end of its second list.
        QString de = ACENTOS + PONTUACAO;
        de.replace(QLatin1Char('\''), QLatin1String("''"));
        return QStringLiteral("TRANSLATE(UPPER(%1), '%2', '%3')").arg(aColuna, de, LETRAS);
    }
    if (aTipo == tbSQLite && registrado)
        return QStringLiteral("NOTIVO_BUSCA(%1)").arg(aColuna);
    QString expressao = aColuna;
    for (const QChar c : PONTUACAO)
        expressao = QStringLiteral("REPLACE(%1, %2, '')").arg(expressao, literal(c, aTipo));
    // Firebird: the UTF8 collation compares without case and accents (a chain of replacements per accent
    // costs four times as much on every row).
    if (aTipo == tbFirebird)
        return expressao + QStringLiteral(" COLLATE UNICODE_CI_AI");
    expressao = QStringLiteral("UPPER(") + expressao + QLatin1Char(')');
    for (int i = 0; i < ACENTOS.size(); ++i)
        expressao = QStringLiteral("REPLACE(%1, %2, '%3')").arg(expressao, literal(ACENTOS.at(i), aTipo), LETRAS.at(i));
    return expressao;
}

QString THelperPesquisa::doContem(const QString& aTermo)
{
    return QLatin1Char('%') + doNormaliza(aTermo) + QLatin1Char('%');
}

QString THelperPesquisa::doCondicaoContem(const QString& aColuna, const QString& aParametro)
{
    return doExpressao(aColuna) + QStringLiteral(" LIKE :") + aParametro;
}
