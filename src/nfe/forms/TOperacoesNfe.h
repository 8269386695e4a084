#pragma once

#include "data/TClientDataSet.h"

#include <QString>
#include <functional>
#include <memory>

// What the NF-e list and its dialogs ask of the NF-e workflow (authorization, queries, events, voiding,
// printing) and of the event records. The windows make one object per action with TOperacoesNfe::Nova();
// the program installs the real one, tests a fake. Errors come as EErro, EAbort stops silently.
class iOperacoesNfe
{
public:
    virtual ~iOperacoesNfe() = default;

    // Whether the internet answers (the address tried is a setting).
    virtual bool IsConectado() = 0;

    // Sends an NF-e in typing; one whose outcome is unknown (T, P, I, R) is settled by a query instead.
    virtual void doPreparaAutorizaNFe(int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente)
        = 0;
    // Settles an NF-e of unknown outcome by a query of its key.
    virtual void doConsultaNFeTimeout(int aNumero, int aSerie, const QString& aAmbiente) = 0;
    virtual void doConsultaStatusNFe(const QString& aChave) = 0;
    virtual void doConsultaStatusSEFAZ() = 0;

    virtual void doAutorizarCancelamento(
        int aNumero, int aSerie, const QString& aAmbiente, const QString& aJustificativa)
        = 0;
    virtual void doAutorizarCartaCorrecao(int aNumero, int aSerie, const QString& aAmbiente, const QString& aCorrecao)
        = 0;
    virtual void doAutorizarInutilizacao(int aSerie,
        int aAno,
        const QString& aJustificativa,
        const QString& aAmbiente,
        int aNumeroFinal,
        int aNumeroInicial)
        = 0;

    // Prints the latest event of a type ("CANC", "CCE") of the NF-e.
    virtual void doImprimirEvento(int aNumero, int aSerie, const QString& aAmbiente, const QString& aTipo) = 0;
    virtual void doImprimeInutilizacao(const QString& aXml) = 0;
    // The DANFE by status: A the assembled, unauthorized document; E the stored one; C the stored one marked
    // cancelled, then the cancellation event.
    virtual void doImprimirDanfe(int aNumero,
        int aSerie,
        const QString& aAmbiente,
        const QString& aCodigoCliente,
        const QString& aSituacao,
        const QString& aChave)
        = 0;
    virtual void doExportarXMLNFe(int aNumero,
        int aSerie,
        const QString& aCodigoCliente,
        const QString& aAmbiente,
        const QString& aCaminho,
        const QString& aSituacao)
        = 0;
    // The document assembled from the records, not signed (for the online validator).
    virtual QString doGerarXmlSemAssinatura(
        int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente)
        = 0;

    // Records: SEQUENCIA, OBSERVACAO of the correction letters, latest first; every event of the NF-e
    // (DESCRICAO, SEQUENCIA, PROTOCOLO, DTHRRECBTO, OBSERVACAO1, TIPO); the emitter's voidings (DTHRRECBTO,
    // ANO, NUM_INICIAL, NUM_FINAL, SERIE, PROTOCOLO, JUSTIFICATIVA1, XML).
    virtual void doCapturaHistoricoCCE(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente) = 0;
    virtual void doConsultarEventosNfe(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente) = 0;
    virtual void doConsultaInutilizacao(TClientDataSet& aCDS) = 0;
};

class TOperacoesNfe
{
public:
    // Makes the object the windows use; empty: the NF-e workflow (TdmNFe) with the status window and dialogs.
    static std::function<std::unique_ptr<iOperacoesNfe>()> Fabrica;
    static std::unique_ptr<iOperacoesNfe> Nova();

    // Internet check used by the real object: a TCP connection to the address of the setting
    // [PARAMETROS] ENDERECO_TESTE_INTERNET ("host:port", default www.google.com:443) within 5 seconds; the key
    // present but empty skips the probe (true).
    static bool doTestaInternet();
};
