// What the writer puts in a document: the optional elements a document read had (presence marks), the
// texts as it wrote them, and, in documents built here, the reform groups where the rules of the CST and
// cClassTrib put them.

#include "FixtureNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TRegrasReforma.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {
const QString Assinada = QStringLiteral(
    NOTIVO_REFERENCE_DIR "/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
const QString PastaSchemas = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/sped-nfe_PL_010_V1.30/");

QString ErroSchema(const QByteArray& aXml, const char* aSchema = "nfe_v4.00.xsd")
{
    QString msg;
    return TValidadorSchema::Validar(aXml, PastaSchemas + QLatin1String(aSchema), msg) ? QString() : msg;
}

int Quantos(const QByteArray& aXml, const char* aTag)
{
    return static_cast<int>(aXml.count(QByteArray("<") + aTag + '>'));
}

// An item of the example with the reform group of a CST and cClassTrib and no values.
void ItemDaReforma(TNFe& n, int aItem, const char* aCST, const char* aClassTrib)
{
    TTribNFe& t = n.det[aItem].imposto.IBSCBS;
    t.CST = QString::fromLatin1(aCST);
    t.cClassTrib = QString::fromLatin1(aClassTrib);
}
}

// A signed and authorized document read and written back keeps its signature valid (xmlsec1 as the
// independent verifier), its key, and both signatures as written: an Id attribute and line breaks in the
// signature value, and the authority's own signature of the protocol.
TEST(PresencaLida, AssinadaContinuaValidaDepoisDeLidaEEscrita)
{
    QByteArray original = Ler(Assinada);
    const qsizetype ini = original.indexOf("<Signature ");
    ASSERT_GT(ini, 0);
    original.insert(ini + 11, "Id=\"AssinaturaEmitente\" ");
    const qsizetype fim = original.indexOf("</Signature>") + 12;
    QByteArray doProtocolo = original.mid(ini, fim - ini);
    doProtocolo.replace("AssinaturaEmitente", "AssinaturaAutorizador");
    doProtocolo.replace("#NFe33220527863703000108550010000000041815944523", "#ID333220000000041");
    original.replace("<infProt>", "<infProt Id=\"ID333220000000041\">");
    original.replace("</xMotivo></infProt>", "</xMotivo></infProt>" + doProtocolo);
    const qsizetype valor = original.indexOf("<SignatureValue>") + 16;
    for (int i = 3; i > 0; --i)
        original.insert(valor + 76 * i, "\n");
    ASSERT_EQ(ErroSchema(original, "procNFe_v4.00.xsd"), QString());

    TNFe n;
    TNFeXmlReader(&n).LerXml(original);
    const QByteArray regerado = Gerar(n);
    EXPECT_EQ(n.infNFe.ID, QStringLiteral("NFe33220527863703000108550010000000041815944523"));
    EXPECT_EQ(ArvoreXml(regerado), ArvoreXml(original));
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("regerado.xml"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(regerado);
    f.close();
    QProcess xmlsec;
    xmlsec.start(QStringLiteral("xmlsec1"),
        { QStringLiteral("--verify"), QStringLiteral("--insecure"), QStringLiteral("--id-attr:Id"),
            QStringLiteral("http://www.portalfiscal.inf.br/nfe:infNFe"), arquivo });
    ASSERT_TRUE(xmlsec.waitForFinished(30000));
    EXPECT_EQ(xmlsec.exitCode(), 0) << xmlsec.readAllStandardError().toStdString();

    // signed again (new values): the signature is written from the values, without what was read
    n.Signature.SignatureValue = QStringLiteral("c2lnbmF0dXJl");
    const QByteArray assinadaDeNovo = Gerar(n);
    EXPECT_FALSE(assinadaDeNovo.contains("AssinaturaEmitente"));
    EXPECT_TRUE(assinadaDeNovo.contains("<SignatureValue>c2lnbmF0dXJl</SignatureValue>"));
}

// A signature whose reference differs from the Id (as some issuers' signers write it, "#NFei..." for
// "NFe...") comes back exactly as read, both when written as read and when written from its values.
TEST(PresencaLida, ReferenciaDaAssinaturaVoltaComoLida)
{
    QByteArray original = Ler(Assinada);
    original.replace("URI=\"#NFe33220527863703000108550010000000041815944523\"",
        "URI=\"#NFei33220527863703000108550010000000041815944523\"");
    TNFe n;
    TNFeXmlReader(&n).LerXml(original);
    EXPECT_TRUE(Gerar(n).contains("URI=\"#NFei33220527863703000108550010000000041815944523\""));
    n.Signature.Lida.clear();
    EXPECT_TRUE(Gerar(n).contains("URI=\"#NFei33220527863703000108550010000000041815944523\""));
    // a document without a signature read gets the reference of its own Id
    n.Signature = TSignature();
    n.Signature.DigestValue.clear();
    EXPECT_TRUE(Gerar(n).contains("URI=\"#NFe33220527863703000108550010000000041815944523\"")
        || !Gerar(n).contains("<Signature"));
}

// Texts the layout allows in several forms come back as the document wrote them, also through the
// component (whose options clean and format the texts of documents built here).
TEST(PresencaLida, FormasDosTextosVoltamComoForamEscritas)
{
    const struct
    {
        const char* nome;
        const char* de;
        const char* para;
    } casos[] = {
        { "offset -00:00", "<dhEmi>2022-05-23T15:57:23-03:00</dhEmi><dhSaiEnt>2022-05-23T15:57:23-03:00",
            "<dhEmi>2022-05-23T15:57:23-00:00</dhEmi><dhSaiEnt>2022-05-23T15:57:23+00:00" },
        { "casas decimais como escritas", "<qCom>1</qCom><vUnCom>427</vUnCom><vProd>427.00</vProd>",
            "<qCom>1.5</qCom><vUnCom>427.10</vUnCom><vProd>427</vProd>" },
        { "alíquota com duas casas", "<pPIS>0.0000</pPIS>", "<pPIS>0.00</pPIS>" },
        { "opcional zerado", "<vTotTrib>165.12</vTotTrib>", "<vTotTrib>0.00</vTotTrib>" },
        { "código de país com zero à esquerda", "<CEP>24800021</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>",
            "<CEP>24800021</CEP><cPais>0230</cPais><xPais>ALEMANHA</xPais>" },
        { "acentos e espaços repetidos",
            "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome><ender",
            "<xNome>Distribuidora  São João   Ação</xNome><ender" },
    };
    const QString original = QString::fromUtf8(Ler(Assinada));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        QString xml = original;
        ASSERT_TRUE(xml.contains(QString::fromUtf8(c.de)));
        xml.replace(QString::fromUtf8(c.de), QString::fromUtf8(c.para));
        ASSERT_EQ(ErroSchema(xml.toUtf8(), "procNFe_v4.00.xsd"), QString());
        TNotasFiscais notas;
        NotaFiscal& nota = notas.LoadFromString(xml);
        const QString regerado = nota.GerarXML();
        EXPECT_EQ(ArvoreXml(regerado.toUtf8()), ArvoreXml(xml.toUtf8()));
        EXPECT_TRUE(regerado.contains(QString::fromUtf8(c.para)));
    }
}

// A document built here with optional zeros marked present and every reform group (each brought by the
// CST and cClassTrib of its item, with no values) is valid, and reads back into a model that writes the
// same bytes.
TEST(PresencaMontada, ZerosMarcadosETodosOsGruposDaReforma)
{
    TNFe n = NotaExemplo(10);
    n.det[0].imposto.Presente.vTotTrib = true;
    n.total.ICMSTot.Presente.vFCPUFDest = true;
    n.total.ICMSTot.Presente.vICMSUFRemet = true;
    n.cobr.fat.nFat = QStringLiteral("1");
    n.cobr.fat.vOrig = n.total.ICMSTot.vNF;
    n.cobr.fat.vLiq = n.total.ICMSTot.vNF;
    n.ide.gCompraGov.tpEnteGov = QStringLiteral("1");
    n.ide.gCompraGov.pRedutor = Currency(0.0);
    n.ide.gCompraGov.tpOperGov = QStringLiteral("1");

    ItemDaReforma(n, 0, "550", "550001"); // gIBSCBS with gTribRegular (and gTribCompraGov)
    n.det[0].imposto.IBSCBS.gIBSCBS.gTribRegular.CSTReg = QStringLiteral("000");
    n.det[0].imposto.IBSCBS.gIBSCBS.gTribRegular.cClassTribReg = QStringLiteral("000001");
    n.det[0].imposto.IBSCBS.gIBSCBS.gIBSUF.Presente.gDevTrib = true; // no rule: present when marked
    ItemDaReforma(n, 1, "515", "515001"); // gDif and gRed in the three spheres
    ItemDaReforma(n, 2, "620", "620002"); // gIBSCBSMono with gMonoPadrao and gMonoReten
    ItemDaReforma(n, 3, "620", "620003"); // gMonoPadrao and gMonoDif
    ItemDaReforma(n, 4, "620", "620004"); // gMonoPadrao and gMonoRet
    ItemDaReforma(n, 5, "800", "800001"); // gTransfCred
    ItemDaReforma(n, 6, "811", "811001"); // gAjusteCompet
    n.det[6].imposto.IBSCBS.gAjusteCompet.competApur = QStringLiteral("2025-11");
    ItemDaReforma(n, 7, "410", "410026"); // gEstornoCred
    ItemDaReforma(n, 8, "000", "000003"); // gCredPresOper
    n.det[8].imposto.IBSCBS.gCredPresOper.cCredPres = QStringLiteral("01");
    n.det[8].imposto.IBSCBS.gCredPresOper.Presente.gIBSCredPres = true; // no rule for these two
    n.det[8].imposto.IBSCBS.gCredPresOper.Presente.gCBSCredPres = true;
    ItemDaReforma(n, 9, "810", "810001"); // gCredPresIBSZFM
    n.det[9].imposto.IBSCBS.gCredPresIBSZFM.competApur = QStringLiteral("2025-11");
    n.det[9].imposto.IBSCBS.gCredPresIBSZFM.tpCredPresIBSZFM = QStringLiteral("0");

    QStringList alertas;
    const QByteArray xml = Gerar(n, &alertas);
    EXPECT_EQ(ErroSchema(xml), QString());
    EXPECT_EQ(alertas, QStringList());
    for (const char* zero : { "<vTotTrib>0.00</vTotTrib>", "<vFCPUFDest>0.00</vFCPUFDest>",
             "<vICMSUFRemet>0.00</vICMSUFRemet>", "<vDesc>0.00</vDesc>", "<gDevTrib><vDevTrib>0.00</vDevTrib>" })
        EXPECT_TRUE(xml.contains(zero)) << zero;
    const struct
    {
        const char* tag;
        int quantos;
    } grupos[] = { { "gIBSCBS", 3 }, { "gTribRegular", 1 }, { "gTribCompraGov", 3 }, { "gDif", 3 }, { "gRed", 3 },
        { "gIBSCBSMono", 3 }, { "gMonoPadrao", 3 }, { "gMonoReten", 1 }, { "gMonoDif", 1 }, { "gMonoRet", 1 },
        { "gTransfCred", 1 }, { "gAjusteCompet", 1 }, { "gEstornoCred", 2 }, { "gCredPresOper", 1 },
        { "gIBSCredPres", 1 }, { "gCBSCredPres", 1 }, { "gCredPresIBSZFM", 1 }, { "IBSCBSTot", 1 }, { "gIBS", 1 },
        { "gMono", 1 } };
    for (const auto& g : grupos)
        EXPECT_EQ(Quantos(xml, g.tag), g.quantos) << g.tag;

    TNFe lida;
    TNFeXmlReader(&lida).LerXml(xml);
    EXPECT_EQ(QString::fromUtf8(Gerar(lida)), QString::fromUtf8(xml));
}

// In a document built here the rules of the item's CST and cClassTrib decide each reform group in both
// directions, whatever its values; a filled group the rules forbid is left out with a message.
TEST(PresencaMontada, GruposDaReformaPelasRegrasDoCSTEcClassTrib)
{
    const struct
    {
        const char* nome;
        std::function<void(TNFe&)> preparar;
        std::vector<const char*> presentes;
        std::vector<const char*> ausentes;
        const char* alerta;
    } casos[] = {
        { "monofásico sem valores traz o grupo e o total da monofasia",
            [](TNFe& n) { ItemDaReforma(n, 0, "620", "620001"); },
            { "gIBSCBSMono", "gMonoPadrao", "IBSCBSTot", "gMono" }, { "gIBSCBS", "gIBS", "gCBS", "gMonoReten" }, "" },
        { "diferimento sem valores nas três esferas", [](TNFe& n) { ItemDaReforma(n, 0, "510", "510001"); },
            { "gIBSCBS", "gDif", "gIBS", "gCBS" }, { "gRed", "gIBSCBSMono" }, "" },
        { "diferimento informado em CST que não o permite",
            [](TNFe& n) {
                ItemDaReforma(n, 0, "000", "000001");
                n.det[0].imposto.IBSCBS.gIBSCBS.gCBS.gDif.pDif = Currency(10);
            },
            { "gIBSCBS" }, { "gDif" }, "Grupo não permitido para o CST 000 e cClassTrib 000001" },
        { "imunidade: valores do grupo de tributação deixados de fora, o total só com a base",
            [](TNFe& n) {
                ItemDaReforma(n, 0, "410", "410001");
                n.det[0].imposto.IBSCBS.gIBSCBS.vBC = Currency(21.0);
            },
            { "IBSCBSTot", "vBCIBSCBS" }, { "gIBSCBS", "gIBS" }, "Grupo não permitido para o CST 410" },
        { "total sem item com IBS/CBS não vai (rejeição 1118)",
            [](TNFe& n) { n.total.IBSCBSTot.vBCIBSCBS = Currency(21.0); }, {}, { "IBSCBSTot" },
            "Grupo de totais sem item que o informe" },
        { "compra governamental só com o grupo gCompraGov",
            [](TNFe& n) {
                ItemDaReforma(n, 0, "000", "000001");
                n.det[0].imposto.IBSCBS.gIBSCBS.gTribCompraGov.pAliqCBS = Currency(1);
            },
            { "gIBSCBS" }, { "gTribCompraGov" }, "gCompraGov" },
        { "CST fora da tabela: os valores decidem",
            [](TNFe& n) {
                ItemDaReforma(n, 0, "999", "999001");
                n.det[0].imposto.IBSCBS.gTransfCred.vCBS = Currency(1);
            },
            { "gTransfCred" }, { "gIBSCBS", "gIBSCBSMono" }, "" },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TNFe n = NotaExemplo(1);
        c.preparar(n);
        QStringList alertas;
        const QByteArray xml = Gerar(n, &alertas);
        for (const char* t : c.presentes)
            EXPECT_GT(Quantos(xml, t), 0) << "present: " << t;
        for (const char* t : c.ausentes)
            EXPECT_EQ(Quantos(xml, t), 0) << "absent: " << t;
        const QString esperado = QString::fromUtf8(c.alerta);
        EXPECT_EQ(alertas.filter(QStringLiteral("Grupo")).size(), esperado.isEmpty() ? 0 : 1)
            << alertas.join(QLatin1Char('\n')).toStdString();
        if (!esperado.isEmpty()) {
            EXPECT_TRUE(alertas.join(QLatin1Char('\n')).contains(esperado))
                << alertas.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(ErroSchema(xml), QString());
    }
}

namespace {
// Fields of a line of the published CSV tables (quoted fields may hold commas).
QStringList CamposCSV(const QString& aLinha)
{
    QStringList r;
    QString campo;
    bool aspas = false;
    for (qsizetype i = 0; i < aLinha.size(); ++i) {
        const QChar c = aLinha[i];
        if (c == QLatin1Char('"')) {
            if (aspas && i + 1 < aLinha.size() && aLinha[i + 1] == QLatin1Char('"')) {
                campo += c;
                ++i;
            } else {
                aspas = !aspas;
            }
        } else if (c == QLatin1Char(',') && !aspas) {
            r << campo;
            campo.clear();
        } else {
            campo += c;
        }
    }
    r << campo;
    return r;
}

QList<QMap<QString, QString>> TabelaCSV(const QString& aArquivo)
{
    QList<QMap<QString, QString>> r;
    const QStringList linhas = QString::fromUtf8(Ler(aArquivo)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList cabecalho = CamposCSV(linhas.first().trimmed());
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QStringList campos = CamposCSV(linhas[i].trimmed());
        QMap<QString, QString> linha;
        for (qsizetype j = 0; j < cabecalho.size() && j < campos.size(); ++j)
            linha[cabecalho[j].trimmed()] = campos[j];
        r << linha;
    }
    return r;
}
}

// The rules carried in the program are the published CST and cClassTrib tables.
TEST(TRegrasReforma, IndicadoresSaoOsDasTabelasPublicadas)
{
    const QString pasta = QStringLiteral(NOTIVO_REFERENCE_DIR "/codes/ibscbs_reforma/");
    const TRegrasReforma& regras = TRegrasReforma::Padrao();
    int csts = 0;
    for (const auto& l : TabelaCSV(pasta + QStringLiteral("CST_IBSCBS_2025-12-12.csv"))) {
        const QString cst = l.value(QStringLiteral("CST-IBS/CBS"));
        if (cst.size() != 3)
            continue; // legend lines
        ++csts;
        SCOPED_TRACE(cst.toStdString());
        ASSERT_TRUE(regras.CST.contains(cst));
        const auto um
            = [&l](const char* aColuna) { return l.value(QString::fromLatin1(aColuna)) == QLatin1String("1"); };
        TRegrasReforma::TIndicadoresCST esperado;
        esperado.gIBSCBS = um("ind_gIBSCBS");
        esperado.gIBSCBSMono = um("ind_gIBSCBSMono");
        esperado.gRed = um("ind_gRed");
        esperado.gDif = um("ind_gDif");
        esperado.gTransfCred = um("ind_gTransfCred");
        esperado.gCredPresIBSZFM = um("ind_ gCredPresIBSZFM");
        esperado.gAjusteCompet = um("ind_gAjusteCompet");
        esperado.RedutorBC = um("ind_RedutorBC");
        EXPECT_EQ(regras.CST.value(cst), esperado);
    }
    EXPECT_EQ(csts, regras.CST.size());

    int classes = 0;
    for (const auto& l : TabelaCSV(pasta + QStringLiteral("cClassTrib_2025-12-12.csv"))) {
        const QString codigo = l.value(QStringLiteral("cClassTrib"));
        if (codigo.size() != 6)
            continue;
        ++classes;
        SCOPED_TRACE(codigo.toStdString());
        EXPECT_TRUE(regras.CST.contains(l.value(QStringLiteral("CST-IBS/CBS"))));
        const auto um
            = [&l](const char* aColuna) { return l.value(QString::fromLatin1(aColuna)) == QLatin1String("1"); };
        TRegrasReforma::TIndicadoresClassTrib esperado;
        esperado.gTribRegular = um("ind_gTribRegular");
        esperado.gCredPresOper = um("ind_gCredPresOper");
        esperado.gMonoPadrao = um("ind_gMonoPadrao");
        esperado.gMonoReten = um("ind_gMonoReten");
        esperado.gMonoRet = um("ind_gMonoRet");
        esperado.gMonoDif = um("ind_gMonoDif");
        esperado.gEstornoCred = um("ind_gEstornoCred");
        EXPECT_EQ(regras.ClassTrib.value(codigo), esperado);
    }
    EXPECT_GT(classes, 100);
}
