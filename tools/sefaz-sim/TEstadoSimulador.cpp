/*
 * Keeps the simulator's memory in one JSON object, loaded whole from a file and saved whole to it.
 * Qt's JSON classes hand out nested sections as copies, so a change takes a section out, edits it
 * and puts it back. Changes stay in memory until the caller runs Gravar. Carregar has to come
 * before the first change, since it replaces the whole object.
 */
#include "TEstadoSimulador.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <stdexcept>

TEstadoSimulador::TEstadoSimulador(const QString& aArquivo)
    : fArquivo(aArquivo)
{
}

void TEstadoSimulador::Carregar()
{
    QFile f(fArquivo);
    // On a first run there is no file yet, and the state stays empty.
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("não foi possível ler " + fArquivo).toStdString());
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erro);
    // Throwing keeps a damaged file from being taken for an empty state and overwritten by the
    // next Gravar.
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error(("estado corrompido em " + fArquivo + ": " + erro.errorString()).toStdString());
    fDados = doc.object();
}

void TEstadoSimulador::Gravar() const
{
    // QSaveFile writes to a temporary file and renames it in commit, so a failure half way leaves
    // the previous state intact; commit also reports a failed write.
    QSaveFile f(fArquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("não foi possível gravar " + fArquivo).toStdString());
    f.write(QJsonDocument(fDados).toJson(QJsonDocument::Compact));
    if (!f.commit())
        throw std::runtime_error(("não foi possível gravar " + fArquivo).toStdString());
}

// A missing counter reads as 0, so the first number is 1. State 35 with sequence 7 in 2025 gives
// 135250000000007; the sequence does not restart with the year.
QString TEstadoSimulador::NovoProtocolo(int aCUF)
{
    const qint64 seq = fDados.value(QStringLiteral("seq")).toInteger() + 1;
    fDados[QStringLiteral("seq")] = seq;
    return QStringLiteral("1%1%2%3")
        .arg(aCUF, 2, 10, QLatin1Char('0'))
        .arg(QDate::currentDate().year() % 100, 2, 10, QLatin1Char('0'))
        .arg(seq, 10, 10, QLatin1Char('0'));
}

// Has its own counter, filled to 13 digits: state 35 and sequence 7 give 350000000000007.
QString TEstadoSimulador::NovoRecibo(int aCUF)
{
    const qint64 seq = fDados.value(QStringLiteral("seqRecibo")).toInteger() + 1;
    fDados[QStringLiteral("seqRecibo")] = seq;
    return QStringLiteral("%1%2").arg(aCUF, 2, 10, QLatin1Char('0')).arg(seq, 13, 10, QLatin1Char('0'));
}

// Replaces the whole record of the key; to change one field, start from what NFe returns.
void TEstadoSimulador::SetNFe(const QString& aChave, const QJsonObject& aDados)
{
    QJsonObject nfe = fDados.value(QStringLiteral("nfe")).toObject();
    nfe[aChave] = aDados;
    fDados[QStringLiteral("nfe")] = nfe;
}

// Looks at no status, so a denied or cancelled NF-e still holds its number.
QString TEstadoSimulador::ChavePorNumero(const QString& aCNPJ, int aSerie, int aNumero) const
{
    const QJsonObject nfe = fDados.value(QStringLiteral("nfe")).toObject();
    for (auto it = nfe.begin(); it != nfe.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        if (o.value(QStringLiteral("cnpj")).toString() == aCNPJ && o.value(QStringLiteral("serie")).toInt() == aSerie
            && o.value(QStringLiteral("nNF")).toInt() == aNumero)
            return it.key();
    }
    return {};
}

// Both ends count: a range of 5 to 7 matches 5, 6 and 7.
QString TEstadoSimulador::ChaveNaFaixa(const QString& aCNPJ, int aSerie, int aInicial, int aFinal) const
{
    const QJsonObject nfe = fDados.value(QStringLiteral("nfe")).toObject();
    for (auto it = nfe.begin(); it != nfe.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const int numero = o.value(QStringLiteral("nNF")).toInt();
        if (o.value(QStringLiteral("cnpj")).toString() == aCNPJ && o.value(QStringLiteral("serie")).toInt() == aSerie
            && numero >= aInicial && numero <= aFinal)
            return it.key();
    }
    return {};
}

QJsonArray TEstadoSimulador::Eventos(const QString& aChave) const
{
    return fDados.value(QStringLiteral("eventos")).toObject().value(aChave).toArray();
}

void TEstadoSimulador::AddEvento(const QString& aChave, const QJsonObject& aEvento)
{
    QJsonObject ev = fDados.value(QStringLiteral("eventos")).toObject();
    QJsonArray lista = ev.value(aChave).toArray();
    lista.append(aEvento);
    ev[aChave] = lista;
    fDados[QStringLiteral("eventos")] = ev;
}

QJsonArray TEstadoSimulador::Inutilizacoes() const { return fDados.value(QStringLiteral("inutilizacoes")).toArray(); }

void TEstadoSimulador::AddInutilizacao(const QJsonObject& aFaixa)
{
    QJsonArray lista = Inutilizacoes();
    lista.append(aFaixa);
    fDados[QStringLiteral("inutilizacoes")] = lista;
}

// Storing an existing receipt overwrites its lot, which is how its query count advances.
void TEstadoSimulador::SetLote(const QString& aRecibo, const QJsonObject& aLote)
{
    QJsonObject lotes = fDados.value(QStringLiteral("lotes")).toObject();
    lotes[aRecibo] = aLote;
    fDados[QStringLiteral("lotes")] = lotes;
}
