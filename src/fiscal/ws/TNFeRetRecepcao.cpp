/*
 * Polls the authority with a lot's receipt until the lot is no longer in processing, then
 * distributes the protocols to the notes. Executar drives the waiting and repeats the base class
 * request, while TratarResposta leaves in cStat the code that decides whether another round is
 * needed. Recibo must be set before Executar.
 */
#include "TNFeRetRecepcao.h"

#include "TConfiguracoesNFe.h"
#include "TProtocoloNFe.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QThread>

// Recibo is kept because it is the input of the query, and Requisicoes because Executar counts
// across its rounds.
void TNFeRetRecepcao::Clear()
{
    TDFeWebService::Clear();
    LimparCabecalho();
    cMsg = 0;
    xMsg.clear();
    ChaveNFe.clear();
    Protocolo.clear();
    ProtNFe.clear();
}

QString TNFeRetRecepcao::UFServico() const { return UFServicoDaPrimeiraNota(fNotas); }

void TNFeRetRecepcao::Dormir(int aMs)
{
    if (aMs <= 0)
        return;
    if (Aguardar)
        Aguardar(aMs);
    else
        QThread::msleep(static_cast<unsigned long>(aMs));
}

bool TNFeRetRecepcao::Executar()
{
    const auto& ws = fContexto.Configuracoes.WebServices;
    Requisicoes = 0;
    Dormir(ws.AguardarConsultaRet);
    // At least one second passes between requests, even when a smaller or zero interval is
    // configured.
    const int intervalo = std::max(1000, ws.IntervaloTentativas);
    int tentativas = 0;
    bool ok = false;
    for (;;) {
        ok = TDFeWebService::Executar();
        ++Requisicoes;
        // The first request is not counted as a retry: with Tentativas = 2 and a constant 105,
        // three requests are sent and Requisicoes ends at 3. With 0 there is a single request.
        if (cStat != 105 || tentativas >= ws.Tentativas)
            break;
        ++tentativas;
        Dormir(intervalo);
    }
    return ok;
}

void TNFeRetRecepcao::DefinirDadosMsg()
{
    DadosMsg = QStringLiteral("<consReciNFe xmlns=\"%1\" versao=\"%2\"><tpAmb>%3</tpAmb><nRec>%4</nRec></consReciNFe>")
                   .arg(QLatin1String(TNFeXmlWriter::NamespaceNFe), VersaoServico,
                       QLatin1String(CodigoDe(fContexto.Configuracoes.WebServices.Ambiente)), Recibo);
}

bool TNFeRetRecepcao::TratarResposta()
{
    TRetornoWS r(RetWS);
    xmlNodePtr raiz = r.Raiz();
    LerCabecalho(raiz);
    cMsg = TRetornoWS::Inteiro(raiz, "cMsg");
    xMsg = TXmlSoap::TextoSeguro(TRetornoWS::Texto(raiz, "xMsg"));
    Msg = xMotivo;
    ProtNFe.clear();
    // Without 104 there are no protocols to read. Returning here leaves cStat untouched, which
    // lets Executar recognise 105 and ask again.
    if (cStat != 104)
        return false;

    for (xmlNodePtr n = raiz->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || qstrcmp(reinterpret_cast<const char*>(n->name), "protNFe") != 0)
            continue;
        const TprocNFe p = TRetornoWS::LerProtocolo(n);
        ProtNFe << p;
        TProtocoloNFe::Anexar(fContexto, fNotas, p, TXmlSoap::NoParaTexto(n));
    }
    // The single-value fields report the first protocol, so for a lot of several notes cStat is no
    // longer the lot's 104; ProtNFe holds the full set.
    if (!ProtNFe.isEmpty()) {
        Protocolo = ProtNFe.first().nProt;
        ChaveNFe = ProtNFe.first().chNFe;
        cStat = ProtNFe.first().cStat;
        xMotivo = ProtNFe.first().xMotivo;
        Msg = xMotivo;
    }
    // One confirmed note in the list is enough for success. The others are appended to Msg, for
    // example "12->204-" followed by that note's message, so a true result does not mean that the
    // whole lot was authorized.
    bool algumaConfirmada = false;
    QString naoConfirmadas;
    for (int i = 0; i < fNotas.Count(); ++i) {
        const NotaFiscal& n = fNotas[i];
        if (n.Confirmada())
            algumaConfirmada = true;
        else
            naoConfirmadas += QStringLiteral("\r\n") + QString::number(n.NFe.ide.nNF) + QStringLiteral("->")
                + QString::number(n.cStat()) + QStringLiteral("-") + n.Msg();
    }
    if (!naoConfirmadas.isEmpty())
        Msg += QStringLiteral("\r\nNota(s) não confirmadas:") + naoConfirmadas;
    return algumaConfirmada;
}

QString TNFeRetRecepcao::GerarMsgLog() const
{
    return QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\nRecibo: %4\r\n"
                          "Status Código: %5\r\nStatus Descrição: %6\r\nUF: %7\r\ncMsg: %8\r\nxMsg: %9")
        .arg(versao, QLatin1String(CodigoDe(tpAmb)), verAplic, Recibo, QString::number(cStat), xMotivo,
            QString::number(cUF), QString::number(cMsg), xMsg);
}
