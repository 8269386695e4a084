// The SMTP client against a real server (aiosmtpd) on loopback: STARTTLS and implicit TLS with the test
// CA's certificate, AUTH, and the message read back byte for byte and through Python's own MIME parser.

#include "ServidorSmtpTeste.h"
#include "core/EErro.h"
#include "core/TEmailSmtp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace smtp_teste;

// Gives the same bytes on every run: i=0 yields 13 and i=1 yields 7932 % 256 = 252. As 7919 is
// odd, each run of 256 steps meets every byte value once, so NUL, CR, LF and the dot all occur.
// The product stays within an int up to about 271000 bytes.
QByteArray Binario(int aTamanho)
{
    QByteArray b;
    for (int i = 0; i < aTamanho; ++i)
        b += static_cast<char>((i * 7919 + 13) % 256);
    return b;
}

// De stays unset, so the sender seen by the server has to come from the configuration. The fields
// are chosen to be awkward for a mail encoder, and several tests compare against these exact
// values.
TMensagemEmail MensagemNFe()
{
    TMensagemEmail m;
    m.NomeRemetente = QStringLiteral("Padaria São João Ltda");
    m.Para = { QStringLiteral("cliente@destino.com.br") };
    // One entry holds two addresses split by a semicolon and the other is blank. The envelope must
    // show two copy recipients, so the client has to split the first and drop the second.
    m.Copia = { QStringLiteral("copia1@destino.com.br; copia2@destino.com.br"), QStringLiteral("   ") };
    m.CopiaOculta = { QStringLiteral("oculto@destino.com.br") };
    m.ResponderPara = { QStringLiteral("contato@padaria.com.br") };
    // Long and not ASCII, so the header needs several encoded words. A multibyte character cut
    // between two of them would not survive the comparison of the decoded subject.
    m.Assunto = QStringLiteral("Nota Eletrônica 000000123/001 - PADARIA SÃO JOÃO – açúcar & café, "
                               "um assunto longo o bastante para ocupar várias palavras codificadas");
    // Covers a line that starts with a dot (escaped by SMTP), one that starts with "From ", an
    // equals sign and a trailing space (both special in quoted-printable), and a last line without
    // a line break.
    m.Corpo = QStringLiteral("Prezados,\r\n\r\nVocês estão recebendo o arquivo XML.\r\n.linha que começa com ponto\r\n"
                             "From não é cabeçalho\r\nlinha com = e espaço no fim \r\nÚltima linha");
    // The second attachment is base64 text under a .pdf name: 3000 bytes become 4000 characters
    // without a line break. It must arrive as that text, not decoded, and still be typed by its
    // extension.
    m.Anexos << TAnexoEmail { QStringLiteral("35240312345678000195550010000001231000001234-nfe.pdf"), Binario(70000),
        {} } << TAnexoEmail { QStringLiteral("Carta_Correção_Seq_1.pdf"), Binario(3000).toBase64(), {} }
             << TAnexoEmail { QStringLiteral("35240312345678000195550010000001231000001234-nfe.xml"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe>São Paulo</NFe>").toUtf8(), {} };
    return m;
}

} // namespace

// Looks at one delivery from two sides: the envelope the server noted in its JSON file, and the
// stored message as Python parses it. The blind copy shows why both are needed, being present in
// the first and absent from the second.
TEST(EmailSmtp, StartTlsComLoginEntregaMensagemComAnexosIntactos)
{
    TServidorSmtp servidor(QStringLiteral("starttls"));
    ASSERT_GT(servidor.Porta(), 0);
    TEmailSmtp smtp(servidor.Config(false, true));
    QStringList progresso;
    // The callback fills a local list by reference, so the list has to outlive the Enviar call.
    smtp.OnProgresso = [&](const QString& t) { progresso << t; };
    const TMensagemEmail m = MensagemNFe();
    ASSERT_NO_THROW(smtp.Enviar(m));
    ASSERT_EQ(servidor.Recebidas(), 1);
    EXPECT_TRUE(progresso.contains(QStringLiteral("Logando no servidor de e-mail ...")));

    const QJsonObject envelope = QJsonDocument::fromJson(Ler(servidor.Arquivo(1, "json"))).object();
    EXPECT_EQ(envelope["de"].toString(), "nfe@empresa.com.br");
    // Order counts in this comparison: Para first, then the two addresses split out of Copia, then
    // CopiaOculta. The blank entry leaves no trace.
    EXPECT_EQ(envelope["para"].toArray().toVariantList(),
        QVariantList(
            { "cliente@destino.com.br", "copia1@destino.com.br", "copia2@destino.com.br", "oculto@destino.com.br" }));
    EXPECT_EQ(envelope["login"].toString(), "nfe@empresa.com.br");
    EXPECT_TRUE(envelope["tls"].toBool());

    const QJsonObject lida = LerComPython(servidor.Arquivo(1, "eml"));
    EXPECT_EQ(lida["assunto"].toString(), m.Assunto);
    EXPECT_EQ(lida["de"].toString(), "Padaria São João Ltda <nfe@empresa.com.br>");
    EXPECT_EQ(lida["cc"].toString(), "copia1@destino.com.br, copia2@destino.com.br");
    EXPECT_EQ(lida["bcc"].toString(), "") << "a cópia oculta não pode aparecer nos cabeçalhos";
    EXPECT_EQ(lida["responder"].toString(), "contato@padaria.com.br");
    EXPECT_EQ(lida["tipo_corpo"].toString(), "text/plain");
    EXPECT_EQ(lida["corpo"].toString().toStdString(), m.Corpo.toStdString())
        << "o CRLF antes da fronteira pertence a ela";
    EXPECT_TRUE(lida["defeitos"].toArray().isEmpty()) << QJsonDocument(lida["defeitos"].toArray()).toJson().data();
    const QJsonArray anexos = lida["anexos"].toArray();
    ASSERT_EQ(anexos.size(), 3);
    // Expected types by position, matching the order in which MensagemNFe adds the attachments.
    const QStringList tipos = { "application/pdf", "application/pdf", "application/xml" };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject a = anexos.at(i).toObject();
        EXPECT_EQ(a["nome"].toString(), m.Anexos.at(i).Nome);
        EXPECT_EQ(a["tipo"].toString(), tipos.at(i));
        EXPECT_EQ(a["disposicao"].toString(), "attachment");
        // Comparing hashes keeps a failure readable, where a mismatch in 70000 raw bytes would
        // flood the output.
        EXPECT_EQ(a["sha256"].toString(), Sha256(m.Anexos.at(i).Dados)) << "anexo " << i;
    }
}

// Fixes the clock, takes the random Message-ID and boundary from the received copy, and assembles
// the same message again, so that the two can be compared as whole byte arrays.
TEST(EmailSmtp, ServidorRecebeExatamenteOsBytesMontados)
{
    // The dot-stuffing of the transport must be undone on arrival: what the server stores is the message.
    TServidorSmtp servidor(QStringLiteral("ssl"));
    ASSERT_GT(servidor.Porta(), 0);
    TEmailSmtp smtp(servidor.Config(true, false));
    // The offset is given in seconds: -3 * 3600 = -10800, which the Date header must write as
    // -0300 whatever the time zone of the machine.
    const QDateTime agora(QDate(2024, 3, 5), QTime(14, 30, 0), QTimeZone(-3 * 3600));
    smtp.Relogio = [agora] { return agora; };
    TMensagemEmail m = MensagemNFe();
    m.CorpoHtml = true;
    // A line with a single dot ends the message in SMTP, so if it reached the wire unescaped the
    // server would cut the mail there. The line with two dots catches an unescaping that removes
    // one too many.
    m.Corpo = QStringLiteral("Olá, <br>.<br>\r\n.\r\n..\r\nSegue em anexo.");
    m.Anexos.first().EmLinha = true;
    ASSERT_NO_THROW(smtp.Enviar(m));
    const QByteArray recebida = Ler(servidor.Arquivo(1, "eml"));
    // Takes the text between "Message-ID: <" and the next ">". Latin-1 maps each byte to one
    // character, so the attachments cannot upset the conversion.
    const QString id = QString::fromLatin1(recebida).section(QStringLiteral("Message-ID: <"), 1).section('>', 0, 0);
    // Stops here if no id was found, since the assembly below would then differ for a reason
    // unrelated to the transport.
    ASSERT_TRUE(id.endsWith(QStringLiteral("@empresa.com.br")));
    QByteArray esperada = TEmailSmtp::MontarMensagem(m, QStringLiteral("nfe@empresa.com.br"), agora, id);
    // only the random MIME boundary differs between two assemblies
    const QByteArray fronteiraRecebida = recebida.mid(recebida.indexOf("boundary=\"") + 10, 60).split('"').first();
    // The 10 skips the length of boundary=" and the split ends the value at its closing quote,
    // which must fall within the 60 bytes taken.
    const QByteArray fronteiraEsperada = esperada.mid(esperada.indexOf("boundary=\"") + 10, 60).split('"').first();
    // Replaces every occurrence, so the header and all the separator lines change together.
    esperada.replace(fronteiraEsperada, fronteiraRecebida);
    EXPECT_EQ(recebida, esperada);
    EXPECT_TRUE(recebida.contains("Date: Tue, 05 Mar 2024 14:30:00 -0300\r\n"));
    const QJsonObject lida = LerComPython(servidor.Arquivo(1, "eml"));
    EXPECT_EQ(lida["tipo_corpo"].toString(), "text/html");
    EXPECT_EQ(lida["anexos"].toArray().at(0).toObject()["disposicao"].toString(), "inline");
}

// Runs one table of faulty set-ups against three servers. Each row must end in an EErro whose text
// names the step that failed, and no server may end up with a message.
TEST(EmailSmtp, FalhaDizQualEtapaFalhou)
{
    TServidorSmtp starttls(QStringLiteral("starttls"));
    TServidorSmtp plano(QStringLiteral("plano"));
    // The limit of 20000 bytes is well below the first attachment alone, which has 70000, so the
    // message is too large whatever the encoding adds.
    TServidorSmtp pequeno(QStringLiteral("starttls"), 20000);
    ASSERT_GT(starttls.Porta(), 0);
    ASSERT_GT(plano.Porta(), 0);
    ASSERT_GT(pequeno.Porta(), 0);

    struct TCaso
    {
        const char* Nome;
        TConfigEmailSmtp Config;
        QStringList Para;
        QString Esperado;
    };
    // Each variant copies a working configuration and changes one thing, so the error can only
    // come from that change.
    TConfigEmailSmtp senhaErrada = starttls.Config(false, true);
    senhaErrada.Senha = QStringLiteral("errada");
    TConfigEmailSmtp semCA = starttls.Config(false, true);
    // Without the CA file the test certificate has no trusted issuer, and the connection must fail
    // before any login.
    semCA.ArquivoCA.clear();
    TConfigEmailSmtp fechado = starttls.Config(false, true);
    // Nothing is expected to listen on port 1 of loopback, so the connection is refused at once
    // instead of timing out.
    fechado.Porta = 1;
    // Here the configuration does not ask for STARTTLS, yet the expected error is the same as when
    // it does: the client must stop rather than log in over an open connection.
    TConfigEmailSmtp semTlsComSenha = plano.Config(false, false);
    const QStringList cliente = { QStringLiteral("cliente@destino.com.br") };
    const TCaso casos[] = {
        { "conexão", fechado, cliente, QStringLiteral("Não foi possível conectar ao servidor de e-mail 127.0.0.1:1") },
        { "certificado", semCA, cliente, QStringLiteral("não é confiável") },
        { "sem STARTTLS", plano.Config(false, true), cliente, QStringLiteral("não oferece conexão segura (STARTTLS)") },
        { "senha sem TLS", semTlsComSenha, cliente, QStringLiteral("não oferece conexão segura (STARTTLS)") },
        { "login", senhaErrada, cliente, QStringLiteral("recusou o login do usuário nfe@empresa.com.br") },
        { "destinatário", starttls.Config(false, true),
            { QStringLiteral("cliente@destino.com.br"), QStringLiteral("recusado@destino.com.br") },
            QStringLiteral("recusou o destinatário recusado@destino.com.br (550") },
        { "tamanho", pequeno.Config(false, true), cliente, QStringLiteral("excede o tamanho aceito") },
    };
    for (const TCaso& caso : casos) {
        TMensagemEmail m = MensagemNFe();
        // The recipients come from the table alone. The copies are cleared so that a refusal can
        // only concern the address under test.
        m.Para = caso.Para;
        m.Copia.clear();
        m.CopiaOculta.clear();
        TEmailSmtp smtp(caso.Config);
        try {
            smtp.Enviar(m);
            // Reached only when Enviar returns normally, which is a failure in every row.
            ADD_FAILURE() << caso.Nome << ": enviou";
        } catch (const EErro& e) {
            EXPECT_TRUE(e.Mensagem().contains(caso.Esperado)) << caso.Nome << ": " << e.Mensagem().toStdString();
            EXPECT_FALSE(e.Mensagem().contains(QStringLiteral("s3nh@"))) << caso.Nome;
        }
    }
    // Also covers the row with one good and one refused recipient: the good address must not get
    // the message on its own.
    EXPECT_EQ(starttls.Recebidas() + plano.Recebidas() + pequeno.Recebidas(), 0);
}

namespace {

// A hand-written SMTP peer on loopback for what no real server does: replies that carry terminal escapes,
// a bell and 3 KB, or a greeting and then silence. One connection; stops when the test ends.
class TServidorHostil
{
public:
    enum class TModo { RecusaHostil, SaudacaoHostil, Travado };
    // Binds to port 0, letting the system pick a free one, and starts the thread last, when the
    // socket and the port are already set. On any failure it returns early with fPorta still 0,
    // which the test checks before it connects.
    explicit TServidorHostil(TModo aModo)
        : fModo(aModo)
    {
        fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fSocket, 1) != 0
            || ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        // getsockname has overwritten the address with the port actually assigned, in network byte
        // order.
        fPorta = ntohs(a.sin_port);
        fThread = std::thread([this] { Atender(); });
    }
    ~TServidorHostil()
    {
        // Set before the join, because Atender leaves its loop only on this flag or when the
        // client disconnects. Shutting down the listening socket is for the other wait, an accept
        // that no client ever answered.
        fParar = true;
        ::shutdown(fSocket, SHUT_RDWR);
        ::close(fSocket);
        // There is no thread to join when the constructor gave up early.
        if (fThread.joinable())
            fThread.join();
    }
    int Porta() const { return fPorta; }
    // ESC [2J clears a terminal and ESC ]0; sets its title up to the first bell; the second bell
    // would sound. With the 3000 letters that makes 3015 bytes.
    static QByteArray Hostil() { return "\x1b[2J\x1b]0;PWNED\x07\x07" + QByteArray(3000, 'A'); }

private:
    void Atender()
    {
        const int c = ::accept(fSocket, nullptr, nullptr);
        if (c < 0)
            return;
        // A failed write is ignored on purpose: the client may already have hung up, and the next
        // read notices that.
        auto envia = [c](const QByteArray& aLinha) { (void)!::write(c, aLinha.constData(), size_t(aLinha.size())); };
        envia(fModo == TModo::SaudacaoHostil ? "554 " + Hostil() + "\r\n" : QByteArray("220 servidor de teste\r\n"));
        QByteArray lido;
        char b[512];
        while (!fParar) {
            pollfd p { c, POLLIN, 0 };
            // Waits at most 100 ms at a time, so that fParar is looked at again even when the
            // client sends nothing.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t r = ::read(c, b, sizeof b);
            if (r <= 0)
                break;
            // TCP keeps no line limits: one read may bring half a command or several. The bytes
            // gather here until a CRLF completes a line.
            lido.append(b, r);
            qsizetype fim;
            while ((fim = lido.indexOf("\r\n")) >= 0) {
                const QByteArray linha = lido.left(fim).toUpper();
                lido.remove(0, fim + 2);
                if (fModo == TModo::Travado)
                    continue; // greeted, then silence
                // The reply to EHLO lists no extensions, so neither STARTTLS nor AUTH is offered.
                // In the refusal mode MAIL is the command that gets the hostile text.
                if (linha.startsWith("EHLO") || linha.startsWith("HELO"))
                    envia("250 ok\r\n");
                else if (linha.startsWith("MAIL"))
                    envia("550 " + Hostil() + "\r\n");
                else if (linha.startsWith("QUIT"))
                    envia("221 tchau\r\n");
                else
                    envia("250 ok\r\n");
            }
        }
        ::close(c);
    }
    TModo fModo;
    int fSocket = -1;
    int fPorta = 0;
    // Written by the thread that destroys the object and read by the one running Atender, hence
    // atomic.
    std::atomic<bool> fParar { false };
    std::thread fThread;
};

} // namespace

// What an SMTP server says reaches the user and the error log quoted (escapes written out, at most 300
// characters), and a server that stops answering is a time-out, not its greeting.
TEST(EmailSmtp, RespostaDoServidorCitadaETempoEsgotado)
{
    const struct
    {
        const char* Nome;
        TServidorHostil::TModo Modo;
        const char* Esperado;
    } casos[] = {
        { "recusa com escapes e 3 KB", TServidorHostil::TModo::RecusaHostil, "550 \\u001b[2J\\u001b]0;PWNED\\u0007" },
        { "saudação hostil", TServidorHostil::TModo::SaudacaoHostil, "\\u001b[2J" },
        { "servidor travado", TServidorHostil::TModo::Travado, "parou de responder (tempo esgotado)" },
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        TServidorHostil servidor(caso.Modo);
        ASSERT_GT(servidor.Porta(), 0);
        TConfigEmailSmtp config;
        config.Servidor = QStringLiteral("127.0.0.1");
        config.Porta = servidor.Porta();
        // Short, because the mute server makes the client wait this long in full.
        config.TempoLimiteMs = 1500;
        TMensagemEmail m;
        // The configuration has no user here, so the message names its own sender.
        m.De = QStringLiteral("nfe@empresa.com.br");
        m.Para = { QStringLiteral("cliente@destino.com.br") };
        m.Assunto = QStringLiteral("teste");
        m.Corpo = QStringLiteral("corpo");
        try {
            TEmailSmtp(config).Enviar(m);
            ADD_FAILURE() << "enviou";
        } catch (const EErro& e) {
            const QString t = e.Mensagem();
            EXPECT_TRUE(t.contains(QString::fromUtf8(caso.Esperado))) << t.toStdString();
            // Leaves room for the quoted 300 characters and the client's own words around them,
            // while the 3 KB reply in full would go far beyond it.
            EXPECT_LT(t.size(), 500) << t.toStdString();
            for (const QChar c : t)
                EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7f) << t.toStdString();
            // For the mute server the greeting is the last reply that arrived, and so the text
            // most easily quoted by mistake.
            EXPECT_FALSE(t.contains(QStringLiteral("servidor de teste")));
        }
    }
}

// Port 1 has no server, so an attempt to connect would give the connection error. Getting the
// invalid address text instead shows that the check comes first.
TEST(EmailSmtp, EnderecoComQuebraDeLinhaERecusadoAntesDeConectar)
{
    TConfigEmailSmtp c;
    c.Servidor = QStringLiteral("127.0.0.1");
    c.Porta = 1;
    c.Usuario = QStringLiteral("nfe@empresa.com.br");
    // The first would add a Bcc header of its own if its line break were kept. The others lack an
    // at sign or bring their own angle brackets.
    const QStringList invalidos
        = { QStringLiteral("a@b.com\r\nBcc: x@y.com"), QStringLiteral("sem-arroba"), QStringLiteral("<a@b.com>") };
    for (const QString& e : invalidos) {
        TMensagemEmail m;
        m.Para = { e };
        TEmailSmtp smtp(c);
        try {
            smtp.Enviar(m);
            ADD_FAILURE() << "aceitou " << e.toStdString();
        } catch (const EErro& erro) {
            EXPECT_TRUE(erro.Mensagem().startsWith(QStringLiteral("Endereço de e-mail inválido"))) << e.toStdString();
        }
    }
    TMensagemEmail vazio;
    // A list holding only blanks counts as having no recipient.
    vazio.Para = { QStringLiteral("  ") };
    EXPECT_THROW(TEmailSmtp(c).Enviar(vazio), EErro);
}
