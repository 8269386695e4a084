#pragma once

#include "core/Constantes.h"
#include "data/TClientDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

// The NF-e headers (TB_NFE) of the emitter in use (TdmDados::fIdEmpresaEmissora), on the shared connection.
// Operations with a step name raise EErro("[STEP] " + the message of the error caught).
class TServiceNfe
{
public:
    // The list: header columns (no XML) with the client's NOME and EMAIL, newest number first, at most
    // aLimite rows (0: all); a term matches the number or a part of the client's name.
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite);
    static void doConsultarNfe(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente);
    // NF-e in aStatus whose receipt date lies in [aDataInicio, aDataFinal], by number.
    static void doConsultarNfeStatusPeriodo(
        const QString& aStatus, TClientDataSet& aCDS, const QDate& aDataInicio, const QDate& aDataFinal);
    // What document assembly reads: header (+ NATUREZA_OPERACAO), client, carrier, items with their
    // product (a column of both keeps the item's value; the product's is NAME_1).
    static void doCarregaDataSetNotaFiscal(int aNumero,
        int aSerie,
        TClientDataSet& aCabecalho,
        TClientDataSet& aCliente,
        TClientDataSet& aTransportadora,
        TClientDataSet& aItens,
        const QString& aAmbiente,
        const QString& aCodigoCliente);

    static QString doRetornaXMLNFePorChave(const QString& aChave);
    static void doCapturaXMLNFePorChave(const QString& aChave, TClientDataSet& aCDS);
    static void doCapturaXMLNFePorNumero(int aNumeroNota, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente);

    // MAX(NUMERO) + 1 of the emitter, series and environment, or the emitter's NUMERO_NOTA when higher.
    static int doGeraNumeroNfe(int aIdEmpresa, int aSerie, const QString& aAmbiente);

    // Saves the header row of aCabecalho and every row of aItens in one transaction and returns the number
    // stored. A header in insert state is a new NF-e of the emitter in use (status A when none is set): it
    // keeps the number it carries (0 or empty: the next one) unless another desk stored that number first,
    // in which case it takes the next free one — two desks saving at once never share a number. Items are
    // inserted (STATUS "I", or every item of a new NF-e) or updated with their changed columns, all under
    // the header's key; after the commit their STATUS is "E".
    static int doGravarNfe(TClientDataSet& aCabecalho, TClientDataSet& aItens);

    // A copy of the NF-e and its items under a new number, in typing (A), without key, protocol or XML,
    // dated now; one transaction. Returns the new number.
    static int doClonarNFe(int aNumero, int aSerie, const QString& aAmbiente);

    // The authority's answer. An NF-e already processed (E, C, D) is never changed here: only a cancellation
    // or a support adjustment moves it. No row: nothing happens.
    static void doGravarStatus(const QString& ASituacao,
        int ANumero,
        const QString& AMensagem,
        int AStatus,
        const QString& AXml,
        const QDateTime& ADataHoraRecto,
        const QString& ANumeroProtocolo,
        const QString& AChave,
        const QString& AAmbiente,
        int ASerie);
    static void doGravaXMLNFe(
        int aNumeroNota, int aSerie, const QString& aXml, const QString& aSituacao, const QString& aAmbiente);
    // The mark of an NF-e being sent: its signed document, key and numeric code stored with status T in one
    // committed transaction, before the first byte goes to the authority. Only an NF-e in typing (A) is
    // marked; raises when it is not (another desk is sending it, or it was sent already).
    static void doMarcarEnvio(int aNumero,
        int aSerie,
        const QString& aAmbiente,
        const QString& aChave,
        const QString& aXmlAssinado,
        qint64 aCodigoNumerico);
    // The authority's last answer (or the failure's text) on an NF-e whose status did not get a protocol.
    static void doGravarMotivo(int aNumero, int aSerie, const QString& aAmbiente, int aCStat, const QString& aMotivo);
    static void doGravaCancelamento(int aNumero, int aSerie, const QString& aAmbiente);
    static void doGravaAjusteNFe(const QString& aSituacao,
        const QString& aChaveAtual,
        const QString& aChaveNova,
        const QString& aXml,
        int aCstat);

    // Deletes an NF-e in typing (A) with its items, in one transaction; any other status is refused.
    static void doExcluir(int aNumero, int aSerie, const QString& aAmbiente, int aIdEmpresa);

    // Dashboard counters of the emitter in use, and the processed NF-e (E, C, D) of an emitter.
    static int doQtdeNfeEmDigitacao();
    static int doQtdeNfeAutorizada();
    static int doQtdeNfeCancelada();
    static int doQtdeNfeProcessada(int aIdEmissor);

    // The clock of clones (tests set it).
    static std::function<QDateTime()> Relogio;
    // How many times doGravarNfe/doClonarNFe may find their number taken before giving up.
    static constexpr int TENTATIVAS_NUMERO = 50;
};
