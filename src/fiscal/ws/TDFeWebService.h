#pragma once

#include "TContextoWebService.h"
#include "TMetadadosServico.h"
#include "TStatusNFe.h"
#include "fiscal/model/TNFeEnums.h"

#include <QString>
#include <QStringList>
#include <exception>

class TNotasFiscais;

// Base of every SEFAZ web-service call: finds the address in the address table, wraps the request in a
// SOAP 1.2 envelope, sends it over HTTPS with the emitter's certificate, saves request and response
// files when configured and hands the answer to the concrete service. The service's fixed facts come
// from the table of TMetadadosServico; the component lends the rest through a TContextoWebService.
class TDFeWebService
{
public:
    TDFeWebService(TContextoWebService& aContexto, TServicoNFe aServico);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    QString SoapVersion = QStringLiteral("soap12");
    QString HeaderElement = QStringLiteral("nfeCabecMsg");
    QString BodyElement = QStringLiteral("nfeDadosMsg");
    QString SoapEnvelopeAtributtes = QStringLiteral("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                                    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"");
    QString URL;
    QString Servico;
    QString SoapAction;
    QString VersaoServico;
    QString DadosMsg;
    QString EnvelopeSoap;
    QString RetornoWS;
    QString RetWS;
    QString ArqEnv;
    QString ArqResp;
    QString MimeType;
    bool ValidateReturnCode = true;
    QString AuthorizationHeader;
    // Message of the last call (the authority's xMotivo, or the failure's text).
    QString Msg;

    // Runs one call. True when the authority's answer is a success for the service, false when it
    // answered otherwise (cStat and Msg say how). Any failure to get or read an answer raises
    // EFiscalNFe (a transport or fiscal error as it came; any other error as "WebService <class>:" and
    // its text); the header element and the component's status are restored in every case.
    virtual bool Executar();
    virtual void Clear();

    const TMetadadosServico& Metadados() const { return fMetadados; }

protected:
    // State (letters or "SVC-AN"/"SVC-RS") and environment of the address.
    virtual QString UFServico() const;
    // The state of an IBGE state code (of a key or a document), unless the emission is in contingency (SVC).
    QString UFServicoDoCodigo(int aCodigoUF) const;
    // The state of the first NF-e of the batch (the configured one when there is none).
    QString UFServicoDaPrimeiraNota(TNotasFiscais& aNotas) const;
    virtual bool AmbienteProducao() const;

    virtual void DefinirURL();
    virtual void DefinirServicoEAction();
    virtual void DefinirDadosMsg() = 0;
    virtual bool TratarResposta() = 0;
    // The cStat of the answer read by TratarResposta: zero means the answer was not understood.
    virtual int CodigoStatus() const = 0;
    virtual QString GerarMsgLog() const { return {}; }
    virtual QString GerarMsgErro(const std::exception& e) const;
    virtual QString GerarPrefixoArquivo() const;

    void DefinirEnvelopeSoap();
    void EnviarDados();
    void SalvarArquivo(const QString& aSufixo, const QString& aConteudo, bool aSoap);
    QString NomeClasse() const { return QLatin1String(fMetadados.Classe); }

    TContextoWebService& fContexto;
    const TMetadadosServico& fMetadados;
    double fVersaoServico = 4.00;
    // Date-time prefix of the files of the current call.
    QString fDataHora;
};
