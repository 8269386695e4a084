#pragma once

#include "fiscal/evento/TEventoNFe.h"
#include "fiscal/evento/TinutNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/ws/TConfiguracoesNFe.h"
#include "fiscal/ws/TStatusNFe.h"

#include <QString>
#include <functional>
#include <memory>

class TDFeHttpCurl;
class TWebServices;

// The fiscal component: configuration, security layer, NF-e list, event and voiding documents and the
// web services of the tax authority. Holds one document set at a time.
class TFiscalNFe
{
public:
    TFiscalNFe();
    ~TFiscalNFe();
    TFiscalNFe(const TFiscalNFe&) = delete;
    TFiscalNFe& operator=(const TFiscalNFe&) = delete;

    TConfiguracoesNFe Configuracoes;
    TNotasFiscais NotasFiscais;
    TEventoNFe EventoNFe;
    TinutNFe InutNFe;

    TDFeSSL& SSL() { return *fSSL; }
    TDFeHttpCurl& Http() { return *fHttp; }
    TWebServices& WebServices() { return *fWebServices; }

    // Host events: status changes (a wait window) and log lines ("rotinas-sefaz").
    std::function<void(TStatusNFe aStatus)> OnStatusChange;
    std::function<void(const QString& aLinha)> OnGerarLog;

    TStatusNFe Status() const { return fStatus; }
    void SetStatus(TStatusNFe aStatus);
    void GerarLog(const QString& aLinha);

    // Signs, validates and sends the NF-e list as lot ALote; in asynchronous mode polls the receipt.
    // True when done; raises EFiscalNFe with the authority's message (or the transport's) otherwise.
    bool Enviar(const QString& ALote, bool Imprimir = false, bool Sincrono = false, bool Zipado = false);
    // Prepares and sends the events of EventoNFe; true when the batch was processed (128).
    bool EnviarEvento(qint64 idLote);

    // Success sets of the answers.
    static bool CstatProcessado(int aCStat) { return aCStat == 100 || aCStat == 120 || aCStat == 150; }
    static bool CstatCancelada(int aCStat) { return aCStat == 101 || aCStat == 135 || aCStat == 151 || aCStat == 155; }
    static bool CstatConfirmada(int aCStat) { return CstatProcessado(aCStat); }

    // Copies the configuration into the documents, the security layer and the transport.
    void AplicarConfiguracao();
    // Folder of the schemas in use (configured, else the validator's default).
    QString PastaSchemas() const;
    // Version of the schema file aSchema chosen in the schema folder for the requested version: the
    // exact file, else the highest not above it; aVersao when none matches.
    double VersaoSchema(const QString& aSchema, double aVersao) const;
    // Signs an NF-e of the list in place (keeps the model in step with the signed text).
    void AssinarNFe(NotaFiscal& aNota);
    // Signs a document with the component's certificate; aErro prefixes the failure's text.
    QString AssinarDocumento(
        const QString& aXml, const QString& aDocElement, const QString& aInfElement, const QString& aErro);
    // Validates a text against a schema file of the schema folder; raises EFiscalNFe with aPrefixo.
    void ValidarSchema(const QString& aXml, const QString& aArquivoSchema, const QString& aPrefixo);
    // CNPJ of the certificate (empty without one).
    QString CNPJCertificado();

private:
    std::unique_ptr<TDFeSSL> fSSL;
    std::unique_ptr<TDFeHttpCurl> fHttp;
    std::unique_ptr<TWebServices> fWebServices;
    TStatusNFe fStatus = stIdle;
};
