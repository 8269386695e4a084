#include "TFiscalDANFE.h"

#include "core/THelperSystem.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/danfe/TDANFEReportBuilder.h"
#include "fiscal/danfe/TDanfeQPainter.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

std::shared_ptr<iDANFEImpressao>& ImpressaoInstalada()
{
    static std::shared_ptr<iDANFEImpressao> impressao;
    return impressao;
}

} // namespace

TFiscalDANFE::TFiscalDANFE() = default;
TFiscalDANFE::~TFiscalDANFE() = default;

void TFiscalDANFE::InstalarImpressao(std::shared_ptr<iDANFEImpressao> aImpressao)
{
    ImpressaoInstalada() = std::move(aImpressao);
}

std::shared_ptr<iDANFEImpressao> TFiscalDANFE::Impressao() { return ImpressaoInstalada(); }

TDANFEDados TFiscalDANFE::DadosNFe(const NotaFiscal& aNFe) const
{
    // the fiscal component's line-break character wins over the report's own default
    if (FiscalNFe && !FiscalNFe->Configuracoes.Geral.QuebradeLinha.isEmpty()
        && FiscalNFe->Configuracoes.Geral.QuebradeLinha != QuebradeLinha) {
        TFiscalDANFE copia = *this;
        copia.QuebradeLinha = FiscalNFe->Configuracoes.Geral.QuebradeLinha;
        return TDANFEReportBuilder(copia).NFe(aNFe);
    }
    return TDANFEReportBuilder(*this).NFe(aNFe);
}

QString TFiscalDANFE::PastaPDF(const NotaFiscal* aNFe) const
{
    QString pasta = PathPDF;
    if (pasta.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        pasta = QFileInfo(pasta).path();
    if (pasta.isEmpty())
        pasta = QDir(THelperSystem::doDiretorioExecutavel()).filePath(QStringLiteral("pdf"));
    if (UsaSeparadorPathPDF && FiscalNFe) {
        const NotaFiscal* nota = aNFe;
        if (!nota && FiscalNFe->NotasFiscais.Count() > 0)
            nota = &FiscalNFe->NotasFiscais.Items(0);
        if (nota) {
            TArquivosConfNFe arquivos = FiscalNFe->Configuracoes.Arquivos;
            arquivos.PathNFe = pasta;
            pasta = arquivos.GetPathNFe(nota->NFe.ide.dhEmi, nota->NFe.emit.CNPJCPF, nota->NFe.emit.IE);
        }
    }
    return QDir::cleanPath(pasta);
}

QString TFiscalDANFE::CaminhoPDF(const QString& aNomePadrao, const NotaFiscal* aNFe) const
{
    QString nome = NomeDocumento;
    if (nome.isEmpty() && PathPDF.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        nome = QFileInfo(PathPDF).fileName();
    if (nome.isEmpty())
        nome = aNomePadrao;
    // a name that carries its own folder keeps it
    if (QFileInfo(nome).isAbsolute())
        return nome;
    return QDir(PastaPDF(aNFe)).filePath(nome);
}

void TFiscalDANFE::Saida(const QList<TDANFEDados>& aDocumentos,
    const QString& aTitulo,
    bool aPDF,
    QIODevice* aStream,
    const QString& aArquivo)
{
    if (aDocumentos.isEmpty())
        return;
    TDanfeQPainter pintor(MargemSuperior, MargemInferior, MargemEsquerda, MargemDireita);
    pintor.Impressao = Relogio();
    const bool evento = !aDocumentos.first().Eventos.isEmpty();
    const bool inutilizacao = !aDocumentos.first().Inutilizacao.isEmpty();
    const int layout = evento || inutilizacao ? 1 : aDocumentos.first().Layout;
    const QPageLayout pagina = TDanfeQPainter::Pagina(layout);

    auto desenhar = [&](QPagedPaintDevice& aDispositivo) {
        QPainter painter;
        if (!painter.begin(&aDispositivo))
            throw EFiscalNFe(QStringLiteral("Não foi possível iniciar o desenho do documento."));
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (inutilizacao)
            pintor.DesenharInutilizacao(painter, aDispositivo, aDocumentos.first());
        else if (evento)
            pintor.DesenharEvento(painter, aDispositivo, aDocumentos);
        else
            pintor.DesenharNFe(painter, aDispositivo, aDocumentos);
        painter.end();
    };

    if (!aPDF) {
        auto impressao = Impressao();
        if (!impressao)
            throw EFiscalNFe(QStringLiteral("Impressão não disponível: nenhum serviço de impressão foi instalado."));
        const QString titulo = NomeDocumento.isEmpty() ? aTitulo : NomeDocumento;
        impressao->ArquivoPdfProposto = aArquivo;
        if (MostraPreview)
            impressao->Visualizar(titulo, pagina, MostraSetup, desenhar);
        else
            impressao->Imprimir(titulo, pagina, Impressora, std::max(1, NumCopias), MostraSetup, desenhar);
        return;
    }

    fArquivoPDF.clear();
    auto escrever = [&](QIODevice* aDestino) {
        QPdfWriter pdf(aDestino);
        pdf.setResolution(1200);
        pdf.setPageLayout(pagina);
        const QString autor = Sistema.isEmpty() ? QStringLiteral("Notivo - Emissor de NF-e") : Sistema;
        pdf.setCreator(autor);
        pdf.setTitle(NomeDocumento.isEmpty() ? aTitulo : NomeDocumento);
        desenhar(pdf);
    };
    if (aStream) {
        escrever(aStream);
        return;
    }
    QDir().mkpath(QFileInfo(aArquivo).absolutePath());
    QSaveFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::WriteOnly))
        throw EFiscalNFe(
            QStringLiteral("Não foi possível gravar o PDF \"%1\": %2").arg(aArquivo, arquivo.errorString()));
    escrever(&arquivo);
    if (!arquivo.commit())
        throw EFiscalNFe(
            QStringLiteral("Não foi possível gravar o PDF \"%1\": %2").arg(aArquivo, arquivo.errorString()));
    fArquivoPDF = aArquivo;
}

void TFiscalDANFE::ImprimirDANFE(NotaFiscal* aNFe)
{
    QList<TDANFEDados> documentos;
    if (aNFe) {
        documentos << DadosNFe(*aNFe);
    } else {
        if (!FiscalNFe)
            throw EFiscalNFe(QStringLiteral("Propriedade FiscalNFe não assinalada."));
        for (int i = 0; i < FiscalNFe->NotasFiscais.Count(); ++i)
            documentos << DadosNFe(FiscalNFe->NotasFiscais.Items(i));
    }
    Saida(documentos, QStringLiteral("Nota Fiscal Eletrônica"), false, nullptr,
        documentos.isEmpty() ? QString()
                             : CaminhoPDF(documentos.first().Identificacao.Id + QStringLiteral("-nfe.pdf"), aNFe));
}

void TFiscalDANFE::ImprimirDANFEPDF(NotaFiscal* aNFe, QIODevice* aStream)
{
    QList<NotaFiscal*> notas;
    if (aNFe) {
        notas << aNFe;
    } else {
        if (!FiscalNFe)
            throw EFiscalNFe(QStringLiteral("Propriedade FiscalNFe não assinalada."));
        for (int i = 0; i < FiscalNFe->NotasFiscais.Count(); ++i)
            notas << &FiscalNFe->NotasFiscais.Items(i);
    }
    for (NotaFiscal* nota : notas) {
        const TDANFEDados dados = DadosNFe(*nota);
        try {
            Saida({ dados }, QStringLiteral("Nota Fiscal Eletrônica"), true, aStream,
                aStream ? QString() : CaminhoPDF(dados.Identificacao.Id + QStringLiteral("-nfe.pdf"), nota));
        } catch (...) {
            fArquivoPDF.clear();
            throw;
        }
    }
}

QString TFiscalDANFE::ArquivoPdfEvento(const QList<TDANFEDados>& aEventos, qsizetype aIndice, NotaFiscal* aNFe) const
{
    if (aIndice >= aEventos.size() || aIndice >= FiscalNFe->EventoNFe.Evento.size())
        return {};
    const TItemEvento& item = FiscalNFe->EventoNFe.Evento.at(aIndice);
    QString id = item.InfEvento.Id;
    if (id.isEmpty())
        id = TEventoNFe::GerarId(item.InfEvento.tpEvento, aEventos.at(aIndice).Eventos.first().Barras,
            std::max(1, item.InfEvento.nSeqEvento));
    return CaminhoPDF(TDANFEFormato::Digitos(id) + QStringLiteral("-procEventoNFe.pdf"), aNFe);
}

QList<TDANFEDados> TFiscalDANFE::DadosEventos(NotaFiscal* aNFe) const
{
    if (!FiscalNFe)
        throw EFiscalNFe(QStringLiteral("Propriedade FiscalNFe não assinalada."));
    if (FiscalNFe->EventoNFe.Evento.isEmpty())
        throw EFiscalNFe(QStringLiteral("Evento não foi assinalado."));
    const TDANFEReportBuilder construtor(*this);
    QList<TDANFEDados> lista;
    const qsizetype n = aNFe ? 1 : FiscalNFe->EventoNFe.Evento.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TItemEvento& item = FiscalNFe->EventoNFe.Evento.at(i);
        TDANFEDados d;
        // the NF-e of the event, when it is in the list, fills its datasets too
        const QString chave = item.InfEvento.chNFe.isEmpty() ? item.RetInfEvento.chNFe : item.InfEvento.chNFe;
        const NotaFiscal* nota = aNFe;
        for (int k = 0; !nota && k < FiscalNFe->NotasFiscais.Count(); ++k)
            if (FiscalNFe->NotasFiscais.Items(k).NFe.infNFe.ID.endsWith(chave))
                nota = &FiscalNFe->NotasFiscais.Items(k);
        if (nota && nota->NFe.infNFe.ID.endsWith(chave)) {
            d = DadosNFe(*nota);
            d.PossuiNFe = true;
        }
        d.Eventos = { construtor.Evento(item) };
        if (!d.PossuiNFe)
            d.Parametros.Sistema = Sistema.isEmpty() ? QStringLiteral("Notivo - Emissor de NF-e") : Sistema;
        lista << d;
    }
    return lista;
}

void TFiscalDANFE::ImprimirEVENTO(NotaFiscal* aNFe)
{
    const QList<TDANFEDados> eventos = DadosEventos(aNFe);
    Saida(
        eventos, QStringLiteral("Eventos Nota Fiscal Eletrônica"), false, nullptr, ArquivoPdfEvento(eventos, 0, aNFe));
}

void TFiscalDANFE::ImprimirEVENTOPDF(NotaFiscal* aNFe, QIODevice* aStream)
{
    const QList<TDANFEDados> eventos = DadosEventos(aNFe);
    for (qsizetype i = 0; i < eventos.size(); ++i) {
        try {
            Saida({ eventos.at(i) }, QStringLiteral("Eventos Nota Fiscal Eletrônica"), true, aStream,
                aStream ? QString() : ArquivoPdfEvento(eventos, i, aNFe));
        } catch (...) {
            fArquivoPDF.clear();
            throw;
        }
    }
}

TDANFEDados TFiscalDANFE::DadosInutilizacao() const
{
    if (!FiscalNFe)
        throw EFiscalNFe(QStringLiteral("Propriedade FiscalNFe não assinalada."));
    const TinutNFe& inut = FiscalNFe->InutNFe;
    if (inut.ID.isEmpty() && inut.RetInutNFe.Id.isEmpty() && inut.XML.isEmpty())
        throw EFiscalNFe(QStringLiteral("INUTILIZAÇÃO não foi assinalada."));
    TDANFEDados d;
    d.Inutilizacao = { TDANFEReportBuilder(*this).Inutilizacao(inut) };
    d.Parametros.Sistema = Sistema.isEmpty() ? QStringLiteral("Notivo - Emissor de NF-e") : Sistema;
    return d;
}

void TFiscalDANFE::ImprimirINUTILIZACAO()
{
    const TDANFEDados d = DadosInutilizacao();
    Saida({ d }, QStringLiteral("Inutilização de Numeração"), false, nullptr,
        CaminhoPDF(d.Inutilizacao.first().ID + QStringLiteral("-procInutNFe.pdf"), nullptr));
}

void TFiscalDANFE::ImprimirINUTILIZACAOPDF(QIODevice* aStream)
{
    const TDANFEDados d = DadosInutilizacao();
    try {
        Saida({ d }, QStringLiteral("Inutilização de Numeração"), true, aStream,
            aStream ? QString() : CaminhoPDF(d.Inutilizacao.first().ID + QStringLiteral("-procInutNFe.pdf"), nullptr));
    } catch (...) {
        fArquivoPDF.clear();
        throw;
    }
}
