#include "TFiscalNFe.h"

#include "fiscal/EFiscalNFe.h"
#include "fiscal/ws/TContextoWebService.h"
#include "fiscal/ws/TDFeHttpCurl.h"
#include "fiscal/ws/TRetornoWS.h"
#include "fiscal/ws/TWebServices.h"
#include "fiscal/xml/TChaveNFe.h"

#include <QFileInfo>

TFiscalNFe::TFiscalNFe()
    : fSSL(std::make_unique<TDFeSSL>())
{
    fHttp = std::make_unique<TDFeHttpCurl>(*fSSL);
    fContexto = std::make_unique<TContextoWebService>(Configuracoes, *fSSL, *fHttp);
    fContexto->OnLog = [this](const QString& aLinha) { GerarLog(aLinha); };
    fContexto->OnStatus = [this](TStatusNFe aStatus) { SetStatus(aStatus); };
    fContexto->OnPreparar = [this] { AplicarConfiguracao(); };
    fWebServices = std::make_unique<TWebServices>(*fContexto, NotasFiscais, EventoNFe);
}

TFiscalNFe::~TFiscalNFe() = default;

bool TFiscalNFe::CstatProcessado(int aCStat) { return TRetornoWS::CstatProcessado(aCStat); }

bool TFiscalNFe::CstatCancelada(int aCStat) { return TRetornoWS::CstatCancelada(aCStat); }

QString TFiscalNFe::CNPJCertificado() const { return fContexto->CNPJCertificado(); }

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

void TFiscalNFe::AplicarConfiguracao()
{
    TNFeConfiguracao& c = NotasFiscais.Configuracao();
    // A relative schema folder is taken from the current folder, once: joined again later it would
    // become "Schemas/NFe/Schemas/NFe".
    c.PastaSchemas = fContexto->PastaSchemas();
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
    const auto& cert = Configuracoes.Certificados;
    fSSL->TimeOut = ws.TimeOut;
    fSSL->Confianca = { cert.PastaRaizes, cert.CAsExtras };
    fSSL->ConferirCadeia = cert.VerificarCadeia;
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

void TFiscalNFe::AssinarNFe(NotaFiscal& aNota)
{
    if (aNota.XMLOriginal.isEmpty())
        aNota.GerarXML();
    const QString assinado = fContexto->Assinar(aNota.XMLOriginal, QStringLiteral("NFe"), QStringLiteral("infNFe"),
        QStringLiteral("Falha ao assinar NF-e: "), aNota.NFe.emit.CNPJCPF);
    aNota.SetXMLAssinado(assinado);
}

void TFiscalNFe::Enviar(const QString& ALote, bool Imprimir, bool Sincrono, bool Zipado)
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
    fWebServices->Envia(ALote, Sincrono, Zipado);
}

void TFiscalNFe::EnviarEvento(qint64 idLote)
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
}
