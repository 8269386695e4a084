#pragma once

#include "data/TClientDataSet.h"

#include <QDateTime>
#include <QString>

// A request the authority is sure to refuse, seen in this system's own records before anything is signed or
// sent: the authority's code and reason for it, and what in the records shows it.
struct TRecusaLocalNfe
{
    int CStat = 0;
    QString XMotivo;
    // "NF-e nº 000012 série 1 está CANCELADA ..."
    QString Detalhe;
    // The letter of the NF-e the request is about, refused or not (empty for a voiding).
    QString Situacao;
    bool IsRecusada() const { return CStat != 0; }
};

// Accepted events of the NF-e of the emitter in use (TB_NFE_EVENTO): cancellations ("CANC") and correction
// letters ("CCE"). Each operation raises EErro("[STEP] " + the message of the error caught).
class TServiceNfeEvento
{
public:
    static void doGravaEvento(int ANumero,
        int ASerie,
        const QString& AXml,
        const QString& AObservacao,
        const QString& AMotivo,
        int AStatus,
        const QString& AProtocolo,
        const QDateTime& ADtHrProtocolo,
        const QDateTime& ADtHrEvento,
        int ASequencia,
        const QString& ADescricao,
        const QString& ATipo,
        const QString& AAmbiente);
    // Highest sequence of the NF-e's events of every type in that environment (0 when none).
    static int doCapturaUltimaSequencia(int aNumero, int aSerie, const QString& aAmbiente);
    // XML of the NF-e's events of a type, highest sequence first (any environment).
    static void doCapturaXMLEvento(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aTipo);
    // SEQUENCIA, OBSERVACAO of the NF-e's correction letters in that environment, highest sequence first.
    static void doCapturaHistoricoCCE(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente);
    // XML, TIPO, DESCRICAO, SEQUENCIA of all the NF-e's events, oldest first.
    static void doCapturaEventos(int aNumero, int aSerie, TClientDataSet& aCDS);
    // Every column plus OBSERVACAO1 (the observation cut to 3000 characters), in that environment, by receipt.
    static void doConsultarEventosNfe(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente);

    // The stored letter of the NF-e (empty when there is no such NF-e).
    static QString doSituacaoNfe(int aNumero, int aSerie, const QString& aAmbiente);
    // Both events need an NF-e the authority authorized (E): a cancelled one is refused with 420 when
    // cancelled again, any other letter with 580. An NF-e not stored here is left to the authority.
    static TRecusaLocalNfe doVerificaCancelamento(int aNumero, int aSerie, const QString& aAmbiente);
    static TRecusaLocalNfe doVerificaCartaCorrecao(int aNumero, int aSerie, const QString& aAmbiente);
};

// Accepted number voidings of the emitter in use (TB_NFE_INUTILIZACAO).
class TServiceNfeInutilizacao
{
public:
    static void doGravarInutilizacao(int AAno,
        int ANumInicial,
        const QString& AXml,
        const QDateTime& ADtHrProtocolo,
        const QString& AProtocolo,
        const QString& AJustificativa,
        const QString& AAmbiente,
        int ASerie,
        int ANumFinal);
    // Every row plus JUSTIFICATIVA1 (cut to 2000 characters), newest receipt first.
    static void doConsultaInutilizacao(TClientDataSet& aCDS);
    static void doConsultaInutilizacaoPorData(TClientDataSet& aCDS, const QDate& ADataInicial, const QDate& ADataFinal);
    static int doQtdeNfeInutilizacao();
    // A number of the range that an NF-e of the emitter in use, series and environment already took at the
    // authority (every letter but A) is refused with 241, naming the first such NF-e.
    static TRecusaLocalNfe doVerificaFaixa(int aSerie, const QString& aAmbiente, int aNumeroInicial, int aNumeroFinal);
};
