// The NF-e workflow's host and configuration; authorization in TdmNFeAutorizacao.cpp, queries and contingency
// in TdmNFeConsultas.cpp, events in TdmNFeEventos.cpp, the document's assembly in TdmNFePreenchimento.cpp.

#include "TdmNFe.h"

#include "TSaidaNfe.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperLog.h"
#include "core/THelperSystem.h"
#include "core/TTexto.h"
#include "data/TCampos.h"
#include "data/TdmDados.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceEmissor.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

        // Certificate: an A1 stays loaded (PFX parsed, key, chain checked, TLS connection open) while the
        // emitter, the PFX bytes and the password are those loaded; anything else is set and loaded again.
        TDFeSSL& ssl = FiscalNFe.SSL();
        QString senha = TServiceEmissor::SenhaCertificado(e);
        if (senha.isEmpty())
            senha = SenhaCertificadoPadrao;
        const bool a1
            = TCampos::Texto(e, QStringLiteral("TIPO_CERTIFICADO")).trimmed().toUpper() == QLatin1String("A1");
        QByteArray dadosPFX;
        QString arquivoPFX;
        if (a1) {
            const TField* pfx = e.FindField(QStringLiteral("CERTIFICADO"));
            dadosPFX = pfx ? pfx->AsBytes() : QByteArray();
            if (dadosPFX.isEmpty())
                arquivoPFX = TCampos::Texto(e, QStringLiteral("CERTIFICADO_NUMERO"));
        }
        bool mantido = false;
        if (a1 && ssl.CertificadoLido() && ssl.SSLLib() == TSSLLib::libOpenSSL && fEmpresaCertificado == IdEmpresa()) {
            QByteArray atual = dadosPFX;
            if (atual.isEmpty() && ssl.ArquivoPFX() == arquivoPFX) {
                // The file is read again: a certificate replaced under the same name is loaded anew.
                QFile arquivo(arquivoPFX);
                if (arquivo.open(QIODevice::ReadOnly))
                    atual = arquivo.readAll();
            }
            mantido = !atual.isEmpty() && TDFeSSL::ImpressaoPFX(atual, senha) == ssl.ImpressaoCarregada();
        }
        if (!mantido) {
            ssl.DescarregarCertificado();
            ssl.SetSSLLib(TSSLLib::libOpenSSL);
            ssl.SetArquivoPFX(QString());
            ssl.SetDadosPFX(QByteArray());
            ssl.SetNumeroSerie(QString());
            ssl.SetSenha(senha);
            if (a1) {
                if (!dadosPFX.isEmpty())
                    ssl.SetDadosPFX(dadosPFX);
                else
                    ssl.SetArquivoPFX(arquivoPFX);
            } else {
                ssl.SetModuloPKCS11(TServiceCertificado::ModuloPKCS11());
                ssl.SetNumeroSerie(TCampos::Texto(e, QStringLiteral("CERTIFICADO_NUMERO")));
            }
            fEmpresaCertificado = IdEmpresa();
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
