/*
 * Edits a number as text in Brazilian notation with a fixed count of decimals. doLer turns text
 * into a double and doFormatar does the reverse; reading, validation and the tidy-up on leaving
 * the field all rest on that pair. Text that doLer refuses stays visible, so doValida can quote
 * it.
 */
#include "TCampoNumerico.h"

#include <QLocale>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <cmath>

TCampoNumerico::TCampoNumerico(int aCasas, QWidget* aPai)
    : QLineEdit(aPai)
    , fCasas(aCasas)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]{0,24}")), this));
    setText(doFormatar(0, fCasas));
}

bool TCampoNumerico::doLer(const QString& aTexto, double& aValor)
{
    QString t = aTexto.trimmed();
    if (t.isEmpty()) {
        aValor = 0;
        return true;
    }
    // A comma makes every point a thousands mark: "1.234,56" becomes "1234.56". Without a comma,
    // several points are also grouping, so "1.234.567" reads 1234567, while a single point stays
    // decimal.
    if (t.contains(QLatin1Char(','))) {
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (t.count(QLatin1Char('.')) > 1) {
        t.remove(QLatin1Char('.'));
    }
    bool ok = false;
    aValor = t.toDouble(&ok);
    return ok && std::isfinite(aValor);
}

QString TCampoNumerico::doFormatar(double aValor, int aCasas)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(aValor, 'f', aCasas);
}

double TCampoNumerico::Numero() const
{
    double v = 0;
    // Unreadable text counts as 0 here, whereas Valor hands back the text itself.
    return doLer(text(), v) ? v : 0.0;
}

void TCampoNumerico::SetNumero(double aValor) { setText(doFormatar(aValor, fCasas)); }

QVariant TCampoNumerico::Valor() const
{
    double v = 0;
    // The validator limits characters, not their order, so "1,2,3" can be typed and fails here.
    if (!doLer(text(), v))
        return QVariant(text());
    // the number as the column keeps it: no more decimals than shown
    return QVariant(std::round(v * std::pow(10.0, fCasas)) / std::pow(10.0, fCasas));
}

void TCampoNumerico::SetValor(const QVariant& aValor) { SetNumero(aValor.isNull() ? 0.0 : aValor.toDouble()); }

QString TCampoNumerico::doValida() const
{
    double v = 0;
    return doLer(text(), v) ? QString() : QStringLiteral("Valor inválido: \"%1\" !").arg(text());
}

void TCampoNumerico::focusInEvent(QFocusEvent* aEvento)
{
    QLineEdit::focusInEvent(aEvento);
    // typing replaces the figure shown (after the mouse click that gave the focus has been handled)
    QTimer::singleShot(0, this, [this] {
        if (hasFocus() && !isReadOnly())
            selectAll();
    });
}

void TCampoNumerico::focusOutEvent(QFocusEvent* aEvento)
{
    QLineEdit::focusOutEvent(aEvento);
    double v = 0;
    // Rewrites "1234,5" as "1.234,50" with two decimals. Signals are blocked so that this is not
    // announced as an edit, and unreadable text is left as typed.
    if (doLer(text(), v)) {
        const bool bloqueado = blockSignals(true);
        SetNumero(v);
        blockSignals(bloqueado);
    }
}
