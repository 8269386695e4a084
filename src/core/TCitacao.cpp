/*
 * Decodes outside bytes as UTF-8 and copies them unit by unit, swapping control, invisible and
 * replacement characters for escapes, then adds the total size in bytes when the text was cut.
 */
#include "TCitacao.h"

QString doCitarTextoExterno(const QByteArray& aTexto, int aMaximo)
{
    const QString texto = QString::fromUtf8(aTexto);
    QString r;
    int usados = 0;
    for (QChar c : texto) {
        // Counts units read, not written: an escape spends one, so the result can outgrow aMaximo.
        if (usados >= aMaximo)
            break;
        const char16_t u = c.unicode();
        QString troca;
        if (u == '\n')
            troca = QStringLiteral("\\n");
        else if (u == '\r')
            troca = QStringLiteral("\\r");
        else if (u == '\t')
            troca = QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0xFFFD || (u >= 0x200B && u <= 0x200F)
            || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            troca = QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
        if (troca.isEmpty())
            r += c;
        else
            r += troca;
        ++usados;
    }
    if (usados < texto.size())
        r += QStringLiteral("... (%1 bytes ao todo)").arg(aTexto.size());
    return r;
}
