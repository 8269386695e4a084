// The SMTP client against a real server (aiosmtpd) on loopback: STARTTLS and implicit TLS with the test
// CA's certificate, AUTH, and the message read back byte for byte and through Python's own MIME parser.

#include "TGeradorCertificadosTeste.h"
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

// Debian's interpreter, the one python3-aiosmtpd installs into (a user's own python may come first in PATH).
QString Python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

QByteArray Ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Gravar(const QString& aArquivo, const QByteArray& aDados)
{
    QFile f(aArquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aDados);
}

// Certificates shared by every server of the run: the test CA and a server certificate for 127.0.0.1.
struct TCertificadosSmtp
{
    QTemporaryDir Pasta;
    QString AC, Cert, Chave;
    TCertificadosSmtp()
    {
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        const TCertificadoTeste servidor = gerador.Emitir(TGeradorCertificadosTeste::PerfilServidorLocal());
        AC = Pasta.filePath(QStringLiteral("ac.pem"));
        Cert = Pasta.filePath(QStringLiteral("servidor.pem"));
        Chave = Pasta.filePath(QStringLiteral("servidor-chave.pem"));
        Gravar(AC, gerador.AC().PEM());
        Gravar(Cert, servidor.PEM());
        Gravar(Chave, servidor.ChavePEM());
    }
    static TCertificadosSmtp& Instancia()
    {
        static TCertificadosSmtp c;
        return c;
    }
};

// One aiosmtpd process; stops when destroyed (its standard input closes).
class TServidorSmtp
{
public:
    explicit TServidorSmtp(const QString& aModo, int aLimite = 0)
    {
        auto& c = TCertificadosSmtp::Instancia();
        QStringList args = { QStringLiteral(NOTIVO_SOURCE_DIR "/tests/core/smtp_servidor.py"), fPasta.path(),
            QStringLiteral("--modo"), aModo, QStringLiteral("--cert"), c.Cert, QStringLiteral("--chave"), c.Chave,
            QStringLiteral("--usuario"), QStringLiteral("nfe@empresa.com.br"), QStringLiteral("--senha"),
            QStringLiteral("s3nh@ çerta") };
        if (aLimite > 0)
            args << QStringLiteral("--limite") << QString::number(aLimite);
        fProcesso.start(Python(), args);
        fProcesso.waitForReadyRead(15000);
        fPorta = fProcesso.readLine().trimmed().toInt();
        if (fPorta <= 0)
            ADD_FAILURE() << "servidor SMTP não iniciou: " << fProcesso.readAllStandardError().toStdString();
    }
    ~TServidorSmtp()
    {
        fProcesso.closeWriteChannel();
        if (!fProcesso.waitForFinished(5000))
            fProcesso.kill();
        fProcesso.waitForFinished(2000);
    }
    int Porta() const { return fPorta; }
    QString Arquivo(int aN, const char* aExt) const
    {
        return fPasta.filePath(QStringLiteral("%1.%2").arg(aN).arg(aExt));
    }
    int Recebidas() const { return static_cast<int>(QDir(fPasta.path()).entryList({ "*.eml" }).size()); }

    TConfigEmailSmtp Config(bool aSSL, bool aTLS) const
    {
        TConfigEmailSmtp c;
        c.Servidor = QStringLiteral("127.0.0.1");
        c.Porta = fPorta;
        c.Usuario = QStringLiteral("nfe@empresa.com.br");
        c.Senha = QStringLiteral("s3nh@ çerta");
        c.SSL = aSSL;
        c.TLS = aTLS;
        c.ArquivoCA = TCertificadosSmtp::Instancia().AC;
        c.TempoLimiteMs = 20000;
        return c;
    }

private:
    QTemporaryDir fPasta;
    QProcess fProcesso;
    int fPorta = 0;
};

// Python's email package reads the message: decoded headers, body text, and each attachment's name, type
// and SHA-256 of its decoded bytes.
QJsonObject LerComPython(const QString& aEml)
{
    const char* script = R"PY(
import email, email.policy, hashlib, json, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
anexos = [{'nome': p.get_filename(), 'tipo': p.get_content_type(),
           'sha256': hashlib.sha256(p.get_payload(decode=True)).hexdigest(),
           'disposicao': p.get_content_disposition()} for p in m.iter_attachments()]
corpo = m.get_body(('plain', 'html'))
print(json.dumps({'assunto': str(m['subject']), 'de': str(m['from']), 'para': str(m['to']),
                  'cc': str(m['cc'] or ''), 'bcc': str(m['bcc'] or ''), 'responder': str(m['reply-to'] or ''),
                  'corpo': corpo.get_content(), 'tipo_corpo': corpo.get_content_type(), 'anexos': anexos,
                  'defeitos': [str(d) for p in m.walk() for d in p.defects]}))
)PY";
    QProcess p;
    p.start(Python(), { QStringLiteral("-c"), QString::fromUtf8(script), aEml });
    p.waitForFinished(15000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString Sha256(const QByteArray& aDados)
{
    return QString::fromLatin1(QCryptographicHash::hash(aDados, QCryptographicHash::Sha256).toHex());
}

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
