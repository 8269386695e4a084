/*
 * Builds a MIME message and sends it by SMTP through libcurl. Enviar checks the settings and
 * addresses, has MontarMensagem produce the complete text in memory, sets up one curl handle and
 * runs a blocking transfer. During it, Ler feeds the text to libcurl while Rastro watches the
 * protocol trace and fills a TConversa. When the transfer fails, LancarFalhaEnvio turns the curl
 * code and that record into an EErro. The header helpers keep each value on its own field and
 * encode whatever is not printable ASCII.
 */
#include "TEmailSmtp.h"

#include "EErro.h"
#include "TCitacao.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <curl/curl.h>
#include <memory>

namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListaPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

const QByteArray CRLF("\r\n");

bool IsAscii(const QString& aTexto)
{
    // The range is printable ASCII only, so a control character also sends the text down the
    // encoded path. An empty text counts as ASCII.
    for (QChar c : aTexto)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Header texts never carry line breaks of their own (header injection).
QString SemQuebras(const QString& aTexto)
{
    QString t = aTexto;
    // A whole run becomes one space, so "a\r\nBcc: x" ends as "a Bcc: x" inside the same field
    // instead of starting a new one.
    t.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    return t.trimmed();
}

// RFC 2047 encoded words (UTF-8, base64), each at most 75 characters, never splitting a character.
QByteArray PalavrasCodificadas(const QString& aTexto)
{
    QList<QByteArray> palavras;
    QByteArray atual;
    for (int i = 0; i < aTexto.size(); ++i) {
        QString ch = aTexto.at(i);
        // A character outside the basic plane takes two QChars. They are converted together,
        // because half a pair has no UTF-8 form of its own.
        if (aTexto.at(i).isHighSurrogate() && i + 1 < aTexto.size())
            ch += aTexto.at(++i);
        const QByteArray bytes = ch.toUtf8();
        // 12 characters of "=?UTF-8?B?" + "?=", base64 grows by 4/3: 45 bytes give 60 characters
        if (atual.size() + bytes.size() > 45) {
            // The word is closed before the character that would overflow it. With 23 times "é" (2
            // bytes each), 22 fill 44 bytes, which make 60 base64 characters and a word of 72; the
            // last one opens a second word.
            palavras << "=?UTF-8?B?" + atual.toBase64() + "?=";
            atual.clear();
        }
        atual += bytes;
    }
    if (!atual.isEmpty() || palavras.isEmpty())
        palavras << "=?UTF-8?B?" + atual.toBase64() + "?=";
    // Each word goes on a folded line. Readers drop the white space between neighbouring encoded
    // words, so the text joins up again without added blanks.
    return palavras.join("\r\n ");
}

// A free text header value: plain when printable ASCII, else encoded words.
QByteArray TextoCabecalho(const QString& aTexto)
{
    const QString t = SemQuebras(aTexto);
    return IsAscii(t) ? t.toLatin1() : PalavrasCodificadas(t);
}

void ValidarEndereco(const QString& aEndereco)
{
    static const QRegularExpression re(QStringLiteral("^[^\\s<>()\\[\\],;:\"@]+@[^\\s<>()\\[\\],;:\"@]+$"));
    if (!re.match(aEndereco).hasMatch())
        throw EErro(QStringLiteral("Endereço de e-mail inválido: \"%1\".").arg(aEndereco));
}

// Addresses of a list field: each trimmed, the empty ones left out; ";" and "," also separate.
QStringList Enderecos(const QStringList& aLista)
{
    QStringList saida;
    for (const QString& item : aLista)
        for (const QString& parte : item.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
            const QString e = parte.trimmed();
            if (e.isEmpty())
                continue;
            // One bad address raises and discards the whole list, so a message is never built for
            // just some of its recipients. Order and duplicates are kept.
            ValidarEndereco(e);
            saida << e;
        }
    return saida;
}

QByteArray Nomeado(const QString& aNome, const QString& aEndereco)
{
    // The name is flattened to one line first; if nothing is left, the address goes alone, without
    // angle brackets.
    const QString nome = SemQuebras(aNome);
    if (nome.isEmpty())
        return aEndereco.toLatin1();
    if (IsAscii(nome)) {
        QString q = nome;
        // Backslashes are doubled before quotes are escaped. The other way round, the backslash
        // just added before a quote would be doubled too and the quote would end the string early.
        q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return "\"" + q.toLatin1() + "\" <" + aEndereco.toLatin1() + ">";
    }
    // Encoded words stay outside quotes, since readers do not decode them inside a quoted string.
    return PalavrasCodificadas(nome) + " <" + aEndereco.toLatin1() + ">";
}

QByteArray Base64EmLinhas(const QByteArray& aDados)
{
    const QByteArray b64 = aDados.toBase64();
    QByteArray saida;
    // Room for the text plus one CRLF per line, the last partial line included: 100 bytes give 136
    // base64 characters, in lines of 76 and 60, and 136 + 2 + 2 = 140 bytes. Empty data gives no
    // line at all.
    saida.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        saida += b64.mid(i, 76) + CRLF;
    return saida;
}

// Quoted-printable of a UTF-8 text whose lines end in CRLF (RFC 2045): lines of at most 76 characters.
QByteArray QuotedPrintable(const QByteArray& aTexto)
{
    QByteArray saida;
    const QList<QByteArray> linhas = aTexto.split('\n');
    for (int l = 0; l < linhas.size(); ++l) {
        QByteArray linha = linhas.at(l);
        if (linha.endsWith('\r'))
            linha.chop(1);
        int coluna = 0;
        for (int i = 0; i < linha.size(); ++i) {
            const auto c = static_cast<unsigned char>(linha.at(i));
            // A blank at the end of a line is written as "=20" or "=09", because mail transports
            // may strip trailing white space.
            const bool ultimo = i == linha.size() - 1;
            QByteArray pedaco;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !ultimo))
                pedaco = QByteArray(1, static_cast<char>(c));
            else
                pedaco = "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // Stops at column 75 to leave room for the "=" of the soft break, which makes 76. A
            // piece is never split: at column 74, "=C3" would reach 77, so it moves whole to the
            // next line.
            if (coluna + pedaco.size() > 75) {
                saida += "=\r\n";
                coluna = 0;
            }
            saida += pedaco;
            coluna += static_cast<int>(pedaco.size());
        }
        // The last piece gets no line end here. Text ending in a newline splits into a final empty
        // piece, so it does not gain a second CRLF; the check below adds one when the text had
        // none.
        if (l < linhas.size() - 1)
            saida += CRLF;
    }
    if (!saida.endsWith(CRLF))
        saida += CRLF;
    return saida;
}

QByteArray ParametroNome(const char* aParametro, const QString& aNome)
{
    // Quotes and backslashes are dropped rather than escaped, so the name can be put between
    // quotes as it is.
    const QString nome = SemQuebras(aNome).remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    if (IsAscii(nome))
        return QByteArray(aParametro) + "=\"" + nome.toLatin1() + "\"";
    // The "name" parameter takes encoded words, while any other one, such as "filename", takes the
    // RFC 2231 form below, whose "*" marks the value as encoded.
    if (qstrcmp(aParametro, "name") == 0)
        return "name=\"" + PalavrasCodificadas(nome) + "\"";
    // RFC 2231: charset and percent-encoded UTF-8
    return QByteArray(aParametro) + "*=UTF-8''" + nome.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
}

QString DataRfc5322(const QDateTime& aData)
{
    // Minutes east of UTC. The sign is written apart and the digits come from the absolute value:
    // -12600 seconds are -210 minutes, giving "-", "03" and "30", so "-0330".
    const int deslocamento = aData.offsetFromUtc() / 60;
    const QString zona = QStringLiteral("%1%2%3")
                             .arg(deslocamento < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(deslocamento) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(deslocamento) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names in English, as the mail format demands, whatever
    // language the system uses.
    return QLocale::c().toString(aData, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zona;
}

// State of one SMTP conversation, read from libcurl's protocol trace: the command that got the first
// refusal (4xx/5xx) and that reply, so that a failure names the step (libcurl still sends QUIT after it).
struct TConversa
{
    // Overwritten by every command sent, so when a reply arrives it still names the command being
    // answered.
    QString Comando;
    QString Destinatario;
    QString Resposta;
    // Set once, together with Recusa, and kept: the reply to the closing QUIT replaces Resposta
    // but not these two.
    QString ComandoRecusado;
    QString Recusa;
    // May be empty. Rastro calls it from inside curl_easy_perform, so a slow callback holds up the
    // transfer.
    std::function<void(const QString&)> Progresso;
};

// Debug callback of libcurl, which hands over a pointer and a length with no terminating zero.
// Commands arrive as CURLINFO_HEADER_OUT and replies as CURLINFO_HEADER_IN; other kinds, such as
// the message data, are ignored.
int Rastro(CURL*, curl_infotype aTipo, char* aDados, size_t aTamanho, void* aConversa)
{
    auto* conversa = static_cast<TConversa*>(aConversa);
    const QString texto = QString::fromUtf8(aDados, static_cast<qsizetype>(aTamanho)).trimmed();
    if (aTipo == CURLINFO_HEADER_OUT) {
        const QString verbo = texto.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0).toUpper();
        conversa->Comando = verbo;
        if (verbo == QLatin1String("RCPT"))
            conversa->Destinatario = texto.section(QLatin1Char('<'), 1).section(QLatin1Char('>'), 0, 0);
        if (conversa->Progresso) {
            if (verbo == QLatin1String("AUTH"))
                conversa->Progresso(QStringLiteral("Logando no servidor de e-mail ..."));
            else if (verbo == QLatin1String("MAIL"))
                conversa->Progresso(QStringLiteral("Processando lista de destinatários ..."));
            else if (verbo == QLatin1String("DATA"))
                conversa->Progresso(QStringLiteral("Enviando mensagem ..."));
        }
    } else if (aTipo == CURLINFO_HEADER_IN && !texto.isEmpty()) {
        // the server's words reach the terminal and the error log only quoted: escapes, bells and title
        // changes written out, at most 300 characters
        conversa->Resposta = doCitarTextoExterno(texto.split(QLatin1Char('\n')).last().trimmed().toUtf8());
        // The first digit of an SMTP reply gives its class: 4 is a temporary refusal, 5 a
        // permanent one. Quoting leaves digits alone, so the test also works on the quoted text.
        if (conversa->Recusa.isEmpty()
            && (conversa->Resposta.startsWith(QLatin1Char('4')) || conversa->Resposta.startsWith(QLatin1Char('5')))) {
            conversa->Recusa = conversa->Resposta;
            conversa->ComandoRecusado = conversa->Comando;
        }
    }
    // libcurl requires a debug callback to return 0.
    return 0;
}

struct TLeitura
{
    // Borrowed: the bytes must outlive the transfer and stay unchanged while it runs.
    const QByteArray* Dados;
    qsizetype Posicao = 0;
};

// Read callback of libcurl: copies the next stretch, at most aTamanho * aQtde bytes, and moves
// Posicao on. Once everything is sent n is 0, which libcurl takes as the end of the data. The text
// goes out as built, since libcurl itself doubles leading dots and sends the closing one.
size_t Ler(char* aBuffer, size_t aTamanho, size_t aQtde, void* aLeitura)
{
    auto* leitura = static_cast<TLeitura*>(aLeitura);
    const qsizetype n
        = std::min<qsizetype>(static_cast<qsizetype>(aTamanho * aQtde), leitura->Dados->size() - leitura->Posicao);
    memcpy(aBuffer, leitura->Dados->constData() + leitura->Posicao, static_cast<size_t>(n));
    leitura->Posicao += n;
    return static_cast<size_t>(n);
}

// System roots (libcurl's own bundle) plus the extra authorities, as one PEM blob.
QByteArray CertificadosConfiaveis(CURL* aCurl, const QString& aArquivoCA)
{
    QByteArray pem;
    char* padrao = nullptr;
    // The certificate blob takes the place of libcurl's default file, so that file's content must
    // be joined in or public servers would stop being accepted. When it cannot be read, only the
    // extra file counts.
    if (curl_easy_getinfo(aCurl, CURLINFO_CAINFO, &padrao) == CURLE_OK && padrao) {
        QFile sistema(QString::fromLocal8Bit(padrao));
        // The added newline keeps the last line of one bundle from running into the first line of
        // the next.
        if (sistema.open(QIODevice::ReadOnly))
            pem = sistema.readAll() + "\n";
    }
    QFile extra(aArquivoCA);
    if (!extra.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Arquivo de certificados do servidor de e-mail não encontrado: %1").arg(aArquivoCA));
    return pem + extra.readAll();
}

} // namespace

TEmailSmtp::TEmailSmtp(TConfigEmailSmtp aConfig)
    : fConfig(std::move(aConfig))
{
}

QString TEmailSmtp::TipoMimeDe(const QString& aNomeArquivo)
{
    // Only the part after the last dot counts, in any case: "nota.PDF" is found as "pdf", while
    // "a.tar.gz" looks for "gz" and gets the generic type, as does a name without extension.
    const QString ext = QFileInfo(aNomeArquivo).suffix().toLower();
    static const QList<QPair<QString, QString>> tipos = {
        { QStringLiteral("pdf"), QStringLiteral("application/pdf") },
        { QStringLiteral("xml"), QStringLiteral("application/xml") },
        { QStringLiteral("zip"), QStringLiteral("application/zip") },
        { QStringLiteral("txt"), QStringLiteral("text/plain") },
        { QStringLiteral("csv"), QStringLiteral("text/csv") },
        { QStringLiteral("html"), QStringLiteral("text/html") },
        { QStringLiteral("png"), QStringLiteral("image/png") },
        { QStringLiteral("jpg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("jpeg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet") },
    };
    for (const auto& [e, tipo] : tipos)
        if (e == ext)
            return tipo;
    return QStringLiteral("application/octet-stream");
}

// Writes headers, blank line and body into one buffer with CRLF line ends. CopiaOculta is left out
// on purpose: those addresses travel only in the envelope that Enviar sets, so the other
// recipients do not see them. A bad address or header field raises an EErro before anything is
// sent.
QByteArray TEmailSmtp::MontarMensagem(
    const TMensagemEmail& aMensagem, const QString& aRemetente, const QDateTime& aData, const QString& aIdMensagem)
{
    QByteArray m;
    auto cabecalho = [&m](const QByteArray& aNome, const QByteArray& aValor) { m += aNome + ": " + aValor + CRLF; };
    auto lista = [](const QStringList& aEnderecos) {
        QList<QByteArray> partes;
        for (const QString& e : aEnderecos)
            partes << e.toLatin1();
        // One address per folded line, which keeps a long list from making an overlong header
        // line.
        return partes.join(",\r\n ");
    };

    cabecalho("Date", DataRfc5322(aData).toLatin1());
    cabecalho("From", Nomeado(aMensagem.NomeRemetente, aRemetente));
    const QStringList para = Enderecos(aMensagem.Para);
    const QStringList copia = Enderecos(aMensagem.Copia);
    const QStringList responder = Enderecos(aMensagem.ResponderPara);
    if (!para.isEmpty())
        cabecalho("To", lista(para));
    if (!copia.isEmpty())
        cabecalho("Cc", lista(copia));
    if (!responder.isEmpty())
        cabecalho("Reply-To", lista(responder));
    cabecalho("Message-ID", "<" + aIdMensagem.toLatin1() + ">");
    cabecalho("Subject", TextoCabecalho(aMensagem.Assunto));
    for (const auto& [nome, valor] : aMensagem.Cabecalhos) {
        static const QRegularExpression campo(QStringLiteral("^[A-Za-z][A-Za-z0-9-]{0,60}$"));
        // Fields written by this method may not come a second time from the caller, and "bcc"
        // would reveal the hidden recipients.
        static const QStringList reservados = { "date", "from", "to", "cc", "bcc", "reply-to", "message-id", "subject",
            "mime-version", "content-type", "content-transfer-encoding" };
        if (!campo.match(nome).hasMatch() || reservados.contains(nome.toLower()))
            throw EErro(QStringLiteral("Campo de cabeçalho de e-mail inválido: %1").arg(nome.left(60)));
        // Line breaks are removed here, not turned into spaces: a folded value "a\r\n b" becomes
        // "a b", where SemQuebras alone would leave two spaces.
        cabecalho(nome.toLatin1(), TextoCabecalho(QString(valor).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'))));
    }
    cabecalho("MIME-Version", "1.0");

    QString corpo = aMensagem.Corpo;
    // CRLF first, then any lone CR, so that every line ends in the "\n" QuotedPrintable splits at.
    // In the opposite order each CRLF would count as two line ends.
    corpo.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray tipoCorpo = aMensagem.CorpoHtml ? "text/html" : "text/plain";
    const QByteArray textoCorpo = QuotedPrintable(corpo.toUtf8());

    if (aMensagem.Anexos.isEmpty()) {
        cabecalho("Content-Type", tipoCorpo + "; charset=UTF-8");
        cabecalho("Content-Transfer-Encoding", "quoted-printable");
        m += CRLF + textoCorpo;
        return m;
    }

    // The boundary must not occur inside a part. Its "=_" cannot: quoted-printable follows "="
    // only with hex digits or a line break, and base64 has no "_". The random number and the time
    // tell one message from another.
    const QByteArray fronteira = "=_notivo_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "_"
        + QByteArray::number(static_cast<qulonglong>(aData.toMSecsSinceEpoch()), 16);
    cabecalho("Content-Type", "multipart/mixed;\r\n boundary=\"" + fronteira + "\"");
    m += CRLF + "This is a multi-part message in MIME format." + CRLF;
    m += "--" + fronteira + CRLF;
    m += "Content-Type: " + tipoCorpo + "; charset=UTF-8" + CRLF;
    m += "Content-Transfer-Encoding: quoted-printable" + CRLF + CRLF;
    // QuotedPrintable ends its text with CRLF and Base64EmLinhas each of its lines, so the next
    // "--" begins a line, as a delimiter must.
    m += textoCorpo;
    for (const TAnexoEmail& anexo : aMensagem.Anexos) {
        const QString tipo = anexo.TipoMime.isEmpty() ? TipoMimeDe(anexo.Nome) : anexo.TipoMime;
        m += "--" + fronteira + CRLF;
        m += "Content-Type: " + tipo.toLatin1() + ";\r\n " + ParametroNome("name", anexo.Nome) + CRLF;
        m += "Content-Transfer-Encoding: base64" + CRLF;
        m += QByteArray("Content-Disposition: ") + (anexo.EmLinha ? "inline" : "attachment") + ";\r\n "
            + ParametroNome("filename", anexo.Nome) + CRLF + CRLF;
        m += Base64EmLinhas(anexo.Dados);
    }
    // The "--" after the boundary marks the end of the last part.
    m += "--" + fronteira + "--" + CRLF;
    return m;
}

namespace {

// The server always verified, TLS 1.2 at least, STARTTLS when asked or when a password is sent; aBlobCA holds
// the trusted certificates of the configured file for as long as the transfer runs.
void ConfigurarSeguranca(CURL* c, const TConfigEmailSmtp& aConfig, bool aComSenha, QByteArray& aBlobCA)
{
    // The certificate must lead to a trusted authority, and with the value 2 below its name must
    // match the server as well.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // With SSL the connection is encrypted from the first byte and STARTTLS plays no part.
    // Otherwise CURLUSESSL_ALL gives up before the login when the server offers no STARTTLS, while
    // CURLUSESSL_TRY carries on in the clear.
    if (!aConfig.SSL)
        curl_easy_setopt(
            c, CURLOPT_USE_SSL, static_cast<long>((aConfig.TLS || aComSenha) ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!aConfig.ArquivoCA.isEmpty()) {
        aBlobCA = CertificadosConfiaveis(c, aConfig.ArquivoCA);
        // CURL_BLOB_NOCOPY makes libcurl read straight from aBlobCA, so the caller must own that
        // buffer and leave it untouched until the transfer ends.
        curl_blob blob { aBlobCA.data(), static_cast<size_t>(aBlobCA.size()), CURL_BLOB_NOCOPY };
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
}

// The failure of a send, in words: what the transfer says, or what the server refused (login, recipient,
// size) with its own answer.
[[noreturn]] void LancarFalhaEnvio(CURLcode rc,
    const char* erro,
    const TConversa& conversa,
    const QString& servidor,
    const TConfigEmailSmtp& aConfig,
    qsizetype aTamanho)
{
    // libcurl does not fill the error buffer on every failure; the general text for the code then
    // stands in.
    const QString detalhe = doCitarTextoExterno(erro[0] ? QByteArray(erro) : QByteArray(curl_easy_strerror(rc)));
    const QString alvo = QStringLiteral("%1:%2").arg(servidor).arg(aConfig.Porta);
    // The first refusal explains more than the last reply, which may only answer QUIT; curl's own
    // text serves when the server said nothing.
    const QString resposta = !conversa.Recusa.isEmpty() ? conversa.Recusa
        : conversa.Resposta.isEmpty()                   ? detalhe
                                                        : conversa.Resposta;
    // Worked out here but used after the switch, so connection, certificate and login failures are
    // reported first.
    const bool tamanho = rc == CURLE_FILESIZE_EXCEEDED || conversa.Recusa.startsWith(QLatin1String("552"))
        || conversa.Recusa.contains(QLatin1String("5.3.4"));
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
        throw EErro(QStringLiteral("Não foi possível conectar ao servidor de e-mail %1 (%2).").arg(alvo, detalhe));
    case CURLE_OPERATION_TIMEDOUT:
        // No reply at all means the server was never really reached, so the message speaks of
        // connecting.
        if (conversa.Resposta.isEmpty())
            throw EErro(
                QStringLiteral("Não foi possível conectar ao servidor de e-mail %1 (tempo esgotado).").arg(alvo));
        // a server that greeted and then stopped answering: the wait is what failed, not its last words
        throw EErro(QStringLiteral("O servidor de e-mail %1 parou de responder (tempo esgotado)%2.")
                        .arg(alvo,
                            conversa.Comando.isEmpty() ? QString()
                                                       : QStringLiteral(" após o comando %1").arg(conversa.Comando)));
    case CURLE_PEER_FAILED_VERIFICATION:
        throw EErro(QStringLiteral("O certificado do servidor de e-mail %1 não é confiável (%2).").arg(alvo, detalhe));
    case CURLE_USE_SSL_FAILED:
        throw EErro(QStringLiteral("O servidor de e-mail %1 não oferece conexão segura (STARTTLS); a senha não foi "
                                   "enviada.")
                        .arg(alvo));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
        throw EErro(
            QStringLiteral("Falha na conexão segura (TLS) com o servidor de e-mail %1 (%2).").arg(alvo, detalhe));
    case CURLE_LOGIN_DENIED:
        throw EErro(
            QStringLiteral("O servidor de e-mail recusou o login do usuário %1 (%2).").arg(aConfig.Usuario, resposta));
    default:
        break;
    }
    // Comes before the checks by command: a 552 given in answer to RCPT is about size, not about
    // that recipient. The size is rounded up, so 1025 bytes show as 2 KB.
    if (tamanho)
        throw EErro(QStringLiteral("A mensagem (%1 KB) excede o tamanho aceito pelo servidor de e-mail (%2).")
                        .arg((aTamanho + 1023) / 1024)
                        .arg(resposta));
    // A 530 asks for authentication whichever command it answers, so it counts as a login failure
    // even after MAIL.
    if (conversa.ComandoRecusado == QLatin1String("AUTH") || conversa.Recusa.startsWith(QLatin1String("530")))
        throw EErro(
            QStringLiteral("O servidor de e-mail recusou o login do usuário %1 (%2).").arg(aConfig.Usuario, resposta));
    if (conversa.ComandoRecusado == QLatin1String("RCPT"))
        throw EErro(QStringLiteral("O servidor de e-mail recusou o destinatário %1 (%2).")
                        .arg(conversa.Destinatario, resposta));
    throw EErro(QStringLiteral("Falha ao enviar o e-mail pelo servidor %1: %2").arg(alvo, resposta));
}

} // namespace

void TEmailSmtp::Enviar(const TMensagemEmail& aMensagem)
{
    // A static local is initialised once, even with several threads sending, so the global setup
    // of libcurl is not repeated for each message.
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(iniciado);

    const QString servidor = fConfig.Servidor.trimmed();
    if (servidor.isEmpty())
        throw EErro(QStringLiteral("Servidor SMTP não informado."));
    if (fConfig.Porta <= 0 || fConfig.Porta > 65535)
        throw EErro(QStringLiteral("Porta do servidor SMTP inválida: %1.").arg(fConfig.Porta));
    // Without a sender in the message the login serves as one, so it must then be a full address.
    const QString remetente = (aMensagem.De.trimmed().isEmpty() ? fConfig.Usuario : aMensagem.De).trimmed();
    ValidarEndereco(remetente);
    // The envelope takes all three lists, hidden copies included; ResponderPara only fills a
    // header.
    const QStringList destinatarios
        = Enderecos(aMensagem.Para) + Enderecos(aMensagem.Copia) + Enderecos(aMensagem.CopiaOculta);
    if (destinatarios.isEmpty())
        throw EErro(QStringLiteral("Informe o e-mail do destinatário!"));

    const QString dominio = remetente.section(QLatin1Char('@'), 1);
    const QString id = QStringLiteral("%1.%2@%3")
                           .arg(QString::number(QRandomGenerator::global()->generate64(), 16))
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(dominio);
    // Built before the connection opens, so invalid content fails without contacting the server.
    const QByteArray mensagem = MontarMensagem(aMensagem, remetente, Relogio(), id);

    CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw EErro(QStringLiteral("Erro Interno: não foi possível iniciar o cliente de e-mail."));
    CURL* c = curl.get();
    const QString endereco
        = QStringLiteral("%1://%2:%3")
              .arg(fConfig.SSL ? QStringLiteral("smtps") : QStringLiteral("smtp"))
              .arg(servidor.contains(QLatin1Char(':')) ? QLatin1Char('[') + servidor + QLatin1Char(']') : servidor)
              .arg(fConfig.Porta);
    const QByteArray url = endereco.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Without SSL or TLS, the password would cross the network in the clear: STARTTLS becomes mandatory
    // whenever there is one to send; a relay without login may still run in the clear.
    const bool comSenha = !fConfig.Usuario.isEmpty() || !fConfig.Senha.isEmpty();
    QByteArray blobCA;
    ConfigurarSeguranca(c, fConfig, comSenha, blobCA);
    const QByteArray usuario = fConfig.Usuario.toUtf8();
    QByteArray senha = fConfig.Senha.toUtf8();
    if (comSenha) {
        curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, senha.constData());
    }
    const QByteArray de = "<" + remetente.toUtf8() + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, de.constData());
    ListaPtr rcpt(nullptr, curl_slist_free_all);
    for (const QString& d : destinatarios) {
        const QByteArray item = "<" + d.toUtf8() + ">";
        // curl_slist_append copies the text and returns the head of the list, so item may go at
        // the end of each turn while rcpt takes the list back. libcurl does not copy the list
        // itself, so rcpt must live through the transfer.
        rcpt.reset(curl_slist_append(rcpt.release(), item.constData()));
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    TLeitura leitura { &mensagem };
    curl_easy_setopt(c, CURLOPT_READFUNCTION, Ler);
    curl_easy_setopt(c, CURLOPT_READDATA, &leitura);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Lets libcurl announce the size with MAIL when the server supports it, so a message too large
    // can be refused before it is sent.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mensagem.size()));
    if (fConfig.TempoLimiteMs > 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(fConfig.TempoLimiteMs));
        // Connecting gets the whole limit but never over 30 seconds: 10000 stays 10000, 120000
        // becomes 30000. With zero or less, libcurl's defaults apply.
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(fConfig.TempoLimiteMs, 30000)));
    }
    TConversa conversa;
    conversa.Progresso = OnProgresso;
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, Rastro);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &conversa);
    // Needed for Rastro: libcurl calls the debug function only in verbose mode. Without it no
    // reply would be recorded and no step reported.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);

    if (OnProgresso)
        OnProgresso(QStringLiteral("Conectando ao servidor de e-mail %1 ...").arg(servidor));
    const CURLcode rc = curl_easy_perform(c);
    // Done before the result is examined, because the failure path leaves by an exception.
    senha.fill('\0');
    if (rc == CURLE_OK) {
        if (OnProgresso)
            OnProgresso(QStringLiteral("Enviado com sucesso!"));
        return;
    }

    LancarFalhaEnvio(rc, erro, conversa, servidor, fConfig, mensagem.size());
}
