#include "TCampoData.h"

TCampoData::TCampoData(bool aComHora, QWidget* aPai)
    : QLineEdit(aPai)
    , fComHora(aComHora)
{
    setInputMask(fComHora ? QStringLiteral("99/99/9999 99:99;_") : QStringLiteral("99/99/9999;_"));
    setPlaceholderText(fComHora ? QStringLiteral("dd/mm/aaaa hh:mm") : QStringLiteral("dd/mm/aaaa"));
}

QString TCampoData::Formato() const
{
    return fComHora ? QStringLiteral("dd/MM/yyyy HH:mm") : QStringLiteral("dd/MM/yyyy");
}

bool TCampoData::IsVazio() const
{
    QString t = text();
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
    if (fOriginal.isValid() && text() == fOriginal.toString(Formato()))
        return fComHora ? QVariant(fOriginal) : QVariant(fOriginal.date());
    if (!dh.isValid())
        return QVariant(text());
    return fComHora ? QVariant(dh) : QVariant(dh.date());
}

void TCampoData::SetValor(const QVariant& aValor)
{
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
