/*
 * Compiles a filter text once into a tree and then evaluates it against field values supplied by a
 * callback. The constructor passes the text through tokenizar and then TAnalisador, a
 * recursive-descent parser with one method per precedence level, from OR down to single operands.
 * Avaliar walks the finished tree without changing it, so one object can serve many rows. Syntax
 * errors raise in the constructor; evaluation knows only true and false, with no third state for
 * null.
 */
#include "TFiltroExpressao.h"

#include "core/EErro.h"

#include <QDateTime>
#include <QRegularExpression>
#include <vector>

// nE, nOu and nComparacao have two children, nNao and nEhNulo one, nCampo and nConstante none;
// avaliar indexes them without checking.
struct TFiltroExpressao::TNo
{
    enum Tipo { nCampo, nConstante, nE, nOu, nNao, nComparacao, nEhNulo } tipo;
    QString texto; // field name or operator
    // Filled for nConstante only; left invalid it stands for the NULL literal.
    QVariant valor;
    std::vector<std::unique_ptr<TNo>> filhos;
};

namespace {

struct TToken
{
    enum Tipo { tFim, tNome, tTexto, tNumero, tOperador, tAbre, tFecha } tipo;
    QString texto;
    int posicao;
};

// Cuts the text into tokens and closes the list with tFim, on which the parser relies to stop
// without checking bounds. Keywords come out as tNome; the parser tells them from field names.
std::vector<TToken> tokenizar(const QString& s)
{
    std::vector<TToken> tokens;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('\'')) {
            QString texto;
            int j = i + 1;
            bool fechou = false;
            while (j < n) {
                if (s.at(j) == QLatin1Char('\'')) {
                    // A doubled quote gives one quote: 'D''AVILA' yields the text D'AVILA.
                    if (j + 1 < n && s.at(j + 1) == QLatin1Char('\'')) {
                        texto += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    fechou = true;
                    break;
                }
                texto += s.at(j++);
            }
            if (!fechou)
                throw EErro(QStringLiteral("Filtro inválido: texto sem aspas de fechamento na posição %1").arg(i + 1));
            tokens.push_back({ TToken::tTexto, texto, i });
            i = j + 1;
        } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1).isDigit())) {
            // A minus sign belongs to the number only when a digit follows it; otherwise it is
            // refused as an unknown character.
            int j = i + 1;
            while (j < n && (s.at(j).isDigit() || s.at(j) == QLatin1Char('.')))
                ++j;
            tokens.push_back({ TToken::tNumero, s.mid(i, j - i), i });
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == QLatin1Char('_') || s.at(j) == QLatin1Char('.')))
                ++j;
            tokens.push_back({ TToken::tNome, s.mid(i, j - i), i });
            i = j;
        } else if (c == QLatin1Char('(')) {
            tokens.push_back({ TToken::tAbre, QStringLiteral("("), i++ });
        } else if (c == QLatin1Char(')')) {
            tokens.push_back({ TToken::tFecha, QStringLiteral(")"), i++ });
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
            QString op(c);
            // Looks one character ahead so that "<=" does not come out as "<" followed by "=".
            if (i + 1 < n
                && (s.at(i + 1) == QLatin1Char('=') || (c == QLatin1Char('<') && s.at(i + 1) == QLatin1Char('>'))))
                op += s.at(i + 1);
            tokens.push_back({ TToken::tOperador, op, i });
            i += op.size();
        } else {
            throw EErro(QStringLiteral("Filtro inválido: caractere '%1' na posição %2").arg(c).arg(i + 1));
        }
    }
    tokens.push_back({ TToken::tFim, QString(), n });
    return tokens;
}

// Parser over the token list, with p as the next token to read. p never passes the closing tFim,
// because each step advances only after matching some other token type.
class TAnalisador
{
public:
    using No = TFiltroExpressao::TNo;
    explicit TAnalisador(std::vector<TToken> aTokens)
        : t(std::move(aTokens))
    {
    }

    std::unique_ptr<No> analisar()
    {
        auto raiz = ou();
        // Anything left over, such as a second condition without AND, is an error.
        if (t[p].tipo != TToken::tFim)
            erro();
        return raiz;
    }

private:
    std::vector<TToken> t;
    size_t p = 0;

    [[noreturn]] void erro() const
    {
        throw EErro(QStringLiteral("Filtro inválido perto da posição %1").arg(t[p].posicao + 1));
    }
    // Consumes the token only on a match, in any letter case, so callers can try one keyword after
    // another.
    bool palavra(const char* aPalavra)
    {
        if (t[p].tipo == TToken::tNome && t[p].texto.compare(QLatin1String(aPalavra), Qt::CaseInsensitive) == 0) {
            ++p;
            return true;
        }
        return false;
    }
    std::unique_ptr<No> binario(No::Tipo aTipo, std::unique_ptr<No> a, std::unique_ptr<No> b)
    {
        auto no = std::make_unique<No>();
        no->tipo = aTipo;
        no->filhos.push_back(std::move(a));
        no->filhos.push_back(std::move(b));
        return no;
    }
    // Lowest precedence. A = 1 OR B = 2 AND C = 3 becomes nOu(A = 1, nE(B = 2, C = 3)), because
    // each side is read by e(). Repeated ORs group to the left.
    std::unique_ptr<No> ou()
    {
        auto a = e();
        while (palavra("OR"))
            a = binario(No::nOu, std::move(a), e());
        return a;
    }
    std::unique_ptr<No> e()
    {
        auto a = nao();
        while (palavra("AND"))
            a = binario(No::nE, std::move(a), nao());
        return a;
    }
    // Covers the whole comparison that follows: NOT A = 1 means NOT (A = 1). Calling itself lets
    // NOT be repeated.
    std::unique_ptr<No> nao()
    {
        if (palavra("NOT")) {
            auto no = std::make_unique<No>();
            no->tipo = No::nNao;
            no->filhos.push_back(nao());
            return no;
        }
        return comparacao();
    }
    std::unique_ptr<No> comparacao()
    {
        // Parentheses group conditions, not operands: (A) = 1 fails, since ou() demands a
        // comparison inside.
        if (t[p].tipo == TToken::tAbre) {
            ++p;
            auto dentro = ou();
            if (t[p].tipo != TToken::tFecha)
                erro();
            ++p;
            return dentro;
        }
        auto a = operando();
        // IS NOT NULL is stored as nNao over nEhNulo, so avaliar needs no separate case for it.
        if (palavra("IS")) {
            const bool negado = palavra("NOT");
            if (!palavra("NULL"))
                erro();
            auto no = std::make_unique<No>();
            no->tipo = No::nEhNulo;
            no->filhos.push_back(std::move(a));
            if (!negado)
                return no;
            auto nao = std::make_unique<No>();
            nao->tipo = No::nNao;
            nao->filhos.push_back(std::move(no));
            return nao;
        }
        QString op;
        if (t[p].tipo == TToken::tOperador)
            op = t[p++].texto;
        else if (palavra("LIKE"))
            op = QStringLiteral("LIKE");
        else
            erro();
        auto no = binario(No::nComparacao, std::move(a), operando());
        no->texto = op;
        return no;
    }
    std::unique_ptr<No> operando()
    {
        auto no = std::make_unique<No>();
        const TToken& k = t[p];
        if (k.tipo == TToken::tNome) {
            // A bare NULL becomes a constant without a value, so A = NULL is false for every row;
            // testing for null takes IS NULL.
            if (k.texto.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
                no->tipo = No::nConstante;
            } else {
                no->tipo = No::nCampo;
                no->texto = k.texto;
            }
        } else if (k.tipo == TToken::tTexto) {
            no->tipo = No::nConstante;
            no->valor = k.texto;
        } else if (k.tipo == TToken::tNumero) {
            no->tipo = No::nConstante;
            no->valor = k.texto.toDouble();
        } else {
            erro();
        }
        ++p;
        return no;
    }
};

// Answers negative, zero or positive. One numeric side is enough to compare as numbers: the text
// '10' is greater than 9, although as text it would sort before it. Text that is not a number
// counts as 0.
int comparar(const QVariant& a, const QVariant& b)
{
    // Booleans compare as the numbers 1 and 0.
    auto numero = [](const QVariant& v) { return TFiltroExpressao::IsNumero(v) || v.typeId() == QMetaType::Bool; };
    if (numero(a) || numero(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // The left side alone decides; a text on the right goes through QVariant's date conversion.
    if (a.typeId() == QMetaType::QDate || a.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.toString().compare(b.toString());
}

QVariant valorDe(const TFiltroExpressao::TNo& n, const TFiltroExpressao::TBuscaCampo& busca)
{
    return n.tipo == TFiltroExpressao::TNo::nCampo ? busca(n.texto) : n.valor;
}

bool avaliar(const TFiltroExpressao::TNo& n, const TFiltroExpressao::TBuscaCampo& busca)
{
    using No = TFiltroExpressao::TNo;
    switch (n.tipo) {
    case No::nE:
        return avaliar(*n.filhos[0], busca) && avaliar(*n.filhos[1], busca);
    case No::nOu:
        return avaliar(*n.filhos[0], busca) || avaliar(*n.filhos[1], busca);
    case No::nNao:
        return !avaliar(*n.filhos[0], busca);
    case No::nEhNulo:
        return valorDe(*n.filhos[0], busca).isNull();
    case No::nComparacao: {
        const QVariant a = valorDe(*n.filhos[0], busca);
        const QVariant b = valorDe(*n.filhos[1], busca);
        // This holds for <> too. A NOT around the comparison then gives true, unlike SQL, where
        // the result stays unknown.
        if (a.isNull() || b.isNull())
            return false;
        // The pattern 'A_C%' turns into \AA.C.*\z. The anchors make it cover the whole text, other
        // characters are escaped, and letter case counts.
        if (n.texto == QLatin1String("LIKE")) {
            QString padrao;
            for (const QChar ch : b.toString()) {
                if (ch == QLatin1Char('%'))
                    padrao += QLatin1String(".*");
                else if (ch == QLatin1Char('_'))
                    padrao += QLatin1Char('.');
                else
                    padrao += QRegularExpression::escape(QString(ch));
            }
            return QRegularExpression(
                QStringLiteral("\\A") + padrao + QStringLiteral("\\z"), QRegularExpression::DotMatchesEverythingOption)
                .match(a.toString())
                .hasMatch();
        }
        const int c = comparar(a, b);
        if (n.texto == QLatin1String("="))
            return c == 0;
        if (n.texto == QLatin1String("<>"))
            return c != 0;
        if (n.texto == QLatin1String("<"))
            return c < 0;
        if (n.texto == QLatin1String(">"))
            return c > 0;
        if (n.texto == QLatin1String("<="))
            return c <= 0;
        if (n.texto == QLatin1String(">="))
            return c >= 0;
        return false;
    }
    default:
        return !valorDe(n, busca).isNull() && valorDe(n, busca).toBool();
    }
}

// Keeps the first spelling of each name; TIPO and Tipo count as one field.
void coletar(const TFiltroExpressao::TNo& n, QStringList& campos)
{
    if (n.tipo == TFiltroExpressao::TNo::nCampo && !campos.contains(n.texto, Qt::CaseInsensitive))
        campos << n.texto;
    for (const auto& f : n.filhos)
        coletar(*f, campos);
}

} // namespace

TFiltroExpressao::TFiltroExpressao(const QString& aTexto)
    : fRaiz(TAnalisador(tokenizar(aTexto)).analisar())
{
}

// Defined here because unique_ptr needs TNo complete to delete it, and the header only declares
// it.
TFiltroExpressao::~TFiltroExpressao() = default;

bool TFiltroExpressao::IsNumero(const QVariant& aValor)
{
    switch (aValor.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

QStringList TFiltroExpressao::Campos() const
{
    QStringList campos;
    coletar(*fRaiz, campos);
    return campos;
}

bool TFiltroExpressao::Avaliar(const TBuscaCampo& aBusca) const { return avaliar(*fRaiz, aBusca); }
