#pragma once

#include "TStatusNFe.h"
#include "fiscal/model/TNFeEnums.h"

#include <QString>
#include <QStringList>
#include <exception>

class TFiscalNFe;

// Base of every SEFAZ web-service call: finds the address in the address table, wraps the request in a
// SOAP 1.2 envelope, sends it over HTTPS with the emitter's certificate, saves request and response
// files when configured and hands the answer to the concrete service.
class TDFeWebService
{
public:
    explicit TDFeWebService(TFiscalNFe& aOwner);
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

    // Runs one call; true when the answer was understood and is a success for the service. Time-outs and
    // errors of the fiscal component are raised; any other failure returns false with Msg set.
    virtual bool Executar();
    virtual void Clear();

protected:
    virtual QString NomeClasse() const = 0;
    // Service name of the address table ("NfeStatusServico") and the schema that sets the version.
    virtual QString NomeServicoTabela() const = 0;
    virtual QString NomeSchema() const { return {}; }
    // Service name of the WSDL namespace ("NFeStatusServico4") and suffix of the SOAP action.
    virtual QString NomeServicoWsdl() const = 0;
    virtual QString SufixoSoapAction() const = 0;
    virtual TStatusNFe StatusServico() const = 0;
    // State (letters or "SVC-AN"/"SVC-RS") and environment of the address.
    virtual QString UFServico() const;
    // The state of an IBGE state code (of a key or a document), unless the emission is in contingency (SVC).
    QString UFServicoDoCodigo(int aCodigoUF) const;
    // The state of the first NF-e of the batch (the configured one when there is none).
    QString UFServicoDaPrimeiraNota() const;
    virtual bool AmbienteProducao() const;

    virtual void DefinirURL();
    virtual void DefinirServicoEAction();
    virtual void DefinirDadosMsg() = 0;
    virtual bool TratarResposta() = 0;
    virtual QString GerarMsgLog() const { return {}; }
    virtual QString GerarMsgErro(const std::exception& e) const;
    virtual QString GerarPrefixoArquivo() const;
    // Names of the result element inside the SOAP body.
    virtual QStringList ElementosResultado() const;

    void DefinirEnvelopeSoap();
    void EnviarDados();
    void SalvarArquivo(const QString& aSufixo, const QString& aConteudo, bool aSoap);

    TFiscalNFe& fOwner;
    double fVersaoServico = 4.00;
    bool fEnvioFeito = false;
    // Date-time prefix of the files of the current call.
    QString fDataHora;
};
