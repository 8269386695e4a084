/*
 * Drives NF-e documents through TNFeXmlReader into a TNFe model and back out through
 * TNFeXmlWriter, checking what survives the trip. The data goes from XML bytes to LerXml, to the
 * model, to GerarXml and to the writer's Document, which is filled by GerarXml and so is read
 * after it. Round trips compare element trees with the source, or bytes with a second writing,
 * while other tests look at single fields of the model. Bad input must end in EFiscalNFe with a
 * known message. The tests share constants and helpers but no model, as each fills its own.
 */
#include "FixtureNFe.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {
// One schema per kind of root: this one for nfeProc (note plus protocol), the next for a bare NFe.
// The directory macro must be a string literal, because it is joined to the path at compile time.
const QString SchemaProc = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/sped-nfe_PL_010_V1.30/procNFe_v4.00.xsd");
const QString SchemaNFe = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/sped-nfe_PL_010_V1.30/nfe_v4.00.xsd");

// The writer with its default options: a document read is written back as it was whatever the options
// say of the texts the program builds.
QByteArray Regerar(TNFe& n)
{
    // The model is taken by non-const reference because writing can change it: GerarXml fills in
    // infNFe.ID when that is empty.
    TNFeXmlWriter w(n);
    w.GerarXml();
    return w.Document;
}

// Name of the root element ("" for a text that is not XML).
QString Raiz(const QByteArray& aXml)
{
    // The parse only serves to sort the files, so it stays off the network and prints no errors; a
    // null result is an expected answer here.
    xmlDocPtr doc = xmlReadMemory(aXml.constData(), static_cast<int>(aXml.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return QString();
    // The name belongs to the document, so it is copied into a QString before xmlFreeDoc. It is
    // the local name, without any namespace prefix.
    const QString nome = QString::fromUtf8(reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name));
    xmlFreeDoc(doc);
    return nome;
}
}

// Every NF-e and nfeProc of the reference samples loads; those valid against the official schemas are
// written back with the same elements, in the same order, with the same texts (zero and empty optional
// elements, reform groups, decimal places, offsets, an anonymized key included), and regenerate to a
// fixed point.
TEST(TNFeXmlReader, TodaAmostraValidaVoltaComOsMesmosElementosETextos)
{
    // Counts the schema-valid samples that were compared. Without the minimum of 6 at the end, an
    // empty or misplaced samples folder would run no iteration and still pass.
    int validas = 0;
    QDirIterator it(Amostras, { QStringLiteral("*.xml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString arquivo = it.next();
        const QByteArray original = Ler(arquivo);
        const QString raiz = Raiz(original);
        // Files with another root, or that do not parse (empty name), are passed over rather than
        // counted as failures.
        if (raiz != QLatin1String("NFe") && raiz != QLatin1String("nfeProc"))
            continue;
        SCOPED_TRACE(arquivo.toStdString());
        const QString schema = raiz == QLatin1String("NFe") ? SchemaNFe : SchemaProc;
        QString msg;
        // Validity is settled on the original, before reading. An invalid sample must still load
        // and reach the fixed point, but is not compared with its source, since the writer need
        // not reproduce what the schema does not allow.
        const bool valida = TValidadorSchema::Validar(original, schema, msg);
        TNFe n;
        // ASSERT ends the whole test at the first sample that fails to load; the EXPECT checks
        // below let the remaining samples run.
        ASSERT_NO_THROW(TNFeXmlReader(&n).LerXml(original));
        const QByteArray regerado = Regerar(n);
        if (valida) {
            ++validas;
            EXPECT_EQ(ArvoreXml(regerado), ArvoreXml(original));
            EXPECT_TRUE(TValidadorSchema::Validar(regerado, schema, msg)) << msg.toStdString();
        }
        // The fixed point: the regenerated text is read into a fresh model, so nothing left in n
        // can help, and writing that model must give identical bytes.
        TNFe de_novo;
        TNFeXmlReader(&de_novo).LerXml(regerado);
        EXPECT_EQ(Regerar(de_novo), regerado);
    }
    EXPECT_GE(validas, 6);
}

// A document of the older layout 3.10 still loads (what 4.00 dropped is ignored).
TEST(TNFeXmlReader, LeiauteAntigoCarrega)
{
    TNFe n;
    ASSERT_NO_THROW(
        TNFeXmlReader(&n).LerXml(Ler(Amostras + QStringLiteral("real_signature_broken/sped-da_mod55-nfe.xml"))));
    EXPECT_EQ(n.det.size(), 5);
    EXPECT_EQ(n.infNFe.Versao, 3.10);
}

TEST(TNFeXmlReader, NotaAutorizadaTrazOProtocolo)
{
    TNotasFiscais notas;
    NotaFiscal& nota = notas.LoadFromString(QString::fromUtf8(
        Ler(Amostras + QStringLiteral("signed_valid/33220527863703000108550010000000041815944523-procnfe.xml"))));
    const TNFe& n = nota.NFe;
    EXPECT_EQ(n.procNFe.chNFe, QStringLiteral("33220527863703000108550010000000041815944523"));
    EXPECT_EQ(n.procNFe.nProt, QStringLiteral("333220000496446"));
    EXPECT_EQ(n.procNFe.cStat, 100);
    // QDateTime equality compares instants, so 15:57:45 at -03:00 would also equal 18:57:45 UTC;
    // this line does not check the offset that was kept.
    EXPECT_EQ(n.procNFe.dhRecbto, QDateTime(QDate(2022, 5, 23), QTime(15, 57, 45), Qt::OffsetFromUTC, -3 * 3600));
    EXPECT_TRUE(nota.Processada());
    EXPECT_FALSE(nota.Cancelada());
    EXPECT_EQ(n.emit.CNPJCPF, QStringLiteral("27863703000108"));
    EXPECT_EQ(n.emit.CRT, crtSimplesNacional);
    EXPECT_EQ(n.det.size(), 1);
    EXPECT_EQ(n.det[0].imposto.ICMS.CSOSN, csosn500);
    EXPECT_EQ(n.det[0].prod.vUnCom, 427.0);
    EXPECT_EQ(n.total.ICMSTot.vNF, Currency(427.0));
    EXPECT_EQ(n.Signature.DigestValue, QStringLiteral("Ia2qLIVGcFx3pETZc56ojC4j72M="));
    // Base64 of a DER certificate starts with MII: the bytes 30 82 open a sequence whose length
    // takes two bytes.
    EXPECT_TRUE(n.Signature.X509Certificate.startsWith(QLatin1String("MII")));
    EXPECT_FALSE(nota.XMLAssinado.isEmpty());
}

TEST(TNFeXmlReader, GruposDaReformaSaoLidos)
{
    TNFe n;
    TNFeXmlReader(&n).LerXml(Ler(Amostras
        + QStringLiteral("rtc_ibscbs_anonymized/200_200030_43251105147696000105550030000000041317599764-nfe.xml")));
    // ASSERT rather than EXPECT, because the next lines index det[0], which must not happen on an
    // empty list.
    ASSERT_FALSE(n.det.isEmpty());
    EXPECT_EQ(n.det[0].imposto.IBSCBS.CST, QStringLiteral("200"));
    EXPECT_EQ(n.det[0].imposto.IBSCBS.cClassTrib, QStringLiteral("200030"));
    EXPECT_FALSE(n.total.IBSCBSTot.vBCIBSCBS.IsZero());
}

// A document written here and read back writes the same bytes, signature and protocol included.
TEST(TNFeXmlReader, DocumentoProprioRegeraByteAByte)
{
    TNFe n = NotaExemplo(4);
    // A fresh TICMS drops the ICMS values of the example, so the item carries just the origin and
    // the CST set here.
    n.det[1].imposto.ICMS = TICMS();
    n.det[1].imposto.ICMS.orig = oeEstrangeiraImportacaoDireta;
    n.det[1].imposto.ICMS.CST = cstPart90;
    Trastro lote;
    lote.nLote = QStringLiteral("L1");
    lote.qLote = Currency(1);
    lote.dFab = QDate(2024, 1, 2);
    lote.dVal = QDate(2025, 1, 2);
    n.det[1].prod.rastro.append(lote);
    // 1e-10 needs ten decimal places, and must be written in plain decimal form, not with an
    // exponent.
    n.det[2].prod.vUnCom = 0.0000000001;
    n.det[3].imposto.ICMS.CST = cstRep41;
    Tvol vol;
    vol.qVol = 2;
    vol.esp = QStringLiteral("CAIXA");
    vol.pesoL = Currency(1.5);
    vol.pesoB = Currency(1.75);
    n.transp.vol.append(vol);
    // The ampersand and angle brackets have to be escaped on writing and restored on reading.
    n.infAdic.obsCont.append({ QStringLiteral("CAMPO"), QStringLiteral("texto & <mais>") });
    n.dest.CNPJCPF = QStringLiteral("11144477735");
    n.procNFe.tpAmb = taHomologacao;
    n.procNFe.verAplic = QStringLiteral("SP_NFE_PL009_V4");
    // Built in the machine's local time. Its text is not compared with a constant; the second
    // writing just has to repeat the first.
    n.procNFe.dhRecbto = QDateTime(QDate(2024, 3, 15), QTime(10, 21, 0));
    n.procNFe.nProt = QStringLiteral("135240000000001");
    n.procNFe.cStat = 100;
    n.procNFe.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    n.procNFe.chNFe = QStringLiteral("35240311222333000181550010000001231123456781");
    const QByteArray primeiro = TNFeXmlWriter(n).GerarXml() ? QByteArray() : QByteArray();
    TNFeXmlWriter w(n);
    w.GerarXml();
    TNFe lida;
    TNFeXmlReader(&lida).LerXml(w.Document);
    TNFeXmlWriter w2(lida);
    w2.GerarXml();
    EXPECT_EQ(QString::fromUtf8(w2.Document), QString::fromUtf8(w.Document));
    // Equal texts would also result if the writer left a value out both times, so these fields are
    // checked in the model. The codes 90 and 41 occur in ordinary ICMS groups too, so the reader
    // must tell the partition and the pass-through variants apart by more than the CST text.
    EXPECT_EQ(lida.det[1].imposto.ICMS.CST, cstPart90);
    EXPECT_EQ(lida.det[3].imposto.ICMS.CST, cstRep41);
    EXPECT_EQ(lida.dest.CNPJCPF, QStringLiteral("11144477735"));
    EXPECT_EQ(lida.infAdic.obsCont[0].xTexto, QStringLiteral("texto & <mais>"));
    (void)primeiro;
}

TEST(TNFeXmlReader, ErrosDeEstrutura)
{
    struct TCaso
    {
        const char* nome;
        QByteArray xml;
        const char* erro;
    };
    // The right namespace goes into each non-empty case, since a document without it is refused
    // for that reason and would hide the defect under test.
    const QByteArray ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    const TCaso casos[] = {
        { "texto vazio", "", "Arquivo xml da Nfe não carregado." },
        { "sem infNFe", "<NFe " + ns + "><outro/></NFe>", "Arquivo xml incorreto." },
        { "sem Id", "<NFe " + ns + "><infNFe versao=\"4.00\"/></NFe>", "Não encontrei o atributo: Id" },
        { "sem versao", "<NFe " + ns + "><infNFe Id=\"NFe1\"/></NFe>", "Não encontrei o atributo: versao" },
        { "código fora da tabela",
            "<NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><tpNF>7</tpNF></ide></infNFe></NFe>",
            "Node <tpNF> com conteúdo inválido. 7" },
        { "decimal inválido",
            "<NFe " + ns
                + "><infNFe Id=\"NFe1\" "
                  "versao=\"4.00\"><total><ICMSTot><vNF>1,2x</vNF></ICMSTot></total></infNFe></NFe>",
            "Node <vNF> com conteúdo inválido. 1,2x" },
    };
    for (const TCaso& caso : casos) {
        TNFe n;
        try {
            TNFeXmlReader(&n).LerXml(caso.xml);
            ADD_FAILURE() << caso.nome << ": no error";
        } catch (const EFiscalNFe& e) {
            // The whole message is compared, including the node and the offending text. Other
            // exception types are not caught and fail the test.
            EXPECT_EQ(e.Mensagem(), QString::fromUtf8(caso.erro)) << caso.nome;
        }
    }
    TNFeXmlReader semDestino;
    EXPECT_THROW(semDestino.LerXml("<NFe/>"), EFiscalNFe);
}

TEST(TNFeXmlReader, ProcessadoSemNFeTrazSoOProtocoloEAssinadoSemProtocoloTemProtocoloVazio)
{
    TNFe n;
    // With no NFe inside, LerXml still returns true and fills procNFe from protNFe alone.
    EXPECT_TRUE(TNFeXmlReader(&n).LerXml(
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><protNFe versao=\"4.00\"><infProt>"
        "<tpAmb>1</tpAmb><verAplic>X</verAplic><chNFe>1</chNFe><dhRecbto>2024-01-02T03:04:05-03:00</dhRecbto>"
        "<nProt>123</nProt><cStat>100</cStat><xMotivo>ok</xMotivo></infProt></protNFe></nfeProc>"));
    EXPECT_EQ(n.procNFe.nProt, QStringLiteral("123"));
    EXPECT_EQ(n.procNFe.tpAmb, taProducao);

    TNFe assinado = NotaExemplo();
    TNFeXmlWriter w(assinado);
    w.GerarXml();
    TNFe lida;
    TNFeXmlReader(&lida).LerXml(w.Document);
    EXPECT_TRUE(lida.procNFe.nProt.isEmpty());
    EXPECT_EQ(lida.procNFe.cStat, 0);
    EXPECT_TRUE(lida.Signature.Lida.startsWith("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"));
    // Lida keeps the signature's text as read, which a model built here does not have; it is
    // cleared so that the comparison rests on the signature's values.
    lida.Signature.Lida.clear();
    EXPECT_EQ(lida.Signature, assinado.Signature);
}

// Files from outside: no network, no entity expansion, limits on size and depth, a clear error every time.
TEST(TNFeXmlReader, EntradaHostil)
{
    const QByteArray ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    // Each level repeats the one below ten times: lol1 is 10 copies of lol, lol2 is 100, and lol9
    // is 10^9 copies, about 3 GB of text from a document of under a few kilobytes. The expected
    // message names DOCTYPE, so the refusal comes from the declaration itself and not from running
    // out of memory.
    QByteArray bomba = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    bomba += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i)
        bomba += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                     .arg(i)
                     .arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10))
                     .toLatin1();
    bomba += "]><NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><natOp>&lol9;</natOp></ide></infNFe></NFe>";

    // Two sizes for two limits. 50 * 1024 * 1024 is 52,428,800 bytes and must be refused as too
    // large. The 11,000,000 bytes of noGrande must get past that check and fail in the parsing
    // instead; libxml2 by default stops at 10,000,000 bytes in one text node.
    QByteArray grande = "<NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>";
    grande += QByteArray(50 * 1024 * 1024, 'A');
    grande += "</infCpl></infAdic></infNFe></NFe>";
    QByteArray noGrande = "<NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>";
    noGrande += QByteArray(11 * 1000 * 1000, 'A');
    noGrande += "</infCpl></infAdic></infNFe></NFe>";
    // 100,000 nested elements, properly closed, so that depth is the sole reason to fail.
    QByteArray profundo
        = "<NFe " + ns + ">" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</NFe>";

    struct TCaso
    {
        const char* nome;
        QByteArray xml;
        const char* trecho;
    };
    // Here a fragment of the message is enough, as opposed to the exact texts of ErrosDeEstrutura.
    // The binary case gives its length explicitly because it starts with a NUL byte, which would
    // otherwise make it an empty array.
    const TCaso casos[] = {
        { "entidade externa",
            "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><NFe " + ns
                + "><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><natOp>&xxe;</natOp></ide></infNFe></NFe>",
            "DOCTYPE" },
        { "DTD externa na rede", "<!DOCTYPE NFe SYSTEM \"http://example.com/nfe.dtd\"><NFe " + ns + "/>", "DOCTYPE" },
        { "bilhão de risadas", bomba, "DOCTYPE" },
        { "texto de 50 MB", grande, "muito grande" },
        { "nó de texto de 11 MB", noGrande, "Falha ao interpretar o XML" },
        { "aninhamento profundo", profundo, "Falha ao interpretar o XML" },
        { "arquivo truncado", "<NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><cUF>35</cU",
            "Falha ao interpretar o XML" },
        { "namespace errado", "<NFe xmlns=\"http://example.com/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\"/></NFe>",
            "namespace" },
        { "sem namespace", "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"/></NFe>", "namespace" },
        { "não é XML", QByteArray("\x00\x01\x02 binário", 11), "Falha ao interpretar o XML" },
    };
    for (const TCaso& caso : casos) {
        QElapsedTimer relogio;
        relogio.start();
        TNFe n;
        try {
            TNFeXmlReader(&n).LerXml(caso.xml);
            ADD_FAILURE() << caso.nome << ": accepted";
        } catch (const EFiscalNFe& e) {
            EXPECT_TRUE(e.Mensagem().contains(QString::fromUtf8(caso.trecho)))
                << caso.nome << ": " << e.Mensagem().toStdString();
        }
        // Checked after the exception: natOp is where the entity cases place their reference, so
        // an empty value shows that no expanded text or file content reached the model.
        EXPECT_TRUE(n.ide.natOp.isEmpty()) << caso.nome;
    }
}
