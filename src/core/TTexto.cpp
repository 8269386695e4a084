#include "TTexto.h"

QString TTexto::Digitos(const QString& aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    for (QChar c : aTexto)
        if (c.isDigit())
            r += c;
    return r;
}

QString TTexto::DigitosELetras(const QString& aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    for (QChar c : aTexto)
        if (c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            r += c;
    return r;
}

QString TTexto::ComBarra(const QString& aPasta)
{
    return aPasta.endsWith(QLatin1Char('/')) ? aPasta : aPasta + QLatin1Char('/');
}
