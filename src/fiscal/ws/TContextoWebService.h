#pragma once

#include "TStatusNFe.h"

#include <QString>
#include <functional>

struct TConfiguracoesNFe;
class TDFeSSL;
class TDFeHttpCurl;

// What a web service needs of the fiscal component, and nothing more: the configuration, the security
// layer (certificate, signature), the HTTPS client and the sinks of the log and of the status. The
// component composes it; the services know nothing else of it.
class TContextoWebService
{
public:
    TContextoWebService(const TConfiguracoesNFe& aConfiguracoes, TDFeSSL& aSSL, TDFeHttpCurl& aHttp);

    const TConfiguracoesNFe& Configuracoes;
    TDFeSSL& SSL;
    TDFeHttpCurl& Http;
    // Set by the component: its log event, its status event, and how the security layer and the HTTPS
    // client are brought in line with the configuration before a call.
    std::function<void(const QString& aLinha)> OnLog;
    std::function<void(TStatusNFe aStatus)> OnStatus;
    std::function<void()> OnPreparar;

    void Log(const QString& aLinha) const;
    void Status(TStatusNFe aStatus) const;
    void Preparar() const;

    // Folder of the schemas in use (configured, else the validator's default), absolute.
    QString PastaSchemas() const;
    // Version of the schema file aSchema chosen in the schema folder for the requested version: the
    // exact file, else the highest not above it; aVersao when none matches.
    double VersaoSchema(const QString& aSchema, double aVersao) const;
    // Signs a document with the component's certificate, first checking that the certificate may sign
    // for aCNPJ (the document's issuer; empty: not checked). Failures raise EFiscalNFe prefixed by aErro.
    QString Assinar(const QString& aXml,
        const QString& aDocElement,
        const QString& aInfElement,
        const QString& aErro,
        const QString& aCNPJ = QString()) const;
    // Validates a text against a schema file of the schema folder; raises EFiscalNFe with aPrefixo.
    void ValidarSchema(const QString& aXml, const QString& aArquivoSchema, const QString& aPrefixo) const;
    // CNPJ of the configured certificate; empty when none is configured.
    QString CNPJCertificado() const;
};
