// What leaves the system of a stored NF-e: the DANFE by status, the XML export, and the e-mail to the client
// (DANFE, XML and the PDFs of its events) read back from a real SMTP server (aiosmtpd on loopback); NF-e
// authorized, corrected and cancelled by the SEFAZ simulator; the maker's mail settings onto the emitter.

#include "../core/ServidorSmtpTeste.h"
#include "../fiscal/danfe/AuxiliarPdf.h"
#include "NfeSefazTeste.h"
#include "TSimuladorFabricante.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "fiscal/ws/TWebServices.h"
#include "nfe/TSaidaNfe.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TdmNFe.h"
#include "registries/TServiceEmissor.h"

#include <QJsonArray>
#include <QMap>
#include <QProcess>

using namespace banco_nfe;
using namespace nfe_sefaz;
using namespace smtp_teste;

namespace {

// Sends stored NF-e out of the system as a DANFE PDF, an XML file and an e-mail, and compares each
// with the database row or with what a real SMTP server received. The SaidaNfe fixture saves and
// authorizes a note through TdmNFe, then hands its number to TSaidaNfe. Two global environments
// run first: this one, then one that points emitter 1 at the mail server. That emitter's row and
// the shared server outlive each test, so mails on that server are counted as differences, and a
// test that changes the SMTP settings writes them back.
const auto* const gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbienteNfe);

// Started on the first call and kept for the whole run, so the port saved in the emitter's row
// stays valid and the message count keeps growing from test to test.
TServidorSmtp& Smtp()
{
    static TServidorSmtp s(QStringLiteral("starttls"));
    return s;
}

// The emitter sends through the loopback server; one CA file trusts both the simulator and the mail server.
class TAmbienteEmail : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // PEM certificates can be joined end to end in one file, which is how the single path held
        // by the setting carries two authorities.
        const QString bundle = Pasta().filePath(QStringLiteral("cas.pem"));
        Gravar(bundle,
            Ler(QDir(TSimuladorTeste::Instancia().Pasta()).filePath(QStringLiteral("ac-teste.pem")))
                + Ler(TCertificadosSmtp::Instancia().AC));
        THelperIni::doGravaString("PARAMETROS", "ARQUIVO_CA_ADICIONAL", QString(), bundle);
        // The port is whatever the running server reports. The password goes in through
        // doProtegeSegredo, the stored form that ConfigSmtp turns back into plain text; its space,
        // @ and ç also make the login depend on the encoding being kept. Tests that change these
        // columns write the same values back.
        Ds()->Sql("UPDATE TB_EMPRESA SET SMTP_SERVIDOR = '127.0.0.1', SMTP_PORTA = :PORTA, SMTP_USUARIO = "
                  "'nfe@empresa.com.br', SMTP_SENHA = :SENHA, SMTP_TLS = 'T', SMTP_SSL = 'F', EMAIL = "
                  "'contato@empresa.com.br' WHERE ID_EMPRESA = 1")
            .ParamString("PORTA", QString::number(Smtp().Porta()))
            .ParamString("SENHA", TServiceEmissor::doProtegeSegredo(QStringLiteral("s3nh@ çerta")))
            .ExecSQL();
    }
};
// GoogleTest sets environments up in the order they were registered and takes ownership of them.
// Registered after gAmbiente, this one issues its UPDATE once that one has finished.
const auto* const gEmail = ::testing::AddGlobalTestEnvironment(new TAmbienteEmail);

// Runs the action and gives back its error as text, or a fixed phrase when nothing was thrown, so
// one string comparison can check for success as well as for a particular message. An exception
// not derived from std::exception passes through.
QString Erro(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const std::exception& e) {
        return MensagemDe(e);
    }
    return QStringLiteral("(nenhum erro)");
}

// Reads one column of an NF-e of emitter 1, series 1, homologation. A column name cannot be a
// bound parameter, so it is pasted into the SQL and must be a literal written in the test; the
// number is bound.
QString Campo(int aNumero, const char* aColuna)
{
    return Ds()
        ->Sql(QStringLiteral("SELECT %1 FROM TB_NFE WHERE ID_EMPRESA = 1 AND SERIE = 1 AND AMBIENTE = 'H' AND "
                             "NUMERO = :N")
                  .arg(QLatin1String(aColuna)))
        .ParamInteger("N", aNumero)
        .ToResultString();
}

// GoogleTest builds a new fixture for each test, so recorded dialogs, loaded notes and results
// start afresh, while the rows saved by earlier tests stay in the database.
class SaidaNfe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dm.SenhaCertificadoPadrao = QStringLiteral("1234");
        // An empty wait hook, so that asking for an answer again costs no real time in the tests.
        dm.FiscalNFe.WebServices().Retorno.Aguardar = [](int) {};
    }
    // Saves a new NF-e and takes it through authorization. The status is checked with EXPECT
    // because ASSERT can only be used in a function returning void; on failure the number is still
    // returned. With EMAIL_AUTOMATICO on, this call also sends an e-mail.
    int Autorizada()
    {
        const int n = NovaNfe();
        dm.doPreparaAutorizaNFe(n, 1, H, QStringLiteral("1"));
        EXPECT_EQ(Situacao(n), "E");
        return n;
    }
    TLinhaNfe Linha(int aNumero) { return TSaidaNfe::doLinhaNfe(aNumero, 1, H); }

    // The order of these three members matters: dm receives the address of tela and saida is built
    // from dm, so each must exist before the next and be destroyed after it.
    TInterfaceTeste tela;
    TdmNFe dm { &tela };
    TSaidaNfe saida { dm };
};

// An NF-e with two correction letters and then cancelled goes out with its stored XML, its DANFE (marked
// cancelled) and one PDF per event under the names the client knows, oldest first; a blank copy address is
// left out and the accountant gets a copy.
TEST_F(SaidaNfe, EmailComXmlDanfeEPdfsDeCadaEvento)
{
    const int n = Autorizada();
    dm.doAutorizarCartaCorrecao(n, 1, H, "Correcao do endereco de entrega: rua A, 10");
    dm.doAutorizarCartaCorrecao(n, 1, H, "Correcao do endereco de entrega: rua B, 20");
    dm.doAutorizarCancelamento(n, 1, H, "Cancelamento por erro de digitacao do pedido");
    ASSERT_EQ(Situacao(n), "C");
    // Counted after the authorization and the events, so the difference below belongs to the
    // explicit send alone. Messages are numbered from 1, which makes the new one antes + 1.
    const int antes = Smtp().Recebidas();
    QStringList passos;
    saida.OnProgresso = [&](const QString& t) { passos << t; };
    // The client's address is the last argument but comes first among the recipients checked
    // below; the accountant follows, and the address made of blanks leaves no entry.
    saida.doEnviarEmailAutomatico(n, 1, H, "contador@escritorio.com.br", "   ", "cliente@destino.com.br");
    ASSERT_EQ(Smtp().Recebidas(), antes + 1);
    EXPECT_FALSE(passos.isEmpty());
    const int m = antes + 1;

    const QString chave = Campo(n, "CHAVE_ACESSO");
    const QString xml = XmlGravado(n);
    // The json file holds the envelope, meaning the sender, recipients and TLS state of the SMTP
    // session. The headers are a separate matter and are checked from the eml file.
    const QJsonObject env = QJsonDocument::fromJson(Ler(Smtp().Arquivo(m, "json"))).object();
    EXPECT_EQ(env["de"].toString(), "nfe@empresa.com.br");
    EXPECT_EQ(env["para"].toArray(), QJsonArray({ "cliente@destino.com.br", "contador@escritorio.com.br" }));
    EXPECT_TRUE(env["tls"].toBool());

    // The message is parsed by Python instead of the code that composed it, so malformed MIME
    // shows up as an entry in "defeitos".
    const QJsonObject msg = LerComPython(Smtp().Arquivo(m, "eml"));
    const NotaFiscal& nota = dm.FiscalNFe.NotasFiscais.Items(0);
    // The number is padded to nine digits in the subject: NF-e 12 of series 1 gives
    // "000000012/001", followed by the emitter's name from the note still loaded in dm.
    EXPECT_EQ(msg["assunto"].toString(),
        QStringLiteral("Nota Eletrônica %1/001 - ").arg(n, 9, 10, QChar('0')) + nota.NFe.emit.xNome);
    EXPECT_TRUE(msg["de"].toString().contains("EMPRESA TESTE LTDA")) << msg["de"].toString().toStdString();
    EXPECT_EQ(msg["responder"].toString(), "contato@empresa.com.br");
    EXPECT_TRUE(msg["defeitos"].toArray().isEmpty());
    const QString corpo = msg["corpo"].toString();
    for (const QString& linha : { QStringLiteral("Número:%1").arg(n, 9, 10, QChar('0')), QStringLiteral("Série: 001"),
             QStringLiteral("Chave de acesso: ") + chave,
             QStringLiteral("Número do protocolo: ") + Campo(n, "PROTOCOLO"),
             QStringLiteral("www.nfe.fazenda.gov.br/portal, utilizando a chave"), QStringLiteral("(21) 2635-7696") })
        EXPECT_TRUE(corpo.contains(linha)) << linha.toStdString() << "\n" << corpo.toStdString();

    // events received in one second may come in either order
    QMap<QString, QString> anexos;
    for (const auto& a : msg["anexos"].toArray())
        anexos[a.toObject()["nome"].toString()] = a.toObject()["sha256"].toString();
    // QMap sorts by name, so the order within the mail does not matter here. The names beginning
    // with the digits of the access key sort ahead of those beginning with "C".
    EXPECT_EQ(anexos.keys(),
        QStringList({ chave + "-nfe.pdf", chave + "-nfe.xml", QStringLiteral("Cancelamento.pdf"),
            QStringLiteral("Carta_Correção_Seq_1.pdf"), QStringLiteral("Carta_Correção_Seq_2.pdf") }));
    // Equal hashes mean the attachment is the stored XML byte for byte. Writing the document out
    // anew could change what its signature covers.
    EXPECT_EQ(anexos[chave + "-nfe.xml"], Sha256(xml.toUtf8()));
    // the DANFE kept in the PDF folder is the one attached, marked cancelled
    const QString danfe = QDir(dm.PastaPdf()).filePath(chave + "-nfe.pdf");
    EXPECT_EQ(anexos[chave + "-nfe.pdf"], Sha256(Ler(danfe)));
    EXPECT_TRUE(AuxiliarPdf::Texto(danfe).contains("CANCELADA"));
    const QString cancelamento = QDir(dm.PastaPdf()).filePath("Cancelamento.pdf");
    EXPECT_EQ(anexos["Cancelamento.pdf"], Sha256(Ler(cancelamento)));
    EXPECT_TRUE(AuxiliarPdf::Texto(cancelamento).contains("Cancelamento por erro de digitacao do pedido"));
    EXPECT_TRUE(AuxiliarPdf::Texto(QDir(dm.PastaPdf()).filePath("Carta_Correção_Seq_2.pdf")).contains("rua B, 20"));
    EXPECT_EQ(Situacao(n), "C");
}

// The authorization e-mails the client when the emitter asks for it; a failed e-mail is told and leaves the
// NF-e authorized.
TEST_F(SaidaNfe, EmailAutomaticoDepoisDaAutorizacao)
{
    Executa("UPDATE TB_EMPRESA SET EMAIL_AUTOMATICO = 1 WHERE ID_EMPRESA = 1");
    // Taken before Autorizada, because with the flag on it is the authorization itself that sends
    // the mail.
    const int antes = Smtp().Recebidas();
    const int n = Autorizada();
    ASSERT_EQ(Smtp().Recebidas(), antes + 1) << tela.Dialogos.last().Texto.toStdString();
    const QJsonObject env = QJsonDocument::fromJson(Ler(Smtp().Arquivo(antes + 1, "json"))).object();
    EXPECT_EQ(env["para"].toArray(), QJsonArray({ "cliente@exemplo.com.br" }));
    // The DANFE and the XML; this note has no events, so no event PDF is added.
    EXPECT_EQ(LerComPython(Smtp().Arquivo(antes + 1, "eml"))["anexos"].toArray().size(), 2);
    // A mail that went out adds no dialog of its own, so the authorization notice is still the
    // last one.
    EXPECT_EQ(tela.Dialogos.last().Titulo, "AUTORIZADA COM SUCESSO !");
    // the document just authorized is still the one loaded
    EXPECT_EQ(dm.fNotaF->NFe.ide.nNF, n);

    // Nothing is expected to listen on port 1, so the connection fails after the note has been
    // authorized. The flag and the working port are put back before the checks, since later tests
    // use the same emitter.
    Executa("UPDATE TB_EMPRESA SET SMTP_PORTA = '1' WHERE ID_EMPRESA = 1");
    const int m = Autorizada();
    Ds()->Sql("UPDATE TB_EMPRESA SET EMAIL_AUTOMATICO = 0, SMTP_PORTA = :P WHERE ID_EMPRESA = 1")
        .ParamString("P", QString::number(Smtp().Porta()))
        .ExecSQL();
    EXPECT_EQ(Situacao(m), "E");
    EXPECT_TRUE(dm.Resultado().Sucesso);
    // Still one more than at the start: the first note's mail arrived and the second one's did
    // not.
    EXPECT_EQ(Smtp().Recebidas(), antes + 1);
    EXPECT_TRUE(tela.Dialogos.last().Texto.contains("[ENVIAR E-MAIL NF-E]"))
        << tela.Dialogos.last().Texto.toStdString();
}

// Each refusal must carry the send prefix and its own reason, deliver nothing and leave the status
// alone. The first three come from the request or the stored note; in the last, the server turns
// the recipient down, so the message must name that address.
TEST_F(SaidaNfe, EmailRecusadoDizPorQueENaoMudaNada)
{
    const int n = Autorizada();
    const int digitacao = NovaNfe();
    struct TCaso
    {
        int Numero;
        QString Para;
        QString Esperado;
    };
    const TCaso casos[] = {
        { n, QStringLiteral("   "), QStringLiteral("Informe o e-mail do destinatário!") },
        { digitacao, QStringLiteral("a@b.com.br"), QStringLiteral("Somente NF-e autorizada ou cancelada") },
        { 9999, QStringLiteral("a@b.com.br"), QStringLiteral("não encontrada") },
        { n, QStringLiteral("recusado@destino.com.br"), QStringLiteral("recusado@destino.com.br") },
    };
    const int antes = Smtp().Recebidas();
    for (const TCaso& c : casos) {
        const QString erro = Erro([&] { saida.doEnviarEmailAutomatico(c.Numero, 1, H, {}, {}, c.Para); });
        EXPECT_TRUE(erro.startsWith("[ENVIAR E-MAIL NF-E]\r\n") && erro.contains(c.Esperado)) << erro.toStdString();
    }
    EXPECT_EQ(Smtp().Recebidas(), antes);
    EXPECT_EQ(Situacao(n), "E");
    EXPECT_EQ(Situacao(digitacao), "A");
}

// The sender is the SMTP user, the account the server lets send; a login that is no address (an API key) or
// no login at all (a relay) sends in the name of the emitter's own address instead of one every server refuses.
TEST_F(SaidaNfe, RemetenteEUsuarioSmtpOuEmailDoEmissor)
{
    // One rule: the SMTP user and the emitter's e-mail as stored, and the sender they must
    // produce.
    struct TRegra
    {
        const char* usuario;
        const char* email;
        const char* remetente; // empty: refused with a message naming the user
    };
    // Blanks around either value are trimmed. "apikey" has no @, so the emitter's e-mail is taken;
    // when that is empty, or is "sem-arroba", neither value can serve as a sender and the error
    // quotes the user.
    const TRegra regras[] = {
        { "nfe@empresa.com.br", "contato@empresa.com.br", "nfe@empresa.com.br" },
        { " nfe@empresa.com.br ", "", "nfe@empresa.com.br" },
        { "apikey", "contato@empresa.com.br", "contato@empresa.com.br" },
        { "", "contato@empresa.com.br", "contato@empresa.com.br" },
        { "usuario.smtp", " contato@empresa.com.br ", "contato@empresa.com.br" },
        { "apikey", "", "" },
        { "apikey", "sem-arroba", "" },
    };
    for (const TRegra& r : regras) {
        const QString erro = Erro([&] {
            EXPECT_EQ(TServiceEmissor::doRemetenteEmail("smtp.exemplo.com.br", r.usuario, r.email), r.remetente)
                << r.usuario << " / " << r.email;
        });
        // A refused rule must throw. An empty return value would match the empty expected sender,
        // so it is the text of the error that proves the refusal.
        if (*r.remetente == 0) {
            EXPECT_TRUE(erro.contains(QStringLiteral("\"%1\" não é um endereço de e-mail").arg(r.usuario)))
                << erro.toStdString();
        }
    }

    // Real sends: a server whose login is an API key, and a relay that takes no login.
    const int n = Autorizada();
    for (const QString& usuario : { QStringLiteral("apikey"), QString() }) {
        // A new server for each round, with its own count and login, so the round expects exactly
        // one message and leaves the shared server's count alone.
        TServidorSmtp servidor(QStringLiteral("starttls"), 0, usuario, QStringLiteral("SG.chave-de-api"));
        Ds()->Sql("UPDATE TB_EMPRESA SET SMTP_PORTA = :PORTA, SMTP_USUARIO = :USUARIO, SMTP_SENHA = :SENHA WHERE "
                  "ID_EMPRESA = 1")
            .ParamString("PORTA", QString::number(servidor.Porta()))
            .ParamString("USUARIO", usuario)
            .ParamString("SENHA",
                usuario.isEmpty() ? QString() : TServiceEmissor::doProtegeSegredo(QStringLiteral("SG.chave-de-api")))
            .ExecSQL();
        const QString erro = Erro([&] { saida.doEnviarEmailAutomatico(n, 1, H, {}, {}, "cliente@destino.com.br"); });
        EXPECT_EQ(erro, "(nenhum erro)") << usuario.toStdString();
        ASSERT_EQ(servidor.Recebidas(), 1) << usuario.toStdString();
        const QJsonObject env = QJsonDocument::fromJson(Ler(servidor.Arquivo(1, "json"))).object();
        EXPECT_EQ(env["de"].toString(), "contato@empresa.com.br") << usuario.toStdString();
        // The login seen by the server: "apikey" in the first round, and empty for the relay,
        // where no authentication took place.
        EXPECT_EQ(env["login"].toString(), usuario) << usuario.toStdString();
        EXPECT_TRUE(LerComPython(servidor.Arquivo(1, "eml"))["de"].toString().contains("<contato@empresa.com.br>"));
    }
    // Points the emitter back at the shared server with its usual login, which the tests that
    // follow send through.
    Ds()->Sql("UPDATE TB_EMPRESA SET SMTP_PORTA = :PORTA, SMTP_USUARIO = 'nfe@empresa.com.br', SMTP_SENHA = :SENHA "
              "WHERE ID_EMPRESA = 1")
        .ParamString("PORTA", QString::number(Smtp().Porta()))
        .ParamString("SENHA", TServiceEmissor::doProtegeSegredo(QStringLiteral("s3nh@ çerta")))
        .ExecSQL();
}

// DANFE by status: in typing, assembled and marked unauthorized; authorized, the stored document; cancelled,
// the watermark and then the cancellation event; denied and unsettled refused.
TEST_F(SaidaNfe, DanfePorSituacao)
{
    const int digitacao = NovaNfe();
    const int autorizada = Autorizada();
    const int cancelada = Autorizada();
    dm.doAutorizarCancelamento(cancelada, 1, H, "Cancelamento por erro de digitacao do pedido");
    const int denegada = Autorizada();
    // The denial is written straight onto an authorized row, so the note has a stored document and
    // is still refused because of its status.
    Executa(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'D' WHERE NUMERO = %1").arg(denegada));
    const int pendente = NovaNfe({ { "SITUACAO", "T" } });

    const QString pasta = Pasta().filePath(QStringLiteral("danfe"));
    QDir().mkpath(pasta);
    // Reads the row again on each call, so the status used is the one stored at that moment, and
    // names the file after the number.
    auto pdf = [&](int aNumero) {
        return saida.doGerarPdfDanfe(Linha(aNumero), pasta + QStringLiteral("/%1.pdf").arg(aNumero));
    };

    const QStringList a = pdf(digitacao);
    ASSERT_EQ(a.size(), 1);
    EXPECT_TRUE(AuxiliarPdf::Texto(a[0]).contains("Sem Autorização de Uso da SEFAZ"));

    const QStringList e = pdf(autorizada);
    ASSERT_EQ(e, QStringList { pasta + QStringLiteral("/%1.pdf").arg(autorizada) });
    const QString textoE = AuxiliarPdf::Texto(e[0]);
    EXPECT_TRUE(textoE.contains(Campo(autorizada, "PROTOCOLO")));
    EXPECT_FALSE(textoE.contains("CANCELADA"));

    // Two files: the DANFE under the requested name, then the cancellation event's PDF under its
    // own name in the same folder.
    const QStringList c = pdf(cancelada);
    ASSERT_EQ(c.size(), 2);
    EXPECT_TRUE(AuxiliarPdf::Texto(c[0]).contains("CANCELADA"));
    EXPECT_TRUE(c[1].endsWith("-procEventoNFe.pdf") && QFileInfo(c[1]).absolutePath() == pasta) << c[1].toStdString();
    // the marks never carry over to the next DANFE
    EXPECT_FALSE(AuxiliarPdf::Texto(pdf(autorizada)[0]).contains("CANCELADA"));

    EXPECT_TRUE(Erro([&] { pdf(denegada); }).contains(QStringLiteral("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !")));
    EXPECT_TRUE(Erro([&] { pdf(pendente); }).contains("ainda não é conhecido"));
}

// The stored document as it was stored; an NF-e in typing as its records say now, unsigned.
TEST_F(SaidaNfe, ExportarXml)
{
    const int n = Autorizada();
    const int digitacao = NovaNfe();
    const QString arq = Pasta().filePath(QStringLiteral("exportada.xml"));
    saida.doExportarXMLNFe(n, 1, "1", H, arq, "E");
    EXPECT_EQ(Ler(arq), XmlGravado(n).toUtf8());

    // Changed after the note was saved, so finding the new text in the export shows that the XML
    // was assembled from the present records.
    Executa(QStringLiteral("UPDATE TB_NFE SET OBSERVACAO = 'PEDIDO 991' WHERE NUMERO = %1").arg(digitacao));
    // Written over the earlier export of the authorized note; the checks below would fail if that
    // content were still there.
    saida.doExportarXMLNFe(digitacao, 1, "1", H, arq, "A");
    const QString xml = QString::fromUtf8(Ler(arq));
    EXPECT_TRUE(xml.contains("<infNFe") && xml.contains("PEDIDO 991")) << xml.left(300).toStdString();
    EXPECT_FALSE(xml.contains("<Signature"));
    EXPECT_EQ(Situacao(digitacao), "A");

    // The folder does not exist, and the export reports the failure instead of creating it.
    const QString erro = Erro([&] { saida.doExportarXMLNFe(n, 1, "1", H, Pasta().filePath("nao/existe/x.xml"), "E"); });
    EXPECT_TRUE(erro.startsWith("[EXPORTAR XML NF-E]\r\nNão foi possível gravar")) << erro.toStdString();
}

// The maker's settings (the simulator's own answer) onto the emitter: password stored protected, TLS/SSL
// from the authentication, and the maker's relay sending in the name of its sender address.
TEST_F(SaidaNfe, ConfiguracaoSmtpDoFabricante)
{
    TSimuladorFabricante::TOpcoes opcoes;
    TSimuladorFabricante fabricante(opcoes);
    QString servico;
    // The simulator is asked directly, with no HTTP in between; its answer then goes through the
    // parser used for real replies.
    const QByteArray corpo = fabricante.Processar(QStringLiteral("/system/v1/config/smtp"), servico).Corpo;
    // A separate emitter, so the settings of emitter 1 that the mail tests need are not touched.
    // The old server name shows that the update replaces a value.
    Executa("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SMTP_SERVIDOR) VALUES (50, 'OUTRO', "
            "'11222333000181', 'ATIVO', 'antigo')");
    // The settings arrive through a callback, which lets the test supply an answer without a
    // network call.
    const TConfigSmtp smtp
        = TSaidaNfe::doAtualizarSmtpEmissor(50, [&] { return THelperRequestPadrao::doLerRespostaSmtp(corpo); });
    EXPECT_EQ(smtp.Servidor, opcoes.SmtpServidor);

    TClientDataSet e;
    TServiceEmissor::doCarregaEmissor(50, e);
    EXPECT_EQ(e.FieldByName("SMTP_SERVIDOR").AsString(), opcoes.SmtpServidor);
    EXPECT_EQ(e.FieldByName("SMTP_USUARIO").AsString(), opcoes.SmtpUsuario);
    EXPECT_EQ(e.FieldByName("SMTP_PORTA").AsString(), opcoes.SmtpPorta);
    EXPECT_EQ(e.FieldByName("SMTP_TLS").AsString(), "T");
    EXPECT_EQ(e.FieldByName("SMTP_SSL").AsString(), "F");
    EXPECT_NE(e.FieldByName("SMTP_SENHA").AsString(), opcoes.SmtpSenha);
    // The sender comes from the INI when the relay host there equals the emitter's server. The
    // host is cleared again right after ConfigSmtp, because the INI is shared with the tests that
    // follow.
    THelperIni::doGravaString("PARAMETROS", "SMTP_RELAY_HOST", QString(), opcoes.SmtpServidor);
    THelperIni::doGravaString("PARAMETROS", "SMTP_RELAY_REMETENTE", QString(), "nfe@fabricante.com.br");
    QString remetente;
    const TConfigEmailSmtp c = TSaidaNfe::ConfigSmtp(e, &remetente);
    THelperIni::doGravaString("PARAMETROS", "SMTP_RELAY_HOST", QString(), QString());
    // The column held something other than the plain password, and ConfigSmtp gives the plain one
    // back, so this covers both ways of the protection.
    EXPECT_EQ(c.Senha, opcoes.SmtpSenha);
    EXPECT_EQ(c.Porta, 587);
    EXPECT_TRUE(c.TLS && !c.SSL);
    EXPECT_EQ(remetente, "nfe@fabricante.com.br");

    // an answer without "result" changes nothing
    const QString erro = Erro([&] {
        TSaidaNfe::doAtualizarSmtpEmissor(50, [] { return THelperRequestPadrao::doLerRespostaSmtp("{\"ok\": 1}"); });
    });
    EXPECT_NE(erro, "(nenhum erro)");
    TServiceEmissor::doCarregaEmissor(50, e);
    EXPECT_EQ(e.FieldByName("SMTP_SERVIDOR").AsString(), opcoes.SmtpServidor);
}

// Ten digits become area code and number, and eight digits have no area code to show. A leading
// trunk zero is dropped: "021 2635 7696" gives "(21) 2635-7696". An already formatted mobile
// number, a text too short to be a phone and an empty one come back unchanged.
TEST(FoneEmail, FormatosBrasileiros)
{
    const std::pair<const char*, const char*> casos[]
        = { { "2126357696", "(21) 2635-7696" }, { "(11) 98765-4321", "(11) 98765-4321" },
              { "021 2635 7696", "(21) 2635-7696" }, { "26357696", "2635-7696" }, { "123", "123" }, { "", "" } };
    for (const auto& [fone, esperado] : casos)
        EXPECT_EQ(TSaidaNfe::FormataFone(fone), esperado) << fone;
}

// The command line: the DANFE of a stored NF-e by number and series, and its e-mail.
TEST_F(SaidaNfe, LinhaDeComando)
{
    const int n = Autorizada();
    const int denegada = Autorizada();
    Executa(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'D' WHERE NUMERO = %1").arg(denegada));
    // Runs the real program as its own process inside the test folder and returns its exit code.
    // Standard output and error are joined, so a message is found whichever stream it used.
    auto cli = [](const QStringList& aArgs, QString* aSaida = nullptr) {
        QProcess p;
        p.setWorkingDirectory(Pasta().path());
        p.start(NOTIVO_CLI, aArgs);
        p.waitForFinished(120000);
        if (aSaida)
            *aSaida = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    const QString pdf = Pasta().filePath(QStringLiteral("cli.pdf"));
    // Inside this test the name hides the fixture's TSaidaNfe member; the commands go through the
    // program instead.
    QString saida;
    EXPECT_EQ(cli({ "nfe", "danfe", QString::number(n), "--serie", "1", "--saida", pdf }, &saida), 0)
        << saida.toStdString();
    EXPECT_TRUE(AuxiliarPdf::Texto(pdf).contains(Campo(n, "PROTOCOLO")));
    // A refusal ends with exit code 2 and its message in the output, where success gives 0.
    EXPECT_EQ(cli({ "nfe", "danfe", QString::number(denegada), "--serie", "1", "--saida", pdf }, &saida), 2);
    EXPECT_TRUE(saida.contains("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !")) << saida.toStdString();

    const int antes = Smtp().Recebidas();
    // The copy option takes several addresses separated by semicolons, with blanks allowed around
    // them; each becomes a recipient of the same single message.
    EXPECT_EQ(cli({ "nfe", "email", QString::number(n), "--serie", "1", "--para", "cliente@destino.com.br", "--copia",
                      "copia1@destino.com.br; copia2@destino.com.br" },
                  &saida),
        0)
        << saida.toStdString();
    ASSERT_EQ(Smtp().Recebidas(), antes + 1);
    const QJsonObject env = QJsonDocument::fromJson(Ler(Smtp().Arquivo(antes + 1, "json"))).object();
    EXPECT_EQ(env["para"].toArray(),
        QJsonArray({ "cliente@destino.com.br", "copia1@destino.com.br", "copia2@destino.com.br" }));
    // Without a recipient the command is refused with the same code 2.
    EXPECT_EQ(cli({ "nfe", "email", QString::number(n), "--serie", "1" }), 2);
}

} // namespace
