#pragma once

#include "TStatusNFe.h"

// The web services of the NF-e standard that the component calls.
enum class TServicoNFe { StatusServico, Autorizacao, RetAutorizacao, ConsultaProtocolo, Inutilizacao, RecepcaoEvento };

// The fixed facts of each service, in one table.
struct TMetadadosServico
{
    const char* Classe; // name in the messages and the log ("TNFeStatusServico")
    const char* ServicoTabela; // service of the address table ("NfeStatusServico")
    const char* Schema; // schema whose file sets the request version ("consStatServ")
    const char* ServicoWsdl; // last part of the WSDL namespace ("NFeStatusServico4")
    const char* SufixoSoapAction; // added to the namespace to make the SOAP action ("/nfeStatusServicoNF")
    TStatusNFe Status; // the component's status during the call
    const char* ArqEnv; // parts of the names of the saved request and response files
    const char* ArqResp;
    // Elements of the SOAP body that hold the answer document (every service accepts nfeResultMsg).
    const char* Resultados[4];

    static const TMetadadosServico& De(TServicoNFe aServico);
};
