#include "TFiscalNFe.h"

#include "fiscal/EFiscalNFe.h"
#include "fiscal/ws/TDFeHttpCurl.h"
#include "fiscal/ws/TNFeServicos.h"
#include "fiscal/ws/TWebServices.h"
#include "fiscal/ws/TXmlSoap.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <map>
#include <mutex>

TFiscalNFe::TFiscalNFe()
    : fSSL(std::make_unique<TDFeSSL>())
{
    fHttp = std::make_unique<TDFeHttpCurl>(*fSSL);
    fWebServices = std::make_unique<TWebServices>(*this);
}

TFiscalNFe::~TFiscalNFe() = default;

void TFiscalNFe::SetStatus(TStatusNFe aStatus)
{
    if (fStatus == aStatus)
        return;
    fStatus = aStatus;
    if (OnStatusChange)
        OnStatusChange(aStatus);
}

void TFiscalNFe::GerarLog(const QString& aLinha)
{
    if (OnGerarLog)
        OnGerarLog(aLinha);
}

QString TFiscalNFe::PastaSchemas() const
{
    return Configuracoes.Arquivos.PathSchemas.isEmpty() ? TValidadorSchema::PastaSchemas()
                                                        : Configuracoes.Arquivos.PathSchemas;
}

void TFiscalNFe::AplicarConfiguracao()
{
    TNFeConfiguracao& c = NotasFiscais.Configuracao();
    c.PastaSchemas = Configuracoes.Arquivos.PathSchemas;
    c.ExibirErroSchema = Configuracoes.Geral.ExibirErroSchema;
    c.Modelo = Configuracoes.Geral.ModeloDF;
    c.Versao = Configuracoes.Geral.VersaoDF;
    c.Ambiente = Configuracoes.WebServices.Ambiente;
    c.TipoEmissao = Configuracoes.Geral.FormaEmissao;
    c.UF = Configuracoes.WebServices.UF;
    c.Opcoes.FormatoAlerta = Configuracoes.Geral.FormatoAlerta;
    c.Opcoes.RetirarAcentos = Configuracoes.Geral.RetirarAcentos;
    c.Opcoes.RetirarEspacos = Configuracoes.Geral.RetirarEspacos;
    const auto& ws = Configuracoes.WebServices;
    fSSL->TimeOut = ws.TimeOut;
    TDFeHttpCurl& h = *fHttp;
    h.TimeOut = ws.TimeOut;
    h.SSLType = fSSL->SSLType;
    h.ProxyHost = ws.ProxyHost;
    h.ProxyPort = ws.ProxyPort;
    h.ProxyUser = ws.ProxyUser;
    h.ProxyPass = ws.ProxyPass;
    h.ArquivoCA = ws.ArquivoCA;
    h.UsarRaizesSistema = ws.UsarRaizesSistema;
    h.CAsExtras = ws.CAsExtras;
}

double TFiscalNFe::VersaoSchema(const QString& aSchema, double aVersao) const
{
    // The folder's list of schema files is read once per folder.
    static std::mutex trava;
    static std::map<QString, QStringList> cache;
    const QString pasta = PastaSchemas();
    QStringList arquivos;
    {
        std::lock_guard<std::mutex> guarda(trava);
        auto it = cache.find(pasta);
        if (it == cache.end()) {
            arquivos = QDir(pasta).entryList({ QStringLiteral("*.xsd") }, QDir::Files);
            if (arquivos.isEmpty())
                throw EFiscalNFe(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + pasta);
            cache[pasta] = arquivos;
        } else {
            arquivos = it->second;
        }
    }
    const QString prefixo = aSchema.toLower() + QStringLiteral("_v");
    const QString exato = prefixo + TNFeServicos::FormatarVersao(aVersao) + QStringLiteral(".xsd");
    double melhor = -1;
    for (const QString& a : arquivos) {
        const QString nome = a.toLower();
        if (nome == exato)
            return aVersao;
        if (!nome.startsWith(prefixo) || !nome.endsWith(QStringLiteral(".xsd")))
            continue;
        bool ok = false;
        const double v = nome.mid(prefixo.size(), nome.size() - prefixo.size() - 4).toDouble(&ok);
        if (ok && v <= aVersao + 1e-9 && v > melhor)
            melhor = v;
    }
    return melhor >= 0 ? melhor : aVersao;
}

QString TFiscalNFe::AssinarDocumento(
    const QString& aXml, const QString& aDocElement, const QString& aInfElement, const QString& aErro)
{
    try {
        return fSSL->Assinar(aXml, aDocElement, aInfElement);
    } catch (const std::exception& e) {
        throw EFiscalNFe(aErro + MensagemDe(e));
    }
}

void TFiscalNFe::AssinarNFe(NotaFiscal& aNota)
{
    if (aNota.XMLOriginal.isEmpty())
        aNota.GerarXML();
    const QString assinado = AssinarDocumento(
        aNota.XMLOriginal, QStringLiteral("NFe"), QStringLiteral("infNFe"), QStringLiteral("Falha ao assinar NF-e: "));
    aNota.SetXMLAssinado(assinado);
}

void TFiscalNFe::ValidarSchema(const QString& aXml, const QString& aArquivoSchema, const QString& aPrefixo)
{
    QString erro;
    const QString arquivo = QDir(PastaSchemas()).filePath(aArquivoSchema);
    if (!TValidadorSchema::Validar(TXmlSoap::SemDeclaracao(aXml).toUtf8(), arquivo, erro))
        throw EFiscalNFe(aPrefixo + erro);
}

QString TFiscalNFe::CNPJCertificado()
{
    try {
        if (!fSSL->ArquivoPFX().isEmpty() || !fSSL->DadosPFX().isEmpty() || !fSSL->NumeroSerie().isEmpty())
            return fSSL->CertCNPJ();
    } catch (const std::exception&) {
    }
    return {};
}

bool TFiscalNFe::Enviar(const QString& ALote, bool Imprimir, bool Sincrono, bool Zipado)
{
    Q_UNUSED(Imprimir);
    AplicarConfiguracao();
    const int n = NotasFiscais.Count();
    if (n <= 0)
        throw EFiscalNFe(QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
    if (n > TNFeRecepcao::MAXIMO_NFE)
        throw EFiscalNFe(QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. "
                                        "Quantidade atual: ")
            + QString::number(n));
    for (int i = 0; i < n; ++i) {
        NotaFiscal& nota = NotasFiscais[i];
        if (nota.XMLAssinado.isEmpty())
            AssinarNFe(nota);
        TChaveNFe::ExigirChaveConforme(nota.NFe);
    }
    NotasFiscais.Validar();
    return fWebServices->Envia(ALote, Sincrono, Zipado);
}

bool TFiscalNFe::EnviarEvento(qint64 idLote)
{
    AplicarConfiguracao();
    auto& itens = EventoNFe.Evento;
    if (itens.isEmpty())
        throw EFiscalNFe(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
    if (itens.size() > TEventoNFe::MAXIMO_EVENTOS)
        throw EFiscalNFe(QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade "
                                        "atual: ")
            + QString::number(itens.size()));
    auto& servico = fWebServices->EnvEvento;
    servico.idLote = idLote;
    for (TItemEvento& item : itens) {
        TInfEvento& e = item.InfEvento;
        if (e.nSeqEvento == 0)
            e.nSeqEvento = 1;
        e.tpAmb = Configuracoes.WebServices.Ambiente;
        if (NotasFiscais.Count() == 0)
            continue;
        NotaFiscal* nota = nullptr;
        if (!e.chNFe.trimmed().isEmpty()) {
            for (int i = 0; i < NotasFiscais.Count() && !nota; ++i)
                if (NotasFiscais[i].NFe.infNFe.ID.mid(3) == e.chNFe.trimmed())
                    nota = &NotasFiscais[i];
            if (!nota)
                throw EFiscalNFe(
                    QStringLiteral("Não existe NFe com a chave [") + e.chNFe + QStringLiteral("] carregada"));
        } else {
            nota = &NotasFiscais[0];
        }
        if (e.CNPJ.isEmpty())
            e.CNPJ = nota->NFe.emit.CNPJCPF;
        if (e.chNFe.isEmpty())
            e.chNFe = nota->NFe.infNFe.ID.mid(3);
        if (e.tpEvento == teCancelamento && e.detEvento.nProt.isEmpty()) {
            e.detEvento.nProt = nota->NFe.procNFe.nProt;
            if (e.detEvento.nProt.isEmpty()) {
                auto& consulta = fWebServices->Consulta;
                consulta.SetNFeChave(e.chNFe);
                if (!consulta.Executar())
                    throw EFiscalNFe(consulta.Msg);
                e.detEvento.nProt = consulta.Protocolo;
            }
        }
    }
    if (!servico.Executar())
        throw EFiscalNFe(servico.Msg);
    return true;
}
