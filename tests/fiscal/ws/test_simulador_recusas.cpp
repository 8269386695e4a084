// The simulated authority refuses what the real one refuses: one row per rejection code, each a signed
// request built to trigger it and handed straight to TSimuladorSefaz::Processar. Every answer must carry
// the authority's cStat with its official text (read from the published code list) and follow its own
// answer schema. The rows run in order against one simulator: the early ones authorize, deny, cancel and
// void what the later ones need.

#include "TDocumentosTeste.h"
#include "TGeradorCertificadosTeste.h"
#include "TSimuladorSefaz.h"
#include "TSimuladorTeste.h"
#include "fiscal/evento/TEventoNFe.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/ws/TXmlSoap.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using L = TFiscalXmlReader;
// Namespace of the request documents built below. Envelope also derives each service's own
// namespace from it by adding /wsdl/ and the service name.
const QString NS = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
// Issuer of the sample documents, and the identity handed to Processar with each request in place
// of the one a TLS connection would supply.
const QString CNPJ = QStringLiteral("12345678000195");
// Another branch of the same company: same CNPJ base, so the certificate may sign for it.
const QString CNPJ_FILIAL = QStringLiteral("12345678000276");
// Must match the recipient's name in the sample exactly: the row for 598 replaces this text, and
// with a different text the replacement would silently change nothing.
const QString NOME_HOMOLOGACAO = QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

// The authority's text of a code, from the published list.
QString MotivoOficial(int aCStat)
{
    // The list is read on first use and kept for the whole run. If the file cannot be opened the
    // table stays empty and the next call tries again; the code then has no text, which the test
    // reports as a failure. The codes are strings in the file and are turned into numbers for the
    // lookup.
    static QHash<int, QString> textos;
    if (textos.isEmpty()) {
        QFile f(QStringLiteral(NOTIVO_REFERENCE_DIR) + QStringLiteral("/codes/cstat/sped-nfe_cstat.json"));
        if (f.open(QIODevice::ReadOnly))
            for (const auto& v : QJsonDocument::fromJson(f.readAll()).array())
                textos.insert(v.toObject().value(QStringLiteral("cod")).toString().toInt(),
                    v.toObject().value(QStringLiteral("msg")).toString());
    }
    return textos.value(aCStat);
}

// Removes a leading XML declaration, because the signed document is placed inside another one and
// a declaration is allowed only at the very start. Text without one comes back unchanged.
QString SemDeclaracao(const QString& aXml)
{
    return aXml.startsWith(QLatin1String("<?xml")) ? aXml.mid(aXml.indexOf(QLatin1String("?>")) + 2) : aXml;
}

// Returns the raw text of the first element with that name written without attributes, up to the
// next "<". In "<a><nProt>135</nProt>" the tag starts at 3 and is 7 long, the next "<" is at 13,
// so 13 - 3 - 7 = 3 characters are taken. An absent element gives an empty string. Since the first
// match wins, callers first cut the answer at the block they mean.
QString CampoDe(const QString& aXml, const QString& aElemento)
{
    const QString abre = QLatin1Char('<') + aElemento + QLatin1Char('>');
    const qsizetype i = aXml.indexOf(abre);
    return i < 0 ? QString() : aXml.mid(i + abre.size(), aXml.indexOf(QLatin1Char('<'), i + 1) - i - abre.size());
}

// Gives the test a simulator of its own, called in-process without a network, and the means to
// write signed requests for it. Each builder makes one kind of document, signs it and wraps it
// with Envelope; Resposta does the reverse for the answer. The builders check nothing, so that
// wrong documents can be sent, and their defaults are valid, so that a row has to spoil just one
// thing.
class SimuladorRecusas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        TSimuladorSefaz::TOpcoes o;
        // The same temporary folder serves the simulator, the controle.ini written by the test and
        // the authority certificate named below, so all three must use this path.
        o.Pasta = pasta.path();
        // SP is state 35, the code the builders write as cOrgao and cUF. Changing the state here
        // means changing those as well.
        o.UF = QStringLiteral("SP");
        o.PastaSchemas = TSimuladorTeste::PastaSchemas();
        sim = std::make_unique<TSimuladorSefaz>(o);
        sim->Iniciar();
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        // The password given to make the PFX and the one set on ssl must be the same, or the key
        // cannot be opened for signing.
        ssl.SetDadosPFX(gerador.PFX(gerador.EmpresaTeste(), QStringLiteral("1234")));
        ssl.SetSenha(QStringLiteral("1234"));
        ssl.Confianca.CAsExtras = { QDir(pasta.path()).filePath(QStringLiteral("ac-teste.pem")) };
    }

    // The sample NF-e of that number, changed by aAlterar before it is signed, in a synchronous lot.
    QByteArray Autorizacao(int aNumero, const std::function<void(QString&)>& aAlterar = {})
    {
        QString nfe = QString::fromUtf8(TDocumentosTeste::NFe(1, aNumero));
        if (aAlterar)
            aAlterar(nfe);
        // Signing comes after the change so that the signature fits the altered content. Otherwise
        // a row would be refused for a broken signature before the rule it is aimed at is reached.
        const QString assinada = ssl.Assinar(nfe, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        return Envelope(QStringLiteral("NFeAutorizacao4"),
            QStringLiteral("<enviNFe xmlns=\"%1\" versao=\"4.00\"><idLote>1</idLote><indSinc>1</indSinc>").arg(NS)
                + SemDeclaracao(assinada) + QStringLiteral("</enviNFe>"));
    }

    // The defaults describe a valid correction letter apart from the key. Rows name just the
    // fields they change, and C++ wants such designated initializers in the order of declaration,
    // so reordering the fields breaks the rows.
    struct TEvento
    {
        QString tpEvento = QStringLiteral("110110");
        QString Chave = QString();
        int Seq = 1;
        QString nProt = QString(); // cancellation
        QString Autor = CNPJ;
        QString Id = QString(); // empty: the right one
        QString xCorrecao = QStringLiteral("Endereco de entrega: Rua das Flores, 100");
        QString dhEvento = QStringLiteral("2024-03-16T09:00:00-03:00");
    };
    QByteArray Evento(const TEvento& e)
    {
        // Builds the right Id from type, key and sequence, the last padded to two digits, so 1
        // becomes "01". A row that sets Id itself gets it unaltered, which allows an Id that
        // contradicts the other fields.
        const QString id = e.Id.isEmpty()
            ? QStringLiteral("ID") + e.tpEvento + e.Chave + QStringLiteral("%1").arg(e.Seq, 2, 10, QLatin1Char('0'))
            : e.Id;
        // Any type other than 110111 gets the body of a correction letter with the fixed
        // conditions of use; nProt has an effect on cancellations alone.
        const QString det = e.tpEvento == QLatin1String("110111")
            ? QStringLiteral("<descEvento>Cancelamento</descEvento><nProt>%1</nProt>"
                             "<xJust>Cancelamento por erro na digitacao dos valores</xJust>")
                  .arg(e.nProt)
            : QStringLiteral("<descEvento>Carta de Correcao</descEvento><xCorrecao>%1</xCorrecao><xCondUso>%2"
                             "</xCondUso>")
                  .arg(e.xCorrecao, TDetEvento::CONDICOES_USO_CCE);
        // The eight values go in with a single arg call, which fills the markers in one pass. A
        // percent sign inside a value, for instance in the correction text, is therefore not taken
        // for another marker.
        const QString lote
            = QStringLiteral("<envEvento xmlns=\"%1\" versao=\"1.00\"><idLote>1</idLote><evento xmlns=\"%1\" "
                             "versao=\"1.00\"><infEvento Id=\"%2\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>%3</CNPJ>"
                             "<chNFe>%4</chNFe><dhEvento>%8</dhEvento><tpEvento>%5</tpEvento>"
                             "<nSeqEvento>%6</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">%7"
                             "</detEvento></infEvento></evento></envEvento>")
                  .arg(NS, id, e.Autor, e.Chave, e.tpEvento, QString::number(e.Seq), det, e.dhEvento);
        // The event is signed where it already stands inside the lot, so nothing in the signed
        // part has to be moved or rewritten afterwards.
        const QByteArray assinado
            = ssl.AssinarUtf8(lote.toUtf8(), QStringLiteral("evento"), QStringLiteral("infEvento"), true);
        return Envelope(QStringLiteral("NFeRecepcaoEvento4"), SemDeclaracao(QString::fromUtf8(assinado)));
    }

    QByteArray Inutilizacao(int aInicial, int aFinal)
    {
        const QString id = QStringLiteral("ID3524%1055001%2%3")
                               .arg(CNPJ)
                               .arg(aInicial, 9, 10, QLatin1Char('0'))
                               .arg(aFinal, 9, 10, QLatin1Char('0'));
        // The two ends of the range are written as given, without padding or a check of their
        // order, so that a reversed range can reach the simulator.
        const QString pedido
            = QStringLiteral("<inutNFe xmlns=\"%1\" versao=\"4.00\"><infInut Id=\"%2\"><tpAmb>2</tpAmb>"
                             "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>%3</CNPJ><mod>55</mod>"
                             "<serie>1</serie><nNFIni>%4</nNFIni><nNFFin>%5</nNFFin>"
                             "<xJust>Numeracao pulada por falha do sistema</xJust></infInut></inutNFe>")
                  .arg(NS, id, CNPJ, QString::number(aInicial), QString::number(aFinal));
        return Envelope(QStringLiteral("NFeInutilizacao4"),
            SemDeclaracao(ssl.Assinar(pedido, QStringLiteral("inutNFe"), QStringLiteral("infInut"))));
    }

    QByteArray Consulta(const QString& aChave)
    {
        return Envelope(QStringLiteral("NFeConsultaProtocolo4"),
            QStringLiteral("<consSitNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ>"
                           "<chNFe>%2</chNFe></consSitNFe>")
                .arg(NS, aChave));
    }

    static QByteArray Envelope(const QString& aServico, const QString& aDoc)
    {
        return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
                               "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                               "<nfeDadosMsg xmlns=\"%1/wsdl/%2\">%3</nfeDadosMsg></soap12:Body></soap12:Envelope>")
                    .arg(NS, aServico, aDoc))
            .toUtf8();
    }

    // The answer document inside the SOAP body.
    static QString Resposta(const QByteArray& aEnvelope)
    {
        L leitor;
        leitor.CarregarXml(aEnvelope);
        xmlNodePtr resultado = L::Filho(L::Filho(leitor.Raiz(), "Body"), "nfeResultMsg");
        // Skips text nodes such as white space before the document. A missing Body or result
        // leaves an empty string, which the test then stops on because it has no known root name.
        for (xmlNodePtr n = resultado ? resultado->children : nullptr; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE)
                return TXmlSoap::NoParaTexto(n);
        return {};
    }

    // Chave -> authorization protocol, of the NF-e authorized or denied by earlier rows.
    QHash<QString, QString> protocolos;
    // Declared before sim, so it is destroyed after it: the folder is not removed while the
    // simulator still exists.
    QTemporaryDir pasta;
    std::unique_ptr<TSimuladorSefaz> sim;
    TDFeSSL ssl;
};

TEST_F(SimuladorRecusas, CadaRecusaComOCodigoEOTextoDaAutoridade)
{
    // The keys come from the same helper as the sample notes, so the number here must equal the
    // one passed to Autorizacao in the row that creates the note.
    const QString A = TDocumentosTeste::ChaveNFe(1001); // authorized
    const QString B = TDocumentosTeste::ChaveNFe(1002); // authorized, without recipient
    const QString D = TDocumentosTeste::ChaveNFe(1003); // denied
    const QString C = TDocumentosTeste::ChaveNFe(1004); // authorized, then cancelled
    // No row sends a note with this number, so the simulator has no record of its key.
    const QString desconhecida = TDocumentosTeste::ChaveNFe(9999);
    // Written by the row that voids a range and read by the next one, which must get the same
    // protocol back.
    QString protocoloInutilizacao;

    struct TCaso
    {
        const char* Nome;
        // A function and not ready-made bytes, because a request is built when its turn comes. The
        // cancellation needs a protocol that exists only after an earlier row was answered; built
        // in advance, it would carry an empty one. Dates relative to now are also taken at that
        // moment.
        std::function<QByteArray()> Pedido;
        int cStat;
        const char* Controle = nullptr; // controle.ini while the request is answered
        // Gets the complete answer document, not the part cut out for the code and text.
        std::function<void(const QString&)> Conferir = {}; // further checks of the answer document
    };
    // Rows depend on the ones above them. Note 1004 is authorized, cancelled and then sent again
    // for 218; note 1003 must be denied before 205, 580 and the query for 302; and the range 500
    // to 510 must be voided before 563 and before 256, whose range 505 to 520 overlaps it in 505
    // to 510.
    const TCaso casos[] = {
        // --- authorization ---------------------------------------------------------------------------------
        { "autorizada", [&] { return Autorizacao(1001); }, 100 },
        { "sem destinatário não cai na regra do nome em homologação",
            [&] {
                return Autorizacao(1002, [](QString& x) {
                    // Cuts from the opening tag to the end of the closing one; the 7 is the length
                    // of "</dest>".
                    x.remove(x.indexOf(QLatin1String("<dest>")),
                        x.indexOf(QLatin1String("</dest>")) + 7 - x.indexOf(QLatin1String("<dest>")));
                });
            },
            100 },
        { "denegada", [&] { return Autorizacao(1003); }, 302, "[General]\ndenegar=302\n" },
        { "autorizada para cancelar", [&] { return Autorizacao(1004); }, 100 },
        { "253 dígito verificador da chave errado (a chave é a dos campos)",
            [&] {
                return Autorizacao(1005, [](QString& x) {
                    const QString chave = TDocumentosTeste::ChaveNFe(1005);
                    // Moves the last digit on by one, with 9 becoming 0, so it is wrong whatever
                    // the right one was. The Id and cDV both get the wrong digit: they must agree
                    // with each other, or the key would contradict its fields and another rule
                    // could answer.
                    const QString errada = chave.left(43) + QString::number((chave.right(1).toInt() + 1) % 10);
                    x.replace(QStringLiteral("NFe") + chave, QStringLiteral("NFe") + errada);
                    x.replace(QStringLiteral("<cDV>%1</cDV>").arg(chave.right(1)),
                        QStringLiteral("<cDV>%1</cDV>").arg(errada.right(1)));
                });
            },
            253 },
        { "502 chave que não é a concatenação dos campos",
            [&] {
                return Autorizacao(1006, [](QString& x) {
                    // Key and Id keep number 1006 while the field says 1016. The check digit of
                    // the key stays right, so the mismatch alone is to blame.
                    x.replace(QStringLiteral("<nNF>1006</nNF>"), QStringLiteral("<nNF>1016</nNF>"));
                });
            },
            502 },
        { "598 destinatário com o nome real em homologação",
            [&] {
                return Autorizacao(
                    1007, [](QString& x) { x.replace(NOME_HOMOLOGACAO, QStringLiteral("CLIENTE DE VERDADE LTDA")); });
            },
            598 },
        { "703 emissão dez minutos depois do recebimento (a chave com o mês da emissão)",
            [&] {
                return Autorizacao(1010, [](QString& x) {
                    // Shifted to three hours behind UTC, because the text written below ends in a
                    // literal "-03:00". Ten minutes is far enough ahead to be refused.
                    const QDateTime futuro = QDateTime::currentDateTimeUtc().addSecs(600).toOffsetFromUtc(-3 * 3600);
                    const QString chave = TDocumentosTeste::ChaveNFe(1010);
                    // Year and month stand at positions 2 to 5 of the key. The first 2 characters,
                    // the new 4 and the 37 from position 6 make 43, and the recomputed check digit
                    // completes the 44. With the old month the key would no longer match the issue
                    // date.
                    const QString campos = chave.left(2) + futuro.toString(QStringLiteral("yyMM")) + chave.mid(6, 37);
                    const QString nova = campos + QString::number(TChaveNFe::CalcularDV(campos));
                    x.replace(QStringLiteral("2024-03-15T10:00:00-03:00"),
                        futuro.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("-03:00"));
                    x.replace(QStringLiteral("NFe") + chave, QStringLiteral("NFe") + nova);
                    x.replace(QStringLiteral("<cDV>%1</cDV>").arg(chave.right(1)),
                        QStringLiteral("<cDV>%1</cDV>").arg(nova.right(1)));
                });
            },
            703 },
        { "271 município do fato gerador de outra UF",
            [&] {
                return Autorizacao(1008, [](QString& x) {
                    // The first two digits of a municipality code are its state: 35 becomes 33,
                    // foreign to a simulator for SP.
                    x.replace(QStringLiteral("<cMunFG>3550308</cMunFG>"), QStringLiteral("<cMunFG>3304557</cMunFG>"));
                });
            },
            271 },
        { "207 CNPJ do emitente com dígito errado (chave refeita com ele)",
            [&] {
                return Autorizacao(1009, [](QString& x) {
                    const QString chave = TDocumentosTeste::ChaveNFe(1009);
                    QString nova = chave.left(43);
                    // The issuer's CNPJ fills the 14 places from position 6 of the key. Its last
                    // digit goes from 5 to 6, and the key's own check digit is recomputed, so the
                    // key is consistent and just the CNPJ is wrong.
                    nova.replace(6, 14, QStringLiteral("12345678000196"));
                    nova += QString::number(TChaveNFe::CalcularDV(nova));
                    x.replace(QStringLiteral("NFe") + chave, QStringLiteral("NFe") + nova);
                    x.replace(QStringLiteral("<cDV>%1</cDV>").arg(chave.right(1)),
                        QStringLiteral("<cDV>%1</cDV>").arg(nova.right(1)));
                    // The search text includes the emit tag, so that the change is confined to the
                    // issuer.
                    x.replace(QStringLiteral("<emit><CNPJ>%1</CNPJ>").arg(CNPJ),
                        QStringLiteral("<emit><CNPJ>12345678000196</CNPJ>"));
                });
            },
            207 },
        { "273 município do emitente de outra UF",
            [&] {
                return Autorizacao(1010, [](QString& x) {
                    // Replaces the first occurrence alone, 20 characters long. A replacement by
                    // text would change every address with the same municipality.
                    const qsizetype i = x.indexOf(QLatin1String("<cMun>3550308</cMun>"));
                    x.replace(i, 20, QStringLiteral("<cMun>3304557</cMun>"));
                });
            },
            273 },
        { "208 CNPJ do destinatário com dígito errado",
            [&] {
                return Autorizacao(1011, [](QString& x) {
                    x.replace(
                        QStringLiteral("<CNPJ>11222333000181</CNPJ>"), QStringLiteral("<CNPJ>11222333000182</CNPJ>"));
                });
            },
            208 },
        { "237 CPF do destinatário com dígito errado",
            [&] {
                return Autorizacao(1012, [](QString& x) {
                    // Turns the recipient into a person. For 123456789 the check digits would be
                    // 09, so the ending 01 is wrong.
                    x.replace(QStringLiteral("<CNPJ>11222333000181</CNPJ>"), QStringLiteral("<CPF>12345678901</CPF>"));
                });
            },
            237 },
        { "CPF do destinatário que começa com 0",
            [&] {
                return Autorizacao(1013, [](QString& x) {
                    // Check digits 90 are right for 012345678. Handled as a number the CPF would
                    // lose its leading zero and have ten digits, so this row has to be authorized.
                    x.replace(QStringLiteral("<CNPJ>11222333000181</CNPJ>"), QStringLiteral("<CPF>01234567890</CPF>"));
                });
            },
            100 },
        { "564 total dos produtos diferente da soma dos itens",
            [&] {
                return Autorizacao(1014, [](QString& x) {
                    // The vFrete tag that follows picks out the vProd of the totals, leaving the
                    // item at 11.00 against a total of 12.00.
                    x.replace(
                        QStringLiteral("<vProd>11.00</vProd><vFrete>"), QStringLiteral("<vProd>12.00</vProd><vFrete>"));
                });
            },
            564 },
        { "610 total da NF diferente dos seus termos",
            [&] {
                return Autorizacao(1015, [](QString& x) {
                    // A single cent of difference is enough for the refusal.
                    x.replace(QStringLiteral("<vNF>11.00</vNF>"), QStringLiteral("<vNF>11.01</vNF>"));
                });
            },
            610 },
        { "205 a chave de uma NF-e denegada de novo", [&] { return Autorizacao(1003); }, 205 },

        // --- events ------------------------------------------------------------------------------------------
        { "cancelamento",
            [&] { return Evento({ .tpEvento = QStringLiteral("110111"), .Chave = C, .nProt = protocolos.value(C) }); },
            135 },
        { "218 a chave de uma NF-e cancelada de novo", [&] { return Autorizacao(1004); }, 218 },
        { "420 segundo cancelamento",
            [&] { return Evento({ .tpEvento = QStringLiteral("110111"), .Chave = C, .nProt = protocolos.value(C) }); },
            420 },
        { "580 CC-e de NF-e cancelada", [&] { return Evento({ .Chave = C }); }, 580 },
        { "580 CC-e de NF-e denegada", [&] { return Evento({ .Chave = D }); }, 580 },
        { "580 cancelamento de NF-e denegada",
            [&] { return Evento({ .tpEvento = QStringLiteral("110111"), .Chave = D, .nProt = protocolos.value(D) }); },
            580 },
        { "572 Id do evento com outra sequência",
            [&] { return Evento({ .Chave = A, .Id = QStringLiteral("ID110110") + A + QStringLiteral("02") }); }, 572 },
        { "489 autor com CNPJ de dígito errado",
            [&] { return Evento({ .Chave = A, .Autor = QStringLiteral("12345678000196") }); }, 489 },
        { "494 chave que a autoridade não conhece", [&] { return Evento({ .Chave = desconhecida }); }, 494 },
        { "574 autor que não é o emitente (outra filial)", [&] { return Evento({ .Chave = A, .Autor = CNPJ_FILIAL }); },
            574 },
        { "222 cancelamento com outro protocolo",
            [&] {
                // A well-formed protocol that was not given to this note; the key and the author
                // are right.
                return Evento(
                    { .tpEvento = QStringLiteral("110111"), .Chave = A, .nProt = QStringLiteral("135240000000999") });
            },
            222 },
        { "493 detalhe fora do schema do evento",
            [&] { return Evento({ .Chave = A, .xCorrecao = QStringLiteral("curta") }); }, 493 },
        { "578 evento dez minutos depois do processamento",
            [&] {
                return Evento({ .Chave = A,
                    .dhEvento = QDateTime::currentDateTimeUtc().addSecs(600).toOffsetFromUtc(-3 * 3600).toString(
                                    QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                        + QStringLiteral("-03:00") });
            },
            578 },
        { "evento dois minutos adiantado (relógio) é aceito",
            [&] {
                // Two minutes ahead passes where ten minutes are refused. Sequence 2 is used
                // because the next row needs sequence 1 still free for the same note.
                return Evento({ .Chave = A,
                    .Seq = 2,
                    .dhEvento = QDateTime::currentDateTimeUtc().addSecs(120).toOffsetFromUtc(-3 * 3600).toString(
                                    QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                        + QStringLiteral("-03:00") });
            },
            135 },
        { "CC-e", [&] { return Evento({ .Chave = A }); }, 135 },
        { "573 a mesma CC-e (tipo e sequência) de novo", [&] { return Evento({ .Chave = A }); }, 573 },

        // --- voiding -----------------------------------------------------------------------------------------
        { "inutilização", [&] { return Inutilizacao(500, 510); }, 102, nullptr,
            [&](const QString& r) { protocoloInutilizacao = CampoDe(r, QStringLiteral("nProt")); } },
        { "563 a mesma faixa de novo (com o protocolo da primeira)", [&] { return Inutilizacao(500, 510); }, 563,
            nullptr,
            [&](const QString& r) {
                // Checked first, since two empty protocols would also compare as equal and prove
                // nothing.
                EXPECT_FALSE(protocoloInutilizacao.isEmpty());
                EXPECT_EQ(CampoDe(r, QStringLiteral("nProt")), protocoloInutilizacao);
            } },
        { "256 faixa que cobre parte de uma inutilizada", [&] { return Inutilizacao(505, 520); }, 256 },
        { "224 faixa inicial maior que a final", [&] { return Inutilizacao(30, 20); }, 224 },
        { "241 faixa com o número de uma NF-e", [&] { return Inutilizacao(1000, 1001); }, 241 },

        // --- queries -----------------------------------------------------------------------------------------
        { "100 consulta de autorizada, com o protocolo", [&] { return Consulta(A); }, 100, nullptr,
            [&](const QString& r) {
                EXPECT_TRUE(r.contains(QStringLiteral("<protNFe versao=\"4.00\">")));
                // The protocol is looked for from protNFe onwards and must be the one stored when
                // the note was authorized. The refused events for this note must not show up in
                // the count below.
                EXPECT_EQ(
                    CampoDe(r.mid(r.indexOf(QLatin1String("<protNFe"))), QStringLiteral("nProt")), protocolos.value(A));
                // the two correction letters come with it
                EXPECT_EQ(r.count(QStringLiteral("<procEventoNFe")), 2);
            } },
        { "101 consulta de cancelada, com o protocolo e o evento", [&] { return Consulta(C); }, 101, nullptr,
            [&](const QString& r) {
                // The answer itself says 101, so the text is cut at the protocol first: the
                // protocol keeps the 100 of the original authorization.
                const QString prot = r.mid(r.indexOf(QLatin1String("<protNFe")));
                EXPECT_EQ(CampoDe(prot, QStringLiteral("nProt")), protocolos.value(C));
                EXPECT_EQ(CampoDe(prot, QStringLiteral("cStat")), QStringLiteral("100"));
                // Stops this check if the event is missing, because the lines below search inside
                // it. The refused second cancellation and the refused correction letter add
                // nothing to the count.
                ASSERT_EQ(r.count(QStringLiteral("<procEventoNFe")), 1);
                const QString proc = r.mid(r.indexOf(QLatin1String("<procEventoNFe")));
                EXPECT_EQ(CampoDe(proc, QStringLiteral("tpEvento")), QStringLiteral("110111"));
                EXPECT_TRUE(proc.contains(QStringLiteral("<Signature")));
                // Cut at retEvento, so the code read is the event's own and not the 101 at the top
                // of the answer.
                EXPECT_EQ(CampoDe(proc.mid(proc.indexOf(QLatin1String("<retEvento"))), QStringLiteral("cStat")),
                    QStringLiteral("135"));
            } },
        { "302 consulta de denegada, com o protocolo", [&] { return Consulta(D); }, 302, nullptr,
            [&](const QString& r) {
                EXPECT_EQ(
                    CampoDe(r.mid(r.indexOf(QLatin1String("<protNFe"))), QStringLiteral("nProt")), protocolos.value(D));
            } },
        { "217 consulta de chave desconhecida", [&] { return Consulta(desconhecida); }, 217, nullptr,
            [&](const QString& r) { EXPECT_FALSE(r.contains(QStringLiteral("protNFe"))); } },
    };

    // Doubles as the list of accepted answer types: a root element not found here ends the test.
    const QHash<QString, QString> schemas = { { QStringLiteral("retEnviNFe"), QStringLiteral("retEnviNFe_v4.00.xsd") },
        { QStringLiteral("retEnvEvento"), QStringLiteral("retEnvEvento_v1.00.xsd") },
        { QStringLiteral("retInutNFe"), QStringLiteral("retInutNFe_v4.00.xsd") },
        { QStringLiteral("retConsSitNFe"), QStringLiteral("retConsSitNFe_v4.00.xsd") } };
    const QString controle = QDir(pasta.path()).filePath(QStringLiteral("controle.ini"));
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        if (caso.Controle) {
            // The file object lives just in this block, so it is closed and its text written out
            // before Processar runs.
            QFile f(controle);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(caso.Controle);
        }
        QString raiz;
        const QString resposta = Resposta(sim->Processar(caso.Pedido(), CNPJ, raiz));
        // Removed after each request so that a forced denial does not apply to the next row. For
        // rows that wrote no file the call simply fails, and its result is not used.
        QFile::remove(controle);
        // The name between "<" and the first space: in "<retEnviNFe versao=..." the space is at
        // 11, so 10 characters are taken from position 1.
        const QString raizResposta = resposta.mid(1, resposta.indexOf(QLatin1Char(' ')) - 1);
        ASSERT_TRUE(schemas.contains(raizResposta)) << resposta.left(300).toStdString();

        // The answer of the one document sent: the protocol, the event's answer, or the document's own fields.
        QString parte = resposta;
        if (raizResposta == QLatin1String("retEnviNFe"))
            parte = resposta.mid(resposta.indexOf(QLatin1String("<infProt>")));
        else if (raizResposta == QLatin1String("retEnvEvento"))
            parte = resposta.mid(resposta.indexOf(QLatin1String("<retEvento")));
        // A missing code converts to 0, which no row expects, so it shows up as a failure below.
        const int cStat = CampoDe(parte, QStringLiteral("cStat")).toInt();
        const QString xMotivo = CampoDe(parte, QStringLiteral("xMotivo"));
        EXPECT_EQ(cStat, caso.cStat) << xMotivo.toStdString();
        // Texts with a placeholder ("[nRec:999...]") are compared up to it.
        // The list's typographic quotes are straight ones in an answer (its text type admits no others).
        const QString oficial = MotivoOficial(caso.cStat)
                                    .section(QStringLiteral(" ["), 0, 0)
                                    .replace(QChar(0x201C), QLatin1Char('"'))
                                    .replace(QChar(0x201D), QLatin1Char('"'));
        // An empty official text must be caught here, because startsWith is true for an empty
        // string and the next check would pass for any answer.
        EXPECT_FALSE(oficial.isEmpty());
        EXPECT_TRUE(xMotivo.startsWith(oficial)) << xMotivo.toStdString() << "\n  esperado: " << oficial.toStdString();
        // A text without a placeholder has to match in full, so additions at the end are noticed
        // too.
        if (!MotivoOficial(caso.cStat).contains(QLatin1Char('['))) {
            EXPECT_EQ(xMotivo, oficial);
        }

        QString erro;
        EXPECT_TRUE(TValidadorSchema::Validar(
            resposta.toUtf8(), QDir(TSimuladorTeste::PastaSchemas()).filePath(schemas.value(raizResposta)), erro))
            << erro.toStdString() << "\n"
            << resposta.left(2000).toStdString();
        // Stores the protocol under the key the answer names, for the cancellations and queries
        // further down. Denials are kept as well, since their protocols are used by later rows.
        if (raizResposta == QLatin1String("retEnviNFe") && (cStat == 100 || cStat == 302))
            protocolos.insert(CampoDe(parte, QStringLiteral("chNFe")), CampoDe(parte, QStringLiteral("nProt")));
        if (caso.Conferir)
            caso.Conferir(resposta);
    }
}

} // namespace
