/*
 * Asks whether the authority's service is running for the configured state and environment. The
 * request needs no NF-e, only the settings in WebServices. TratarResposta copies the answer into
 * the public fields, which GerarMsgLog then formats.
 */
#include "TNFeStatusServico.h"

#include "TConfiguracoesNFe.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/xml/TNFeXmlWriter.h"

void TNFeStatusServico::Clear()
{
    // The header fields come from a second base class, so they need their own reset. tpAmb keeps
    // its value there.
    TDFeWebService::Clear();
    LimparCabecalho();
    dhRecbto = {};
    TMed = 0;
    dhRetorno = {};
    xObs.clear();
}

void TNFeStatusServico::DefinirDadosMsg()
{
    const auto& ws = fContexto.Configuracoes.WebServices;
    DadosMsg = QStringLiteral("<consStatServ xmlns=\"%1\" versao=\"%2\"><tpAmb>%3</tpAmb><cUF>%4</cUF>"
                              "<xServ>STATUS</xServ></consStatServ>")
                   .arg(QLatin1String(TNFeXmlWriter::NamespaceNFe), VersaoServico, QLatin1String(CodigoDe(ws.Ambiente)),
                       QString::number(ws.UFCodigo()));
}

bool TNFeStatusServico::TratarResposta()
{
    TRetornoWS r(RetWS);
    xmlNodePtr raiz = r.Raiz();
    LerCabecalho(raiz);
    // A missing or unreadable date becomes an invalid QDateTime and does not fail the query.
    dhRecbto = TRetornoWS::DataHora(raiz, "dhRecbto");
    TMed = TRetornoWS::Inteiro(raiz, "tMed");
    dhRetorno = TRetornoWS::DataHora(raiz, "dhRetorno");
    xObs = TXmlSoap::TextoSeguro(TRetornoWS::Texto(raiz, "xObs"));
    // The separator is added even when xObs is empty, so Msg can end in a line break.
    Msg = xMotivo + QStringLiteral("\r\n") + xObs;
    return cStat == 107;
}

QString TNFeStatusServico::GerarMsgLog() const
{
    // All ten values go into one arg() call, so a "%2" inside the authority's text is not replaced
    // by a later value. Invalid dates print as empty text.
    return QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\nStatus Código: %4\r\n"
                          "Status Descrição: %5\r\nUF: %6\r\nRecebimento: %7\r\nTempo Médio: %8\r\nRetorno: %9\r\n"
                          "Observação: %10")
        .arg(versao, QLatin1String(CodigoDe(tpAmb)), verAplic, QString::number(cStat), xMotivo, QString::number(cUF),
            dhRecbto.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), QString::number(TMed),
            dhRetorno.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), xObs);
}
