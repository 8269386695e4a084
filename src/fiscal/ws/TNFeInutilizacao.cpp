/*
 * Asks the authority to void a range of NF-e numbers and keeps the proof of it. DefinirDadosMsg
 * builds the request from the public fields, signs and validates it, and stores the signed text
 * and its ID. TratarResposta needs both: it joins the signed request and the answer into one
 * ProcInutNFe document, and the ID's digits name the file.
 */
#include "TNFeInutilizacao.h"

#include "TConfiguracoesNFe.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QFile>

// Forgets the answer and the signed request. The fields that describe the request, such as the
// number range, and ID stay as they are.
void TNFeInutilizacao::Clear()
{
    TDFeWebService::Clear();
    LimparCabecalho();
    dhRecbto = {};
    Protocolo.clear();
    XML_ProcInutNFe.clear();
    NomeArquivo.clear();
    fXmlAssinado.clear();
}

// ID is filled by DefinirDadosMsg, so on a new object the prefix is only meaningful after that
// step.
QString TNFeInutilizacao::GerarPrefixoArquivo() const
{
    QString digitos;
    for (QChar c : ID)
        if (c.isDigit())
            digitos += c;
    return digitos;
}

void TNFeInutilizacao::DefinirDadosMsg()
{
    TinutNFe inut;
    inut.tpAmb = fContexto.Configuracoes.WebServices.Ambiente;
    // The state is the configured one: unlike a query by key, this request has no access key to
    // take it from.
    inut.cUF = fContexto.Configuracoes.WebServices.UFCodigo();
    inut.ano = Ano;
    inut.CNPJ = CNPJ;
    inut.modelo = Modelo;
    inut.serie = Serie;
    inut.nNFIni = NumeroInicial;
    inut.nNFFin = NumeroFinal;
    inut.xJust = Justificativa;
    inut.Versao = VersaoServico;
    const QString xml = inut.GerarXML();
    ID = inut.ID;
    // The declaration is removed because this text is later embedded in ProcInutNFe, which has its
    // own.
    fXmlAssinado = TXmlSoap::SemDeclaracao(fContexto.Assinar(xml, QStringLiteral("inutNFe"), QStringLiteral("infInut"),
        QStringLiteral("Falha ao assinar Inutilização Nota Fiscal Eletrônica "), CNPJ));
    fContexto.ValidarSchema(fXmlAssinado, QStringLiteral("inutNFe_v%1.xsd").arg(VersaoServico),
        QStringLiteral("Falha na validação dos dados da inutilização: "));
    DadosMsg = fXmlAssinado;
}

bool TNFeInutilizacao::TratarResposta()
{
    TRetornoWS r(RetWS);
    xmlNodePtr raiz = r.Raiz();
    xmlNodePtr inf = TFiscalXmlReader::Filho(raiz, "infInut");
    // infInut is passed along with the root because this service's answer carries its result
    // fields inside that element.
    LerCabecalho(raiz, inf);
    dhRecbto = TRetornoWS::DataHora(inf, "dhRecbto");
    Protocolo = TRetornoWS::Texto(inf, "nProt");
    Msg = xMotivo;
    // Both codes produce the document, but only 102 makes the call succeed. With 563 the result is
    // false while XML_ProcInutNFe and NomeArquivo are filled.
    if (cStat == 102 || cStat == 563) {
        // The signed request goes in unchanged, followed by the answer, so its signature still
        // matches the content.
        XML_ProcInutNFe = TXmlSoap::DECLARACAO_UTF8 + QStringLiteral("<ProcInutNFe versao=\"") + VersaoServico
            + QStringLiteral("\" xmlns=\"") + QLatin1String(TNFeXmlWriter::NamespaceNFe) + QStringLiteral("\">")
            + fXmlAssinado + TXmlSoap::SemDeclaracao(RetWS) + QStringLiteral("</ProcInutNFe>");
        const auto& arq = fContexto.Configuracoes.Arquivos;
        QString cnpj = CNPJ;
        if (cnpj.isEmpty())
            cnpj = fContexto.CNPJCertificado();
        // The name is set even when saving is off, so a filled NomeArquivo does not prove that the
        // file exists.
        NomeArquivo = arq.GetPathInu(cnpj) + GerarPrefixoArquivo() + QStringLiteral("-procInutNFe.xml");
        if (arq.Salvar) {
            QFile f(NomeArquivo);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EFiscalNFe(QStringLiteral("Não foi possível gravar o arquivo: ") + NomeArquivo);
            f.write(XML_ProcInutNFe.toUtf8());
        }
    }
    return cStat == 102;
}

QString TNFeInutilizacao::GerarMsgLog() const
{
    // The values go in through a single arg call, so a percent sign in the authority's text is not
    // taken for a placeholder.
    return QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\nStatus Código: %4\r\n"
                          "Status Descrição: %5\r\nUF: %6\r\nRecebimento: %7\r\nProtocolo: %8")
        .arg(versao, QLatin1String(CodigoDe(tpAmb)), verAplic, QString::number(cStat), xMotivo, QString::number(cUF),
            dhRecbto.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), Protocolo);
}
