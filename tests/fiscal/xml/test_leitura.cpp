#include "FixtureNFe.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {
const QString Amostras = QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/");
const QString SchemaProc = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/sped-nfe_PL_010_V1.30/procNFe_v4.00.xsd");

QByteArray Ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << aArquivo.toStdString();
    return f.readAll();
}

// Writer options that keep the texts of another system as they are.
QByteArray Regerar(TNFe& n)
{
    TNFeXmlWriter w(n);
    w.Opcoes.RetirarAcentos = false;
    w.Opcoes.RetirarEspacos = false;
    w.Opcoes.CamposFatObrigatorios = false;
    w.GerarXml();
    return w.Document;
}

// Leaf values of a document by path (each step with its position among siblings of the same name),
// attributes included.
QMap<QString, QString> Folhas(const QByteArray& aXml)
{
    QMap<QString, QString> r;
    xmlDocPtr doc = xmlReadMemory(
        aXml.constData(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    std::function<void(xmlNodePtr, const QString&)> visitar = [&](xmlNodePtr no, const QString& caminho) {
        for (xmlAttrPtr a = no->properties; a; a = a->next) {
            xmlChar* v = xmlGetProp(no, a->name);
            r[caminho + QStringLiteral("/@") + QString::fromUtf8(reinterpret_cast<const char*>(a->name))]
                = QString::fromUtf8(reinterpret_cast<const char*>(v));
            xmlFree(v);
        }
        QMap<QString, int> contagem;
        bool temFilho = false;
        for (xmlNodePtr c = no->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            temFilho = true;
            const QString nome = QString::fromUtf8(reinterpret_cast<const char*>(c->name));
            visitar(c,
                caminho + QLatin1Char('/') + nome + QLatin1Char('[') + QString::number(contagem[nome]++)
                    + QLatin1Char(']'));
        }
        if (!temFilho) {
            xmlChar* v = xmlNodeGetContent(no);
            r[caminho] = QString::fromUtf8(reinterpret_cast<const char*>(v)).trimmed();
            xmlFree(v);
        }
    };
    visitar(xmlDocGetRootElement(doc), QStringLiteral("raiz"));
    xmlFreeDoc(doc);
    return r;
}

bool Numero(const QString& aTexto, double& aValor)
{
    bool ok = false;
    aValor = aTexto.toDouble(&ok);
    return ok && !aTexto.isEmpty();
}

// Every value of the original is in the regenerated document: numbers compared as numbers, an
// optional empty or zero value may be left out.
QString DiferencasDeCampos(const QByteArray& aOriginal, const QByteArray& aRegerado)
{
    auto a = Folhas(aOriginal);
    auto b = Folhas(aRegerado);
    // an anonymized document (CNPJ replaced) carries a key whose check digit no longer matches: the
    // writer computes the key again, so key, check digit and reference differ by design
    for (auto it = a.begin(); it != a.end(); ++it)
        if (it.key().endsWith(QLatin1String("infNFe[0]/@Id")) && !TChaveNFe::IsChaveValida(it.value().mid(3)))
            for (auto* m : { &a, &b })
                for (auto k = m->begin(); k != m->end();)
                    k = (k.key().endsWith(QLatin1String("/@Id")) && k.key().contains(QLatin1String("infNFe")))
                            || k.key().endsWith(QLatin1String("/cDV[0]")) || k.key().endsWith(QLatin1String("/@URI"))
                        ? m->erase(k)
                        : std::next(k);
    // an edited document whose cDV disagrees with its own key gets the digit of the key
    for (auto it = a.begin(); it != a.end(); ++it)
        if (it.key().endsWith(QLatin1String("infNFe[0]/@Id"))) {
            const QString cdv = it.key().left(it.key().size() - 4) + QStringLiteral("/ide[0]/cDV[0]");
            if (a.value(cdv) != it.value().right(1)) {
                a.remove(cdv);
                b.remove(cdv);
            }
        }
    // a cancellation answer that some systems append to nfeProc is not part of the NF-e
    for (auto k = a.begin(); k != a.end();)
        k = k.key().startsWith(QLatin1String("raiz/retEvento")) ? a.erase(k) : std::next(k);
    QStringList dif;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const QString& v = it.value();
        if (it.key().endsWith(QLatin1String("/@xmlns")))
            continue;
        double na = 0, nb = 0;
        if (!b.contains(it.key())) {
            if (v.isEmpty() || (Numero(v, na) && na == 0 && v.contains(QLatin1Char('.'))))
                continue;
            dif << QStringLiteral("ausente %1 = %2").arg(it.key(), v);
            continue;
        }
        const QString& w = b[it.key()];
        if (v == w)
            continue;
        if (Numero(v, na) && Numero(w, nb) && std::abs(na - nb) < 1e-9 && !it.key().contains(QLatin1String("/cEAN")))
            continue;
        dif << QStringLiteral("%1: %2 != %3").arg(it.key(), v, w);
    }
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            dif << QStringLiteral("a mais %1 = %2").arg(it.key(), it.value());
    return dif.join(QLatin1Char('\n'));
}
}

// Real documents of other systems load, and regenerate to documents with the same fields; those that
// were valid stay valid.
TEST(TNFeXmlReader, AmostrasReaisCarregamERegeramComOsMesmosCampos)
{
    struct TCaso
    {
        const char* arquivo;
        bool valida;
    };
    const TCaso casos[] = { { "signed_valid/33220527863703000108550010000000041815944523-procnfe.xml", true },
        { "rtc_ibscbs_anonymized/000_000001_43251105147696000105550030000000011878200311-nfe.xml", true },
        { "rtc_ibscbs_anonymized/200_200030_43251105147696000105550030000000041317599764-nfe.xml", true },
        { "rtc_ibscbs_anonymized/410_410001_43251105147696000105550030000000061329033986-nfe.xml", true },
        { "rtc_ibscbs_anonymized/550_550001_43251105147696000105550030000000101778236810-nfe.xml", true },
        { "real_signature_broken/nfelib_26180875335849000115550010000016871192213331-nfe.xml", true },
        { "real_signature_broken/nfelib_42210775277525000178550030000266631762885493-procNFe.xml", false },
        { "real_signature_broken/sped-da_cancelada_55_new.xml", false } };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        const QByteArray original = Ler(Amostras + QString::fromLatin1(caso.arquivo));
        TNFe n;
        TNFeXmlReader leitor(&n);
        ASSERT_NO_THROW(leitor.LerXml(original));
        EXPECT_EQ(n.infNFe.ID.size(), 47);
        const QByteArray regerado = Regerar(n);
        EXPECT_EQ(DiferencasDeCampos(original, regerado), QString());
        if (caso.valida) {
            QString msg;
            EXPECT_TRUE(TValidadorSchema::Validar(regerado, SchemaProc, msg)) << msg.toStdString();
        }
        // and the regenerated text is a fixed point
        TNFe de_novo;
        TNFeXmlReader(&de_novo).LerXml(regerado);
        EXPECT_EQ(de_novo, n);
        EXPECT_EQ(Regerar(de_novo), regerado);
    }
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
    EXPECT_TRUE(n.Signature.X509Certificate.startsWith(QLatin1String("MII")));
    EXPECT_FALSE(nota.XMLAssinado.isEmpty());
}

TEST(TNFeXmlReader, GruposDaReformaSaoLidos)
{
    TNFe n;
    TNFeXmlReader(&n).LerXml(Ler(Amostras
        + QStringLiteral("rtc_ibscbs_anonymized/200_200030_43251105147696000105550030000000041317599764-nfe.xml")));
    ASSERT_FALSE(n.det.isEmpty());
    EXPECT_EQ(n.det[0].imposto.IBSCBS.CST, QStringLiteral("200"));
    EXPECT_EQ(n.det[0].imposto.IBSCBS.cClassTrib, QStringLiteral("200030"));
    EXPECT_FALSE(n.total.IBSCBSTot.vBCIBSCBS.IsZero());
}

// A document written here and read back writes the same bytes, signature and protocol included.
TEST(TNFeXmlReader, DocumentoProprioRegeraByteAByte)
{
    TNFe n = NotaExemplo(4);
    n.det[1].imposto.ICMS = TICMS();
    n.det[1].imposto.ICMS.orig = oeEstrangeiraImportacaoDireta;
    n.det[1].imposto.ICMS.CST = cstPart90;
    Trastro lote;
    lote.nLote = QStringLiteral("L1");
    lote.qLote = Currency(1);
    lote.dFab = QDate(2024, 1, 2);
    lote.dVal = QDate(2025, 1, 2);
    n.det[1].prod.rastro.append(lote);
    n.det[2].prod.vUnCom = 0.0000000001;
    n.det[3].imposto.ICMS.CST = cstRep41;
    Tvol vol;
    vol.qVol = 2;
    vol.esp = QStringLiteral("CAIXA");
    vol.pesoL = Currency(1.5);
    vol.pesoB = Currency(1.75);
    n.transp.vol.append(vol);
    n.infAdic.obsCont.append({ QStringLiteral("CAMPO"), QStringLiteral("texto & <mais>") });
    n.dest.CNPJCPF = QStringLiteral("11144477735");
    n.procNFe.tpAmb = taHomologacao;
    n.procNFe.verAplic = QStringLiteral("SP_NFE_PL009_V4");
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
            EXPECT_EQ(e.Mensagem(), QString::fromUtf8(caso.erro)) << caso.nome;
        }
    }
    TNFeXmlReader semDestino;
    EXPECT_THROW(semDestino.LerXml("<NFe/>"), EFiscalNFe);
}

TEST(TNFeXmlReader, ProcessadoSemNFeTrazSoOProtocoloEAssinadoSemProtocoloTemProtocoloVazio)
{
    TNFe n;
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
    EXPECT_EQ(lida.Signature, assinado.Signature);
}

// Files from outside: no network, no entity expansion, limits on size and depth, a clear error every time.
TEST(TNFeXmlReader, EntradaHostil)
{
    const QByteArray ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    QByteArray bomba = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    bomba += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i)
        bomba += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                     .arg(i)
                     .arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10))
                     .toLatin1();
    bomba += "]><NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><natOp>&lol9;</natOp></ide></infNFe></NFe>";

    QByteArray grande = "<NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>";
    grande += QByteArray(50 * 1024 * 1024, 'A');
    grande += "</infCpl></infAdic></infNFe></NFe>";
    QByteArray noGrande = "<NFe " + ns + "><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>";
    noGrande += QByteArray(11 * 1000 * 1000, 'A');
    noGrande += "</infCpl></infAdic></infNFe></NFe>";
    QByteArray profundo
        = "<NFe " + ns + ">" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</NFe>";

    struct TCaso
    {
        const char* nome;
        QByteArray xml;
        const char* trecho;
    };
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
        EXPECT_TRUE(n.ide.natOp.isEmpty()) << caso.nome;
    }
}
