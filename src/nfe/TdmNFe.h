#pragma once

#include "TContingenciaNfe.h"
#include "core/EErro.h"
#include "data/TClientDataSet.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/danfe/TFiscalDANFE.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

// Kind of dialog a routine of the NF-e workflow asks its host to show.
enum class TTipoAvisoNfe { taSucesso, taPerigo, taInformacao, taAlerta };

// What the NF-e workflow needs from whoever runs it (the list window, the command line, a test): the
// status window and the dialogs. Every call blocks until the host is done with it; the routines never
// touch a widget themselves.
class iNfeInterface
{
public:
    virtual ~iNfeInterface() = default;
    // Shows (opening when closed) the status window with a title ("Ambiente de Homologação \r\n") and the
    // step's text; the host repaints before returning.
    virtual void doMostrarStatus(const QString& aTitulo, const QString& aTexto) = 0;
    virtual void doFecharStatus() = 0;
    // A message dialog with its title and text.
    virtual void doMensagem(TTipoAvisoNfe aTipo, const QString& aTitulo, const QString& aTexto) = 0;
    // A yes/no question (the offer to switch to the contingency authority, and the way back). With
    // aJustificativa the host also asks for a text of 15 to 256 characters and returns it there. A host
    // that cannot ask answers no.
    virtual bool doPergunta(const QString& aTitulo, const QString& aTexto, QString* aJustificativa = nullptr)
    {
        (void)aTitulo;
        (void)aTexto;
        (void)aJustificativa;
        return false;
    }
};

// The handler an error of the sending goes to, by its kind and code.
enum class TTratamentoErroNfe {
    tteTimeout, // T: no answer in time, no connection, connection reset
    tteEmProcessamento, // P: cStat 105
    tteConsumoIndevido, // I: cStat 656
    tteDuplicidade, // R: cStat 204, 539
    tteServicoParalisado, // cStat 108, 109
    tteGenericoSefaz, // an empty or unreadable answer ("ERRO AO OBTER")
    tteInternoSefaz, // HTTP 500
    tteNaoEnviada, // the connection broke while the request went out
    tteGenerico
};

// The outcome of the last action of TdmNFe, for the host (the command line prints it).
struct TResultadoNfe
{
    // Letter stored for the NF-e after the action (empty when the action touches no NF-e).
    QString Situacao;
    int CStat = 0;
    QString XMotivo;
    QString Protocolo;
    QString Chave;
    // The action did what was asked (authorized, settled, cancelled, ...).
    bool Sucesso = false;
    // The last dialog shown.
    TTipoAvisoNfe Tipo = TTipoAvisoNfe::taInformacao;
    QString Titulo;
    QString Texto;
};

// The NF-e's road to the tax authority: configuration of the fiscal component from the emitter in use,
// assembly of a stored NF-e into the document, signature and validation, authorization with every outcome
// classified, settling of NF-e of unknown outcome, events and number voiding.
//
// Crash safety: before the first byte of an authorization goes out, the signed document is stored with
// status T ("outcome unknown") in one committed transaction. Whatever happens to the process afterwards,
// the NF-e is found in T with the exact document the authority may have received, and is settled by a
// query of its key; it is never signed again blind. It goes back to A only when the authority says it
// does not know the key (217) or answered the sending with a rejection of the document.
class TdmNFe
{
public:
    explicit TdmNFe(iNfeInterface* aInterface = nullptr);
    ~TdmNFe();
    TdmNFe(const TdmNFe&) = delete;
    TdmNFe& operator=(const TdmNFe&) = delete;

    TFiscalNFe FiscalNFe;
    // The DANFE component, configured from the emitter by doConfiguraNFe.
    TFiscalDANFE FiscalDANFE;
    TClientDataSet cdsCabecalho;
    TClientDataSet cdsCliente;
    TClientDataSet cdsItem;
    TClientDataSet cdsEmissor;
    TClientDataSet cdsTransportadora;
    TClientDataSet cdsRegra;
    NotaFiscal* fNotaF = nullptr;
    bool fPossuiCsosn900 = false;
    double fICMSMonoRet = 0;
    double fqBCMonoRet = 0;

    // Password of the certificate (PFX) or PIN of the token used when the emitter row holds none (the
    // command line fills it from NOTIVO_CERT_SENHA).
    QString SenhaCertificadoPadrao;
    // Automatic e-mail after an authorization: number, series, environment, address; raises EErro on
    // failure. By default the client e-mail of TSaidaNfe; tests may replace it. Empty: "envio de e-mail
    // indisponível".
    std::function<void(int, int, const QString&, const QString&)> EnviarEmailAutomatico;
    // The clock of event times.
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };

    const TResultadoNfe& Resultado() const { return fResultado; }

    // --- configuration
    void doConfiguraNFe();
    // The emitter's DANFE settings (layout, margins, logo, site, PDF folder, payment block, decimals) on a
    // report component, linked to FiscalNFe; the cancelled mark and the watermark are cleared. Needs the
    // emitter loaded and the folders computed (doConfiguraNFe does both and calls it for FiscalDANFE).
    void doConfiguraDANFE(TFiscalDANFE& aDanfe) const;
    // Folders (with a trailing "/"): schemas, saved XML files, PDFs, exchanges, report templates.
    QString PastaSchemas() const;
    QString PastaArquivos() const;
    QString PastaPdf() const;
    QString PastaTmp() const;
    QString PastaReport() const;
    // "Ambiente de Produção \r\n" / "Ambiente de Homologação \r\n" after the configured environment.
    QString TituloAmbiente() const;
    // Text of the status window for a state of the component (empty for idle).
    static QString TextoStatus(TStatusNFe aStatus);

    // --- assembly
    void doCarregaDadosPreenchimentoNFe(
        int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente);
    void doPreencherDadosNFe();
    void doPreencherCabecalho();
    void doPreencherEmitente();
    void doPreencherDestinatario();
    void doPreencherTransportadora();
    void doPreencherVolume();
    void doPreencherNFeRerenciada();
    void doPreencherItens();
    void doPreencherFormaPagamento();
    void doPreencherTotalizadores();
    void doPreencherCnpjAutorizados();
    void doPreencheGuiaTransitoAnimal();
    void doPreencherRodape();
    bool IsClienteConsumidorFinal() const;
    bool IsPreencheTagsRTC() const;
    // Loads the emitter in use into cdsEmissor.
    void doCarregaEmissor();
    // Authorizing, cancelling, correcting, voiding and printing or mailing an NF-e are refused for an emitter
    // inactivated in its registry; searching and viewing stay possible.
    void doExigeEmissorAtivo();

    // --- authorization
    // Loads, configures, assembles, signs, validates and sends the NF-e in typing (A); an NF-e whose
    // outcome is unknown (T, P, I, R) is settled by a query instead, never sent again.
    void doPreparaAutorizaNFe(int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente);
    void doAssinaValidaPreenchimentoNFe();
    void doValidarRegraNegocio();
    void doAutorizarNFe();
    void doConsultaNFeTimeout(int aNumero, int aSerie, const QString& aAmbiente);
    void doConsultaStatusNFe(const QString& aChave);
    void doConsultaStatusSEFAZ();
    void doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString& aAmbiente);
    void doCarregarXMLNFeFromChave(const QString& aChave);

    // What to do after a failed send, from the error's kind and code (the cStat of an authority answer, the
    // HTTP status): never from its text, which may quote a peer's answer. aErroSefaz receives the phrase of
    // the "generic SEFAZ" handler.
    static TTratamentoErroNfe doClassificarErro(TTipoErro aTipo, int aCodigo, QString* aErroSefaz = nullptr);
    // Letter the classification stores (empty: none).
    static QString SituacaoDoTratamento(TTratamentoErroNfe aTratamento);

    // --- contingency
    // The contingency state of the emitter at the last configuration.
    const TContingenciaNfe& Contingencia() const { return fContingencia; }
    // Switches the emitter in use to its state's contingency authority (SVC-AN or SVC-RS, emission type 6
    // or 7) from now, with that justification (15 to 256 characters); the NF-e assembled from then on carry
    // dhCont and xJust. Raises EErro for a bad justification or a state without contingency authority.
    void doEntrarContingencia(const QString& aJustificativa);
    // Back to the normal emission (the emitter row's type 6/7 becomes 1).
    void doSairContingencia();

    // --- events and voiding
    void doAutorizarCancelamento(int aNumero, int aSerie, const QString& aAmbiente, const QString& aJustificativa);
    void doAutorizarCartaCorrecao(int aNumero, int aSerie, const QString& aAmbiente, const QString& aJustificativa);
    void doAutorizarInutilizacao(int aSerie,
        int aAno,
        const QString& aJustificativa,
        const QString& aAmbiente,
        int aNumeroFinal,
        int aNumeroInicial);

private:
    // Handlers of the sending's outcome.
    void doTrataNFeAutorizada(int aCstat);
    void doTrataNFeDenegada(int aCstat);
    void doTrataNFeRetornoDesconhecido();
    void doTrataNFeEmProcessamento();
    void doTrataErroConsumoIndevido();
    void doTrataErroTimeout();
    void doTrataErroServicoParalisado();
    void doTrataErroDuplicidade(const QString& aMensagem);
    void doTrataErroGenerico(const QString& aMensagem);
    void doTrataErroNaoEnviada(const QString& aMensagem);
    void doTrataErroInternoSefaz(const QString& aMensagem);
    void doTrataErroGeneridoSefaz(const QString& aErro);

    void Status(const QString& aTexto);
    void FecharStatus();
    void Mensagem(TTipoAvisoNfe aTipo, const QString& aTitulo, const QString& aTexto);
    // Stores the letter and the document as held by the component for the NF-e of cdsCabecalho.
    void GravarSituacaoEnvio(const QString& aSituacao, bool aComXml = true);
    // Stores the authority's answer (E or D) with the protocol of the document held.
    void GravarProtocolo(const QString& aSituacao, int aNumero, int aSerie, const QString& aAmbiente);
    void doItem(int aIndice);
    // Offers the contingency authority after the state's authority failed (aMotivo says how).
    void doOferecerContingencia(const QString& aMotivo);
    int IdEmpresa() const;
    QString AmbienteCabecalho() const;

    iNfeInterface* fInterface = nullptr;
    TResultadoNfe fResultado;
    QString fPastaBase;
    // The emitter's environment letter ("P" / "H") at the last configuration.
    QString fAmbienteEmissor;
    TContingenciaNfe fContingencia;
    // The emitter whose certificate the component holds (see doConfiguraNFe).
    int fEmpresaCertificado = 0;
};
