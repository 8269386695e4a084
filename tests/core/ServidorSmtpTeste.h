#pragma once

// A real SMTP server (aiosmtpd, tests/core/smtp_servidor.py) on loopback for the mail tests: STARTTLS or
// implicit TLS with a certificate of the test CA, AUTH, every message kept as it arrived; and Python's own
// MIME parser to read a message back.

#include "TGeradorCertificadosTeste.h"
#include "core/TEmailSmtp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace smtp_teste {

// Debian's interpreter, the one python3-aiosmtpd installs into (a user's own python may come first in PATH).
inline QString Python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

inline QByteArray Ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void Gravar(const QString& aArquivo, const QByteArray& aDados)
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
    // aUsuario empty: a relay that takes no login.
    explicit TServidorSmtp(const QString& aModo,
        int aLimite = 0,
        const QString& aUsuario = QStringLiteral("nfe@empresa.com.br"),
        const QString& aSenha = QStringLiteral("s3nh@ çerta"))
    {
        auto& c = TCertificadosSmtp::Instancia();
        QStringList args = { QStringLiteral(NOTIVO_SOURCE_DIR "/tests/core/smtp_servidor.py"), fPasta.path(),
            QStringLiteral("--modo"), aModo, QStringLiteral("--cert"), c.Cert, QStringLiteral("--chave"), c.Chave };
        if (!aUsuario.isEmpty())
            args << QStringLiteral("--usuario") << aUsuario << QStringLiteral("--senha") << aSenha;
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
inline QJsonObject LerComPython(const QString& aEml)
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

inline QString Sha256(const QByteArray& aDados)
{
    return QString::fromLatin1(QCryptographicHash::hash(aDados, QCryptographicHash::Sha256).toHex());
}

} // namespace smtp_teste
