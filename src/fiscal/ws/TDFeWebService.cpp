#include "TDFeWebService.h"

#include "TCodigosUF.h"
#include "TDFeHttpCurl.h"
#include "TNFeServicos.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

TDFeWebService::TDFeWebService(TFiscalNFe& aOwner)
    : fOwner(aOwner)
{
}

void TDFeWebService::Clear()
{
    DadosMsg.clear();
    EnvelopeSoap.clear();
    RetornoWS.clear();
    RetWS.clear();
    Msg.clear();
    fEnvioFeito = false;
}

QString TDFeWebService::UFServicoDoCodigo(int aCodigoUF) const
{
    const auto forma = fOwner.Configuracoes.Geral.FormaEmissao;
    if (forma == teSVCAN || forma == teSVCRS)
        return TDFeWebService::UFServico();
    const QString uf = TCodigosUF::Sigla(aCodigoUF);
    return uf.isEmpty() ? TDFeWebService::UFServico() : uf;
}

QString TDFeWebService::UFServicoDaPrimeiraNota() const
{
    if (fOwner.NotasFiscais.Count() == 0)
        return TDFeWebService::UFServico();
    return UFServicoDoCodigo(static_cast<int>(fOwner.NotasFiscais[0].NFe.ide.cUF));
}

QString TDFeWebService::UFServico() const
{
    switch (fOwner.Configuracoes.Geral.FormaEmissao) {
    case teSVCAN:
        return QStringLiteral("SVC-AN");
    case teSVCRS:
        return QStringLiteral("SVC-RS");
    default:
        return fOwner.Configuracoes.WebServices.UF.trimmed().toUpper();
    }
}

bool TDFeWebService::AmbienteProducao() const { return fOwner.Configuracoes.WebServices.Ambiente == taProducao; }

void TDFeWebService::DefinirURL()
{
    const auto tabela = TNFeServicos::Obter(fOwner.Configuracoes.Arquivos.IniServicos);
    const QString secao = TNFeServicos::NomeSecao(QStringLiteral("NFe"), UFServico(), AmbienteProducao());
    const auto endereco = tabela->Localizar(secao, NomeServicoTabela(), fOwner.Configuracoes.Geral.VersaoDF);
    URL = endereco.URL;
    Servico = endereco.Servico;
    SoapAction = endereco.SoapAction;
    fVersaoServico = endereco.Versao;
    if (!NomeSchema().isEmpty())
        fVersaoServico = fOwner.VersaoSchema(NomeSchema(), fVersaoServico);
    VersaoServico = TNFeServicos::FormatarVersao(fVersaoServico);
    if (URL.isEmpty())
        throw EFiscalNFe(QStringLiteral("URL não definida para: ") + NomeClasse());
}

void TDFeWebService::DefinirServicoEAction()
{
    const QString ns = QLatin1String(TNFeXmlWriter::NamespaceNFe) + QStringLiteral("/wsdl/") + NomeServicoWsdl();
    if (Servico.isEmpty())
        Servico = ns;
    if (SoapAction.isEmpty())
        SoapAction = ns + SufixoSoapAction();
    if (Servico.isEmpty())
        throw EFiscalNFe(QStringLiteral("Servico não definido para: ") + NomeClasse());
    if (SoapAction.isEmpty())
        throw EFiscalNFe(QStringLiteral("SoapAction não definido para: ") + NomeClasse());
    if (SoapAction == QLatin1String("*"))
        SoapAction.clear();
}

QStringList TDFeWebService::ElementosResultado() const { return { QStringLiteral("nfeResultMsg") }; }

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
            + QString::number(fOwner.Configuracoes.WebServices.UFCodigo()) + QStringLiteral("</cUF><versaoDados>")
            + VersaoServico + QStringLiteral("</versaoDados></") + HeaderElement + QStringLiteral("></") + SoapVersion
            + QStringLiteral(":Header>");
    texto += QStringLiteral("<") + SoapVersion + QStringLiteral(":Body><") + BodyElement + QStringLiteral(" xmlns=\"")
        + Servico + QStringLiteral("\">") + DadosMsg + QStringLiteral("</") + BodyElement + QStringLiteral("></")
        + SoapVersion + QStringLiteral(":Body></") + SoapVersion + QStringLiteral(":Envelope>");
    const bool mimeXml = MimeType.isEmpty() || MimeType.contains(QStringLiteral("xml"), Qt::CaseInsensitive);
    if (mimeXml && !texto.contains(QStringLiteral("<Signature")))
        texto = TXmlSoap::DECLARACAO_UTF8 + texto;
    EnvelopeSoap = texto;
}

void TDFeWebService::SalvarArquivo(const QString& aSufixo, const QString& aConteudo, bool aSoap)
{
    const QString pasta = fOwner.Configuracoes.Arquivos.PathSalvarEfetivo();
    QDir().mkpath(pasta);
    const QString nome = QDir(pasta).filePath(GerarPrefixoArquivo() + QLatin1Char('-') + aSufixo
        + (aSoap ? QStringLiteral("-soap.xml") : QStringLiteral(".xml")));
    QFile f(nome);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFiscalNFe(QStringLiteral("Não foi possível gravar o arquivo: ") + nome);
    f.write(aConteudo.toUtf8());
}

void TDFeWebService::EnviarDados()
{
    auto& ssl = fOwner.SSL();
    if (fOwner.Configuracoes.Certificados.VerificarValidade
        && (!ssl.ArquivoPFX().isEmpty() || !ssl.DadosPFX().isEmpty() || !ssl.NumeroSerie().isEmpty())) {
        ssl.CarregarCertificadoSeNecessario();
        const QDateTime venc = ssl.CertDataVenc();
        if (venc.isValid() && venc < QDateTime::currentDateTime())
            throw EFiscalNFe(QStringLiteral("Data de Validade do Certificado já expirou: ")
                + venc.toString(QStringLiteral("dd/MM/yyyy")));
    }
    RetWS.clear();
    RetornoWS.clear();
    const QByteArray resposta = fOwner.Http().Enviar(
        EnvelopeSoap.toUtf8(), URL, ValidateReturnCode, AuthorizationHeader, MimeType, SoapAction);
    fEnvioFeito = true;
    RetornoWS = QString::fromUtf8(resposta);
    RetWS = TXmlSoap::ExtrairResultado(resposta, ElementosResultado());
    if (RetWS.isEmpty()) {
        QString texto = QStringLiteral("Erro ao obter resposta do webservice.");
        if (!RetornoWS.isEmpty())
            texto += QStringLiteral("\r\n") + RetornoWS;
        throw EFiscalNFe(texto);
    }
}

bool TDFeWebService::Executar()
{
    fOwner.GerarLog(QStringLiteral("Inicio ") + NomeClasse());
    fOwner.AplicarConfiguracao();
    Clear();
    fDataHora = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const TStatusNFe anterior = stIdle;
    const QString header = HeaderElement;
    auto restaurar = [&] {
        HeaderElement = header;
        fOwner.SetStatus(anterior);
    };
    try {
        DefinirURL();
        DefinirServicoEAction();
        // Layouts after 3.10 carry no SOAP header.
        if (fVersaoServico > 3.10 + 1e-9)
            HeaderElement.clear();
        fOwner.SetStatus(StatusServico());
        DefinirDadosMsg();
        DefinirEnvelopeSoap();
        if (fOwner.Configuracoes.Geral.Salvar)
            SalvarArquivo(ArqEnv, DadosMsg, false);
        if (fOwner.Configuracoes.WebServices.Salvar)
            SalvarArquivo(ArqEnv, EnvelopeSoap, true);
        EnviarDados();
        const bool ok = TratarResposta();
        if (fOwner.Configuracoes.Geral.Salvar)
            SalvarArquivo(ArqResp, RetWS, false);
        if (fOwner.Configuracoes.WebServices.Salvar)
            SalvarArquivo(ArqResp, RetornoWS, true);
        const QString log = GerarMsgLog();
        if (!log.isEmpty())
            fOwner.GerarLog(log);
        restaurar();
        return ok;
    } catch (const EFiscalNFe& e) {
        if (fOwner.Configuracoes.WebServices.Salvar && !RetornoWS.isEmpty())
            SalvarArquivo(ArqResp, RetornoWS, true);
        fOwner.GerarLog(QStringLiteral("ERRO: ") + e.Mensagem());
        Msg = e.Mensagem();
        restaurar();
        throw;
    } catch (const std::exception& e) {
        Msg = GerarMsgErro(e);
        fOwner.GerarLog(QStringLiteral("ERRO: ") + Msg);
        restaurar();
        return false;
    }
}
