#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Mail settings of an emitter, as the mail component needs them. The password arrives already decrypted
// and lives only as long as this object.
struct TConfigEmailSmtp
{
    QString Servidor;
    int Porta = 587;
    QString Usuario;
    QString Senha;
    // SMTP_SSL "T": TLS from the first byte (implicit TLS, usually port 465).
    bool SSL = false;
    // SMTP_TLS "T": plain connection upgraded with STARTTLS, refused when the server does not offer it.
    bool TLS = false;
    // PEM file of further certificate authorities trusted beside the system's roots (a company relay with
    // its own CA); empty: system roots only.
    QString ArquivoCA;
    int TempoLimiteMs = 60000;
};

// One attachment: file name as the recipient sees it, content, and MIME type (empty: from the extension).
struct TAnexoEmail
{
    QString Nome;
    QByteArray Dados;
    QString TipoMime;
    // Content-Disposition inline instead of attachment.
    bool EmLinha = false;
};

struct TMensagemEmail
{
    // Sender address (empty: the user name) and display name.
    QString De;
    QString NomeRemetente;
    QStringList Para;
    QStringList Copia;
    QStringList CopiaOculta;
    QStringList ResponderPara;
    QString Assunto;
    QString Corpo;
    bool CorpoHtml = false;
    QList<TAnexoEmail> Anexos;
    // Extra header fields (name, value), e.g. the "HD" of the crash report; names of standard fields and
    // line breaks in values are refused.
    QList<QPair<QString, QString>> Cabecalhos;
};

// SMTP client over libcurl (the mail component of the NF-e e-mails, the accountant's package and the test
// mail). The server's certificate is always verified (system roots plus the configured extra CA) and its
// host name checked. Failures raise EErro with a Portuguese text naming the step that failed: connection,
// TLS, login, recipient refused, message size.
class TEmailSmtp
{
public:
    explicit TEmailSmtp(TConfigEmailSmtp aConfig);

    // Progress texts ("Conectando ao servidor ...", "Enviando mensagem ...").
    std::function<void(const QString&)> OnProgresso;
    // Clock of the Date header (injectable for tests).
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };

    void Enviar(const TMensagemEmail& aMensagem);

    // The RFC 5322 message (CRLF lines, UTF-8 texts as encoded words, MIME parts in base64) that Enviar
    // hands to the server; aData and aIdMensagem fix the Date and Message-ID headers.
    static QByteArray MontarMensagem(
        const TMensagemEmail& aMensagem, const QString& aRemetente, const QDateTime& aData, const QString& aIdMensagem);
    // MIME type of a file name by its extension ("application/pdf", "application/xml", ...).
    static QString TipoMimeDe(const QString& aNomeArquivo);

private:
    TConfigEmailSmtp fConfig;
};
