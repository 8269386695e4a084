#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What the simulated authority remembers, kept in a JSON file written after every change (a restart
// loses nothing): authorized and denied NF-e with their protocols, events, voided ranges, lots waiting
// for their receipt query and the protocol sequence.
class TEstadoSimulador
{
public:
    explicit TEstadoSimulador(const QString& aArquivo);

    void Carregar();
    void Gravar() const;

    // Next protocol number: type 1, state code, year (2 digits), sequence (10 digits).
    QString NovoProtocolo(int aCUF);
    QString NovoRecibo(int aCUF);

    QJsonObject NFe(const QString& aChave) const
    {
        return fDados.value(QStringLiteral("nfe")).toObject().value(aChave).toObject();
    }
    void SetNFe(const QString& aChave, const QJsonObject& aDados);
    // Key of the NF-e with that emitter, series and number (the duplicate check), empty when none.
    QString ChavePorNumero(const QString& aCNPJ, int aSerie, int aNumero) const;
    // Key of an NF-e of that emitter and series whose number lies in the range, empty when none.
    QString ChaveNaFaixa(const QString& aCNPJ, int aSerie, int aInicial, int aFinal) const;

    QJsonArray Eventos(const QString& aChave) const;
    void AddEvento(const QString& aChave, const QJsonObject& aEvento);

    QJsonArray Inutilizacoes() const;
    void AddInutilizacao(const QJsonObject& aFaixa);

    QJsonObject Lote(const QString& aRecibo) const
    {
        return fDados.value(QStringLiteral("lotes")).toObject().value(aRecibo).toObject();
    }
    void SetLote(const QString& aRecibo, const QJsonObject& aLote);

private:
    QString fArquivo;
    QJsonObject fDados;
};
