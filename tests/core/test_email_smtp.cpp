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
#include <gtest/gtest.h>

namespace {

using namespace smtp_teste;

QByteArray Binario(int aTamanho)
{
    QByteArray b;
    for (int i = 0; i < aTamanho; ++i)
        b += static_cast<char>((i * 7919 + 13) % 256);
    return b;
}

TMensagemEmail MensagemNFe()
{
    TMensagemEmail m;
    m.NomeRemetente = QStringLiteral("Padaria São João Ltda");
    m.Para = { QStringLiteral("cliente@destino.com.br") };
    m.Copia = { QStringLiteral("copia1@destino.com.br; copia2@destino.com.br"), QStringLiteral("   ") };
    m.CopiaOculta = { QStringLiteral("oculto@destino.com.br") };
    m.ResponderPara = { QStringLiteral("contato@padaria.com.br") };
    m.Assunto = QStringLiteral("Nota Eletrônica 000000123/001 - PADARIA SÃO JOÃO – açúcar & café, "
                               "um assunto longo o bastante para ocupar várias palavras codificadas");
    m.Corpo = QStringLiteral("Prezados,\r\n\r\nVocês estão recebendo o arquivo XML.\r\n.linha que começa com ponto\r\n"
                             "From não é cabeçalho\r\nlinha com = e espaço no fim \r\nÚltima linha");
    m.Anexos << TAnexoEmail { QStringLiteral("35240312345678000195550010000001231000001234-nfe.pdf"), Binario(70000),
        {} } << TAnexoEmail { QStringLiteral("Carta_Correção_Seq_1.pdf"), Binario(3000).toBase64(), {} }
             << TAnexoEmail { QStringLiteral("35240312345678000195550010000001231000001234-nfe.xml"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe>São Paulo</NFe>").toUtf8(), {} };
    return m;
}

} // namespace

TEST(EmailSmtp, StartTlsComLoginEntregaMensagemComAnexosIntactos)
{
    TServidorSmtp servidor(QStringLiteral("starttls"));
    ASSERT_GT(servidor.Porta(), 0);
    TEmailSmtp smtp(servidor.Config(false, true));
    QStringList progresso;
    smtp.OnProgresso = [&](const QString& t) { progresso << t; };
    const TMensagemEmail m = MensagemNFe();
    ASSERT_NO_THROW(smtp.Enviar(m));
    ASSERT_EQ(servidor.Recebidas(), 1);
    EXPECT_TRUE(progresso.contains(QStringLiteral("Logando no servidor de e-mail ...")));

    const QJsonObject envelope = QJsonDocument::fromJson(Ler(servidor.Arquivo(1, "json"))).object();
    EXPECT_EQ(envelope["de"].toString(), "nfe@empresa.com.br");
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
    const QStringList tipos = { "application/pdf", "application/pdf", "application/xml" };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject a = anexos.at(i).toObject();
        EXPECT_EQ(a["nome"].toString(), m.Anexos.at(i).Nome);
        EXPECT_EQ(a["tipo"].toString(), tipos.at(i));
        EXPECT_EQ(a["disposicao"].toString(), "attachment");
        EXPECT_EQ(a["sha256"].toString(), Sha256(m.Anexos.at(i).Dados)) << "anexo " << i;
    }
}

TEST(EmailSmtp, ServidorRecebeExatamenteOsBytesMontados)
{
    // The dot-stuffing of the transport must be undone on arrival: what the server stores is the message.
    TServidorSmtp servidor(QStringLiteral("ssl"));
    ASSERT_GT(servidor.Porta(), 0);
    TEmailSmtp smtp(servidor.Config(true, false));
    const QDateTime agora(QDate(2024, 3, 5), QTime(14, 30, 0), QTimeZone(-3 * 3600));
    smtp.Relogio = [agora] { return agora; };
    TMensagemEmail m = MensagemNFe();
    m.CorpoHtml = true;
    m.Corpo = QStringLiteral("Olá, <br>.<br>\r\n.\r\n..\r\nSegue em anexo.");
    m.Anexos.first().EmLinha = true;
    ASSERT_NO_THROW(smtp.Enviar(m));
    const QByteArray recebida = Ler(servidor.Arquivo(1, "eml"));
    const QString id = QString::fromLatin1(recebida).section(QStringLiteral("Message-ID: <"), 1).section('>', 0, 0);
    ASSERT_TRUE(id.endsWith(QStringLiteral("@empresa.com.br")));
    QByteArray esperada = TEmailSmtp::MontarMensagem(m, QStringLiteral("nfe@empresa.com.br"), agora, id);
    // only the random MIME boundary differs between two assemblies
    const QByteArray fronteiraRecebida = recebida.mid(recebida.indexOf("boundary=\"") + 10, 60).split('"').first();
    const QByteArray fronteiraEsperada = esperada.mid(esperada.indexOf("boundary=\"") + 10, 60).split('"').first();
    esperada.replace(fronteiraEsperada, fronteiraRecebida);
    EXPECT_EQ(recebida, esperada);
    EXPECT_TRUE(recebida.contains("Date: Tue, 05 Mar 2024 14:30:00 -0300\r\n"));
    const QJsonObject lida = LerComPython(servidor.Arquivo(1, "eml"));
    EXPECT_EQ(lida["tipo_corpo"].toString(), "text/html");
    EXPECT_EQ(lida["anexos"].toArray().at(0).toObject()["disposicao"].toString(), "inline");
}

TEST(EmailSmtp, FalhaDizQualEtapaFalhou)
{
    TServidorSmtp starttls(QStringLiteral("starttls"));
    TServidorSmtp plano(QStringLiteral("plano"));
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
    TConfigEmailSmtp senhaErrada = starttls.Config(false, true);
    senhaErrada.Senha = QStringLiteral("errada");
    TConfigEmailSmtp semCA = starttls.Config(false, true);
    semCA.ArquivoCA.clear();
    TConfigEmailSmtp fechado = starttls.Config(false, true);
    fechado.Porta = 1;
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
        m.Para = caso.Para;
        m.Copia.clear();
        m.CopiaOculta.clear();
        TEmailSmtp smtp(caso.Config);
        try {
            smtp.Enviar(m);
            ADD_FAILURE() << caso.Nome << ": enviou";
        } catch (const EErro& e) {
            EXPECT_TRUE(e.Mensagem().contains(caso.Esperado)) << caso.Nome << ": " << e.Mensagem().toStdString();
            EXPECT_FALSE(e.Mensagem().contains(QStringLiteral("s3nh@"))) << caso.Nome;
        }
    }
    EXPECT_EQ(starttls.Recebidas() + plano.Recebidas() + pequeno.Recebidas(), 0);
}

TEST(EmailSmtp, EnderecoComQuebraDeLinhaERecusadoAntesDeConectar)
{
    TConfigEmailSmtp c;
    c.Servidor = QStringLiteral("127.0.0.1");
    c.Porta = 1;
    c.Usuario = QStringLiteral("nfe@empresa.com.br");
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
    vazio.Para = { QStringLiteral("  ") };
    EXPECT_THROW(TEmailSmtp(c).Enviar(vazio), EErro);
}
