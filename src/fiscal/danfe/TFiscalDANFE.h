#pragma once

#include "fiscal/danfe/TDANFEDados.h"
#include "fiscal/model/TNFeEnums.h"

#include <QIODevice>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>

class TFiscalNFe;
class NotaFiscal;
class QPagedPaintDevice;

enum TpcnInformacoesDePagamento { eipNunca, eipAdicionais, eipQuadro };
enum TImprimirUnidQtdeValor { iuComercial, iuTributavel, iuComercialETributavel };
enum TpcnTributos { trbNenhum, trbNormal, trbSeparadamente };
enum TinfAdcProd { infNenhum, infDescricao, infSeparadamente };
enum TPosRecibo { prCabecalho, prRodape, prEsquerda };
enum TPosReciboLayout { prlPadrao, prlBarra };
enum TpcnPercentualTributos { ptValorProdutos, ptValorNF, ptPersonalizado };
enum TImprimeDescAcrescItem { idaiSempre, idaiNunca, idaiComValor };

// Decimal places of quantities, unit values and rates: by counts (",0." and that many zeros) or masks.
struct TCasasDecimais
{
    enum TFormato { tdetInteger, tdetMascara } Formato = tdetInteger;
    int qCom = 2;
    int vUnCom = 2;
    int Aliquota = 2;
    QString MaskqCom = QStringLiteral(",0.00");
    QString MaskvUnCom = QStringLiteral(",0.00");
    QString MaskAliquota = QStringLiteral(",0.00");
};

// Print and preview back end: the app installs one with Qt's print preview and printers (this layer has no
// widgets); tests install a recorder. The drawing receives the device the back end prepared.
class iDANFEImpressao
{
public:
    virtual ~iDANFEImpressao() = default;
    // The file a print to PDF proposes: the PDF folder of the documents and the document's key, set before each
    // preview or print (empty when the document has no key).
    QString ArquivoPdfProposto;
    using Desenho = std::function<void(QPagedPaintDevice& aDispositivo)>;
    // Preview window of the pages (with its own print button and setup when aMostraSetup).
    virtual void Visualizar(
        const QString& aTitulo, const QPageLayout& aPagina, bool aMostraSetup, const Desenho& aDesenho)
        = 0;
    // Straight to the printer aImpressora (empty: the system's default), aCopias copies.
    virtual void Imprimir(const QString& aTitulo,
        const QPageLayout& aPagina,
        const QString& aImpressora,
        int aCopias,
        bool aMostraSetup,
        const Desenho& aDesenho)
        = 0;
};

// The report component of the fiscal component (DANFE, printed events and voidings). It draws the pages
// itself with QPainter from the datasets its builder fills (the stand-in for the report engine and its
// templates); PDF files through QPdfWriter, preview and print through the installed back end.
class TFiscalDANFE
{
public:
    TFiscalDANFE();
    ~TFiscalDANFE();

    TFiscalNFe* FiscalNFe = nullptr;

    // Templates of the report engine; kept for the configuration, the layout is drawn in code and chosen by
    // TipoDANFE.
    QString FastFile, FastFileEvento, FastFileInutilizacao;
    // tiRetrato and tiPaisagem are the A4 layouts of the MOC, tiSimplificado the "DANFE Simplificado -
    // Etiqueta" label; it becomes the NF-e's tpImp.
    TpcnTipoImpressao TipoDANFE = tiRetrato;
    QString PathPDF;
    bool UsaSeparadorPathPDF = false;
    QString NomeDocumento;
    QString Impressora;
    int NumCopias = 1;
    bool MostraSetup = false, MostraPreview = true, MostraStatus = true;
    double MargemSuperior = 8, MargemInferior = 8, MargemEsquerda = 6, MargemDireita = 5.1;
    // Image file path, or the image data itself when no such file exists.
    QString Logo;
    bool ExpandeLogoMarca = false;
    QString Sistema, Usuario, Site, Email;
    TCasasDecimais CasasDecimais;
    QString ProtocoloNFe;
    bool NFeCancelada = false;
    QString MarcaDaguaMSG;
    bool ImprimeTotalLiquido = false;
    TpcnTributos ImprimeTributos = trbNormal;
    bool ExibeTotalTributosItem = false;
    QString FonteTributos;
    TpcnPercentualTributos TributosPercentual = ptValorProdutos;
    double TributosPercentualPersonalizado = 0;
    bool ImprimeCodigoEan = false;
    bool ImprimeNomeFantasia = false;
    TinfAdcProd ExibeInforAdicProduto = infDescricao;
    bool QuebraLinhaEmDetalhamentos = true;
    bool ImprimeXPedNItemPed = false;
    bool ExibeICMSDesoneradoComoDesconto = false;
    TImprimirUnidQtdeValor ImprimeValor = iuComercial;
    bool ImprimeDetalhamentoEspecifico = true;
    TImprimeDescAcrescItem ImprimeDescAcrescItem = idaiSempre;
    bool ImprimeDescPorPercentual = false;
    TPosRecibo PosCanhoto = prCabecalho;
    TPosReciboLayout PosCanhotoLayout = prlPadrao;
    bool ExibeResumoCanhoto = true;
    QString TextoResumoCanhoto;
    bool ExibeCampoFatura = true, ExibeCampoDuplicata = true;
    TpcnInformacoesDePagamento ExibeCampoDePagamento = eipNunca;
    bool FormatarNumeroDocumento = true;
    bool IncorporarFontesPdf = true, IncorporarBackgroundPdf = true, OtimizaImpressaoPdf = true;
    bool ThreadSafe = false;
    double EspessuraBorda = 1;
    // Address of the national NF-e portal printed in the authenticity note (a setting of the installation).
    QString PortalNacional = QStringLiteral("www.nfe.fazenda.gov.br/portal");
    // Line-break character of the fiscal configuration (QuebradeLinha), turned into real line breaks.
    QString QuebradeLinha = QStringLiteral("|");
    // Clock of the print time in the footer (injectable for tests).
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };

    // Full path of the last PDF produced (empty after a failure).
    const QString& ArquivoPDF() const { return fArquivoPDF; }

    // Preview (MostraPreview) or print of aNFe, or of every NF-e of the fiscal component's list in one report.
    void ImprimirDANFE(NotaFiscal* aNFe = nullptr);
    // PDF of aNFe (into aStream when given, else the PDF folder); without aNFe one PDF per NF-e of the list.
    void ImprimirDANFEPDF(NotaFiscal* aNFe = nullptr, QIODevice* aStream = nullptr);
    // The events of the fiscal component's event document; with aNFe only the first event.
    void ImprimirEVENTO(NotaFiscal* aNFe = nullptr);
    void ImprimirEVENTOPDF(NotaFiscal* aNFe = nullptr, QIODevice* aStream = nullptr);
    // The voiding loaded in the fiscal component's InutNFe.
    void ImprimirINUTILIZACAO();
    void ImprimirINUTILIZACAOPDF(QIODevice* aStream = nullptr);

    // Datasets of one NF-e as the builder fills them with the settings above.
    TDANFEDados DadosNFe(const NotaFiscal& aNFe) const;

    // Print and preview back end of the program (nullptr: only PDF output is possible).
    static void InstalarImpressao(std::shared_ptr<iDANFEImpressao> aImpressao);
    static std::shared_ptr<iDANFEImpressao> Impressao();

private:
    QString PastaPDF(const NotaFiscal* aNFe) const;
    QString CaminhoPDF(const QString& aNomePadrao, const NotaFiscal* aNFe) const;
    QString ArquivoPdfEvento(const QList<TDANFEDados>& aEventos, qsizetype aIndice, NotaFiscal* aNFe) const;
    void Saida(const QList<TDANFEDados>& aDocumentos,
        const QString& aTitulo,
        bool aPDF,
        QIODevice* aStream,
        const QString& aArquivo);
    QList<TDANFEDados> DadosEventos(NotaFiscal* aNFe) const;
    TDANFEDados DadosInutilizacao() const;

    QString fArquivoPDF;
};
