#include "FixtureNFe.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
const QString PastaOficial = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/nfelib_official/nfe");
const QString PastaNova = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/sped-nfe_PL_010_V1.30");

// Empty when the text is valid against the schema file of both official packages.
QString ErrosSchema(const QByteArray& aXml, const QString& aArquivo = QStringLiteral("nfe_v4.00.xsd"))
{
    QString erros;
    for (const QString& pasta : { PastaOficial, PastaNova }) {
        QString msg;
        if (!TValidadorSchema::Validar(aXml, pasta + QLatin1Char('/') + aArquivo, msg))
            erros += pasta.section(QLatin1Char('/'), -1) + QStringLiteral(": ") + msg + QLatin1Char('\n');
    }
    return erros;
}

QString Elemento(const QByteArray& aXml, const QString& aTag)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(aTag));
    const auto m = re.match(QString::fromUtf8(aXml));
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<ausente>");
}
}

TEST(TChaveNFe, ChaveDoExemploComDigitoVerificador)
{
    TNFe n = NotaExemplo();
    TChaveNFe::CalcularChave(n);
    // 35 | 2403 | CNPJ | 55 | 001 | 000000123 | 1 | cNF | DV
    const QString chave43 = QStringLiteral("35240311222333000181550010000001231123456780").left(43);
    EXPECT_EQ(n.infNFe.ID, QStringLiteral("NFe") + chave43 + QString::number(TChaveNFe::CalcularDV(chave43)));
    EXPECT_EQ(n.ide.cNF, 12345678);
    EXPECT_EQ(n.ide.cDV, n.infNFe.ID.right(1).toInt());
    EXPECT_TRUE(TChaveNFe::IsChaveValida(n.infNFe.ID.mid(3)));
}

TEST(TChaveNFe, DigitoVerificadorDeChavesReais)
{
    // keys of authorized documents of other systems
    for (const char* chave : { "33220527863703000108550010000000041815944523",
             "43251105147696000105550030000000011878200311", "53181011028793000173550010000066701204276800" })
        EXPECT_TRUE(TChaveNFe::IsChaveValida(QString::fromLatin1(chave))) << chave;
    EXPECT_FALSE(TChaveNFe::IsChaveValida(QStringLiteral("33220527863703000108550010000000041815944524")));
    // remainders 0 and 1 give digit 0
    EXPECT_EQ(TChaveNFe::CalcularDV(QStringLiteral("0000000000000000000000000000000000000000000")), 0);
}

TEST(TChaveNFe, SorteioNuncaDaNumeroNemSequenciaProibida)
{
    QList<int> sorteados = { 5, 0, 11111111, 12345678, 1234567, 99999999, 42 };
    int i = 0;
    const int codigo = TChaveNFe::SortearCodigo(5, [&] { return sorteados[i++]; });
    EXPECT_EQ(codigo, 42);
    for (int k = 0; k < 2000; ++k) {
        const int c = TChaveNFe::SortearCodigo(5);
        ASSERT_FALSE(TChaveNFe::IsCodigoProibido(c, 5));
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 99999998);
    }
    TNFe n = NotaExemplo();
    n.ide.cNF = 0;
    n.ide.nNF = 5;
    TChaveNFe::CalcularChave(n);
    EXPECT_FALSE(TChaveNFe::IsCodigoProibido(static_cast<int>(n.ide.cNF), 5));
    EXPECT_EQ(n.infNFe.ID.mid(38, 8).toLongLong(), n.ide.cNF);
}

TEST(TNFeXmlWriter, NotaDoExemploPassaNosSchemasOficiais)
{
    TNFe n = NotaExemplo(3);
    QStringList alertas;
    const QByteArray xml = Gerar(n, &alertas);
    EXPECT_TRUE(
        xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
    EXPECT_FALSE(xml.contains('\n'));
    EXPECT_EQ(ErrosSchema(xml), QString());
    EXPECT_TRUE(alertas.isEmpty()) << alertas.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(xml.contains("nfeProc"));
    n.Signature = TSignature();
    EXPECT_FALSE(Gerar(n).contains("<Signature")) << "an unsigned model writes no signature";
}

TEST(TNFeXmlWriter, FormatosNumericos)
{
    TNFe n = NotaExemplo();
    n.det[0].prod.vUnCom = 3.3;
    n.det[0].imposto.ICMS.pICMS = Currency(1.5);
    n.det[0].imposto.ICMS.vBC = Currency();
    const QByteArray xml = Gerar(n);
    EXPECT_EQ(Elemento(xml, QStringLiteral("vUnCom")), QStringLiteral("3.3000000000"));
    EXPECT_EQ(Elemento(xml, QStringLiteral("pICMS")), QStringLiteral("1.5000"));
    EXPECT_EQ(Elemento(xml, QStringLiteral("qCom")), QStringLiteral("2.0000"));
    // required zero is written, optional zero is absent
    EXPECT_TRUE(xml.contains("<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>0.00</vBC>"));
    const QByteArray prod = xml.mid(xml.indexOf("<prod>"), xml.indexOf("</prod>") - xml.indexOf("<prod>"));
    EXPECT_FALSE(prod.contains("<vFrete>")) << "optional money with value 0 is absent";
    EXPECT_TRUE(xml.contains("<vFrete>0.00</vFrete>")) << "the required total is written";
    EXPECT_EQ(Elemento(xml, QStringLiteral("cNF")), QStringLiteral("12345678"));
    EXPECT_EQ(Elemento(xml, QStringLiteral("dhEmi")), QStringLiteral("2024-03-15T10:20:30-03:00"));
}

TEST(TNFeXmlWriter, MensagensDasRegrasDeElemento)
{
    TNFe n = NotaExemplo();
    n.emit.xNome.clear();
    n.det[0].prod.cProd = QString(61, QLatin1Char('X'));
    n.det[0].prod.vProd = Currency::FromRaw(210001); // 21.0001 in a 2-place field
    n.dest.CNPJCPF = QStringLiteral("11222333000182");
    QStringList alertas;
    Gerar(n, &alertas);
    const QString texto = alertas.join(QLatin1Char('\n'));
    EXPECT_TRUE(
        texto.contains(QStringLiteral("ID:C03/<xNome>(Razão Social ou Nome do emitente) - Nenhum valor informado.")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("ID:I02/<cProd>"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Tamanho maior que o máximo permitido"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Numero máximo de casas decimais permitidas: 2"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("ID:E02/<CNPJ>"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Conteúdo inválido"))) << texto.toStdString();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("TAG:<infNFe><emit> ID:C03/"))) << texto.toStdString();
}

TEST(TNFeXmlWriter, TextoLimpoEEscapado)
{
    TNFe n = NotaExemplo();
    n.det[0].prod.xProd = QStringLiteral("  AÇÚCAR   CRISTAL & <CIA>\r\nLINHA 2 ");
    const QByteArray xml = Gerar(n);
    EXPECT_EQ(Elemento(xml, QStringLiteral("xProd")), QStringLiteral("ACUCAR CRISTAL &amp; &lt;CIA&gt;;LINHA 2"));
    EXPECT_EQ(ErrosSchema(xml), QString());
}

// Text pasted from a word processor: its punctuation beyond U+00FF (which the layout's pattern refuses)
// becomes the plain form; any other such character a "?", so the document still passes the schemas.
TEST(TNFeXmlWriter, PontuacaoDeEditorDeTextoViraASuaFormaSimples)
{
    TNFe n = NotaExemplo();
    n.det[0].prod.xProd = QStringLiteral(
        "PEDIDO 0042 \u2013 \u201CENTREGA\u201D \u20188H\u2019\u2026 \u20AC5 \u2022 \u4E2D\U0001F600\u200B");
    n.infAdic.infCpl = QStringLiteral("ENTREGA \u2014 PORT\u00C3O 2");
    const QByteArray xml = Gerar(n);
    EXPECT_EQ(Elemento(xml, QStringLiteral("xProd")), QStringLiteral("PEDIDO 0042 - \"ENTREGA\" '8H'... EUR5 - ??"));
    EXPECT_EQ(Elemento(xml, QStringLiteral("infCpl")), QStringLiteral("ENTREGA - PORTAO 2"));
    EXPECT_EQ(ErrosSchema(xml), QString());
}

// One document per ICMS / ICMSSN variant, each against both official schema packages.
TEST(TNFeXmlWriter, VariantesDeICMSPassamNosSchemas)
{
    struct TCaso
    {
        TCSTIcms cst;
        TCSOSNIcms csosn;
        const char* grupo;
    };
    const TCaso casos[] = { { cst00, csosnVazio, "ICMS00" }, { cst02, csosnVazio, "ICMS02" },
        { cst10, csosnVazio, "ICMS10" }, { cst15, csosnVazio, "ICMS15" }, { cst20, csosnVazio, "ICMS20" },
        { cst30, csosnVazio, "ICMS30" }, { cst40, csosnVazio, "ICMS40" }, { cst41, csosnVazio, "ICMS40" },
        { cst50, csosnVazio, "ICMS40" }, { cst51, csosnVazio, "ICMS51" }, { cst53, csosnVazio, "ICMS53" },
        { cst60, csosnVazio, "ICMS60" }, { cst61, csosnVazio, "ICMS61" }, { cst70, csosnVazio, "ICMS70" },
        { cst90, csosnVazio, "ICMS90" }, { cstPart10, csosnVazio, "ICMSPart" }, { cstPart90, csosnVazio, "ICMSPart" },
        { cstRep41, csosnVazio, "ICMSST" }, { cstRep60, csosnVazio, "ICMSST" }, { cstVazio, csosn101, "ICMSSN101" },
        { cstVazio, csosn102, "ICMSSN102" }, { cstVazio, csosn103, "ICMSSN102" }, { cstVazio, csosn300, "ICMSSN102" },
        { cstVazio, csosn400, "ICMSSN102" }, { cstVazio, csosn201, "ICMSSN201" }, { cstVazio, csosn202, "ICMSSN202" },
        { cstVazio, csosn203, "ICMSSN202" }, { cstVazio, csosn500, "ICMSSN500" }, { cstVazio, csosn900, "ICMSSN900" } };
    for (const TCaso& caso : casos) {
        TNFe n = NotaExemplo();
        TICMS& icms = n.det[0].imposto.ICMS;
        icms = TICMS();
        icms.orig = oeNacional;
        icms.CST = caso.cst;
        icms.CSOSN = caso.csosn;
        if (caso.csosn != csosnVazio)
            n.emit.CRT = crtSimplesNacional;
        icms.modBC = dbiValorOperacao;
        icms.modBCST = dbisMargemValorAgregado;
        icms.UFST = QStringLiteral("RJ");
        icms.pBCOp = Currency(100);
        n.total.ICMSTot.vBC = Currency();
        n.total.ICMSTot.vICMS = Currency();
        const QByteArray xml = Gerar(n);
        EXPECT_TRUE(xml.contains(QByteArray("<ICMS><") + caso.grupo + "><orig>0</orig>")) << caso.grupo;
        EXPECT_EQ(ErrosSchema(xml), QString()) << caso.grupo;
        // and it reads back to the same code
        TNFe lida;
        TNFeXmlReader(&lida).LerXml(xml);
        EXPECT_EQ(lida.det[0].imposto.ICMS.CST, caso.cst) << caso.grupo;
        EXPECT_EQ(lida.det[0].imposto.ICMS.CSOSN, caso.csosn) << caso.grupo;
    }
}

TEST(TNFeXmlWriter, GruposDaReformaTributariaPassamNosSchemas)
{
    TNFe n = NotaExemplo(2);
    for (Tdet& d : n.det) {
        TTribNFe& t = d.imposto.IBSCBS;
        t.CST = QStringLiteral("000");
        t.cClassTrib = QStringLiteral("000001");
        t.gIBSCBS.vBC = Currency(21.0);
        t.gIBSCBS.gIBSUF.pIBSUF = Currency(0.1);
        t.gIBSCBS.gIBSUF.vIBSUF = Currency(0.02);
        t.gIBSCBS.gIBSMun.pIBSMun = Currency(0.0);
        t.gIBSCBS.gIBSMun.vIBSMun = Currency(0.0);
        t.gIBSCBS.vIBS = Currency(0.02);
        t.gIBSCBS.gCBS.pCBS = Currency(0.9);
        t.gIBSCBS.gCBS.vCBS = Currency(0.19);
        d.vItem = d.prod.vProd;
    }
    TIBSCBSMonoTot& tot = n.total.IBSCBSTot;
    tot.vBCIBSCBS = Currency(42.0);
    tot.gIBS.gIBSUF.vIBSUF = Currency(0.04);
    tot.gIBS.vIBS = Currency(0.04);
    tot.gCBS.vCBS = Currency(0.38);
    n.total.vNFTot = n.total.ICMSTot.vNF;
    n.ide.cMunFGIBS = QStringLiteral("3550308");
    const QByteArray xml = Gerar(n);
    EXPECT_TRUE(xml.contains("<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>21.00</vBC>"));
    EXPECT_TRUE(xml.contains("<gIBSMun><pIBSMun>0.0000</pIBSMun><vIBSMun>0.00</vIBSMun></gIBSMun>"))
        << "required zero rates of a written group stay";
    // the reform groups are not in the pre-reform package; the reform package takes them
    QString msg;
    EXPECT_TRUE(TValidadorSchema::Validar(xml, PastaOficial + QStringLiteral("/nfe_v4.00.xsd"), msg))
        << msg.toStdString();
    EXPECT_TRUE(TValidadorSchema::Validar(xml, PastaNova + QStringLiteral("/nfe_v4.00.xsd"), msg)) << msg.toStdString();
}

TEST(TNFeXmlWriter, RaizPeloProtocolo)
{
    TNFe n = NotaExemplo();
    QByteArray xml = Gerar(n);
    EXPECT_TRUE(xml.contains("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "));
    EXPECT_TRUE(xml.contains("<Reference URI=\"#" + n.infNFe.ID.toLatin1() + "\">"));
    EXPECT_TRUE(xml.endsWith("</X509Data></KeyInfo></Signature></NFe>"));

    n.procNFe.tpAmb = taHomologacao;
    n.procNFe.verAplic = QStringLiteral("SP_NFE_PL009_V4");
    n.procNFe.chNFe = n.infNFe.ID.mid(3);
    n.procNFe.dhRecbto = QDateTime(QDate(2024, 3, 15), QTime(13, 21, 0), Qt::UTC).toLocalTime();
    n.procNFe.nProt = QStringLiteral("135240000000001");
    n.procNFe.digVal = n.Signature.DigestValue;
    n.procNFe.cStat = 100;
    n.procNFe.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    xml = Gerar(n);
    EXPECT_TRUE(xml.contains("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                             "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe "));
    EXPECT_TRUE(xml.contains("</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb>"));
    EXPECT_TRUE(xml.contains("<dhRecbto>2024-03-15T10:21:00-03:00</dhRecbto>"));
    EXPECT_TRUE(xml.endsWith("</xMotivo></infProt></protNFe></nfeProc>"));
    EXPECT_EQ(ErrosSchema(xml, QStringLiteral("procNFe_v4.00.xsd")), QString());
}

TEST(TNFeXmlWriter, OffsetDaUFdoEmitente)
{
    TNFe n = NotaExemplo();
    n.emit.enderEmit.UF = QStringLiteral("AM");
    // the same instant (10:20:30 in São Paulo) in each state's zone
    EXPECT_EQ(Elemento(Gerar(n), QStringLiteral("dhEmi")), QStringLiteral("2024-03-15T09:20:30-04:00"));
    n.emit.enderEmit.UF = QStringLiteral("AC");
    EXPECT_EQ(Elemento(Gerar(n), QStringLiteral("dhEmi")), QStringLiteral("2024-03-15T08:20:30-05:00"));
    TNFeXmlWriter w(n);
    w.Opcoes.TimeZoneModo = tzManual;
    w.Opcoes.TimeZoneManual = QStringLiteral("-02:00");
    w.GerarXml();
    EXPECT_EQ(Elemento(w.Document, QStringLiteral("dhEmi")), QStringLiteral("2024-03-15T11:20:30-02:00"));
}

// The alphanumeric CNPJ (12 characters 0-9/A-Z and two check digits) enters key and document; the newest
// schema package accepts it, the earlier one does not yet.
TEST(TNFeXmlWriter, CNPJAlfanumerico)
{
    TNFe n = NotaExemplo();
    n.emit.CNPJCPF = QStringLiteral("12ABC34501DE35");
    QStringList alertas;
    const QByteArray xml = Gerar(n, &alertas);
    EXPECT_TRUE(alertas.isEmpty()) << alertas.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(n.infNFe.ID.startsWith(QLatin1String("NFe35240312ABC34501DE3555")));
    EXPECT_TRUE(TChaveNFe::IsChaveValida(n.infNFe.ID.mid(3)));
    EXPECT_TRUE(xml.contains("<emit><CNPJ>12ABC34501DE35</CNPJ>"));
    QString msg;
    EXPECT_TRUE(TValidadorSchema::Validar(xml, PastaNova + QStringLiteral("/nfe_v4.00.xsd"), msg)) << msg.toStdString();
    EXPECT_FALSE(TValidadorSchema::Validar(xml, PastaOficial + QStringLiteral("/nfe_v4.00.xsd"), msg));
}

// The compiled schema is shared: validations from several threads at once give the same answers.
TEST(TValidadorSchema, ValidacoesConcorrentes)
{
    TNFe valida = NotaExemplo(5);
    TNFe invalida = NotaExemplo(5);
    invalida.emit.xNome.clear();
    const QByteArray xmlValido = Gerar(valida);
    const QByteArray xmlInvalido = Gerar(invalida);
    const QString schema = PastaNova + QStringLiteral("/nfe_v4.00.xsd");
    TValidadorSchema::LimparCache();
    std::atomic<int> erros { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                QString msg;
                if (!TValidadorSchema::Validar(xmlValido, schema, msg))
                    ++erros;
                if (TValidadorSchema::Validar(xmlInvalido, schema, msg) || !msg.contains(QLatin1String("xNome")))
                    ++erros;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(erros.load(), 0);
}

TEST(TValidadorSchema, MensagensDeFalha)
{
    QString msg;
    EXPECT_FALSE(TValidadorSchema::Validar("<NFe", PastaNova + QStringLiteral("/nfe_v4.00.xsd"), msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"")))
        << msg.toStdString();
    EXPECT_THROW(TValidadorSchema::Validar("<NFe/>", QStringLiteral("/nao/existe/nfe_v4.00.xsd"), msg), EFiscalNFe);
    TValidadorSchema::SetPastaSchemas(PastaOficial);
    EXPECT_EQ(TValidadorSchema::CaminhoSchema(QStringLiteral("nfe_v4.00.xsd")),
        PastaOficial + QStringLiteral("/nfe_v4.00.xsd"));
    TValidadorSchema::SetPastaSchemas(QString());
    EXPECT_TRUE(TValidadorSchema::PastaSchemas().endsWith(QLatin1String("Schemas/NFe")));
}

TEST(TNFeXmlWriter, IPINaoTributadoConformeOpcao)
{
    TNFe n = NotaExemplo();
    n.det[0].imposto.IPI.cEnq = QStringLiteral("999");
    n.det[0].imposto.IPI.CST = QStringLiteral("53");
    TNFeXmlWriter w(n);
    w.GerarXml();
    EXPECT_TRUE(w.Document.contains("<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"));
    EXPECT_EQ(ErrosSchema(w.Document), QString());
    w.Opcoes.GerarTagIPIparaNaoTributado = false;
    w.GerarXml();
    EXPECT_FALSE(w.Document.contains("<IPI>"));
    n.det[0].imposto.IPI.CST = QStringLiteral("50");
    n.det[0].imposto.IPI.vBC = Currency(21.0);
    w.GerarXml();
    EXPECT_TRUE(w.Document.contains("<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>21.00</vBC><pIPI>0.0000</pIPI>"));
}
