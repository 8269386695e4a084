/*
 * Keeps a masked text and the date it stands for in step. SetValor stores the bound value in
 * fOriginal and shows it through Formato, and Valor parses the text back in the same pattern.
 * Blank, valid and impossible entries take separate paths, all split by IsVazio first, and
 * doValida reports only the impossible ones.
 */
#include "TCampoData.h"

#include <QStyleOptionFrame>

TCampoData::TCampoData(bool aComHora, QWidget* aPai)
    : QLineEdit(aPai)
    , fComHora(aComHora)
{
    setInputMask(fComHora ? QStringLiteral("99/99/9999 99:99;_") : QStringLiteral("99/99/9999;_"));
    setPlaceholderText(fComHora ? QStringLiteral("dd/mm/aaaa hh:mm") : QStringLiteral("dd/mm/aaaa"));
}

QSize TCampoData::minimumSizeHint() const
{
    // the widest text the mask allows, 2 px each side inside the frame (as the line edit draws it) and the cursor
    const QString maior = fComHora ? QStringLiteral("00/00/0000 00:00") : QStringLiteral("00/00/0000");
    const QMargins m = textMargins();
    const QSize texto(fontMetrics().horizontalAdvance(maior) + 4 + 2 + m.left() + m.right(),
        fontMetrics().height() + 2 + m.top() + m.bottom());
    QStyleOptionFrame op;
    initStyleOption(&op);
    const QSize s = style()->sizeFromContents(QStyle::CT_LineEdit, &op, texto, this);
    return QLineEdit::minimumSizeHint().expandedTo(s);
}

QSize TCampoData::sizeHint() const { return QLineEdit::sizeHint().expandedTo(minimumSizeHint()); }

QString TCampoData::Formato() const
{
    return fComHora ? QStringLiteral("dd/MM/yyyy HH:mm") : QStringLiteral("dd/MM/yyyy");
}

bool TCampoData::IsVazio() const
{
    QString t = text();
    // With a mask set, text() still returns the separators of a blank field ("//"), so they are
    // stripped before the test.
    t.remove(QLatin1Char('/')).remove(QLatin1Char(':')).remove(QLatin1Char('_'));
    return t.trimmed().isEmpty();
}

QDateTime TCampoData::DataHora() const
{
    if (IsVazio())
        return QDateTime();
    return QDateTime::fromString(text().trimmed(), Formato());
}

QVariant TCampoData::Valor() const
{
    if (IsVazio())
        return QVariant();
    const QDateTime dh = DataHora();
    // The display drops seconds: 10:15:42 shows as 10:15. If the text still matches, the stored
    // value is returned with its 42 seconds, so saving an untouched field does not alter it.
    if (fOriginal.isValid() && text() == fOriginal.toString(Formato()))
        return fComHora ? QVariant(fOriginal) : QVariant(fOriginal.date());
    // An impossible date such as 31/02/2024 goes back as raw text, not as null, so it cannot be
    // mistaken for an empty field.
    if (!dh.isValid())
        return QVariant(text());
    return fComHora ? QVariant(dh) : QVariant(dh.date());
}

void TCampoData::SetValor(const QVariant& aValor)
{
    // Reset first, so a null value leaves no earlier date for Valor to compare with.
    fOriginal = QDateTime();
    if (aValor.isNull() || !aValor.isValid()) {
        clear();
        return;
    }
    const QDateTime dh = aValor.typeId() == QMetaType::QDate ? aValor.toDate().startOfDay() : aValor.toDateTime();
    fOriginal = dh;
    setText(dh.isValid() ? dh.toString(Formato()) : QString());
}

QString TCampoData::doValida() const
{
    if (IsVazio() || DataHora().isValid())
        return QString();
    return QStringLiteral("Data inválida: \"%1\" !").arg(text());
}
