/*
 * Carries one web-service call from settings to treated answer. Executar prepares the context,
 * takes address and version from the service table, has the message built, wraps it in a SOAP
 * envelope, sends it and lets TratarResposta read the extracted result. The steps share the
 * object's fields: DefinirURL and DefinirServicoEAction fill Servico, which the envelope needs,
 * and DadosMsg must be ready before it. EnviarDados fills RetornoWS with the raw answer and RetWS
 * with the service's own document. A standard exception in these steps is logged and leaves as
 * EFiscalNFe.
 */
#include "TDFeWebService.h"

#include "TCodigosUF.h"
#include "TConfiguracoesNFe.h"
#include "TDFeHttpCurl.h"
#include "TNFeServicos.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <utility>

namespace {

const QString ERRO_RESPOSTA = QStringLiteral("Erro ao obter resposta do webservice.");

// Runs its action when the scope ends, however it ends.
template <class F> class TAoSair
{
public:
    explicit TAoSair(F aAcao)
        : fAcao(std::move(aAcao))
    {
    }
    ~TAoSair() { fAcao(); }
    // A copy would run the action a second time when it went out of scope.
    TAoSair(const TAoSair&) = delete;
    TAoSair& operator=(const TAoSair&) = delete;

private:
    F fAcao;
};

} // namespace

TDFeWebService::TDFeWebService(TContextoWebService& aContexto, TServicoNFe aServico)
    : fContexto(aContexto)
    , fMetadados(TMetadadosServico::De(aServico))
{
}

void TDFeWebService::Clear()
{
    DadosMsg.clear();
    EnvelopeSoap.clear();
    RetornoWS.clear();
    RetWS.clear();
    Msg.clear();
    ArqEnv = QLatin1String(fMetadados.ArqEnv);
    ArqResp = QLatin1String(fMetadados.ArqResp);
}

// The contingency forms win over the document's state: with teSVCAN the section is SVC-AN whatever
// the code. A code with no abbreviation falls back to the configured UF. The qualified call picks
// this class's own UFServico, so an override that calls this method does not recurse.
QString TDFeWebService::UFServicoDoCodigo(int aCodigoUF) const
{
    const auto forma = fContexto.Configuracoes.Geral.FormaEmissao;
    if (forma == teSVCAN || forma == teSVCRS)
        return TDFeWebService::UFServico();
    const QString uf = TCodigosUF::Sigla(aCodigoUF);
    return uf.isEmpty() ? TDFeWebService::UFServico() : uf;
}

QString TDFeWebService::UFServicoDaPrimeiraNota(TNotasFiscais& aNotas) const
{
    if (aNotas.Count() == 0)
        return TDFeWebService::UFServico();
    return UFServicoDoCodigo(static_cast<int>(aNotas[0].NFe.ide.cUF));
}

QString TDFeWebService::UFServico() const
{
    switch (fContexto.Configuracoes.Geral.FormaEmissao) {
    case teSVCAN:
        return QStringLiteral("SVC-AN");
    case teSVCRS:
        return QStringLiteral("SVC-RS");
    default:
        return fContexto.Configuracoes.WebServices.UF.trimmed().toUpper();
    }
}

bool TDFeWebService::AmbienteProducao() const { return fContexto.Configuracoes.WebServices.Ambiente == taProducao; }

void TDFeWebService::DefinirURL()
{
    const auto& conf = fContexto.Configuracoes;
    const auto tabela = TNFeServicos::Obter(conf.Arquivos.IniServicos);
    const QString secao = TNFeServicos::NomeSecao(QStringLiteral("NFe"), UFServico(), AmbienteProducao());
    const auto endereco = tabela->Localizar(secao, QLatin1String(fMetadados.ServicoTabela), conf.Geral.VersaoDF);
    URL = endereco.URL;
    Servico = endereco.Servico;
    SoapAction = endereco.SoapAction;
    fVersaoServico = endereco.Versao;
    // The table's version is only a request: with 4.00 there and 3.10 as the highest schema file
    // below it, 3.10 is used. The result goes into the SOAP header and decides in Executar whether
    // that header is kept.
    fVersaoServico = fContexto.VersaoSchema(QLatin1String(fMetadados.Schema), fVersaoServico);
    VersaoServico = TNFeServicos::FormatarVersao(fVersaoServico);
    if (URL.isEmpty())
        throw EFiscalNFe(QStringLiteral("URL não definida para: ") + NomeClasse());
    // The authorities serve only over TLS: a plain address would send the documents (and take the
    // answers) unprotected.
    if (!URL.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw EFiscalNFe(QStringLiteral("Endereço do serviço não usa HTTPS (recusado): ") + URL);
}

void TDFeWebService::DefinirServicoEAction()
{
    const QString ns
        = QLatin1String(TNFeXmlWriter::NamespaceNFe) + QStringLiteral("/wsdl/") + QLatin1String(fMetadados.ServicoWsdl);
    if (Servico.isEmpty())
        Servico = ns;
    if (SoapAction.isEmpty())
        SoapAction = ns + QLatin1String(fMetadados.SufixoSoapAction);
    if (Servico.isEmpty())
        throw EFiscalNFe(QStringLiteral("Servico não definido para: ") + NomeClasse());
    if (SoapAction.isEmpty())
        throw EFiscalNFe(QStringLiteral("SoapAction não definido para: ") + NomeClasse());
    // An asterisk means that no action is to be sent. It is cleared after the empty check, which
    // would otherwise reject it, and Enviar then leaves out the SOAPAction header.
    if (SoapAction == QLatin1String("*"))
        SoapAction.clear();
}

QString TDFeWebService::GerarPrefixoArquivo() const { return fDataHora; }

QString TDFeWebService::GerarMsgErro(const std::exception& e) const
{
    return QStringLiteral("WebService ") + NomeClasse() + QStringLiteral(":\r\n") + MensagemDe(e);
}

void TDFeWebService::DefinirEnvelopeSoap()
{
    QString texto = QStringLiteral("<") + SoapVersion + QStringLiteral(":Envelope ") + SoapEnvelopeAtributtes
        + QStringLiteral(">");
    if (!HeaderElement.isEmpty())
        texto += QStringLiteral("<") + SoapVersion + QStringLiteral(":Header><") + HeaderElement
            + QStringLiteral(" xmlns=\"") + Servico + QStringLiteral("\"><cUF>")
            + QString::number(fContexto.Configuracoes.WebServices.UFCodigo()) + QStringLiteral("</cUF><versaoDados>")
            + VersaoServico + QStringLiteral("</versaoDados></") + HeaderElement + QStringLiteral("></") + SoapVersion
            + QStringLiteral(":Header>");
    // DadosMsg goes in as it is, without escaping, so it must already be well-formed XML and carry
    // no declaration of its own.
    texto += QStringLiteral("<") + SoapVersion + QStringLiteral(":Body><") + BodyElement + QStringLiteral(" xmlns=\"")
        + Servico + QStringLiteral("\">") + DadosMsg + QStringLiteral("</") + BodyElement + QStringLiteral("></")
        + SoapVersion + QStringLiteral(":Body></") + SoapVersion + QStringLiteral(":Envelope>");
    // An empty type counts as XML because Enviar then sends application/soap+xml. A signed message
    // gets no declaration in front.
    const bool mimeXml = MimeType.isEmpty() || MimeType.contains(QStringLiteral("xml"), Qt::CaseInsensitive);
    if (mimeXml && !texto.contains(QStringLiteral("<Signature")))
        texto = TXmlSoap::DECLARACAO_UTF8 + texto;
    EnvelopeSoap = texto;
}

// The exchange files are diagnostics: written plainly, without a sync to disk. What must survive a crash is
// the database row the workflow commits before sending.
void TDFeWebService::SalvarArquivo(const QString& aSufixo, const QString& aConteudo, bool aSoap)
{
    const QString pasta = fContexto.Configuracoes.Arquivos.PathSalvarEfetivo();
    QDir().mkpath(pasta);
    // Prefix P and suffix S give P-S.xml, or P-S-soap.xml for an envelope, so both forms can stand
    // side by side; an existing file of that name is overwritten.
    const QString nome = QDir(pasta).filePath(GerarPrefixoArquivo() + QLatin1Char('-') + aSufixo
        + (aSoap ? QStringLiteral("-soap.xml") : QStringLiteral(".xml")));
    QFile f(nome);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(aConteudo.toUtf8()) < 0)
        throw EFiscalNFe(QStringLiteral("Não foi possível gravar o arquivo: ") + nome);
}

void TDFeWebService::EnviarDados()
{
    auto& ssl = fContexto.SSL;
    // Without a configured certificate there is nothing to check. With one, it is loaded first so
    // that its expiry date can be read; an invalid date does not stop the sending.
    if (fContexto.Configuracoes.Certificados.VerificarValidade
        && (!ssl.ArquivoPFX().isEmpty() || !ssl.DadosPFX().isEmpty() || !ssl.NumeroSerie().isEmpty())) {
        ssl.CarregarCertificadoSeNecessario();
        const QDateTime venc = ssl.CertDataVenc();
        if (venc.isValid() && venc < QDateTime::currentDateTime())
            throw EFiscalNFe(QStringLiteral("Data de Validade do Certificado já expirou: ")
                + venc.toString(QStringLiteral("dd/MM/yyyy")));
    }
    // Emptied before sending, so that after a failed exchange Executar's handler finds no earlier
    // answer to save.
    RetWS.clear();
    RetornoWS.clear();
    const QByteArray resposta = fContexto.Http.Enviar(
        EnvelopeSoap.toUtf8(), URL, ValidateReturnCode, AuthorizationHeader, MimeType, SoapAction);
    // Kept before the checks below, so that a refused answer can still be saved for diagnosis.
    RetornoWS = QString::fromUtf8(resposta);
    if (resposta.trimmed().isEmpty())
        throw EFiscalNFe(ERRO_RESPOSTA, TTipoErro::teRespostaInvalida);
    // Say what was wrong with an answer that is not the service's document, quoting a short, harmless
    // piece of it.
    const QString tipo = fContexto.Http.TipoConteudo();
    if (!tipo.isEmpty() && !tipo.contains(QLatin1String("xml"), Qt::CaseInsensitive))
        throw EFiscalNFe(ERRO_RESPOSTA + QStringLiteral("\r\na resposta não é um XML SOAP: ")
                + TXmlSoap::Citar(tipo.toUtf8()) + QStringLiteral("\r\nResposta: ") + TXmlSoap::Citar(resposta),
            TTipoErro::teRespostaInvalida);
    QStringList resultados;
    for (const char* r : fMetadados.Resultados)
        if (r)
            resultados << QLatin1String(r);
    QString motivo;
    RetWS = TXmlSoap::ExtrairResultado(resposta, resultados, &motivo);
    if (RetWS.isEmpty())
        throw EFiscalNFe(ERRO_RESPOSTA + QStringLiteral("\r\n") + motivo + QStringLiteral("\r\nResposta: ")
                + TXmlSoap::Citar(resposta),
            TTipoErro::teRespostaInvalida);
}

bool TDFeWebService::Executar()
{
    fContexto.Log(QStringLiteral("Inicio ") + NomeClasse());
    fContexto.Preparar();
    Clear();
    // Taken once per call, so request and answer files share the prefix.
    fDataHora = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString header = HeaderElement;
    // Declared before the try, so it runs on return and on exception alike. The header name must
    // come back because newer layouts clear it below, and a later call with 3.10 needs it.
    const TAoSair restaurar([this, header] {
        HeaderElement = header;
        fContexto.Status(stIdle);
    });
    const auto& conf = fContexto.Configuracoes;
    try {
        DefinirURL();
        DefinirServicoEAction();
        // Layouts after 3.10 carry no SOAP header.
        if (fVersaoServico > 3.10 + 1e-9)
            HeaderElement.clear();
        fContexto.Status(fMetadados.Status);
        DefinirDadosMsg();
        DefinirEnvelopeSoap();
        // Written before sending, so the request is on disk even if the exchange fails; a file
        // that cannot be written stops the call before anything goes out.
        if (conf.Geral.Salvar)
            SalvarArquivo(ArqEnv, DadosMsg, false);
        if (conf.WebServices.Salvar)
            SalvarArquivo(ArqEnv, EnvelopeSoap, true);
        EnviarDados();
        const bool ok = TratarResposta();
        // Read only after TratarResposta has worked through the answer; 0 counts as no code at
        // all.
        if (CodigoStatus() == 0)
            throw EFiscalNFe(ERRO_RESPOSTA + QStringLiteral("\r\na resposta não traz o código de situação (cStat)")
                    + QStringLiteral("\r\nResposta: ") + TXmlSoap::Citar(RetWS.toUtf8()),
                TTipoErro::teRespostaInvalida);
        if (conf.Geral.Salvar)
            SalvarArquivo(ArqResp, RetWS, false);
        if (conf.WebServices.Salvar)
            SalvarArquivo(ArqResp, RetornoWS, true);
        const QString log = GerarMsgLog();
        if (!log.isEmpty())
            fContexto.Log(log);
        return ok;
    } catch (const std::exception& e) {
        // An EFiscalNFe keeps its own text and is rethrown unchanged below, so its class of error
        // survives for the caller; others are wrapped in a new one that names the service.
        const auto* fiscal = dynamic_cast<const EFiscalNFe*>(&e);
        Msg = fiscal ? fiscal->Mensagem() : GerarMsgErro(e);
        fContexto.Log(QStringLiteral("ERRO: ") + Msg);
        if (conf.WebServices.Salvar && !RetornoWS.isEmpty()) {
            // The raw answer helps the diagnosis; failing to keep it must not hide the call's own error.
            try {
                SalvarArquivo(ArqResp, RetornoWS, true);
            } catch (const EErro& falha) {
                fContexto.Log(QStringLiteral("ERRO: ") + falha.Mensagem());
            }
        }
        if (fiscal)
            throw;
        throw EFiscalNFe(Msg);
    }
}
