// End-to-end tests of the web services against the SEFAZ simulator, over real TLS with a client
// certificate.

#include "TSimuladorTeste.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ws/TWebServices.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Drives the client through whole exchanges with a simulated tax authority and checks what it
// keeps afterwards: status codes, protocols, distribution XML and saved files. A test sets the
// simulator's behaviour with a control string, builds notes in a TFiscalNFe and runs a service; a
// failure comes back as an exception, which Erro turns into text to compare. The simulator is one
// shared instance, so documents it accepted outlive a test: note numbers come from a running
// counter, and the control string is cleared before and after each test.
class SefazTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TSimuladorTeste::Instancia().Controle(QString());
        TSimuladorTeste::Configurar(nfe);
        // Replaces the pause between receipt queries by a counter, so the retry tests take no real
        // time and can check how often the client would have waited. The hook is set on the
        // fixture's own nfe; the extra TFiscalNFe objects some tests create do not get it here.
        nfe.WebServices().Retorno.Aguardar = [this](int) { ++esperas; };
    }
    // Runs even when an ASSERT ended the test early, so a control string such as a forced delay
    // does not reach the next test.
    void TearDown() override { TSimuladorTeste::Instancia().Controle(QString()); }

    // Hands out a number not yet used in this run: the first call gives 101, the next 102. The
    // simulator remembers authorized numbers, so a repeated one would be answered as a duplicate
    // instead of exercising what the test is about.
    static int Numero()
    {
        static int n = 100;
        return ++n;
    }
    // Runs the action and returns the message of the EErro it raised, or a fixed text when it
    // raised none. Comparing with that text, rather than with a boolean, makes a failed assertion
    // print the real message. Other exception types pass through and fail the test.
    QString Erro(const std::function<void()>& aAcao)
    {
        try {
            aAcao();
        } catch (const EErro& e) {
            return e.Mensagem();
        }
        return QStringLiteral("(nenhum erro)");
    }
    // Reports an invalid document as a non-fatal failure with the validator's own text, which is
    // why the callers may ignore the result and go on.
    static bool ValidoNoSchema(const QString& aXml, const char* aSchema)
    {
        QString erro;
        const bool ok = TValidadorSchema::Validar(
            aXml.toUtf8(), QDir(TSimuladorTeste::PastaSchemas()).filePath(QLatin1String(aSchema)), erro);
        if (!ok)
            ADD_FAILURE() << erro.toStdString();
        return ok;
    }

    TFiscalNFe nfe;
    // Calls of the Aguardar hook. Google Test builds a new fixture for each test, so it starts at
    // zero every time.
    int esperas = 0;
};

TEST_F(SefazTest, StatusServicoEmOperacaoSalvaQuatroArquivosComOMesmoPrefixo)
{
    // A new, empty folder makes the exact count of files below meaningful, since nothing but this
    // one request can have written there.
    QTemporaryDir pasta;
    nfe.Configuracoes.Arquivos.PathSalvar = pasta.path();
    nfe.Configuracoes.Geral.Salvar = true;
    nfe.Configuracoes.WebServices.Salvar = true;
    auto& s = nfe.WebServices().StatusServico;
    ASSERT_TRUE(s.Executar()) << s.Msg.toStdString();
    EXPECT_EQ(s.cStat, 107);
    EXPECT_EQ(s.cUF, 33);
    EXPECT_EQ(s.VersaoServico, QStringLiteral("4.00"));
    const QStringList arquivos = QDir(pasta.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(arquivos.size(), 4) << arquivos.join(QLatin1Char(' ')).toStdString();
    // Takes what stands before the first hyphen of one file name, 14 characters, and then looks
    // for each of the four suffixes behind that same prefix. If request and answer were saved
    // under different prefixes, one of the names would be missing.
    const QString prefixo = arquivos.first().section(QLatin1Char('-'), 0, 0);
    EXPECT_EQ(prefixo.size(), 14);
    for (const char* sufixo : { "-ped-sta.xml", "-ped-sta-soap.xml", "-sta.xml", "-sta-soap.xml" })
        EXPECT_TRUE(arquivos.contains(prefixo + QLatin1String(sufixo))) << sufixo;
}

TEST_F(SefazTest, AutorizacaoSincronaAnexaProtocoloEConsultaDevolveOMesmo)
{
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, Numero());
    // With true as last argument the lot is sent synchronously, so the protocol is already in the
    // answer and no receipt has to be queried.
    ASSERT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); }), QStringLiteral("(nenhum erro)"));
    EXPECT_EQ(n.cStat(), 100);
    EXPECT_EQ(n.NFe.procNFe.nProt.size(), 15);
    // The protocol quotes the digest of the document it authorizes; equality with the signature's
    // digest ties this protocol to the content that was signed.
    EXPECT_EQ(n.NFe.procNFe.digVal, n.NFe.Signature.DigestValue);
    EXPECT_TRUE(n.XMLOriginal.contains(QStringLiteral("<nfeProc versao=\"4.00\"")));
    EXPECT_LT(n.XMLOriginal.indexOf(QStringLiteral("</NFe>")), n.XMLOriginal.indexOf(QStringLiteral("<protNFe")));
    ValidoNoSchema(n.XMLOriginal, "procNFe_v4.00.xsd");

    // The query of a key the list does not hold still reports the authority's data.
    const QString chave = n.NFe.infNFe.ID.mid(3);
    // Key and protocol are copied before the list is cleared, because n refers to a note inside
    // that list and must not be used after Clear. The copy of the protocol is also what the answer
    // of the query is compared with.
    const QString protocolo = n.NFe.procNFe.nProt;
    nfe.NotasFiscais.Clear();
    auto& c = nfe.WebServices().Consulta;
    c.SetNFeChave(chave);
    ASSERT_TRUE(c.Executar()) << c.Msg.toStdString();
    EXPECT_EQ(c.cStat, 100);
    EXPECT_EQ(c.Protocolo, protocolo);
}

// The authority authorized the NF-e but its answer never arrived: the send raises a time-out (the
// document may have been received) and a query by key finds the authorization.
TEST_F(SefazTest, AutorizadaSemRespostaEncontradaPelaConsulta)
{
    // The time-out leaves room for the handshake and the upload on a slow (sanitizer) build: the document
    // must have reached the authority before the wait for its answer gives up.
    TSimuladorTeste::Instancia().Controle(QStringLiteral("servico=enviNFe\natraso=8000"));
    // The client gives up at 3000 while the simulator holds its answer back for 8000, so the wait
    // ends with code 12002, the Windows code for a time-out, and never with a late answer.
    nfe.Configuracoes.WebServices.TimeOut = 3000;
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, Numero());
    EXPECT_TRUE(
        Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); }).startsWith(QStringLiteral("Erro Interno: 12002")));
    // The exception must not leave the component marked as busy; the query that follows uses the
    // same object.
    EXPECT_EQ(nfe.Status(), stIdle);
    TSimuladorTeste::Instancia().Controle(QString());
    auto& c = nfe.WebServices().Consulta;
    // The key is built on the client's side, so it is known even though no answer came. The three
    // characters dropped from the ID are its "NFe" prefix.
    c.SetNFeChave(n.NFe.infNFe.ID.mid(3));
    ASSERT_TRUE(c.Executar()) << c.Msg.toStdString();
    EXPECT_EQ(c.cStat, 100);
    EXPECT_EQ(c.Protocolo.size(), 15);
}

TEST_F(SefazTest, DuplicidadeDaMesmaChaveEDoMesmoNumeroComOutraChave)
{
    // One number is used for three notes on purpose, unlike in the other tests: first authorized,
    // then sent again with the same key, then sent with another key.
    const int numero = Numero();
    TSimuladorTeste::NovaNota(nfe, numero);
    ASSERT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); }), QStringLiteral("(nenhum erro)"));

    // A separate component holds no trace of the first send, so the duplicate can be noticed by
    // the simulator alone. The same settings and number give the same key, which is answered with
    // 204.
    TFiscalNFe outra;
    TSimuladorTeste::Configurar(outra);
    TSimuladorTeste::NovaNota(outra, numero);
    EXPECT_TRUE(Erro([&] { outra.Enviar(QStringLiteral("1"), false, true); }).contains(QStringLiteral("Duplicidade")));
    EXPECT_EQ(outra.NotasFiscais[0].cStat(), 204);

    // The extra argument of NovaNota changes the key while the number stays the same. That is a
    // different refusal from the one above, and its text names the difference in the key.
    TFiscalNFe terceira;
    TSimuladorTeste::Configurar(terceira);
    TSimuladorTeste::NovaNota(terceira, numero, 12345678);
    const QString erro = Erro([&] { terceira.Enviar(QStringLiteral("1"), false, true); });
    EXPECT_TRUE(erro.contains(QStringLiteral("diferença na Chave de Acesso"))) << erro.toStdString();
}

// A key with a right check digit that is not the concatenation of the document's fields is refused (502).
TEST_F(SefazTest, ChaveQueNaoCorrespondeAosCamposRecusadaCom502)
{
    const int numero = Numero();
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, numero);
    // Changes the number in the XML text after the key was built. For number 120 the document then
    // says 121 while its key still contains 120.
    n.XMLOriginal.replace(QStringLiteral("<nNF>%1</nNF>").arg(numero), QStringLiteral("<nNF>%1</nNF>").arg(numero + 1));
    // The returned text is dropped because the code is what counts here; the wrapper still has to
    // absorb the exception a refusal may raise.
    Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); });
    EXPECT_EQ(n.cStat(), 502);
}

TEST_F(SefazTest, AssincronoConsultaOReciboAteSairDoProcessamento)
{
    // The first two receipt queries are told that the lot is still being processed and the third
    // gets the result, hence the three requests expected below.
    TSimuladorTeste::Instancia().Controle(QStringLiteral("emProcessamento=2"));
    nfe.Configuracoes.WebServices.Tentativas = 3;
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, Numero());
    ASSERT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1")); }), QStringLiteral("(nenhum erro)"));
    EXPECT_EQ(n.cStat(), 100);
    EXPECT_EQ(nfe.WebServices().Retorno.Requisicoes, 3);
    EXPECT_TRUE(nfe.WebServices().Enviar.Recibo.size() >= 15);
}

TEST_F(SefazTest, TresTentativasComLoteSempreEmProcessamentoEnviamQuatroConsultasEFalham)
{
    // Ten pending answers are more than the client will ask for, so the loop has to end by its own
    // limit. With Tentativas at 3 it makes the first query and three more, four in total.
    TSimuladorTeste::Instancia().Controle(QStringLiteral("emProcessamento=10"));
    nfe.Configuracoes.WebServices.Tentativas = 3;
    // The hook counts waits without looking at their length, so the test fixes the number of
    // pauses and not how long they are.
    nfe.Configuracoes.WebServices.AguardarConsultaRet = 500;
    TSimuladorTeste::NovaNota(nfe, Numero());
    const QString erro = Erro([&] { nfe.Enviar(QStringLiteral("1")); });
    EXPECT_EQ(erro, QStringLiteral("Lote em processamento"));
    EXPECT_EQ(nfe.WebServices().Retorno.Requisicoes, 4);
    // one first wait and three intervals of at least one second
    EXPECT_EQ(esperas, 4);
}

TEST_F(SefazTest, DenegacaoGuardaOProtocoloEMantemOXmlSemProtocolo)
{
    // A denial is a final decision with its own protocol. The send therefore raises an error and
    // still stores code and protocol, but the XML is not wrapped into a distribution document.
    TSimuladorTeste::Instancia().Controle(QStringLiteral("denegar=302"));
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, Numero());
    const QString erro = Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); });
    EXPECT_TRUE(erro.contains(QStringLiteral("Uso Denegado"))) << erro.toStdString();
    EXPECT_EQ(n.cStat(), 302);
    EXPECT_FALSE(n.NFe.procNFe.nProt.isEmpty());
    EXPECT_FALSE(n.XMLOriginal.contains(QStringLiteral("nfeProc")));
}

TEST_F(SefazTest, LoteDe51NFeRecusadoAntesDeEnviar)
{
    NotaFiscal& modelo = TSimuladorTeste::NovaNota(nfe, Numero());
    // A copy of the text is loaded in the loop, so the loop does not depend on the reference to
    // the first note while the list grows. The first note plus 50 copies makes 51, one above the
    // limit.
    const QString xml = modelo.XMLOriginal;
    for (int i = 0; i < 50; ++i)
        nfe.NotasFiscais.LoadFromString(xml);
    EXPECT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1")); }),
        QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51"));
    nfe.NotasFiscais.Clear();
    EXPECT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1")); }), QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
}

// Each transport failure carries the code the authorization workflow classifies.
TEST_F(SefazTest, FalhasDeTransporteTrazemOsCodigosClassificaveis)
{
    struct TCaso
    {
        const char* Controle;
        QStringList Esperados;
    };
    // The delay of 2500 exceeds the time-out of 1000 set below and gives 12002; a connection cut
    // by the other side gives 10054. For HTTP 500 three pieces must appear together, so the
    // message has to keep the fault sent in the body as well as the status. A malformed and an
    // empty answer share one message.
    const TCaso casos[] = {
        { "atraso=2500", { QStringLiteral("Erro Interno: 12002") } },
        { "reset=true", { QStringLiteral("Erro Interno: 10054") } },
        { "http500=true",
            { QStringLiteral("Erro Interno: 0"), QStringLiteral("Erro HTTP: 500"), QStringLiteral("soap:Fault") } },
        { "malformado=true", { QStringLiteral("Erro ao obter resposta do webservice.") } },
        { "vazio=true", { QStringLiteral("Erro ao obter resposta do webservice.") } },
    };
    nfe.Configuracoes.WebServices.TimeOut = 1000;
    for (const auto& caso : casos) {
        TSimuladorTeste::Instancia().Controle(QLatin1String(caso.Controle));
        const QString erro = Erro([&] { nfe.WebServices().StatusServico.Executar(); });
        for (const QString& e : caso.Esperados)
            EXPECT_TRUE(erro.contains(e)) << caso.Controle << ": " << erro.toStdString();
        // Checked after each failure, since the next case runs on the same component and needs it
        // idle again.
        EXPECT_EQ(nfe.Status(), stIdle);
    }
    // Nothing listens on a closed port: cannot connect.
    TSimuladorTeste::Instancia().Controle(QString());
    QTemporaryDir pasta;
    QFile ini(QDir(pasta.path()).filePath(QStringLiteral("servicos.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[NFe_RJ_H]\nNfeStatusServico_4.00=https://127.0.0.1:1/ws\n");
    // Closing writes the buffered text to disk before the client is given the file's name.
    ini.close();
    nfe.Configuracoes.Arquivos.IniServicos = ini.fileName();
    EXPECT_TRUE(Erro([&] { nfe.WebServices().StatusServico.Executar(); }).contains(QStringLiteral("12029")));
}

// An answer that is not the service's document says what was wrong and quotes only a short, harmless piece
// of it; a redirection is not followed; an address without TLS is refused before anything is sent.
TEST_F(SefazTest, RespostasEstranhasDizemOQueHouveSemCopiarAResposta)
{
    struct TCaso
    {
        const char* Controle;
        const char* Esperado;
    };
    // The redirection points to a port where nothing listens: had the client followed it, the
    // message would tell of a failed connection instead of a redirection not followed.
    const TCaso casos[] = {
        { "html=true", "a resposta não é um XML SOAP: text/html" },
        { "binario=true", "a resposta não é um XML SOAP" },
        { "gigante=true", "A resposta do servidor passa de 32 MB e foi recusada" },
        { "redirecionar=https://127.0.0.1:1/outro", "Redirecionamento não seguido" },
    };
    for (const auto& caso : casos) {
        TSimuladorTeste::Instancia().Controle(QLatin1String(caso.Controle));
        const QString erro = Erro([&] { nfe.WebServices().StatusServico.Executar(); });
        EXPECT_TRUE(erro.contains(QString::fromUtf8(caso.Esperado))) << caso.Controle << ": " << erro.toStdString();
        // Bounds the quoted piece: an answer of more than 32 MB must not end up in a message.
        EXPECT_LT(erro.size(), 1000) << caso.Controle;
        // Looks for control characters below 0x20 and for 0x7F. Carriage return and line feed are
        // let through because messages may have several lines; a tab (0x09) would count as a
        // failure.
        const bool controles = std::any_of(erro.begin(), erro.end(), [](QChar c) {
            return (c.unicode() < 0x20 && c != QLatin1Char('\r') && c != QLatin1Char('\n')) || c.unicode() == 0x7F;
        });
        EXPECT_FALSE(controles) << caso.Controle << ": " << erro.toStdString();
        EXPECT_EQ(nfe.Status(), stIdle);
    }
    TSimuladorTeste::Instancia().Controle(QString());
    QTemporaryDir pasta;
    QFile ini(QDir(pasta.path()).filePath(QStringLiteral("servicos.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Takes the simulator's own address and changes just the scheme, so host and port are real and
    // the refusal can come from the missing TLS, not from an unreachable server.
    ini.write("[NFe_RJ_H]\nNfeStatusServico_4.00="
        + TSimuladorTeste::Instancia().Endereco().replace(QStringLiteral("https:"), QStringLiteral("http:")).toUtf8()
        + "/ws/NFeStatusServico4\n");
    ini.close();
    nfe.Configuracoes.Arquivos.IniServicos = ini.fileName();
    EXPECT_TRUE(Erro([&] {
        nfe.WebServices().StatusServico.Executar();
    }).startsWith(QStringLiteral("Endereço do serviço não usa HTTPS")));
}

TEST_F(SefazTest, RespostasDeServicoParalisadoEConsumoIndevido)
{
    TSimuladorTeste::Instancia().Controle(QStringLiteral("paralisado=109"));
    auto& s = nfe.WebServices().StatusServico;
    // A paralysed service is a regular answer: Executar returns false and fills in cStat without
    // raising an exception, so the call stands outside Erro.
    EXPECT_FALSE(s.Executar());
    EXPECT_EQ(s.cStat, 109);
    TSimuladorTeste::NovaNota(nfe, Numero());
    EXPECT_TRUE(
        Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); }).toUpper().contains(QStringLiteral("PARALISADO")));
    // The note refused above is still in the list and is sent again. Both texts are compared in
    // upper case, so their capitalization does not matter.
    TSimuladorTeste::Instancia().Controle(QStringLiteral("consumoIndevido=true"));
    EXPECT_TRUE(Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); })
                    .toUpper()
                    .contains(QStringLiteral("CONSUMO INDEVIDO")));
}

// A certificate of another company does not sign the NF-e: it is refused before anything is sent.
TEST_F(SefazTest, CertificadoDeOutraEmpresaRecusadoAntesDeEnviar)
{
    TFiscalNFe outra;
    TSimuladorTeste::Configurar(outra, QStringLiteral("outra-empresa.pfx"));
    TSimuladorTeste::NovaNota(outra, Numero());
    EXPECT_EQ(Erro([&] { outra.Enviar(QStringLiteral("1"), false, true); }),
        QStringLiteral("Falha ao assinar NF-e: O CNPJ do Documento é diferente do CNPJ do Certificado Digital"));
    // A code still at zero shows that no answer of the authorization service was ever read into
    // this object.
    EXPECT_EQ(outra.WebServices().Enviar.cStat, 0);
}

TEST_F(SefazTest, CancelamentoECartaDeCorrecaoGeramProcEvento)
{
    QTemporaryDir pasta;
    nfe.Configuracoes.Arquivos.PathEvento = pasta.path();
    nfe.Configuracoes.Arquivos.SalvarEvento = true;
    nfe.Configuracoes.Arquivos.AdicionarLiteral = true;
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, Numero());
    ASSERT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); }), QStringLiteral("(nenhum erro)"));
    const QString chave = n.NFe.infNFe.ID.mid(3);

    // Correction letter without conditions of use: the fixed text goes.
    nfe.EventoNFe.Clear();
    // The key is not filled in here. The Id checked below contains the key of the loaded note, so
    // the client has to take it from there.
    TItemEvento& cce = nfe.EventoNFe.Add();
    cce.InfEvento.tpEvento = teCCe;
    cce.InfEvento.detEvento.xCorrecao = QStringLiteral("Correcao do endereco de entrega");
    ASSERT_EQ(Erro([&] { nfe.EnviarEvento(1); }), QStringLiteral("(nenhum erro)"));
    // Refers to an entry of the event list, so it is read before the Clear that precedes the
    // cancellation.
    const TRetInfEvento& r1 = nfe.EventoNFe.Evento[0].RetInfEvento;
    EXPECT_EQ(r1.cStat, 135) << r1.xMotivo.toStdString();
    EXPECT_EQ(nfe.EventoNFe.Evento[0].InfEvento.Id, QStringLiteral("ID110110") + chave + QStringLiteral("01"));
    EXPECT_TRUE(r1.XML.contains(QStringLiteral("A Carta de Correcao e disciplinada")));
    ValidoNoSchema(r1.XML, "procEventoNFe_v1.00.xsd");
    EXPECT_TRUE(QFile::exists(r1.NomeArquivo));
    EXPECT_TRUE(r1.NomeArquivo.contains(QStringLiteral("/Evento/CCe/")));

    // Cancellation with nSeqEvento 0 and no protocol: the loaded NF-e's protocol goes, sequence 1.
    nfe.EventoNFe.Clear();
    TItemEvento& canc = nfe.EventoNFe.Add();
    canc.InfEvento.tpEvento = teCancelamento;
    canc.InfEvento.chNFe = chave;
    canc.InfEvento.detEvento.xJust = QStringLiteral("Cancelamento por erro de digitacao");
    ASSERT_EQ(Erro([&] { nfe.EnviarEvento(1); }), QStringLiteral("(nenhum erro)"));
    const TItemEvento& item = nfe.EventoNFe.Evento[0];
    // 54 characters: "ID" (2), event type (6), key (44) and the sequence in two digits (2).
    EXPECT_EQ(item.InfEvento.Id.size(), 54);
    EXPECT_EQ(item.InfEvento.Id, QStringLiteral("ID110111") + chave + QStringLiteral("01"));
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    ValidoNoSchema(item.RetInfEvento.XML, "procEventoNFe_v1.00.xsd");

    // The stored distribution document reads back.
    TEventoNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(item.RetInfEvento.XML));
    EXPECT_EQ(lido.Evento[0].InfEvento.tpEvento, teCancelamento);
    // The test never set a protocol on the event; finding the note's protocol in the stored XML
    // proves that it was filled in and sent.
    EXPECT_EQ(lido.Evento[0].InfEvento.detEvento.nProt, n.NFe.procNFe.nProt);
    EXPECT_EQ(lido.Evento[0].RetInfEvento.cStat, 135);
    EXPECT_FALSE(lido.Evento[0].signature.SignatureValue.isEmpty());

    // A second cancellation is refused: the NF-e is already cancelled (420); the batch is still processed.
    ASSERT_EQ(Erro([&] { nfe.EnviarEvento(1); }), QStringLiteral("(nenhum erro)"));
    // The list was not cleared, so the same cancellation goes out a second time. A refused event
    // is an answer per event and raises nothing, and it yields no distribution document.
    EXPECT_EQ(nfe.EventoNFe.Evento[0].RetInfEvento.cStat, 420);
    EXPECT_FALSE(nfe.EventoNFe.Evento[0].RetInfEvento.XML.contains(QStringLiteral("procEventoNFe")));

    // The query now reports the cancellation with its event.
    auto& c = nfe.WebServices().Consulta;
    c.SetNFeChave(chave);
    EXPECT_TRUE(c.Executar());
    EXPECT_EQ(c.cStat, 101);
    // The correction letter and the cancellation. The refused second cancellation is not counted.
    EXPECT_EQ(c.procEventoNFe.size(), 2);
}

TEST_F(SefazTest, EventosRecusadosAntesDeEnviar)
{
    EXPECT_EQ(Erro([&] { nfe.EnviarEvento(1); }), QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
    // 21 events, one above the limit of 20. They are left blank because the count is refused
    // before their content matters.
    for (int i = 0; i < 21; ++i)
        nfe.EventoNFe.Add();
    EXPECT_EQ(Erro([&] { nfe.EnviarEvento(1); }),
        QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"));
    nfe.EventoNFe.Clear();
    TSimuladorTeste::NovaNota(nfe, Numero());
    TItemEvento& e = nfe.EventoNFe.Add();
    e.InfEvento.tpEvento = teCCe;
    // A well-formed key of note number 999, which is not loaded. While the list holds a note, an
    // event for another key is refused.
    e.InfEvento.chNFe = QStringLiteral("33240312345678000195550010000009991000000010");
    EXPECT_TRUE(Erro([&] { nfe.EnviarEvento(1); }).startsWith(QStringLiteral("Não existe NFe com a chave [")));
    // A correction text shorter than 15 characters fails the schema before anything is sent.
    nfe.NotasFiscais.Clear();
    // The list is empty at this point, so the expression yields the key. Without loaded notes that
    // comparison no longer stops the event, and it gets as far as the schema check. The reference
    // e is still valid because the event list was not cleared.
    e.InfEvento.chNFe
        = nfe.NotasFiscais.Count() ? QString() : QStringLiteral("33240312345678000195550010000009991000000010");
    e.InfEvento.detEvento.xCorrecao = QStringLiteral("curta");
    EXPECT_TRUE(Erro([&] { nfe.EnviarEvento(1); }).startsWith(QStringLiteral("Falha na validação")));
}

TEST_F(SefazTest, InutilizacaoHomologadaEDepoisRepetidaCom563)
{
    QTemporaryDir pasta;
    nfe.Configuracoes.Arquivos.PathInu = pasta.path();
    nfe.Configuracoes.Arquivos.Salvar = true;
    auto& ws = nfe.WebServices();
    // Punctuation in the CNPJ and a four-digit year are accepted; the ID below has the bare digits
    // and 24. After them come model 55, series 007 and the range 10 to 12, each end in nine
    // digits.
    ws.Inutiliza(QStringLiteral("12.345.678/0001-95"), QStringLiteral("Numeracao pulada por falha do sistema"), 2024,
        55, 7, 10, 12);
    EXPECT_EQ(ws.Inutilizacao.cStat, 102);
    EXPECT_EQ(ws.Inutilizacao.ID, QStringLiteral("ID33241234567800019555007000000010000000012"));
    ValidoNoSchema(ws.Inutilizacao.XML_ProcInutNFe, "procInutNFe_v4.00.xsd");
    EXPECT_TRUE(QFile::exists(ws.Inutilizacao.NomeArquivo));

    // The same range again, now with a bare CNPJ. The refusal raises an error, yet code and XML
    // stay available, so the caller can still read what the authority had registered.
    const QString erro = Erro([&] {
        ws.Inutiliza(QStringLiteral("12345678000195"), QStringLiteral("Numeracao pulada por falha do sistema"), 2024,
            55, 7, 10, 12);
    });
    EXPECT_TRUE(erro.contains(QStringLiteral("mesma faixa"))) << erro.toStdString();
    EXPECT_EQ(ws.Inutilizacao.cStat, 563);
    EXPECT_FALSE(ws.Inutilizacao.XML_ProcInutNFe.isEmpty());

    TinutNFe lida;
    ASSERT_TRUE(lida.LerXMLFromString(ws.Inutilizacao.XML_ProcInutNFe));
    EXPECT_EQ(lida.ID, QStringLiteral("ID33241234567800019555007000000010000000012"));
    EXPECT_EQ(lida.RetInutNFe.cStat, 563);

    // The justification has 19 characters, above the minimum of 15, so the wrong check digits of
    // the CNPJ are the one thing to complain about. The next call reverses this: a right CNPJ and
    // a text of 5 characters.
    EXPECT_EQ(Erro([&] {
        ws.Inutiliza(QStringLiteral("12345678000100"), QStringLiteral("justificativa longa"), 24, 55, 1, 1, 1);
    }),
        QStringLiteral("CNPJ: 12345678000100, inválido."));
    EXPECT_EQ(Erro([&] { ws.Inutiliza(QStringLiteral("12345678000195"), QStringLiteral("curta"), 24, 55, 1, 1, 1); }),
        QStringLiteral("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 "
                       "caracteres"));
}

TEST_F(SefazTest, EstadoDoSimuladorSobreviveAoReinicio)
{
    NotaFiscal& n = TSimuladorTeste::NovaNota(nfe, Numero());
    ASSERT_EQ(Erro([&] { nfe.Enviar(QStringLiteral("1"), false, true); }), QStringLiteral("(nenhum erro)"));
    const QString chave = n.NFe.infNFe.ID.mid(3);
    TSimuladorTeste::Instancia().Reiniciar();
    TFiscalNFe outra;
    // Configured after the restart, with a component that has no notes loaded: the protocol can
    // come from nowhere but the state the simulator kept.
    TSimuladorTeste::Configurar(outra);
    auto& c = outra.WebServices().Consulta;
    c.SetNFeChave(chave);
    EXPECT_TRUE(c.Executar()) << c.Msg.toStdString();
    EXPECT_EQ(c.Protocolo, n.NFe.procNFe.nProt);
}

} // namespace
