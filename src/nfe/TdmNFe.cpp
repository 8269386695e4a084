#include "TdmNFe.h"

#include "TSaidaNfe.h"
#include "TServiceNfe.h"
#include "TServiceNfeEvento.h"
#include "TSituacaoNfe.h"
#include "TSqlNfe.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperLog.h"
#include "core/THelperSystem.h"
#include "core/TTexto.h"
#include "data/TCampos.h"
#include "data/TdmDados.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ws/TWebServices.h"
#include "fiscal/xml/TChaveNFe.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceEmissor.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace {

QString Numero5(qint64 aNumero) { return QStringLiteral("%1").arg(aNumero, 5, 10, QLatin1Char('0')); }

const QString kTextoTimeout
    = QStringLiteral("POSSIVELMENTE OS SERVIDORES DA SEFAZ ESTÃO SOBRECARREGADOS\r\n\r\nAGUARDE ALGUNS MINUTOS E "
                     "CONSULTE O STATUS DESSA NF-E\r\n\r\nCLIQUE NO BOTÃO \"AUTORIZAR\" OU \"OUTRAS AÇÕES > Consultar "
                     "NF-e na SEFAZ\"");

} // namespace

TdmNFe::TdmNFe(iNfeInterface* aInterface)
    : fInterface(aInterface)
{
    FiscalNFe.OnStatusChange = [this](TStatusNFe aStatus) {
        if (!fInterface)
            return;
        if (aStatus == stIdle)
            fInterface->doFecharStatus();
        else
            fInterface->doMostrarStatus(TituloAmbiente(), TextoStatus(aStatus));
    };
    FiscalNFe.OnGerarLog = [](const QString& aLinha) {
        THelperLog::doGravaLog(QStringLiteral("Log-nfe-") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))
                + QStringLiteral(".txt"),
            QStringLiteral("rotinas-sefaz"), true, aLinha);
    };
    // The automatic e-mail after an authorization runs in a data module of its own, so the document just
    // authorized stays loaded here.
    EnviarEmailAutomatico = [this](int aNumero, int aSerie, const QString& aAmbiente, const QString& aEmail) {
        TdmNFe dm(fInterface);
        dm.SenhaCertificadoPadrao = SenhaCertificadoPadrao;
        TSaidaNfe(dm).doEnviarEmailAutomatico(aNumero, aSerie, aAmbiente, QString(), QString(), aEmail);
    };
}

TdmNFe::~TdmNFe() = default;

// ------------------------------------------------------------------------------------------------------------
// Host

void TdmNFe::Status(const QString& aTexto)
{
    if (fInterface)
        fInterface->doMostrarStatus(TituloAmbiente(), aTexto);
}

void TdmNFe::FecharStatus()
{
    if (fInterface)
        fInterface->doFecharStatus();
}

void TdmNFe::Mensagem(TTipoAvisoNfe aTipo, const QString& aTitulo, const QString& aTexto)
{
    fResultado.Tipo = aTipo;
    fResultado.Titulo = aTitulo;
    fResultado.Texto = aTexto;
    if (fInterface)
        fInterface->doMensagem(aTipo, aTitulo, aTexto);
}

QString TdmNFe::TituloAmbiente() const
{
    return FiscalNFe.Configuracoes.WebServices.Ambiente == taProducao ? QStringLiteral("Ambiente de Produção \r\n")
                                                                      : QStringLiteral("Ambiente de Homologação \r\n");
}

QString TdmNFe::TextoStatus(TStatusNFe aStatus)
{
    switch (aStatus) {
    case stIdle:
        return QString();
    case stNFeStatusServico:
        return QStringLiteral("Verificando Status do serviço NF-e ...");
    case stNFeRecepcao:
        return QStringLiteral("Enviando dados da NF-e...");
    case stNFeRetRecepcao:
        return QStringLiteral("Recebendo dados da NF-e...");
    case stNFeConsulta:
        return QStringLiteral("Consultando NF-e...");
    case stNFeCancelamento:
        return QStringLiteral("Enviando cancelamento de NF-e...");
    case stNFeInutilizacao:
        return QStringLiteral("Enviando pedido de inutilização...");
    case stNFeRecibo:
        return QStringLiteral("Consultando recibo de lote...");
    case stNFeCadastro:
        return QStringLiteral("Consultando cadastro...");
    case stNFeEmail:
        return QStringLiteral("Enviando NF-e por e-mail...");
    case stNFeCCe:
        return QStringLiteral("Enviando carta de correção eletrônica...");
    case stNFeEvento:
        return QStringLiteral("Enviando evento...");
    }
    return QString();
}

// ------------------------------------------------------------------------------------------------------------
// Configuration

void TdmNFe::doCarregaEmissor()
{
    TServiceEmissor::doCarregaEmissor(TdmDados::Instancia()->fIdEmpresaEmissora, cdsEmissor);
}

void TdmNFe::doExigeEmissorAtivo()
{
    doCarregaEmissor();
    Tdm::doExigeEmissorAtivo(cdsEmissor);
}

QString TdmNFe::PastaSchemas() const
{
    const QString ini = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("PASTA_SCHEMAS")).trimmed();
    if (!ini.isEmpty())
        return TTexto::ComBarra(ini);
    return TTexto::ComBarra(QDir(THelperSystem::doDiretorioExecutavel()).filePath(QStringLiteral("Schemas/NFe")));
}

QString TdmNFe::PastaArquivos() const { return TTexto::ComBarra(fPastaBase + QStringLiteral("ARQUIVOS")); }
QString TdmNFe::PastaPdf() const { return TTexto::ComBarra(fPastaBase + QStringLiteral("PDF")); }
QString TdmNFe::PastaTmp() const { return TTexto::ComBarra(fPastaBase + QStringLiteral("TMP")); }
QString TdmNFe::PastaReport() const { return TTexto::ComBarra(fPastaBase + QStringLiteral("REPORT")); }

int TdmNFe::IdEmpresa() const
{
    const int id = TCampos::Inteiro(cdsEmissor, QStringLiteral("ID_EMPRESA"));
    return id > 0 ? id : TdmDados::Instancia()->fIdEmpresaEmissora;
}

void TdmNFe::doConfiguraDANFE(TFiscalDANFE& aDanfe) const
{
    const TClientDataSet& e = cdsEmissor;
    aDanfe.FiscalNFe = const_cast<TFiscalNFe*>(&FiscalNFe);
    // "P" (paisagem) is the landscape layout; anything else portrait.
    const bool paisagem
        = TCampos::Texto(e, QStringLiteral("DANFE_ORIENTACAO")).trimmed().toUpper() == QLatin1String("P");
    aDanfe.TipoDANFE = paisagem ? tiPaisagem : tiRetrato;
    aDanfe.FastFile
        = PastaReport() + (paisagem ? QStringLiteral("DANFePaisagem.fr3") : QStringLiteral("DANFeRetrato.fr3"));
    aDanfe.FastFileEvento = PastaReport() + QStringLiteral("EVENTOS.fr3");
    aDanfe.FastFileInutilizacao = PastaReport() + QStringLiteral("INUTILIZACAO.fr3");
    aDanfe.MargemSuperior = aDanfe.MargemInferior = aDanfe.MargemEsquerda = aDanfe.MargemDireita = 0;
    const QString site = THelperIni::doLeString(
        QStringLiteral("PARAMETROS"), QStringLiteral("SITE_FABRICANTE"), QString(), QStringLiteral("www.notivo.com.br"))
                             .trimmed();
    aDanfe.Sistema = QStringLiteral("Acesse: ") + site;
    aDanfe.Site = TCampos::Texto(e, QStringLiteral("WEBSITE")).trimmed();
    aDanfe.PathPDF = PastaPdf();
    aDanfe.Logo = TCampos::Texto(e, QStringLiteral("LOGOMARCA")).trimmed();
    aDanfe.MostraSetup = true;
    aDanfe.ExibeCampoDePagamento
        = TCampos::Inteiro(e, QStringLiteral("EXIBE_FORMA_PAGAMENTO_RODAPE")) == 1 ? eipAdicionais : eipNunca;
    aDanfe.CasasDecimais.qCom = 3;
    aDanfe.CasasDecimais.vUnCom = 4;
    aDanfe.CasasDecimais.Aliquota = 2;
    aDanfe.NFeCancelada = false;
    aDanfe.MarcaDaguaMSG.clear();
}

void TdmNFe::doConfiguraNFe()
{
    ComPrefixo(QStringLiteral("[CONFIGURAÇÃO NF-E]\r\n"), [&] {
        doCarregaEmissor();
        const TClientDataSet& e = cdsEmissor;
        if (e.IsEmpty())
            throw EErro(QStringLiteral("Emissor não encontrado !"));

        // Folders: beside the program unless the installation names another place for the documents.
        QString documentos
            = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("PASTA_DOCUMENTOS")).trimmed();
        if (documentos.isEmpty())
            documentos = QDir(THelperSystem::doDiretorioExecutavel()).filePath(QStringLiteral("DOCUMENTOS"));
        fPastaBase = TTexto::ComBarra(QDir::cleanPath(documentos));
        for (const QString& pasta : { PastaArquivos(), PastaPdf(), PastaTmp() })
            if (!QDir().mkpath(pasta))
                throw EErro(QStringLiteral("Não foi possível criar a pasta: ") + pasta);

        auto& c = FiscalNFe.Configuracoes;
        c.Arquivos.AdicionarLiteral = true;
        c.Arquivos.EmissaoPathNFe = true;
        c.Arquivos.SepararPorMes = true;
        c.Arquivos.SepararPorCNPJ = true;
        c.Arquivos.SepararPorModelo = true;
        c.Arquivos.Salvar = true;
        c.Arquivos.SalvarEvento = true;
        c.Arquivos.PathNFe = PastaArquivos();
        c.Arquivos.PathInu = PastaArquivos();
        c.Arquivos.PathEvento = PastaArquivos();
        c.Arquivos.PathSalvar = PastaTmp();
        const QString schemas = PastaSchemas();
        c.Arquivos.PathSchemas = QFileInfo::exists(schemas) ? schemas : QString();
        c.Arquivos.IniServicos
            = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SERVICOS_SEFAZ")).trimmed();
        c.Geral.Salvar = true;
        c.Geral.ModeloDF = 55;

        const int versao = TCampos::Inteiro(e, QStringLiteral("VERSAO_NFE"));
        if (versao != 3)
            throw EErro(QStringLiteral("Versão de layout da NF-e não suportada: ")
                + TServiceEmissor::NomesVersaoNFe().value(versao, QString::number(versao)));
        c.Geral.VersaoDF = 4.00;
        c.Geral.ExibirErroSchema = true;
        c.Geral.FormatoAlerta = QStringLiteral("[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%");

        // Certificate: unloaded and set again at every configuration.
        TDFeSSL& ssl = FiscalNFe.SSL();
        ssl.DescarregarCertificado();
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        QString senha = TServiceEmissor::SenhaCertificado(e);
        if (senha.isEmpty())
            senha = SenhaCertificadoPadrao;
        ssl.SetArquivoPFX(QString());
        ssl.SetDadosPFX(QByteArray());
        ssl.SetNumeroSerie(QString());
        ssl.SetSenha(senha);
        if (TCampos::Texto(e, QStringLiteral("TIPO_CERTIFICADO")).trimmed().toUpper() == QLatin1String("A1")) {
            const TField* pfx = e.FindField(QStringLiteral("CERTIFICADO"));
            const QByteArray dados = pfx ? pfx->AsBytes() : QByteArray();
            if (!dados.isEmpty())
                ssl.SetDadosPFX(dados);
            else
                ssl.SetArquivoPFX(TCampos::Texto(e, QStringLiteral("CERTIFICADO_NUMERO")));
        } else {
            ssl.SetModuloPKCS11(TServiceCertificado::ModuloPKCS11());
            ssl.SetNumeroSerie(TCampos::Texto(e, QStringLiteral("CERTIFICADO_NUMERO")));
        }

        TpcnTipoEmissao forma = teNormal;
        const QString tipoEnvio = TCampos::Texto(e, QStringLiteral("TIPO_ENVIO")).trimmed();
        if (!tipoEnvio.isEmpty() && !DeCodigo(tipoEnvio, forma))
            throw EErro(QStringLiteral("Forma de emissão desconhecida: ") + tipoEnvio);
        // Contingency: the entry recorded for the emitter rules; a row set to 6/7 by hand gets its entry
        // recorded now (the authority refuses an SVC document without dhCont and xJust).
        const QString uf = TCampos::Texto(e, QStringLiteral("UF")).trimmed().toUpper();
        fContingencia = TContingenciaNfe::doLer(IdEmpresa());
        if (!fContingencia.Ativa() && (forma == teSVCAN || forma == teSVCRS)) {
            TContingenciaNfe::doEntrar(IdEmpresa(), forma, Relogio(), TContingenciaNfe::JustificativaPadrao(uf));
            fContingencia = TContingenciaNfe::doLer(IdEmpresa());
        }
        if (fContingencia.Ativa()) {
            if (fContingencia.Forma != TContingenciaNfe::FormaDaUF(uf))
                throw EErro(QStringLiteral("A contingência da UF %1 é a %2, não a %3.")
                                .arg(uf, TContingenciaNfe::SvcDaUF(uf), fContingencia.NomeAutorizadora()));
            forma = fContingencia.Forma;
        }
        c.Geral.FormaEmissao = forma;
        c.WebServices.AguardarConsultaRet = TCampos::Inteiro(e, QStringLiteral("AGUARDA_RETORNO"));
        c.WebServices.IntervaloTentativas = TCampos::Inteiro(e, QStringLiteral("INTERVALO_TENTATIVAS"));
        c.WebServices.Tentativas = TCampos::Inteiro(e, QStringLiteral("NUMERO_TENTATIVAS"));
        c.WebServices.AjustaAguardaConsultaRet = false;
        c.WebServices.TimeOut = TCampos::Inteiro(e, QStringLiteral("TIMEOUT"));
        c.WebServices.UF = TCampos::Texto(e, QStringLiteral("UF")).trimmed().toUpper();
        c.WebServices.Visualizar = false;
        const QString ca
            = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL")).trimmed();
        c.WebServices.CAsExtras = ca.isEmpty() ? QStringList() : QStringList { ca };
        // The extra authority is trusted for the signing certificate too: signing demands a chain to a
        // trusted authority, as the verifier does.
        c.Certificados.CAsExtras = c.WebServices.CAsExtras;
        fAmbienteEmissor
            = TCampos::Texto(e, QStringLiteral("WS_TIPO_AMBIENTE")).trimmed().toUpper() == QLatin1String("P")
            ? QStringLiteral("P")
            : QStringLiteral("H");
        c.WebServices.Ambiente = fAmbienteEmissor == QLatin1String("P") ? taProducao : taHomologacao;
        FiscalNFe.WebServices();
        FiscalNFe.AplicarConfiguracao();
        doConfiguraDANFE(FiscalDANFE);
    });
}

// ------------------------------------------------------------------------------------------------------------
// Signature, validation, sending

void TdmNFe::doAssinaValidaPreenchimentoNFe()
{
    try {
        if (!fNotaF)
            throw EErro(QStringLiteral("Nenhuma NF-e preenchida"));
        fNotaF->GerarXML();
        FiscalNFe.AssinarNFe(*fNotaF);
        fNotaF->Validar();
    } catch (const std::exception& e) {
        const QString texto = fNotaF && !fNotaF->ErroValidacao.isEmpty() ? fNotaF->ErroValidacao : MensagemDe(e);
        throw EErro(QStringLiteral("[VALIDAÇÃO NF-E]\r\n") + texto);
    }
}

void TdmNFe::doValidarRegraNegocio()
{
    if (!fNotaF->ValidarRegrasdeNegocios())
        throw EErro(QStringLiteral("[VALIDAÇÃO REGRAS DE NEGÓCIO NF-E]\r\n") + fNotaF->ErroRegrasdeNegocios);
}

QString TdmNFe::AmbienteCabecalho() const { return TCampos::Texto(cdsCabecalho, QStringLiteral("AMBIENTE")); }

void TdmNFe::doPreparaAutorizaNFe(int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente)
{
    fResultado = TResultadoNfe();
    doExigeEmissorAtivo();
    // An NF-e whose outcome is unknown is settled, never sent again: the authority may hold it already.
    TClientDataSet atual;
    TServiceNfe::doConsultarNfe(aNumero, aSerie, atual, aAmbiente);
    if (atual.IsEmpty())
        throw EErro(QStringLiteral("[CARREGAR DADOS DA NF-E]\r\nDADOS DA NF-E ") + Numero5(aNumero)
            + QStringLiteral(" NÃO ENCONTRADOS !"));
    const TStatusNfe status = TSituacaoNfe::doStatusNfe(TCampos::Texto(atual, QStringLiteral("SITUACAO")));
    if (TSituacaoNfe::IsAguardaConsulta(status)) {
        doConsultaNFeTimeout(aNumero, aSerie, aAmbiente);
        return;
    }
    if (status != TStatusNfe::tnfEmDigitacao)
        throw EErro(QStringLiteral("%1 está %2: só uma NF-e em DIGITAÇÃO pode ser autorizada !")
                        .arg(TSqlNfe::doIdentificacao(aNumero, aSerie), TSituacaoNfe::doLegenda(status)));
    try {
        Status(QStringLiteral("Carregando Dados Emissor ..."));
        doCarregaEmissor();
        Status(QStringLiteral("Carregando Dados ..."));
        doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aCodigoCliente);
        Status(QStringLiteral("Configurando Componente ..."));
        doConfiguraNFe();
        Status(QStringLiteral("Preenchendo Dados ..."));
        doPreencherDadosNFe();
        Status(QStringLiteral("Validando Schemas e Assinando NF-e ..."));
        doAssinaValidaPreenchimentoNFe();
        Status(QStringLiteral("Validando Regras de Negócio ..."));
        doValidarRegraNegocio();
        Status(QStringLiteral("Iniciando Envio ..."));
    } catch (...) {
        FecharStatus();
        throw;
    }
    doAutorizarNFe();
}

TTratamentoErroNfe TdmNFe::doClassificarErro(TTipoErro aTipo, int aCodigo, QString* aErroSefaz)
{
    using T = TTratamentoErroNfe;
    switch (aTipo) {
    case TTipoErro::teTempoEsgotado:
        return T::tteTimeout;
    case TTipoErro::teConexaoFalhou:
        return T::tteNaoEnviada;
    case TTipoErro::teRespostaHttp:
        return aCodigo == 500 ? T::tteInternoSefaz : T::tteGenerico;
    case TTipoErro::teRespostaInvalida:
        if (aErroSefaz)
            *aErroSefaz = QStringLiteral("ERRO AO OBTER");
        return T::tteGenericoSefaz;
    case TTipoErro::teRespostaAutoridade:
        switch (aCodigo) {
        case 105: // lote em processamento
            return T::tteEmProcessamento;
        case 656: // consumo indevido
            return T::tteConsumoIndevido;
        case 204: // duplicidade de NF-e
        case 539: // duplicidade de NF-e com diferença na chave de acesso
            return T::tteDuplicidade;
        case 108: // serviço paralisado momentaneamente
        case 109: // serviço paralisado sem previsão
            return T::tteServicoParalisado;
        default:
            return T::tteGenerico;
        }
    default:
        return T::tteGenerico;
    }
}

QString TdmNFe::SituacaoDoTratamento(TTratamentoErroNfe aTratamento)
{
    switch (aTratamento) {
    case TTratamentoErroNfe::tteTimeout:
        return QStringLiteral("T");
    case TTratamentoErroNfe::tteEmProcessamento:
        return QStringLiteral("P");
    case TTratamentoErroNfe::tteConsumoIndevido:
        return QStringLiteral("I");
    case TTratamentoErroNfe::tteDuplicidade:
        return QStringLiteral("R");
    default:
        return QString();
    }
}

void TdmNFe::GravarSituacaoEnvio(const QString& aSituacao, bool aComXml)
{
    const int numero = TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO"));
    const int serie = TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE"));
    TServiceNfe::doGravaXMLNFe(
        numero, serie, aComXml && fNotaF ? fNotaF->XMLAssinado : QString(), aSituacao, AmbienteCabecalho());
    // The reason replaces the "being sent" mark.
    TServiceNfe::doGravarMotivo(numero, serie, AmbienteCabecalho(), fResultado.CStat, fResultado.XMotivo);
    fResultado.Situacao = aSituacao;
}

void TdmNFe::GravarProtocolo(const QString& aSituacao, int aNumero, int aSerie, const QString& aAmbiente)
{
    const TprocNFe& p = fNotaF->NFe.procNFe;
    QString chave = p.chNFe;
    if (chave.isEmpty())
        chave = fNotaF->NFe.infNFe.ID.mid(3);
    // The document with its protocol when the component attached one, else the signed document as sent.
    const QString xml = fNotaF->XMLOriginal.contains(QStringLiteral("<protNFe")) ? fNotaF->XMLOriginal
        : !fNotaF->XMLAssinado.isEmpty()                                         ? fNotaF->XMLAssinado
                                                                                 : fNotaF->XMLOriginal;
    TServiceNfe::doGravarStatus(
        aSituacao, aNumero, p.xMotivo, p.cStat, xml, p.dhRecbto, p.nProt, chave, aAmbiente, aSerie);
    fResultado.Situacao = aSituacao;
    fResultado.CStat = p.cStat;
    fResultado.XMotivo = p.xMotivo;
    fResultado.Protocolo = p.nProt;
    fResultado.Chave = chave;
}

void TdmNFe::doAutorizarNFe()
{
    const int numero = TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO"));
    const int serie = TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE"));
    NotaFiscal& nota = *fNotaF;
    const QString chave = nota.NFe.infNFe.ID.mid(3);
    fResultado.Chave = chave;
    // The signed document and the "outcome unknown" mark are committed before the first byte goes out: a
    // crash during the exchange leaves an NF-e in T with the very document the authority may have received.
    try {
        TServiceNfe::doMarcarEnvio(numero, serie, AmbienteCabecalho(), chave, nota.XMLAssinado, nota.NFe.ide.cNF);
    } catch (...) {
        FecharStatus();
        throw;
    }
    fResultado.Situacao = QStringLiteral("T");
    const bool sincrono = THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("MODO_SINCRONO"));
    QString erro;
    TTipoErro tipoErro = TTipoErro::teGeral;
    int codigoErro = 0;
    bool falhou = false;
    try {
        FiscalNFe.Enviar(QStringLiteral("1"), false, sincrono, false);
    } catch (const std::exception& e) {
        falhou = true;
        erro = MensagemDe(e);
        tipoErro = TipoDe(e);
        if (const auto* f = dynamic_cast<const EErro*>(&e))
            codigoErro = f->Codigo();
    }
    FecharStatus();
    fResultado.CStat = nota.cStat();
    fResultado.XMotivo = falhou && nota.cStat() == 0 ? erro : nota.Msg();
    const int cStat = nota.cStat();
    // Time-outs in a row and the stopped service lead to the offer of the contingency authority, after the
    // outcome's own dialog.
    const TTratamentoErroNfe tratamentoFalha
        = falhou ? doClassificarErro(tipoErro, codigoErro) : TTratamentoErroNfe::tteGenerico;
    QString oferta;
    if (falhou && cStat == 0 && tratamentoFalha == TTratamentoErroNfe::tteTimeout) {
        if (TContingenciaNfe::doRegistrarTimeout(IdEmpresa()) >= 2)
            oferta = QStringLiteral("Os dois últimos envios ficaram sem resposta (tempo esgotado).");
    } else {
        TContingenciaNfe::doZerarTimeouts(IdEmpresa());
        if (falhou && tratamentoFalha == TTratamentoErroNfe::tteServicoParalisado)
            oferta = erro;
    }
    [&] {
        // An answer that names the document with a decision: authorized, denied, or refused.
        if (TSituacaoNfe::IsCStatAutorizado(cStat)) {
            doTrataNFeAutorizada(cStat);
            return;
        }
        if (TSituacaoNfe::IsCStatDenegado(cStat)) {
            doTrataNFeDenegada(cStat);
            return;
        }
        if (!falhou) {
            doTrataNFeRetornoDesconhecido();
            return;
        }
        QString erroSefaz;
        const TTratamentoErroNfe tratamento = doClassificarErro(tipoErro, codigoErro, &erroSefaz);
        switch (tratamento) {
        case TTratamentoErroNfe::tteTimeout:
            doTrataErroTimeout();
            return;
        case TTratamentoErroNfe::tteEmProcessamento:
            doTrataNFeEmProcessamento();
            return;
        case TTratamentoErroNfe::tteConsumoIndevido:
            doTrataErroConsumoIndevido();
            return;
        case TTratamentoErroNfe::tteDuplicidade:
            doTrataErroDuplicidade(erro);
            return;
        default:
            break;
        }
        // The handlers below store no status of their own. The document left with the "outcome unknown" mark
        // goes back to typing only when the authority certainly did not take it: it answered the document with
        // a refusal, the service is stopped, or the network never carried the request.
        const bool recusada = cStat >= 200 || (tipoErro == TTipoErro::teRespostaAutoridade && codigoErro >= 200);
        const bool naoSaiu = tratamento == TTratamentoErroNfe::tteServicoParalisado;
        if (recusada || naoSaiu)
            GravarSituacaoEnvio(QStringLiteral("A"), false);
        else
            GravarSituacaoEnvio(QStringLiteral("T"));
        switch (tratamento) {
        case TTratamentoErroNfe::tteServicoParalisado:
            doTrataErroServicoParalisado();
            break;
        case TTratamentoErroNfe::tteGenericoSefaz:
            doTrataErroGeneridoSefaz(erroSefaz);
            break;
        case TTratamentoErroNfe::tteInternoSefaz:
            doTrataErroInternoSefaz(erro);
            break;
        case TTratamentoErroNfe::tteNaoEnviada:
            doTrataErroNaoEnviada(erro);
            break;
        default:
            doTrataErroGenerico(erro);
            break;
        }
    }();
    if (!oferta.isEmpty())
        doOferecerContingencia(oferta);
}

void TdmNFe::doTrataNFeAutorizada(int aCstat)
{
    const int numero = TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO"));
    const int serie = TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE"));
    // The row of the NF-e is the one of its own environment (the header's), whatever the emitter uses now.
    GravarProtocolo(QStringLiteral("E"), numero, serie, AmbienteCabecalho());
    fResultado.Sucesso = true;
    Mensagem(TTipoAvisoNfe::taSucesso,
        aCstat == 150 ? QStringLiteral("AUTORIZADA COM DATA DE EMISSÃO ATRASADA !")
                      : QStringLiteral("AUTORIZADA COM SUCESSO !"),
        QStringLiteral("NF-e Nº ") + Numero5(fNotaF->NFe.ide.nNF) + QStringLiteral(" Autorizada com sucesso !"));
    if (TCampos::Inteiro(cdsEmissor, QStringLiteral("EMAIL_AUTOMATICO")) != 1)
        return;
    try {
        const QString email = TCampos::Texto(cdsCliente, QStringLiteral("EMAIL")).trimmed();
        if (email.isEmpty())
            throw EErro(QStringLiteral("O cliente não tem e-mail cadastrado: a NF-e não foi enviada por e-mail."));
        if (!EnviarEmailAutomatico)
            throw EErro(QStringLiteral("Envio de e-mail indisponível nesta instalação."));
        EnviarEmailAutomatico(numero, serie, AmbienteCabecalho(), email);
    } catch (const std::exception& e) {
        const TResultadoNfe guardado = fResultado;
        doTrataErroGenerico(MensagemDe(e));
        fResultado.Situacao = guardado.Situacao;
        fResultado.Sucesso = true;
    }
}

void TdmNFe::doTrataNFeDenegada(int aCstat)
{
    QString motivo;
    switch (aCstat) {
    case 110:
        motivo = QStringLiteral("110 - Nota fiscal denegada");
        break;
    case 301:
        motivo = QStringLiteral("301 - Irregularidade fiscal do emitente");
        break;
    case 302:
        motivo = QStringLiteral("302 - Irregularidade fiscal do destinatário");
        break;
    default:
        motivo = QStringLiteral("303 - Destinatário não habilitado a operar na UF");
        break;
    }
    const TNFe& n = fNotaF->NFe;
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[DENEGADA] - IRREGULARIDADE NA NF-E"),
        QStringLiteral("NÚMERO: %1\r\nSÉRIE: %2\r\nDATA: %3\r\nMOTIVO: %4")
            .arg(n.ide.nNF)
            .arg(n.ide.serie)
            .arg(n.ide.dhEmi.toString(QStringLiteral("dd/MM/yyyy")), motivo));
    GravarProtocolo(QStringLiteral("D"), TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO")),
        TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE")), AmbienteCabecalho());
}

void TdmNFe::doTrataNFeRetornoDesconhecido()
{
    // Answered without a decision on the document (no cStat, or one of the lot's processing codes): the
    // authority may still decide, so the NF-e keeps its "outcome unknown" mark unless the answer is a refusal.
    const int cStat = fNotaF->cStat();
    GravarSituacaoEnvio(cStat >= 200 ? QStringLiteral("A") : QStringLiteral("T"), cStat < 200);
    const TNFe& n = fNotaF->NFe;
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("ALERTA"),
        QStringLiteral("ERRO AO ENVIAR NF-E!\r\n\r\nNÚMERO: %1\r\nSÉRIE: %2\r\nDATA: %3\r\nMOTIVO: %4")
            .arg(n.ide.nNF)
            .arg(n.ide.serie)
            .arg(n.ide.dhEmi.toString(QStringLiteral("dd/MM/yyyy")), fNotaF->Msg()));
}

void TdmNFe::doTrataErroTimeout()
{
    GravarSituacaoEnvio(QStringLiteral("T"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"), kTextoTimeout);
}

void TdmNFe::doTrataNFeEmProcessamento()
{
    GravarSituacaoEnvio(QStringLiteral("P"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ"), kTextoTimeout);
}

void TdmNFe::doTrataErroConsumoIndevido()
{
    GravarSituacaoEnvio(QStringLiteral("I"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !"),
        QStringLiteral("AGUARDE 30 MINUTOS E CONSULTE O STATUS DESSA NF-E\r\n\r\nCLIQUE NO BOTÃO \"AUTORIZAR\" OU "
                       "\"OUTRAS AÇÕES > Consultar NF-e na SEFAZ\""));
}

void TdmNFe::doTrataErroDuplicidade(const QString& aMensagem)
{
    GravarSituacaoEnvio(QStringLiteral("R"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !"),
        aMensagem
            + QStringLiteral("\r\nTENTE CONSULTAR ESSA NF-E CLIQUE NO BOTÃO \"AUTORIZAR\" OU \"OUTRAS AÇÕES > "
                             "Consultar NF-e na SEFAZ\""));
}

void TdmNFe::doTrataErroServicoParalisado()
{
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"),
        QStringLiteral("SEFAZ ESTADUAL RETORNOU QUE O SERVIÇO ESTÁ PARALISADO E SEM PREVISÃO DE VOLTA.\r\n\r\nAGUARDE "
                       "ALGUMAS HORAS E TENTE ENVIAR NOVAMENTE ESSA NF-E."));
}

void TdmNFe::doTrataErroGeneridoSefaz(const QString& aErro)
{
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[") + aErro + QStringLiteral("] - SEFAZ COM PROBLEMAS !"),
        QStringLiteral("SEFAZ ESTADUAL COM PROBLEMAS, AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO."));
}

void TdmNFe::doTrataErroInternoSefaz(const QString& aMensagem)
{
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !"),
        QStringLiteral("AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO.\r\n\r\nMOTIVO: ") + aMensagem);
}

void TdmNFe::doTrataErroNaoEnviada(const QString& aMensagem)
{
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("ALERTA - NÃO FOI POSSÍVEL COMUNICAÇÃO COM A SEFAZ !"),
        QStringLiteral("MOTIVO: ") + aMensagem);
}

void TdmNFe::doTrataErroGenerico(const QString& aMensagem)
{
    if (aMensagem.toLower().contains(QStringLiteral("rejeição")))
        Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("MENSAGEM DA SEFAZ"),
            QStringLiteral("SEFAZ ESTADUAL RETORNOU O SEGUINTE ERRO:\r\n") + aMensagem);
    else
        Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("ALERTA"),
            QStringLiteral("HOUVE UM ERRO AO TENTAR AUTORIZAR A NF-E !\r\nMOTIVO: ") + aMensagem);
}

// ------------------------------------------------------------------------------------------------------------
// Queries

void TdmNFe::doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[CARREGAR XML DA NF-E]\r\n"), [&] {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
        if (cds.IsEmpty() || cds.Fields(0).AsString().trimmed().isEmpty())
            throw EErro(QStringLiteral("XML DA NF-E NÃO ENCONTRADO"));
        FiscalNFe.NotasFiscais.Clear();
        fNotaF = nullptr;
        try {
            fNotaF = &FiscalNFe.NotasFiscais.LoadFromString(cds.Fields(0).AsString());
        } catch (const std::exception&) {
            throw EErro(QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
        }
    });
}

void TdmNFe::doCarregarXMLNFeFromChave(const QString& aChave)
{
    ComPrefixo(QStringLiteral("[CARREGAR XML DA NF-E]\r\n"), [&] {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorChave(aChave, cds);
        if (cds.IsEmpty() || cds.Fields(0).AsString().trimmed().isEmpty())
            throw EErro(QStringLiteral("XML DA NF-E NÃO ENCONTRADO"));
        FiscalNFe.NotasFiscais.Clear();
        fNotaF = nullptr;
        try {
            fNotaF = &FiscalNFe.NotasFiscais.LoadFromString(cds.Fields(0).AsString());
        } catch (const std::exception&) {
            throw EErro(QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
        }
    });
}

namespace {
QString TextoConsulta(const TNFeConsulta& c)
{
    return QStringLiteral("AMBIENTE: %1\r\nPROTOCOLO: %2\r\nCÓDIGO DO STATUS: %3\r\nMOTIVO: %4")
        .arg(QLatin1String(CodigoDe(c.tpAmb)), c.Protocolo)
        .arg(c.cStat)
        .arg(c.xMotivo);
}
} // namespace

void TdmNFe::doConsultaNFeTimeout(int aNumero, int aSerie, const QString& aAmbiente)
{
    fResultado = TResultadoNfe();
    ComPrefixo(QStringLiteral("[CONSULTA NF-E EM TIMEOUT]\r\n"), [&] {
        try {
            doConfiguraNFe();
            doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
            const QString chave = fNotaF->NFe.infNFe.ID.mid(3);
            // Asked of the authority the document was sent to: the state's, or the contingency's.
            const TpcnTipoEmissao tpEmis = fNotaF->NFe.ide.tpEmis;
            FiscalNFe.Configuracoes.Geral.FormaEmissao = tpEmis == teSVCAN || tpEmis == teSVCRS ? tpEmis : teNormal;
            auto& consulta = FiscalNFe.WebServices().Consulta;
            consulta.SetNFeChave(chave);
            consulta.Executar();
            FecharStatus();
            fResultado.Chave = chave;
            fResultado.CStat = consulta.cStat;
            fResultado.XMotivo = consulta.xMotivo;
            fResultado.Protocolo = consulta.Protocolo;
            Mensagem(TTipoAvisoNfe::taInformacao, QStringLiteral("INFORMAÇÕES DA CONSULTA"), TextoConsulta(consulta));
            const int cStat = consulta.cStat;
            if (TSituacaoNfe::IsCStatAutorizado(cStat) || TSituacaoNfe::IsCStatDenegado(cStat)) {
                TprocNFe& p = fNotaF->NFe.procNFe;
                if (p.cStat == 0 || p.nProt.isEmpty()) {
                    p = consulta.protNFe;
                    if (p.cStat == 0)
                        p.cStat = cStat;
                    if (p.xMotivo.isEmpty())
                        p.xMotivo = consulta.xMotivo;
                }
                GravarProtocolo(TSituacaoNfe::IsCStatAutorizado(cStat) ? QStringLiteral("E") : QStringLiteral("D"),
                    aNumero, aSerie, aAmbiente);
                fResultado.Sucesso = true;
            } else if (cStat == 217) {
                TServiceNfe::doGravaXMLNFe(aNumero, aSerie, QString(), QStringLiteral("A"), aAmbiente);
                TServiceNfe::doGravarMotivo(aNumero, aSerie, aAmbiente, cStat, consulta.xMotivo);
                fResultado.Situacao = QStringLiteral("A");
                fResultado.Sucesso = true;
            }
        } catch (...) {
            FecharStatus();
            throw;
        }
    });
    if (fResultado.Situacao.isEmpty()) {
        TClientDataSet atual;
        TServiceNfe::doConsultarNfe(aNumero, aSerie, atual, aAmbiente);
        fResultado.Situacao = TCampos::Texto(atual, QStringLiteral("SITUACAO"));
    }
}

void TdmNFe::doConsultaStatusNFe(const QString& aChave)
{
    fResultado = TResultadoNfe();
    ComPrefixo(QStringLiteral("[CONSULTA STATUS NF-E]\r\n"), [&] {
        doConfiguraNFe();
        doCarregarXMLNFeFromChave(aChave);
        auto& consulta = FiscalNFe.WebServices().Consulta;
        consulta.SetNFeChave(aChave);
        consulta.Executar();
        fResultado.Chave = aChave;
        fResultado.CStat = consulta.cStat;
        fResultado.XMotivo = consulta.xMotivo;
        fResultado.Protocolo = consulta.Protocolo;
        fResultado.Sucesso = true;
        Mensagem(TTipoAvisoNfe::taInformacao, QStringLiteral("INFORMAÇÕES DA CONSULTA"), TextoConsulta(consulta));
    });
}

void TdmNFe::doConsultaStatusSEFAZ()
{
    fResultado = TResultadoNfe();
    QString oferta;
    bool voltou = false;
    ComPrefixo(QStringLiteral("[CONSULTA STATUS SEFAZ]\r\n"), [&] {
        doConfiguraNFe();
        // In contingency the question is whether the state's own authority is back.
        FiscalNFe.Configuracoes.Geral.FormaEmissao = teNormal;
        auto& s = FiscalNFe.WebServices().StatusServico;
        try {
            s.Executar();
        } catch (...) {
            FiscalNFe.Configuracoes.Geral.FormaEmissao = fContingencia.Forma;
            throw;
        }
        FiscalNFe.Configuracoes.Geral.FormaEmissao = fContingencia.Forma;
        if (fContingencia.Ativa())
            voltou = s.cStat == 107;
        else if (s.cStat == 108 || s.cStat == 109)
            oferta = QStringLiteral("%1 - %2").arg(s.cStat).arg(s.xMotivo);
        fResultado.CStat = s.cStat;
        fResultado.XMotivo = s.xMotivo;
        fResultado.Sucesso = s.cStat == 107;
        if (s.cStat == 107)
            Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("RETORNO DA CONSULTA"),
                QStringLiteral("SERVIÇO EM OPERAÇÃO !"));
        else
            Mensagem(
                TTipoAvisoNfe::taPerigo, QStringLiteral("RETORNO DA CONSULTA"), QStringLiteral("SERVIÇO INOPERANTE !"));
    });
    if (!oferta.isEmpty())
        doOferecerContingencia(oferta);
    if (voltou && fInterface) {
        const QString uf = TCampos::Texto(cdsEmissor, QStringLiteral("UF")).trimmed().toUpper();
        if (fInterface->doPergunta(QStringLiteral("[CONTINGÊNCIA] - SEFAZ %1 EM OPERAÇÃO").arg(uf),
                QStringLiteral("A SEFAZ %1 voltou a responder: serviço em operação.\r\n\r\nA emissão está em "
                               "contingência %2 desde %3.\r\n\r\nDeseja voltar à emissão normal?")
                    .arg(uf, fContingencia.NomeAutorizadora(),
                        fContingencia.DhCont.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))))) {
            doSairContingencia();
            Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("CONTINGÊNCIA ENCERRADA"),
                QStringLiteral("As próximas NF-e serão autorizadas pela SEFAZ %1.").arg(uf));
        }
    }
}

// ------------------------------------------------------------------------------------------------------------
// Contingency

void TdmNFe::doEntrarContingencia(const QString& aJustificativa)
{
    ComPrefixo(QStringLiteral("[CONTINGÊNCIA NF-E]\r\n"), [&] {
        if (cdsEmissor.IsEmpty())
            doCarregaEmissor();
        if (cdsEmissor.IsEmpty())
            throw EErro(QStringLiteral("Emissor não encontrado !"));
        const QString uf = TCampos::Texto(cdsEmissor, QStringLiteral("UF")).trimmed().toUpper();
        const TpcnTipoEmissao forma = TContingenciaNfe::FormaDaUF(uf);
        if (forma == teNormal)
            throw EErro(QStringLiteral("A UF \"%1\" do emissor não tem SEFAZ virtual de contingência.").arg(uf));
        if (!TContingenciaNfe::IsJustificativaValida(aJustificativa))
            throw EErro(QStringLiteral("A justificativa da contingência deve ter de 15 a 256 caracteres."));
        TContingenciaNfe::doEntrar(IdEmpresa(), forma, Relogio(), aJustificativa);
        fContingencia = TContingenciaNfe::doLer(IdEmpresa());
    });
}

void TdmNFe::doSairContingencia()
{
    ComPrefixo(QStringLiteral("[CONTINGÊNCIA NF-E]\r\n"), [&] {
        if (cdsEmissor.IsEmpty())
            doCarregaEmissor();
        TContingenciaNfe::doSair(IdEmpresa());
        fContingencia = TContingenciaNfe();
        // A row set to 6/7 by hand would put the emitter back in contingency at the next configuration.
        const QString tipo = TCampos::Texto(cdsEmissor, QStringLiteral("TIPO_ENVIO")).trimmed();
        if (tipo == QLatin1String("6") || tipo == QLatin1String("7"))
            TSqlNfe::Novo()
                ->Sql(QStringLiteral("UPDATE TB_EMPRESA SET TIPO_ENVIO = '1' WHERE ID_EMPRESA = :ID"))
                .ParamInteger(QStringLiteral("ID"), IdEmpresa())
                .ExecSQL();
    });
}

void TdmNFe::doOferecerContingencia(const QString& aMotivo)
{
    if (!fInterface || fContingencia.Ativa())
        return;
    const QString uf = TCampos::Texto(cdsEmissor, QStringLiteral("UF")).trimmed().toUpper();
    const TpcnTipoEmissao forma = TContingenciaNfe::FormaDaUF(uf);
    if (forma == teNormal)
        return;
    const QString svc = TContingenciaNfe::NomeDaForma(forma);
    QString justificativa = TContingenciaNfe::JustificativaPadrao(uf);
    for (;;) {
        if (!fInterface->doPergunta(QStringLiteral("[CONTINGÊNCIA] - SEFAZ %1 SEM AUTORIZAR").arg(uf),
                QStringLiteral("%1\r\n\r\nDeseja emitir em contingência pela %2 (tipo de emissão %3)?\r\n\r\nInforme a "
                               "justificativa da entrada em contingência (de 15 a 256 caracteres).")
                    .arg(aMotivo, svc, QLatin1String(CodigoDe(forma))),
                &justificativa))
            return;
        if (TContingenciaNfe::IsJustificativaValida(justificativa))
            break;
        Mensagem(TTipoAvisoNfe::taAlerta, QStringLiteral("ALERTA"),
            QStringLiteral("A justificativa da contingência deve ter de 15 a 256 caracteres."));
    }
    doEntrarContingencia(justificativa);
    Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("CONTINGÊNCIA %1 ATIVADA").arg(svc),
        QStringLiteral("As próximas NF-e serão autorizadas pela %1, com a entrada em contingência em %2.\r\n\r\nUma "
                       "NF-e que voltou para DIGITAÇÃO pode ser enviada de novo (\"AUTORIZAR\"); as que aguardam "
                       "consulta continuam sendo consultadas na SEFAZ %3.\r\n\r\nQuando a SEFAZ %3 voltar, use "
                       "\"Status SEFAZ\" para sair da contingência.")
            .arg(svc, fContingencia.DhCont.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), uf));
}
