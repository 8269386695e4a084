// The DANFE, the printed events and voidings as PDF, read back by pdftotext, pdfinfo and pdftoppm: real
// documents of other systems, every mark, 990 items over many sheets, and the key's barcode read from the
// pixels of the page.

#include "AuxiliarPdf.h"
#include "TDocumentosTeste.h"
#include "core/EErro.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/danfe/TDANFEReportBuilder.h"
#include "fiscal/danfe/TFiscalDANFE.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace AuxiliarPdf;

namespace {

const QString AMOSTRAS = QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/");

QString Ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString Valor(const Currency& c) { return TDANFEFormato::Numero(c.ToDouble()); }

class DanfeTeste : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fDanfe.FiscalNFe = &fFiscal;
        fDanfe.PathPDF = fPasta.path();
        fDanfe.Relogio = [] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0)); };
    }
    NotaFiscal& Carregar(const QString& aArquivo) { return fFiscal.NotasFiscais.LoadFromString(Ler(aArquivo)); }
    QString Pdf(NotaFiscal& aNota)
    {
        fDanfe.ImprimirDANFEPDF(&aNota);
        return fDanfe.ArquivoPDF();
    }

    QTemporaryDir fPasta;
    TFiscalNFe fFiscal;
    TFiscalDANFE fDanfe;
};

} // namespace

TEST_F(DanfeTeste, DocumentosReaisMostramChaveProtocoloNomesItensETotais)
{
    const QStringList arquivos = {
        QStringLiteral("signed_valid/33220527863703000108550010000000041815944523-procnfe.xml"),
        QStringLiteral("real_signature_broken/nfelib_42210775277525000178550030000266631762885493-procNFe.xml"),
        QStringLiteral("real_signature_broken/nfelib_26180875335849000115550010000016871192213331-nfe.xml"),
        QStringLiteral("real_signature_broken/sped-da_mod55-nfe.xml"),
        QStringLiteral("rtc_ibscbs_anonymized/000_000001_43251105147696000105550030000000011878200311-nfe.xml"),
        QStringLiteral("rtc_ibscbs_anonymized/200_200030_43251105147696000105550030000000041317599764-nfe.xml"),
        QStringLiteral("rtc_ibscbs_anonymized/410_410001_43251105147696000105550030000000061329033986-nfe.xml"),
        QStringLiteral("rtc_ibscbs_anonymized/550_550001_43251105147696000105550030000000101778236810-nfe.xml"),
    };
    for (const QString& arquivo : arquivos) {
        for (const TpcnTipoImpressao layout : { tiRetrato, tiPaisagem }) {
            SCOPED_TRACE(arquivo.toStdString() + (layout == tiPaisagem ? " paisagem" : " retrato"));
            fFiscal.NotasFiscais.Clear();
            NotaFiscal& nota = Carregar(AMOSTRAS + arquivo);
            const TNFe& nfe = nota.NFe;
            fDanfe.TipoDANFE = layout;
            const QString pdf = Pdf(nota);
            const QString chave = nfe.infNFe.ID.mid(3);
            EXPECT_EQ(pdf, QDir(fPasta.path()).filePath(chave + "-nfe.pdf"));
            const QString texto = Texto(pdf);
            const QString compacto = TextoCompacto(pdf);
            EXPECT_TRUE(texto.contains(TDANFEFormato::Chave(chave)));
            if (!nfe.procNFe.nProt.isEmpty()) {
                EXPECT_TRUE(texto.contains(nfe.procNFe.nProt));
            }
            EXPECT_TRUE(compacto.contains(QString(nfe.emit.xNome).remove(' ')));
            EXPECT_TRUE(compacto.contains(QString(nfe.dest.xNome).remove(' ')));
            EXPECT_TRUE(texto.contains(TDANFEFormato::CNPJCPF(nfe.emit.CNPJCPF)));
            for (const Tdet& det : nfe.det)
                EXPECT_TRUE(compacto.contains(QString(det.prod.cProd).remove(' '))) << det.prod.cProd.toStdString();
            EXPECT_TRUE(texto.contains(Valor(nfe.total.ICMSTot.vNF)));
            EXPECT_TRUE(texto.contains(Valor(nfe.total.ICMSTot.vProd)));
            EXPECT_TRUE(texto.contains(Valor(nfe.total.ICMSTot.vICMS)));
            if (!nfe.total.vNFTot.IsZero()) {
                EXPECT_TRUE(texto.contains(QStringLiteral("V. TOTAL CBS")));
                EXPECT_TRUE(texto.contains(Valor(nfe.total.IBSCBSTot.gCBS.vCBS)));
                EXPECT_TRUE(texto.contains(Valor(nfe.total.IBSCBSTot.gIBS.vIBS)));
            }
            EXPECT_EQ(texto.contains(QStringLiteral("SEM VALOR FISCAL")), nfe.ide.tpAmb == taHomologacao);
            EXPECT_EQ(TamanhoPagina(pdf).toStdString(), layout == tiPaisagem ? "842 x 595" : "595 x 842");
        }
    }
}

TEST_F(DanfeTeste, CodigoDeBarrasDaChaveSeLeNosPixelsDaPagina)
{
    NotaFiscal& nota = Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
    const QString chave = nota.NFe.infNFe.ID.mid(3);
    for (const TpcnTipoImpressao layout : { tiRetrato, tiPaisagem, tiSimplificado }) {
        fDanfe.TipoDANFE = layout;
        EXPECT_EQ(CodigosDeBarras(Pdf(nota)), QSet<QString>({ chave })) << "layout " << layout;
    }
    // an alphanumeric CNPJ in the key switches out of subset C and still reads back
    nota.NFe.infNFe.ID = QStringLiteral("NFe3524031A2B3C4D000195550010000001231000001234");
    fDanfe.TipoDANFE = tiRetrato;
    EXPECT_EQ(CodigosDeBarras(Pdf(nota)), QSet<QString>({ nota.NFe.infNFe.ID.mid(3) }));
}

TEST_F(DanfeTeste, NoveCentosENoventaItensContinuamEmOutrasFolhas)
{
    NotaFiscal& nota = fFiscal.NotasFiscais.LoadFromString(QString::fromUtf8(TDocumentosTeste::NFe(990)));
    nota.NFe.procNFe.nProt = QStringLiteral("135240000012345");
    nota.NFe.procNFe.cStat = 100;
    nota.NFe.procNFe.dhRecbto = QDateTime(QDate(2024, 3, 5), QTime(10, 1, 2));
    nota.NFe.infAdic.infCpl = QStringLiteral("LINHA DE OBSERVAÇÃO MUITO LONGA PARA OCUPAR ESPAÇO|").repeated(60)
        + QStringLiteral("FIM DAS OBSERVAÇÕES");
    for (const TpcnTipoImpressao layout : { tiRetrato, tiPaisagem }) {
        fDanfe.TipoDANFE = layout;
        const QString pdf = Pdf(nota);
        const int paginas = Paginas(pdf);
        EXPECT_GT(paginas, 10);
        const QString texto = Texto(pdf);
        for (int f = 1; f <= paginas; ++f)
            EXPECT_TRUE(texto.contains(QStringLiteral("FOLHA %1/%2").arg(f).arg(paginas))) << f;
        // every item exactly once: none lost or repeated at a page break
        for (int i = 1; i <= 990; ++i)
            ASSERT_EQ(texto.count(QStringLiteral("PRODUTO DE TESTE %1 & CIA").arg(i)), 1) << "item " << i;
        EXPECT_TRUE(texto.contains(QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)")));
        EXPECT_EQ(texto.count(QStringLiteral("LINHA DE OBSERVAÇÃO MUITO LONGA PARA OCUPAR ESPAÇO")), 60);
        EXPECT_TRUE(texto.contains(QStringLiteral("FIM DAS OBSERVAÇÕES")));
        EXPECT_EQ(CodigosDeBarras(pdf, paginas), QSet<QString>({ nota.NFe.infNFe.ID.mid(3) }))
            << "the header with the key repeats on the last sheet";
    }
}

// A token without blanks as long as the layout allows (5 000 characters of infCpl, an item's description
// without blanks) is cut to the box's width, every character kept in order.
TEST_F(DanfeTeste, TextoLongoSemEspacosCortadoSemPerderCaracteres)
{
    QString token;
    for (int i = 0; token.size() < 5000; ++i)
        token += QStringLiteral("%1-").arg(i, 4, 10, QLatin1Char('0'));
    token.truncate(5000);
    for (const TpcnTipoImpressao layout : { tiRetrato, tiPaisagem }) {
        SCOPED_TRACE(layout);
        fFiscal.NotasFiscais.Clear();
        NotaFiscal& nota = Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
        nota.NFe.infAdic.infCpl = QStringLiteral("INICIO ") + token + QStringLiteral(" FIM");
        nota.NFe.det[0].prod.xProd = QStringLiteral("Y").repeated(120);
        fDanfe.TipoDANFE = layout;
        const QString texto = Texto(Pdf(nota));
        // the printed lines of the token (the PDF keeps them in drawing order, over two sheets), put back in the
        // token's order: together they are the token, nothing lost or repeated
        std::map<qsizetype, QString> pedacos;
        for (const QString& palavra : texto.split(QLatin1Char(' ')))
            if (palavra.size() >= 5 && palavra.contains(QLatin1Char('-')) && token.contains(palavra))
                pedacos.emplace(token.indexOf(palavra), palavra);
        QString juntos;
        for (const auto& [posicao, pedaco] : pedacos)
            juntos += pedaco;
        EXPECT_EQ(juntos, token);
        EXPECT_GT(pedacos.size(), 20u);
        EXPECT_TRUE(texto.contains(QStringLiteral("INICIO")));
        EXPECT_TRUE(texto.contains(QStringLiteral(" FIM")));
        const QString compacto = TextoCompacto(Pdf(nota));
        EXPECT_TRUE(compacto.contains(QStringLiteral("Y").repeated(20)));
    }
}

TEST_F(DanfeTeste, MarcasDeAmbienteSituacaoEContingencia)
{
    struct TCaso
    {
        const char* Nome;
        std::function<void(TNFe&, TFiscalDANFE&)> Preparar;
        QStringList Presentes;
        QStringList Ausentes;
    };
    const TCaso casos[] = {
        { "produção autorizada",
            [](TNFe& n, TFiscalDANFE&) {
                n.ide.tpAmb = taProducao;
                n.dest.xNome = QStringLiteral("CLIENTE DE PRODUCAO");
                n.det[0].prod.xProd = QStringLiteral("PRODUTO DE PRODUCAO");
            },
            { "PROTOCOLO DE AUTORIZAÇÃO DE USO" }, { "SEM VALOR FISCAL", "CANCELADA", "DENEGADA" } },
        { "homologação", [](TNFe&, TFiscalDANFE&) {}, { "SEM VALOR FISCAL" }, {} },
        { "cancelada",
            [](TNFe& n, TFiscalDANFE& d) {
                n.ide.tpAmb = taProducao;
                n.dest.xNome = QStringLiteral("CLIENTE DE PRODUCAO");
                n.det[0].prod.xProd = QStringLiteral("PRODUTO DE PRODUCAO");
                d.NFeCancelada = true;
                d.MarcaDaguaMSG = QStringLiteral("NOTA FISCAL\r\nCANCELADA");
            },
            { "NFE CANCELADA", "NOTA FISCAL CANCELADA", "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO" },
            { "SEM VALOR FISCAL" } },
        { "denegada", [](TNFe& n, TFiscalDANFE&) { n.procNFe.cStat = 110; },
            { "NFe DENEGADA pelo Fisco", "PROTOCOLO DE DENEGAÇÃO DE USO" }, {} },
        { "sem protocolo", [](TNFe& n, TFiscalDANFE&) { n.procNFe = TprocNFe(); },
            { "NFe sem Autorização de Uso da SEFAZ", "Sem Autorização de Uso da SEFAZ" }, {} },
        { "contingência SVC-AN",
            [](TNFe& n, TFiscalDANFE&) {
                n.ide.tpEmis = teSVCAN;
                n.ide.dhCont = QDateTime(QDate(2022, 5, 23), QTime(9, 30, 0));
                n.ide.xJust = QStringLiteral("SEFAZ DO ESTADO FORA DO AR POR MANUTENCAO");
            },
            { "CONTINGÊNCIA SVC-AN Entrada em contingência em: 23/05/2022 09:30:00 com justificativa: SEFAZ DO ESTADO "
              "FORA DO AR POR MANUTENCAO." },
            {} },
        { "contingência FS-DA",
            [](TNFe& n, TFiscalDANFE&) {
                n.ide.tpEmis = teFSDA;
                n.ide.dhCont = QDateTime(QDate(2022, 5, 23), QTime(9, 30, 0));
                n.ide.xJust = QStringLiteral("FALHA NA CONEXAO COM A INTERNET");
            },
            { "DADOS DA NF-E", "CONTINGÊNCIA FS-DA Entrada em contingência em: 23/05/2022 09:30:00" },
            { "Consulta de autenticidade" } },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        fFiscal.NotasFiscais.Clear();
        NotaFiscal& nota = Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
        TFiscalDANFE danfe;
        danfe.PathPDF = fPasta.path();
        caso.Preparar(nota.NFe, danfe);
        danfe.ImprimirDANFEPDF(&nota);
        const QString texto = Texto(danfe.ArquivoPDF());
        for (const QString& t : caso.Presentes)
            EXPECT_TRUE(texto.contains(t)) << t.toStdString();
        for (const QString& t : caso.Ausentes)
            EXPECT_FALSE(texto.contains(t)) << t.toStdString();
    }
    // paper contingency prints the contingency data as a second barcode
    fFiscal.NotasFiscais.Clear();
    NotaFiscal& nota = Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
    nota.NFe.ide.tpEmis = teFSDA;
    const QString dados = TDANFEReportBuilder::ChaveContingencia(nota.NFe);
    EXPECT_EQ(dados, QStringLiteral("335") + "12520520000961" + "00000000042700" + "2223" + dados.right(1));
    EXPECT_EQ(CodigosDeBarras(Pdf(nota)), QSet<QString>({ nota.NFe.infNFe.ID.mid(3), dados }));
}

TEST_F(DanfeTeste, EtiquetaTemOsCamposDoDanfeSimplificado)
{
    NotaFiscal& nota = Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
    fDanfe.TipoDANFE = tiSimplificado;
    const QString pdf = Pdf(nota);
    EXPECT_EQ(Paginas(pdf), 1);
    EXPECT_EQ(TamanhoPagina(pdf).toStdString(), "283 x 425"); // 100 x 150 mm
    const QString texto = Texto(pdf);
    for (const QString& t : { QStringLiteral("DANFE SIMPLIFICADO - ETIQUETA"), QStringLiteral("1 - SAÍDA"),
             QStringLiteral("000.000.004"), QStringLiteral("23/05/2022"), QStringLiteral("333220000496446"),
             QStringLiteral("BORRACHEIRO SUPER LTDA EPP"), QStringLiteral("27.863.703/0001-08"),
             QStringLiteral("82440348"), QStringLiteral("12.520.520/0009-61"), QStringLiteral("11226809"),
             QStringLiteral("R$ 427,00"), QStringLiteral("SEM VALOR FISCAL"),
             TDANFEFormato::Chave(nota.NFe.infNFe.ID.mid(3)) })
        EXPECT_TRUE(texto.contains(t)) << t.toStdString();
}

TEST_F(DanfeTeste, EventoImpressoDaCartaDeCorrecaoEDoCancelamento)
{
    // the real CC-e of another system
    ASSERT_TRUE(fFiscal.EventoNFe.LerXMLFromString(
        Ler(AMOSTRAS + "signed_valid/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml")));
    fDanfe.ImprimirEVENTOPDF();
    const QString cce = fDanfe.ArquivoPDF();
    EXPECT_EQ(QFileInfo(cce).fileName(),
        QStringLiteral("110110") + "53181011028793000173550010000066701204276800" + "01-procEventoNFe.pdf");
    QString texto = Texto(cce);
    for (const QString& t : { QStringLiteral("CARTA DE CORREÇÃO ELETRÔNICA"),
             QStringLiteral("5318 1011 0287 9300 0173 5500 1000 0066 7012 0427 6800"),
             QStringLiteral("353180043800804"), QStringLiteral("135 - Evento registrado e vinculado a NF-e"),
             QStringLiteral("PRODUÇÃO"), QStringLiteral("Nota 6670 referente a serviços de transportes (Frete)"),
             QStringLiteral("A Carta de Correcao e disciplinada pelo paragrafo 1o-A") })
        EXPECT_TRUE(texto.contains(t)) << t.toStdString();
    EXPECT_EQ(CodigosDeBarras(cce), QSet<QString>({ "53181011028793000173550010000066701204276800" }));

    // a cancellation of an NF-e held by the component: its emitter and recipient appear too
    fFiscal.EventoNFe.Clear();
    Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
    const QString chave = QStringLiteral("33220527863703000108550010000000041815944523");
    const QString cancelamento
        = "<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\">"
          "<infEvento Id=\"ID110111"
        + chave + "01\"><cOrgao>33</cOrgao><tpAmb>2</tpAmb><CNPJ>27863703000108</CNPJ><chNFe>" + chave
        + "</chNFe><dhEvento>2022-05-24T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
          "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
          "<nProt>333220000496446</nProt><xJust>Pedido cancelado pelo cliente antes da entrega</xJust></detEvento>"
          "</infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SVRS</verAplic>"
          "<cOrgao>33</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>"
        + chave
        + "</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento>"
          "<dhRegEvento>2022-05-24T10:00:05-03:00</dhRegEvento><nProt>333220000499999</nProt></infEvento>"
          "</retEvento></procEventoNFe>";
    ASSERT_TRUE(fFiscal.EventoNFe.LerXMLFromString(cancelamento));
    fDanfe.ImprimirEVENTOPDF();
    EXPECT_EQ(QFileInfo(fDanfe.ArquivoPDF()).fileName(), "110111" + chave + "01-procEventoNFe.pdf");
    texto = Texto(fDanfe.ArquivoPDF());
    for (const QString& t :
        { QStringLiteral("CANCELAMENTO DE NF-e"), QStringLiteral("Pedido cancelado pelo cliente antes da entrega"),
            QStringLiteral("333220000499999"), QStringLiteral("BORRACHEIRO SUPER LTDA EPP"),
            QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL"), QStringLiteral("24/05/2022 10:00:05") })
        EXPECT_TRUE(texto.contains(t)) << t.toStdString();
}

TEST_F(DanfeTeste, InutilizacaoImpressa)
{
    const QString proc
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" "
          "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><inutNFe versao=\"4.00\"><infInut "
          "Id=\"ID52250000000000000000550030000000530000000053\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>52</cUF>"
          "<ano>25</ano><CNPJ>00000000000000</CNPJ><mod>55</mod><serie>3</serie><nNFIni>53</nNFIni><nNFFin>53</nNFFin>"
          "<xJust>Falha no sistema pulou a numeracao</xJust></infInut></inutNFe><retInutNFe versao=\"4.00\"><infInut>"
          "<tpAmb>2</tpAmb><verAplic>GO4.0</verAplic><cStat>102</cStat><xMotivo>Inutilização de número homologado"
          "</xMotivo><cUF>52</cUF><ano>25</ano><CNPJ>00000000000000</CNPJ><mod>55</mod><serie>3</serie>"
          "<nNFIni>53</nNFIni><nNFFin>53</nNFFin><dhRecbto>2025-02-10T14:31:01-03:00</dhRecbto>"
          "<nProt>152250025831513</nProt></infInut></retInutNFe></ProcInutNFe>";
    ASSERT_TRUE(fFiscal.InutNFe.LerXMLFromString(proc));
    fDanfe.ImprimirINUTILIZACAOPDF();
    EXPECT_EQ(
        QFileInfo(fDanfe.ArquivoPDF()).fileName(), "52250000000000000000550030000000530000000053-procInutNFe.pdf");
    const QString texto = Texto(fDanfe.ArquivoPDF());
    for (const QString& t : { QStringLiteral("INUTILIZAÇÃO DE NUMERAÇÃO DE NF-e"), QStringLiteral("000.000.053"),
             QStringLiteral("152250025831513"), QStringLiteral("102 - Inutilização de número homologado"),
             QStringLiteral("Falha no sistema pulou a numeracao"), QStringLiteral("GO"),
             QStringLiteral("10/02/2025 14:31:01"), QStringLiteral("SEM VALOR FISCAL") })
        EXPECT_TRUE(texto.contains(t)) << t.toStdString();
}

namespace {

// Print back end of the tests: records the calls and draws the pages into a PDF in memory.
class TImpressaoGravada : public iDANFEImpressao
{
public:
    QStringList Chamadas;
    QByteArray Pdf;
    void Visualizar(
        const QString& aTitulo, const QPageLayout& aPagina, bool aMostraSetup, const Desenho& aDesenho) override
    {
        Chamadas << QStringLiteral("visualizar %1 %2 %3").arg(aTitulo).arg(aPagina.orientation()).arg(aMostraSetup);
        Desenhar(aPagina, aDesenho);
    }
    void Imprimir(const QString& aTitulo,
        const QPageLayout& aPagina,
        const QString& aImpressora,
        int aCopias,
        bool aMostraSetup,
        const Desenho& aDesenho) override
    {
        Chamadas << QStringLiteral("imprimir %1 [%2] %3 %4").arg(aTitulo, aImpressora).arg(aCopias).arg(aMostraSetup);
        Desenhar(aPagina, aDesenho);
    }
    void Desenhar(const QPageLayout& aPagina, const Desenho& aDesenho)
    {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        {
            QPdfWriter w(&b);
            w.setPageLayout(aPagina);
            aDesenho(w);
        }
        Pdf = b.data();
    }
};

} // namespace

TEST_F(DanfeTeste, VisualizacaoEImpressaoPassamPeloServicoInstalado)
{
    TFiscalDANFE::InstalarImpressao(nullptr);
    Carregar(AMOSTRAS + "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
    Carregar(AMOSTRAS + "rtc_ibscbs_anonymized/410_410001_43251105147696000105550030000000061329033986-nfe.xml");
    try {
        fDanfe.ImprimirDANFE();
        ADD_FAILURE() << "imprimiu sem serviço de impressão";
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("nenhum serviço de impressão")));
    }
    auto gravada = std::make_shared<TImpressaoGravada>();
    TFiscalDANFE::InstalarImpressao(gravada);
    fDanfe.MostraSetup = true;
    fDanfe.ImprimirDANFE(); // the whole list in one report
    fDanfe.MostraPreview = false;
    fDanfe.Impressora = QStringLiteral("Expedição");
    fDanfe.NumCopias = 2;
    fDanfe.ImprimirDANFE(&fFiscal.NotasFiscais.Items(1));
    TFiscalDANFE::InstalarImpressao(nullptr);
    // a print to PDF proposes the documents' PDF folder and the key, as the PDF export names it
    EXPECT_EQ(gravada->ArquivoPdfProposto,
        QDir(fPasta.path()).filePath(fFiscal.NotasFiscais.Items(1).NFe.infNFe.ID.mid(3) + "-nfe.pdf"));
    EXPECT_EQ(gravada->Chamadas,
        QStringList({ "visualizar Nota Fiscal Eletrônica 0 1", "imprimir Nota Fiscal Eletrônica [Expedição] 2 1" }));
    QTemporaryDir d;
    QFile f(d.filePath("x.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gravada->Pdf);
    f.close();
    EXPECT_TRUE(Texto(f.fileName()).contains(TDANFEFormato::Chave(fFiscal.NotasFiscais.Items(1).NFe.infNFe.ID.mid(3))));

    TFiscalDANFE solto;
    EXPECT_THROW(solto.ImprimirDANFEPDF(), EErro); // "Propriedade FiscalNFe não assinalada."
    fFiscal.EventoNFe.Clear();
    try {
        fDanfe.ImprimirEVENTOPDF();
        ADD_FAILURE();
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Evento não foi assinalado."));
    }
}
