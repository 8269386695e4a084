#pragma once

#include "core/TEmailSmtp.h"
#include "fiscal/danfe/TFiscalDANFE.h"
#include "registries/THelperRequestPadrao.h"

#include <QString>
#include <QStringList>
#include <functional>

class TdmNFe;
class TClientDataSet;
class NotaFiscal;

// The row of an NF-e as the outputs need it: its status letter, key and client.
struct TLinhaNfe
{
    int Numero = 0;
    int Serie = 0;
    QString Ambiente;
    QString Situacao;
    QString Chave;
    QString CodigoCliente;
};

// What leaves the system of an NF-e besides the exchanges with the authority: its DANFE by status (preview,
// printer or PDF), its XML exported, and the e-mail to the client with the DANFE, the XML and the PDFs of its
// events. Works with the data module's fiscal component and the emitter in use; failures raise EErro.
class TSaidaNfe
{
public:
    explicit TSaidaNfe(TdmNFe& aDm);

    // The report component (configured from the emitter by doConfiguraNFe).
    TFiscalDANFE Danfe;
    // Steps of the e-mail ("Conectando ao servidor ...").
    std::function<void(const QString&)> OnProgresso;

    // The NF-e's row (raises "NF-e N série S não encontrada !").
    static TLinhaNfe doLinhaNfe(int aNumero, int aSerie, const QString& aAmbiente);

    // The fiscal component and the report component from the emitter; every configuration clears the
    // cancelled mark and the watermark, so they never carry over to the next print.
    void doConfiguraNFe();
    // Loads the document of the row into the fiscal component by status: in typing, assembled from the
    // records, signed and validated (it prints as not authorized); authorized or cancelled, the stored XML
    // (cancelled: marked so, with the watermark). Denied and not yet settled NF-e are refused.
    NotaFiscal& doCarregaNfe(const TLinhaNfe& aLinha);
    // Preview of the DANFE (a cancelled one followed by its cancellation event).
    void doImprimirDanfe(const TLinhaNfe& aLinha);
    // The DANFE as PDF (aArquivo empty: the component's PDF folder and name); a cancelled NF-e also gets its
    // cancellation event's PDF beside it. Returns the files written, the DANFE first.
    QStringList doGerarPdfDanfe(const TLinhaNfe& aLinha, const QString& aArquivo = QString());
    // Preview of the latest event of a type ("CANC", "CCE") of the NF-e.
    void doImprimirEvento(int aNumero, int aSerie, const QString& aTipo);

    // Writes the NF-e's XML to aDestino: the stored document, or for an NF-e in typing the document
    // assembled from its current records, unsigned. Errors: "[EXPORTAR XML NF-E]\r\n" + message.
    void doExportarXMLNFe(int aNumero,
        int aSerie,
        const QString& aCodigoCliente,
        const QString& aAmbiente,
        const QString& aDestino,
        const QString& aSituacao);

    // The e-mail body of an authorized NF-e.
    static QString doGetMensagemEmail(const NotaFiscal& aNota, const QString& aPortal = PortalNacional());
    // E-mails the stored NF-e to AEmailDest with the DANFE PDF, the XML and the PDF of each of its events.
    // Errors: "[ENVIAR E-MAIL NF-E]\r\n" + message; nothing in the database changes.
    void doEnviarEmailAutomatico(int ANumero,
        int ASerie,
        const QString& aAmbiente,
        const QString& AEmailContador,
        const QString& AEmailCopia,
        const QString& AEmailDest);

    // The emitter's mail settings (password opened) and the sender address: the SMTP user, or the maker's
    // sender when the server is the maker's relay.
    static TConfigEmailSmtp ConfigSmtp(const TClientDataSet& aEmissor, QString* aRemetente = nullptr);
    // Writes the maker's mail settings to the emitter's row (password stored protected).
    static void doAplicarSmtpEmissor(int aIdEmpresa, const TConfigSmtp& aConfig);
    // Asks the maker's REST API for its mail settings and writes them to the emitter's row; a failed request
    // ("[ERRO AO CONSULTAR:] ...") changes nothing. Returns what was written.
    static TConfigSmtp doAtualizarSmtpEmissor(
        int aIdEmpresa, const std::function<TConfigSmtp()>& aConsulta = &THelperRequestPadrao::doRequestSmtp);
    // The national NF-e portal (setting PARAMETROS/PORTAL_NACIONAL_NFE).
    static QString PortalNacional();
    // A Brazilian phone number formatted: "(21) 2635-7696", "(11) 98765-4321".
    static QString FormataFone(const QString& aFone);

private:
    void doPdfEvento(const QString& aXml);
    TdmNFe& fDm;
    // The stored text of the NF-e last loaded (empty for one assembled from its records).
    QString fXmlArmazenado;
};
