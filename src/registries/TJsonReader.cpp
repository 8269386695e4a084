#include "TJsonReader.h"

#include "core/EErro.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

TJsonReader::TJsonReader(const QByteArray& aJson)
{
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(aJson, &erro);
    if (erro.error != QJsonParseError::NoError || doc.isNull())
        throw EErro(QStringLiteral("JSON inválido: não foi possível fazer o parse."));
    fRaiz = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

QJsonValue TJsonReader::ValueAt(const QString& aCaminho) const
{
    static const QRegularExpression passo(QStringLiteral("^([^\\[\\]]*)(?:\\[(\\d+)\\])?$"));
    QJsonValue atual = fRaiz;
    if (aCaminho.isEmpty())
        return atual;
    for (const QString& p : aCaminho.split(QLatin1Char('.'))) {
        const QRegularExpressionMatch m = passo.match(p);
        if (!m.hasMatch())
            return QJsonValue(QJsonValue::Undefined);
        if (!m.captured(1).isEmpty()) {
            if (!atual.isObject())
                return QJsonValue(QJsonValue::Undefined);
            atual = atual.toObject().value(m.captured(1));
        }
        if (m.lastCapturedIndex() >= 2 && !m.captured(2).isEmpty()) {
            const int indice = m.captured(2).toInt();
            if (!atual.isArray() || indice >= atual.toArray().size())
                return QJsonValue(QJsonValue::Undefined);
            atual = atual.toArray().at(indice);
        }
        if (atual.isUndefined())
            return atual;
    }
    return atual;
}

bool TJsonReader::ExistsAt(const QString& aCaminho) const { return !ValueAt(aCaminho).isUndefined(); }

QString TJsonReader::Texto(const QJsonValue& aValor, const QString& aPadrao)
{
    switch (aValor.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return aPadrao;
    case QJsonValue::Bool:
        return aValor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = aValor.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'f', 10).remove(QRegularExpression(QStringLiteral("0+$")));
    }
    case QJsonValue::String:
        return aValor.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(aValor.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(aValor.toObject()).toJson(QJsonDocument::Compact));
    }
    return aPadrao;
}

QString TJsonReader::StringAt(const QString& aCaminho, const QString& aPadrao) const
{
    return Texto(ValueAt(aCaminho), aPadrao);
}
