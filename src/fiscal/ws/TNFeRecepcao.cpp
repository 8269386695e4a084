/*
 * Builds the enviNFe lot from the NF-e list and interprets the answer. An asynchronous send ends
 * with a receipt, which TNFeRetRecepcao polls later. A synchronous send finds the protocol in the
 * same answer and attaches it to its NF-e through TProtocoloNFe. The list is shared by reference,
 * so attaching changes the caller's notes.
 */
#include "TNFeRecepcao.h"

#include "TConfiguracoesNFe.h"
#include "TProtocoloNFe.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TNFeXmlWriter.h"

// Resets what an answer fills in. Lote and Sincrono are inputs set before Executar, so they are
// left as they are.
void TNFeRecepcao::Clear()
{
    TDFeWebService::Clear();
    LimparCabecalho();
    dhRecbto = {};
    Recibo.clear();
    TMed = 0;
    Protocolo.clear();
    chNFe.clear();
    fPrefixoResposta.clear();
}

QString TNFeRecepcao::UFServico() const { return UFServicoDaPrimeiraNota(fNotas); }

// The lot number serves until a synchronous answer sets fPrefixoResposta; an asynchronous send
// keeps using Lote.
QString TNFeRecepcao::GerarPrefixoArquivo() const { return fPrefixoResposta.isEmpty() ? Lote : fPrefixoResposta; }

void TNFeRecepcao::DefinirDadosMsg()
{
    if (fNotas.Count() > 0 && fNotas[0].NFe.ide.tpAmb != fContexto.Configuracoes.WebServices.Ambiente)
        throw EFiscalNFe(QStringLiteral("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                                        "(Configuracoes.WebServices.Ambiente)"));
    QString notas;
    for (int i = 0; i < fNotas.Count(); ++i)
        notas += TXmlSoap::TrechoElemento(fNotas[i].XMLParaEnvio(), QStringLiteral("NFe"));
    // The notes are joined after arg() has run, so a "%1" inside a note's XML is not taken for a
    // placeholder.
    DadosMsg = QStringLiteral("<enviNFe xmlns=\"%1\" versao=\"%2\"><idLote>%3</idLote><indSinc>%4</indSinc>")
                   .arg(QLatin1String(TNFeXmlWriter::NamespaceNFe), VersaoServico, Lote,
                       Sincrono ? QStringLiteral("1") : QStringLiteral("0"))
        + notas + QStringLiteral("</enviNFe>");
    // The limit is 500 * 1024 = 512000, and the message divides by 1024 to match: a size of 614400
    // is reported as 600 Kbytes.
    if (DadosMsg.size() > TAMANHO_MAXIMO)
        throw EFiscalNFe(QStringLiteral("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: ")
            + QString::number(DadosMsg.size() / 1024) + QStringLiteral(" Kbytes"));
}

bool TNFeRecepcao::TratarResposta()
{
    TRetornoWS r(RetWS);
    xmlNodePtr raiz = r.Raiz();
    LerCabecalho(raiz);
    dhRecbto = TRetornoWS::DataHora(raiz, "dhRecbto");
    xmlNodePtr infRec = TFiscalXmlReader::Filho(raiz, "infRec");
    if (infRec) {
        Recibo = TRetornoWS::Texto(infRec, "nRec");
        TMed = TRetornoWS::Inteiro(infRec, "tMed");
    }
    Msg = xMotivo;
    // In asynchronous mode 103 only means that the lot was accepted; no NF-e has a protocol yet,
    // so nothing is attached here.
    if (!Sincrono)
        return cStat == 103;

    // Synchronous: the answer carries the protocol of the single NF-e.
    ArqResp = Recibo.isEmpty() ? QStringLiteral("pro-lot") : QStringLiteral("pro-rec");
    fPrefixoResposta = Recibo.isEmpty() ? Lote : Recibo;
    // The lot's status must be saved now, because the protocol's status replaces cStat below and
    // the 104 test still needs the lot's.
    const int cStatLote = cStat;
    xmlNodePtr protNFe = TFiscalXmlReader::Filho(raiz, "protNFe");
    if (!protNFe)
        return false;
    const TprocNFe p = TRetornoWS::LerProtocolo(protNFe);
    // From here the caller sees the note's result instead of the lot's: lot 104 with protocol 100
    // leaves cStat at 100. A protocol without a status keeps the lot's code and text.
    if (p.cStat > 0) {
        cStat = p.cStat;
        xMotivo = p.xMotivo;
        Msg = xMotivo;
    }
    Protocolo = p.nProt;
    chNFe = p.chNFe;
    if (p.dhRecbto.isValid())
        dhRecbto = p.dhRecbto;
    if (cStatLote != 104)
        return false;
    // Attached before the result is decided, so a rejected NF-e also receives its protocol data
    // although the method returns false.
    TProtocoloNFe::Anexar(fContexto, fNotas, p, TXmlSoap::NoParaTexto(protNFe));
    return TRetornoWS::CstatProcessado(p.cStat);
}

QString TNFeRecepcao::GerarMsgLog() const
{
    QString t = QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\nStatus Código: %4\r\n"
                               "Status Descrição: %5\r\nUF: %6\r\n")
                    .arg(versao, QLatin1String(CodigoDe(tpAmb)), verAplic, QString::number(cStat), xMotivo,
                        QString::number(cUF));
    if (Sincrono)
        t += QStringLiteral("dhRecbto: %1\r\nchNFe: %2")
                 .arg(dhRecbto.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), chNFe);
    else
        t += QStringLiteral("Recibo: %1\r\nRecebimento: %2\r\nTempo Médio: %3")
                 .arg(Recibo, dhRecbto.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), QString::number(TMed));
    return t;
}
