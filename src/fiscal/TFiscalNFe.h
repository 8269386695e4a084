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

class TContextoWebService;
class TDFeHttpCurl;
class TWebServices;

// The fiscal component: configuration, security layer, NF-e list, event and voiding documents and the
// web services of the tax authority. Holds one document set at a time. Every failure is raised as
// EFiscalNFe with the texts the authorization workflow recognises.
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
    // Returns when the lot was authorized; raises EFiscalNFe with the authority's message (or the
    // transport's, or the signature's and the schema's) otherwise.
    void Enviar(const QString& ALote, bool Imprimir = false, bool Sincrono = false, bool Zipado = false);
    // Prepares and sends the events of EventoNFe; returns when the batch was processed (128), each
    // event's answer in its RetInfEvento; raises EFiscalNFe otherwise.
    void EnviarEvento(qint64 idLote);

    // Success sets of the answers.
    static bool CstatProcessado(int aCStat);
    static bool CstatCancelada(int aCStat);
    static bool CstatConfirmada(int aCStat) { return CstatProcessado(aCStat); }

    // Copies the configuration into the documents, the security layer and the transport.
    void AplicarConfiguracao();
    // Signs an NF-e of the list in place (keeps the model in step with the signed text), after checking
    // that the certificate may sign for its emitter.
    void AssinarNFe(NotaFiscal& aNota);
    // CNPJ of the configured certificate: empty when none is configured; raises EFiscalNFe when the
    // configured one cannot be read.
    QString CNPJCertificado() const;

private:
    std::unique_ptr<TDFeSSL> fSSL;
    std::unique_ptr<TDFeHttpCurl> fHttp;
    std::unique_ptr<TContextoWebService> fContexto;
    std::unique_ptr<TWebServices> fWebServices;
    TStatusNFe fStatus = stIdle;
};
