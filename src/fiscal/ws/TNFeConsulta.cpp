/*
 * Asks the authority for the state of one NF-e by its access key and copies the result to the note
 * in memory. SetNFeChave must come first, since the key selects the address, prefixes the file
 * names and fills the request. DefinirDadosMsg builds the message, then TratarResposta reads the
 * reply into the object's fields and updates the matching note.
 */
#include "TNFeConsulta.h"

#include "TConfiguracoesNFe.h"
#include "TProtocoloNFe.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

void TNFeConsulta::SetNFeChave(const QString& aChave)
{
    QString digitos;
    // Capital letters are kept along with digits, while punctuation, spaces and lower-case letters
    // drop out: "35-19 AB" becomes "3519AB".
    for (QChar c : aChave)
        if (c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            digitos += c;
    if (!TChaveNFe::IsChaveValida(digitos))
        throw EFiscalNFe(QStringLiteral("Chave \"") + aChave + QStringLiteral("\" inválida."));
    // Reached only for a valid key, so a rejected one leaves the previous key in place.
    fNFeChave = digitos;
}

// Drops what the last answer left but keeps fNFeChave, so the same key can be queried again.
void TNFeConsulta::Clear()
{
    TDFeWebService::Clear();
    LimparCabecalho();
    Protocolo.clear();
    DhRecbto = {};
    protNFe = {};
    procEventoNFe.clear();
}

// The first two characters of the key are the IBGE state code, so a key that starts with 35 goes
// to São Paulo's address.
QString TNFeConsulta::UFServico() const { return UFServicoDoCodigo(fNFeChave.left(2).toInt()); }

void TNFeConsulta::DefinirDadosMsg()
{
    if (fNFeChave.isEmpty())
        throw EFiscalNFe(QStringLiteral("Chave \"\" inválida."));
    DadosMsg = QStringLiteral("<consSitNFe xmlns=\"%1\" versao=\"%2\"><tpAmb>%3</tpAmb><xServ>CONSULTAR</xServ>"
                              "<chNFe>%4</chNFe></consSitNFe>")
                   .arg(QLatin1String(TNFeXmlWriter::NamespaceNFe), VersaoServico,
                       QLatin1String(CodigoDe(fContexto.Configuracoes.WebServices.Ambiente)), fNFeChave);
}

bool TNFeConsulta::TratarResposta()
{
    TRetornoWS r(RetWS);
    xmlNodePtr raiz = r.Raiz();
    LerCabecalho(raiz);
    Msg = xMotivo;
    xmlNodePtr prot = TFiscalXmlReader::Filho(raiz, "protNFe");
    // The protocol's message replaces the header's when there is one, as it speaks of the note and
    // not of the query.
    if (prot) {
        protNFe = TRetornoWS::LerProtocolo(prot);
        Protocolo = protNFe.nProt;
        DhRecbto = protNFe.dhRecbto;
        Msg = protNFe.xMotivo;
    }
    // An answer may list several events. They are appended here and only Clear empties the list.
    for (xmlNodePtr n = raiz->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && qstrcmp(reinterpret_cast<const char*>(n->name), "procEventoNFe") == 0)
            procEventoNFe << TXmlSoap::NoParaTexto(n);

    // A cancelled note also counts as success: the query did find out its state.
    const bool ok = TRetornoWS::CstatProcessado(cStat) || TRetornoWS::CstatCancelada(cStat);
    if (ok) {
        if (prot && TRetornoWS::CstatProcessado(protNFe.cStat)) {
            NotaFiscal* nota = TProtocoloNFe::Anexar(fContexto, fNotas, protNFe, TXmlSoap::NoParaTexto(prot), true);
            // Runs after Anexar so that the header's cancelled status is the one left on the note,
            // although the protocol itself still carries a processed status.
            if (nota && TRetornoWS::CstatCancelada(cStat))
                nota->NFe.procNFe.cStat = cStat;
        } else if (TRetornoWS::CstatCancelada(cStat)) {
            // Without a processed protocol there is nothing to attach, so only the status of the
            // note with the queried key changes. If the list has no such note, nothing is updated
            // and the call still succeeds.
            if (NotaFiscal* nota = TProtocoloNFe::Localizar(fNotas, fNFeChave))
                nota->NFe.procNFe.cStat = cStat;
        }
    }
    return ok;
}

QString TNFeConsulta::GerarMsgLog() const
{
    QString t
        = QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\nStatus Código: %4\r\n"
                         "Status Descrição: %5\r\nUF: %6\r\nChave Acesso: %7\r\nRecebimento: %8\r\n"
                         "Protocolo: %9")
              .arg(versao, QLatin1String(CodigoDe(tpAmb)), verAplic, QString::number(cStat), xMotivo,
                  QString::number(cUF), fNFeChave, DhRecbto.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), Protocolo);
    for (const QString& ev : procEventoNFe) {
        const QString tp = TXmlSoap::TrechoElemento(ev, QStringLiteral("tpEvento"));
        const QString prot = TXmlSoap::TrechoElemento(ev, QStringLiteral("nProt"));
        t += QStringLiteral("\r\nEvento: ") + tp + QLatin1Char(' ') + prot;
    }
    return t;
}
