/*
 * Plays a state tax authority for NF-e web services over HTTPS with client certificates. Bytes
 * gather per connection in Ler until a request is complete; Processar opens the SOAP envelope,
 * applies the refusals common to the services and hands the request to the handler of its root
 * element, whose answer goes back in an envelope. The handlers share the stored state, the
 * authority chosen by the request path and the faults read for the current request, so they rely
 * on requests being handled one at a time. Iniciar has to run first: it creates the certificates,
 * loads the state and opens the port.
 */
#include "TSimuladorSefaz.h"

#include "TGeradorCertificadosTeste.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/ssl/TDadosCertificado.h"
#include "fiscal/ws/TCodigosUF.h"
#include "fiscal/ws/TXmlSoap.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QSettings>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/socket.h>

namespace {

using L = TFiscalXmlReader;
const QString NS = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString VER_APLIC = QStringLiteral("SIM-NOTIVO-1.0");

QString T(xmlNodePtr aNo, const char* aFilho) { return L::Texto(L::Filho(aNo, aFilho)); }

// The value is escaped, so a message or a client's text holding <, > or & cannot break the
// answer's XML; the name goes in as it is.
QString Elem(const char* aNome, const QString& aValor)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(aNome), aValor.toHtmlEscaped());
}

// The first eight characters name the company, the rest its branch and the check digits.
// 11222333000181 gives 11222333, so a certificate of the head office also signs for a branch.
QString Raiz8(const QString& aCNPJ) { return aCNPJ.left(8); }

const char* const XNOME_HOMOLOGACAO = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Check digits of a CNPJ (letters of an alphanumeric one count as their code minus 48) or of a CPF: modulo 11
// over weights 2..9 (CNPJ) or 2..11 (CPF) from the right. A number of one repeated character is invalid too.
bool DocumentoValido(const QString& aNumero)
{
    // The length picks the rule: 14 characters for a CNPJ, 11 for a CPF. Other lengths, the empty
    // text included, leave here, before at(0) below reads the first character.
    const bool cnpj = aNumero.size() == 14;
    if (!cnpj && aNumero.size() != 11)
        return false;
    // A number such as 00000000000 satisfies the modulo 11 sums, so it needs a refusal of its own.
    if (aNumero.count(aNumero.at(0)) == aNumero.size())
        return false;
    // Gives the check digit for the first aTamanho characters, read from the right. For
    // 11222333000181 the sum over twelve characters is 102, remainder 3, digit 11 - 3 = 8; over
    // thirteen, with that 8 included, it is 120, remainder 10, digit 1. Remainders 0 and 1 give 0,
    // since 11 minus either has two digits.
    auto digito = [&](qsizetype aTamanho) {
        int soma = 0;
        int peso = 2;
        for (qsizetype i = aTamanho - 1; i >= 0; --i) {
            soma += (aNumero.at(i).unicode() - '0') * peso;
            peso = cnpj && peso == 9 ? 2 : peso + 1;
        }
        const int resto = soma % 11;
        return resto < 2 ? 0 : 11 - resto;
    };
    const qsizetype n = aNumero.size();
    return aNumero.at(n - 2).digitValue() == digito(n - 2) && aNumero.at(n - 1).digitValue() == digito(n - 1);
}

// A value of the layout (up to two decimals) in cents.
// A date-time with its offset later than the receipt, in true time: the authority compares instants and allows
// a few minutes of clock drift (703 for dhEmi, 578 for dhEvento).
bool DepoisDoRecebimento(const QString& aTexto)
{
    // A text that does not parse gives false, so an unreadable date is not refused by this test.
    // With a receipt at 12:00:00-03:00, both 12:05:00-03:00 and 15:05:00Z are the same accepted
    // instant, and one second later is refused.
    const QDateTime t = QDateTime::fromString(aTexto.trimmed(), Qt::ISODate);
    return t.isValid() && t.toSecsSinceEpoch() > QDateTime::currentSecsSinceEpoch() + 5 * 60;
}

// Counts money in whole cents, so that sums compare exactly, without floating point rounding.
// "10.5" gives 1000 + 50 = 1050, "7" gives 700 and an empty text gives 0, which lets an empty
// total count as nothing; digits after the second decimal are cut.
qint64 Centavos(const QString& aValor)
{
    const qsizetype ponto = aValor.indexOf(QLatin1Char('.'));
    const QString inteiro = ponto < 0 ? aValor : aValor.left(ponto);
    const QString fracao = ponto < 0 ? QString() : aValor.mid(ponto + 1);
    return inteiro.toLongLong() * 100 + fracao.leftJustified(2, QLatin1Char('0')).left(2).toLongLong();
}

// Server certificate for 127.0.0.1 and localhost, issued by the test CA.
void EmitirCertificadoServidor(const TCertificadoTeste& aAC, const QString& aPem, const QString& aChave)
{
    EVP_PKEY* chave = EVP_RSA_gen(2048);
    X509* c = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that admits extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), static_cast<long>(QDateTime::currentSecsSinceEpoch()));
    // Valid since yesterday, so that a client whose clock runs a little behind still accepts it,
    // and until five years of 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -86400);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 365 * 5);
    X509_set_pubkey(c, chave);
    X509_NAME* nome = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        nome, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SEFAZ SIMULADA"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer has to repeat the CA's subject name, by which a client finds the CA that signed
    // the certificate.
    X509_set_issuer_name(c, X509_get_subject_name(aAC.Certificado.get()));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, aAC.Certificado.get(), c, nullptr, nullptr, 0);
    // A client that connects to an IP address compares it with the IP entry, not with the DNS one,
    // so both forms of the local host are listed. CA:FALSE keeps this certificate from issuing
    // others.
    const char* exts[][2]
        = { { "subjectAltName", "DNS:localhost,IP:127.0.0.1" }, { "basicConstraints", "critical,CA:FALSE" },
              { "keyUsage", "critical,digitalSignature,keyEncipherment" }, { "extendedKeyUsage", "serverAuth" } };
    for (const auto& e : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
        X509_add_ext(c, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(c, aAC.Chave.get(), EVP_sha256());
    // The caller chooses what is written into the memory BIO, and the lambda puts the result in a
    // file open to its owner alone. The data pointer belongs to the BIO, so BIO_free comes after
    // the write.
    auto gravar = [](const QString& aArq, auto aEscrever) {
        BIO* b = BIO_new(BIO_s_mem());
        aEscrever(b);
        char* dados = nullptr;
        const long n = BIO_get_mem_data(b, &dados);
        QFile f(aArq);
        if (!f.open(QIODevice::WriteOnly) || f.write(dados, n) != n)
            throw std::runtime_error(("não foi possível gravar " + aArq).toStdString());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        BIO_free(b);
    };
    gravar(aPem, [&](BIO* b) { PEM_write_bio_X509(b, c); });
    gravar(aChave, [&](BIO* b) { PEM_write_bio_PrivateKey(b, chave, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(c);
    EVP_PKEY_free(chave);
}

// The namespace of the result element ends with the service's name, so aServicoWsdl has to match
// the request's service. aDoc is finished XML and goes in without escaping.
QByteArray Envelope(const QString& aServicoWsdl, const QString& aDoc)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><nfeResultMsg xmlns=\"")
        + NS + QStringLiteral("/wsdl/") + aServicoWsdl + QStringLiteral("\">") + aDoc
        + QStringLiteral("</nfeResultMsg></soap:Body></soap:Envelope>"))
        .toUtf8();
}

// SOAP 1.2 fault with the Receiver code. Processar uses it where the request's root is unreadable
// or unknown and no answer document can be chosen; after that, refusals travel as cStat in the
// service's own document. It is also the body of the simulated HTTP 500.
QByteArray Fault(const QString& aTexto)
{
    return (
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                       "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code>"
                       "<soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt-BR\">")
        + aTexto.toHtmlEscaped()
        + QStringLiteral("</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>"))
        .toUtf8();
}

// Maps the request's root element to its service. It doubles as the list of requests Processar
// accepts: a root absent here gets a fault, and a new one needs a schema and a handler there too.
const QHash<QString, QString>& ServicoWsdl()
{
    static const QHash<QString, QString> m = { { QStringLiteral("consStatServ"), QStringLiteral("NFeStatusServico4") },
        { QStringLiteral("enviNFe"), QStringLiteral("NFeAutorizacao4") },
        { QStringLiteral("consReciNFe"), QStringLiteral("NFeRetAutorizacao4") },
        { QStringLiteral("consSitNFe"), QStringLiteral("NFeConsultaProtocolo4") },
        { QStringLiteral("inutNFe"), QStringLiteral("NFeInutilizacao4") },
        { QStringLiteral("envEvento"), QStringLiteral("NFeRecepcaoEvento4") } };
    return m;
}

} // namespace

// Switches count by their presence, values by the argument after the name. A name that is absent
// or last gives the default, and a number that does not parse gives 0.
void TFalhasSimulador::LerArgumentos(const QStringList& aArgs)
{
    auto valor = [&](const QString& aNome, const QString& aPadrao = QString()) {
        const qsizetype i = aArgs.indexOf(aNome);
        return i >= 0 && i + 1 < aArgs.size() ? aArgs.at(i + 1) : aPadrao;
    };
    Servico = valor(QStringLiteral("--falha-servico"));
    Atraso = valor(QStringLiteral("--atraso"), QStringLiteral("0")).toInt();
    Reset = aArgs.contains(QStringLiteral("--reset"));
    Http500 = aArgs.contains(QStringLiteral("--http500"));
    Malformado = aArgs.contains(QStringLiteral("--malformado"));
    Vazio = aArgs.contains(QStringLiteral("--vazio"));
    Html = aArgs.contains(QStringLiteral("--html"));
    Binario = aArgs.contains(QStringLiteral("--binario"));
    Gigante = aArgs.contains(QStringLiteral("--gigante"));
    Redirecionar = valor(QStringLiteral("--redirecionar"));
    EmProcessamento = valor(QStringLiteral("--em-processamento"), QStringLiteral("0")).toInt();
    Denegar = valor(QStringLiteral("--denegar"), QStringLiteral("0")).toInt();
    Paralisado = valor(QStringLiteral("--paralisado"), QStringLiteral("0")).toInt();
    ConsumoIndevido = aArgs.contains(QStringLiteral("--consumo-indevido"));
    PrazoCancelamentoHoras = valor(QStringLiteral("--prazo-cancelamento"), QStringLiteral("24")).toInt();
}

// A key in the file overrides the value held now, and an absent key keeps it, because the current
// value is passed as the default. With --atraso 500 and a file holding just http500=true, the
// result is a delay of 500 ms followed by HTTP 500.
void TFalhasSimulador::LerArquivo(const QString& aArquivo)
{
    if (!QFile::exists(aArquivo))
        return;
    QSettings s(aArquivo, QSettings::IniFormat);
    Servico = s.value(QStringLiteral("servico"), Servico).toString();
    Atraso = s.value(QStringLiteral("atraso"), Atraso).toInt();
    Reset = s.value(QStringLiteral("reset"), Reset).toBool();
    Http500 = s.value(QStringLiteral("http500"), Http500).toBool();
    Malformado = s.value(QStringLiteral("malformado"), Malformado).toBool();
    Vazio = s.value(QStringLiteral("vazio"), Vazio).toBool();
    Html = s.value(QStringLiteral("html"), Html).toBool();
    Binario = s.value(QStringLiteral("binario"), Binario).toBool();
    Gigante = s.value(QStringLiteral("gigante"), Gigante).toBool();
    Redirecionar = s.value(QStringLiteral("redirecionar"), Redirecionar).toString();
    EmProcessamento = s.value(QStringLiteral("emProcessamento"), EmProcessamento).toInt();
    Denegar = s.value(QStringLiteral("denegar"), Denegar).toInt();
    Paralisado = s.value(QStringLiteral("paralisado"), Paralisado).toInt();
    ConsumoIndevido = s.value(QStringLiteral("consumoIndevido"), ConsumoIndevido).toBool();
    PrazoCancelamentoHoras = s.value(QStringLiteral("prazoCancelamentoHoras"), PrazoCancelamentoHoras).toInt();
}

TSimuladorSefaz::TSimuladorSefaz(const TOpcoes& aOpcoes, QObject* aPai)
    : QObject(aPai)
    , fOpcoes(aOpcoes)
    , fVerificador(std::make_unique<TDFeSSL>())
{
    // Code 0 means an unknown state; stopping here keeps it out of the protocols, receipts and
    // answers built from fCUF.
    fCUF = TCodigosUF::Codigo(fOpcoes.UF);
    if (fCUF == 0)
        throw std::runtime_error(("UF inválida: " + fOpcoes.UF).toStdString());
    if (fOpcoes.PastaSchemas.isEmpty())
        fOpcoes.PastaSchemas = QStringLiteral(NOTIVO_SCHEMAS_PADRAO);
}

// Defaulted here, where TDFeSSL is a complete type, as its deletion by the unique_ptr needs.
TSimuladorSefaz::~TSimuladorSefaz() = default;

// With port 0 in the options the system picks the port, so the address is right only after listen.
QString TSimuladorSefaz::Endereco() const { return QStringLiteral("https://127.0.0.1:%1").arg(Porta()); }
quint16 TSimuladorSefaz::Porta() const { return fServidor.serverPort(); }

// Starts from the command line's faults at each call and lays the file over them, so removing a
// key from controle.ini brings the option's value back without a restart.
TFalhasSimulador TSimuladorSefaz::Falhas() const
{
    TFalhasSimulador f = fOpcoes.Falhas;
    f.LerArquivo(QDir(fOpcoes.Pasta).filePath(QStringLiteral("controle.ini")));
    return f;
}

// The order matters: the certificates have to exist before the TLS set-up reads them, the state is
// loaded before a request can change it, and the port opens before the address table is written,
// since a port of 0 gets its real number only there.
void TSimuladorSefaz::Iniciar()
{
    const QDir pasta(fOpcoes.Pasta);
    if (!QDir().mkpath(fOpcoes.Pasta))
        throw std::runtime_error(("não foi possível criar " + fOpcoes.Pasta).toStdString());
    const QString pemServidor = pasta.filePath(QStringLiteral("servidor.pem"));
    const QString chaveServidor = pasta.filePath(QStringLiteral("servidor-chave.pem"));
    // Both files are looked for, as the server's certificate is of use only with the CA that
    // signed it; if one is missing, the test certificates and the server's pair are written anew.
    // Otherwise they stay, so clients that trust the CA keep working after a restart.
    if (!QFile::exists(pemServidor) || !QFile::exists(pasta.filePath(QStringLiteral("ac-teste.pem")))) {
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        gerador.GravarPasta(fOpcoes.Pasta, fOpcoes.Senha);
        EmitirCertificadoServidor(gerador.AC(), pemServidor, chaveServidor);
    }
    // The signatures it receives are checked against the test CA and the clients' CAs it was given.
    fVerificador->Confianca.CAsExtras
        = QStringList { pasta.filePath(QStringLiteral("ac-teste.pem")) } + fOpcoes.CAsClientes;
    fEstado = std::make_unique<TEstadoSimulador>(pasta.filePath(QStringLiteral("estado.json")));
    fEstado->Carregar();

    auto lerArquivo = [](const QString& aArq) {
        QFile f(aArq);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("não foi possível ler " + aArq).toStdString());
        return f.readAll();
    };
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(lerArquivo(pemServidor)));
    conf.setPrivateKey(QSslKey(lerArquivo(chaveServidor), QSsl::Rsa));
    // TLS accepts clients from the same CAs as the signature check above, so an extra CA has to
    // reach both lists.
    QList<QSslCertificate> cas = QSslCertificate::fromData(lerArquivo(pasta.filePath(QStringLiteral("ac-teste.pem"))));
    for (const QString& extra : fOpcoes.CAsClientes)
        cas += QSslCertificate::fromPath(extra);
    conf.setCaCertificates(cas);
    // On a server VerifyPeer makes the client's certificate mandatory, and Ler takes from it the
    // CNPJ that the documents are compared with.
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    fServidor.setSslConfiguration(conf);
    fServidor.setHandshakeTimeout(10000);
    // Connected before listen, so that the first connection is not missed.
    QObject::connect(&fServidor, &QTcpServer::pendingConnectionAvailable, this, &TSimuladorSefaz::NovaConexao);
    if (!fServidor.listen(QHostAddress::LocalHost, fOpcoes.Porta))
        throw std::runtime_error(("não foi possível escutar: " + fServidor.errorString()).toStdString());

    // Address table pointing the state's services and those of the contingency authorities (both
    // environments) at the simulator.
    QString ini;
    // Three authorities in two environments give six sections. The paths differ by authority
    // because Ler tells them apart by the path alone; the two environments share a path, and tpAmb
    // in the request is what tells them apart.
    for (const auto& [secao, caminho] : { std::pair { fOpcoes.UF, QStringLiteral("/ws/") },
             std::pair { QStringLiteral("SVC-AN"), QStringLiteral("/svc-an/ws/") },
             std::pair { QStringLiteral("SVC-RS"), QStringLiteral("/svc-rs/ws/") } })
        for (const char* amb : { "P", "H" }) {
            ini += QStringLiteral("[NFe_%1_%2]\n").arg(secao, QLatin1String(amb));
            const QString base = Endereco() + caminho;
            ini += QStringLiteral("NfeStatusServico_4.00=%1NFeStatusServico4\n").arg(base);
            ini += QStringLiteral("NFeAutorizacao_4.00=%1NFeAutorizacao4\n").arg(base);
            ini += QStringLiteral("NFeRetAutorizacao_4.00=%1NFeRetAutorizacao4\n").arg(base);
            ini += QStringLiteral("NfeConsultaProtocolo_4.00=%1NFeConsultaProtocolo4\n").arg(base);
            ini += QStringLiteral("NfeInutilizacao_4.00=%1NFeInutilizacao4\n").arg(base);
            ini += QStringLiteral("RecepcaoEvento_1.00=%1NFeRecepcaoEvento4\n\n").arg(base);
        }
    QFile fi(pasta.filePath(QStringLiteral("servicos.ini")));
    if (!fi.open(QIODevice::WriteOnly) || fi.write(ini.toUtf8()) < 0)
        throw std::runtime_error("não foi possível gravar servicos.ini");
    fi.close();
    // A failure to write this file does not stop the start, unlike servicos.ini.
    QFile fe(pasta.filePath(QStringLiteral("endereco.txt")));
    if (fe.open(QIODevice::WriteOnly))
        fe.write(Endereco().toUtf8() + "\n");
}

void TSimuladorSefaz::NovaConexao()
{
    // One signal can stand for several connections, so the queue is emptied.
    while (fServidor.hasPendingConnections()) {
        auto* s = qobject_cast<QSslSocket*>(fServidor.nextPendingConnection());
        if (!s)
            continue;
        QObject::connect(s, &QSslSocket::readyRead, this, [this, s] { Ler(s); });
        // deleteLater waits for the event loop, so a Ler still running on the socket can finish
        // before it is deleted.
        QObject::connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected raise no new signal, so they are read
        // at once; without this, a client that sent its whole request early would wait for an
        // answer.
        if (s->bytesAvailable() > 0)
            Ler(s);
    }
}

// Writes head and body as one block with the true Content-Length, also when the body is empty, so
// a client can tell an empty answer from an unfinished one. The text in aCabecalhos goes in as it
// is, so its lines have to end in CRLF. Statuses other than 200, 500 and 307 get the text Bad
// Request.
void TSimuladorSefaz::Responder(QSslSocket* aSocket,
    int aStatus,
    const QByteArray& aCorpo,
    bool aFechar,
    const QByteArray& aTipo,
    const QByteArray& aCabecalhos)
{
    const char* texto = aStatus == 200 ? "OK"
        : aStatus == 500               ? "Internal Server Error"
        : aStatus == 307               ? "Temporary Redirect"
                                       : "Bad Request";
    QByteArray r = "HTTP/1.1 " + QByteArray::number(aStatus) + " " + texto + "\r\n";
    r += "Content-Type: " + aTipo + "\r\n" + aCabecalhos;
    r += "Content-Length: " + QByteArray::number(aCorpo.size()) + "\r\n";
    if (aFechar)
        r += "Connection: close\r\n";
    r += "\r\n" + aCorpo;
    aSocket->write(r);
    // disconnectFromHost first sends what is still waiting to be written, so the answer is not
    // cut.
    if (aFechar)
        aSocket->disconnectFromHost();
}

// Runs when bytes arrive, perhaps with part of a request or with several. The unused rest lives in
// the socket's "buffer" property between calls; the loop takes complete requests in order and
// stops at the first incomplete one.
void TSimuladorSefaz::Ler(QSslSocket* s)
{
    QByteArray buffer = s->property("buffer").toByteArray() + s->readAll();
    for (;;) {
        const qsizetype fimCab = buffer.indexOf("\r\n\r\n");
        // A head without its end is waited for up to 64 KB; beyond that the connection is dropped,
        // so a client that sends no blank line cannot fill the memory.
        if (fimCab < 0) {
            if (buffer.size() > 65536)
                s->abort();
            break;
        }
        const QList<QByteArray> linhas = buffer.left(fimCab).split('\n');
        // Without Content-Length the body counts as empty, and so it does when the length is no
        // number. Lines are compared in lower case because header names may come in either case.
        qsizetype tamanho = 0;
        bool fechar = false;
        for (const QByteArray& l : linhas) {
            const QByteArray t = l.trimmed().toLower();
            if (t.startsWith("content-length:"))
                tamanho = t.mid(15).trimmed().toLongLong();
            else if (t.startsWith("connection:") && t.contains("close"))
                fechar = true;
        }
        // Refused before waiting for the body: 16 MB is the largest accepted, and a negative
        // length would make the sums below end before the body starts.
        if (tamanho < 0 || tamanho > 16 * 1024 * 1024) {
            Responder(s, 400, QByteArray(), true);
            return;
        }
        // The body starts at fimCab + 4. With the head ending at 200 and a length of 1000, the
        // request is complete at 1204 bytes, and what follows stays for the next turn of the loop.
        if (buffer.size() < fimCab + 4 + tamanho)
            break;
        const QByteArray corpo = buffer.mid(fimCab + 4, tamanho);
        buffer.remove(0, fimCab + 4 + tamanho);

        const QByteArray linha = linhas.isEmpty() ? QByteArray() : linhas.first().toLower();
        // The path chooses the authority, and the handlers read it from this field; empty means
        // the state's own. It is set again for each request, since one connection may carry
        // requests for different authorities.
        fAutorizadora = linha.contains(" /svc-an/") ? QStringLiteral("SVC-AN")
            : linha.contains(" /svc-rs/")           ? QStringLiteral("SVC-RS")
                                                    : QString();
        const QString cnpj = TDadosCertificado::DeDER(s->peerCertificate().toDer()).CNPJ;
        QString raiz;
        // The request is processed before a fault is applied, so an authorized NF-e is stored even
        // when the client then gets a reset or an empty body. Such a client finds the NF-e on
        // record when it queries or sends it again.
        const QByteArray resposta = Processar(corpo, cnpj, raiz);
        // A copy, because a delayed answer may leave after another request has replaced
        // fFalhasAtuais.
        const TFalhasSimulador f = fFalhasAtuais;
        // With an empty Servico the faults below apply whatever the service; otherwise it is
        // compared with the request's root, such as enviNFe. An unreadable request leaves raiz
        // empty and then matches no named service.
        const bool aplica = f.Servico.isEmpty() || f.Servico.compare(raiz, Qt::CaseInsensitive) == 0;
        // Sends either a fault or the true answer. The first match wins, so with several faults
        // switched on a reset comes before HTTP 500, and that before the altered bodies.
        auto enviar = [this, s, f, aplica, resposta, fechar] {
            if (aplica && f.Reset) {
                // Linger switched on with zero seconds makes the close send a TCP reset instead of
                // a normal end, so the client sees a broken connection. It has to be set before
                // abort closes the descriptor.
                const linger l { 1, 0 };
                ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
                s->abort();
                return;
            }
            if (aplica && f.Http500)
                Responder(s, 500, Fault(QStringLiteral("Erro interno do servidor")), fechar);
            else if (aplica && f.Malformado)
                Responder(s, 200, "<html><body>Servico indisponivel", fechar);
            else if (aplica && f.Vazio)
                Responder(s, 200, QByteArray(), fechar);
            else if (aplica && f.Html)
                Responder(s, 200,
                    "<!DOCTYPE html><html><head><title>Manutencao</title></head><body><h1>Servico em "
                    "manutencao</h1></body></html>",
                    fechar, "text/html; charset=iso-8859-1");
            else if (aplica && f.Binario) {
                // Repeats terminal escapes, a zero byte and a byte that is not valid UTF-8 until
                // the body holds at least 64 KB. The length 8 is given because the constructor
                // would otherwise stop at the zero byte.
                QByteArray lixo;
                for (int i = 0; lixo.size() < 64 * 1024; ++i)
                    lixo += QByteArray("\x1b[31m\x07\x00\xff", 8) + QByteArray::number(i) + "\x1b]0;titulo\x07";
                Responder(s, 200, lixo, fechar);
            } else if (aplica && f.Gigante)
                Responder(s, 200, QByteArray(40 * 1024 * 1024, ' '), fechar);
            else if (aplica && !f.Redirecionar.isEmpty())
                Responder(s, 307, QByteArray(), fechar, "text/plain", "Location: " + f.Redirecionar.toUtf8() + "\r\n");
            else
                Responder(s, 200, resposta, fechar);
        };
        // The timer has the socket as its context, so the answer is dropped if the socket is
        // deleted in the meantime. Leaving the loop, not the method, lets the rest of the buffer
        // be stored.
        if (aplica && f.Atraso > 0) {
            QTimer::singleShot(f.Atraso, s, enviar);
            break;
        }
        enviar();
        if (fechar || s->state() != QAbstractSocket::ConnectedState)
            return;
    }
    s->setProperty("buffer", buffer);
}

// Turns a request body into a SOAP answer. The checks go from the general to the particular:
// envelope, known root, simulated refusals, schema, signatures, environment. The first refusal
// stands, and a request without one reaches its handler. aRaiz is filled as soon as a request
// element is found, so the caller can match it with the fault's service.
QByteArray TSimuladorSefaz::Processar(const QByteArray& aCorpo, const QString& aCNPJCliente, QString& aRaiz)
{
    // Read once per request, so that the handlers and Ler work with the same switches even if
    // controle.ini changes meanwhile.
    fFalhasAtuais = Falhas();
    const TFalhasSimulador& f = fFalhasAtuais;
    L leitor;
    try {
        leitor.CarregarXml(aCorpo);
    } catch (const std::exception& e) {
        return Fault(QStringLiteral("Requisição inválida: ") + QString::fromUtf8(e.what()));
    }
    xmlNodePtr corpo = L::Filho(leitor.Raiz(), "Body");
    xmlNodePtr dados = corpo ? L::Filho(corpo, "nfeDadosMsg") : nullptr;
    xmlNodePtr req = nullptr;
    // Text between the tags is skipped; the first element under nfeDadosMsg is the request.
    for (xmlNodePtr n = dados ? dados->children : nullptr; n && !req; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            req = n;
    if (!req)
        return Fault(QStringLiteral("Requisição sem nfeDadosMsg"));
    aRaiz = QString::fromUtf8(reinterpret_cast<const char*>(req->name));
    if (!ServicoWsdl().contains(aRaiz))
        return Fault(QStringLiteral("Serviço desconhecido: ") + aRaiz);
    // The request leaves the envelope here: schema and signatures are checked on this text, and
    // the handlers parse it again.
    const QString xml = TXmlSoap::NoParaTexto(req);
    const QString wsdl = ServicoWsdl().value(aRaiz);
    const QString agora
        = TNFeXmlWriter::TextoDataHora(QDateTime::currentDateTime(), TNFeXmlWriter::OffsetUTCdaUF(fOpcoes.UF));

    // Refusals every service answers the same way (in its own answer document).
    int cStatGeral = 0;
    QString xMotivoGeral;
    const QHash<QString, QString> schemas
        = { { QStringLiteral("consStatServ"), QStringLiteral("consStatServ_v4.00.xsd") },
              { QStringLiteral("enviNFe"), QStringLiteral("enviNFe_v4.00.xsd") },
              { QStringLiteral("consReciNFe"), QStringLiteral("consReciNFe_v4.00.xsd") },
              { QStringLiteral("consSitNFe"), QStringLiteral("consSitNFe_v4.00.xsd") },
              { QStringLiteral("inutNFe"), QStringLiteral("inutNFe_v4.00.xsd") },
              { QStringLiteral("envEvento"), QStringLiteral("envEvento_v1.00.xsd") } };
    QString erroSchema;
    // These simulated refusals do not look at Servico. The stoppage spares the contingency
    // authorities, which a client can then turn to, while the consumption block hits them too.
    // Values of Paralisado other than 108 and 109 have no effect.
    if (f.ConsumoIndevido) {
        cStatGeral = 656;
        xMotivoGeral = QStringLiteral("Rejeição: Consumo Indevido");
    } else if ((f.Paralisado == 108 || f.Paralisado == 109) && fAutorizadora.isEmpty()) {
        cStatGeral = f.Paralisado;
        xMotivoGeral = f.Paralisado == 108 ? QStringLiteral("Serviço Paralisado Momentaneamente (curto prazo)")
                                           : QStringLiteral("Serviço Paralisado sem Previsão");
    } else if (!TValidadorSchema::Validar(
                   xml.toUtf8(), QDir(fOpcoes.PastaSchemas).filePath(schemas.value(aRaiz)), erroSchema)) {
        // A lot of NF-e has its own schema code, 225; the other requests get 215. The validator's
        // message is cut to 200 characters and its line breaks become spaces, which keeps xMotivo
        // short.
        cStatGeral = aRaiz == QLatin1String("enviNFe") ? 225 : 215;
        xMotivoGeral = aRaiz == QLatin1String("enviNFe")
            ? QStringLiteral("Rejeição: Falha no Schema XML do lote de NFe")
            : QStringLiteral("Rejeição: Falha no schema XML");
        xMotivoGeral += QStringLiteral(" [") + erroSchema.left(200).simplified() + QStringLiteral("]");
    } else if (aRaiz == QLatin1String("enviNFe") || aRaiz == QLatin1String("inutNFe")
        || aRaiz == QLatin1String("envEvento")) {
        // Lots, voidings and events are checked for signatures; queries skip this step. A check
        // that throws EErro leaves the list empty, and that is answered like a request without
        // signatures, with 298.
        TResultadosAssinatura r;
        try {
            r = fVerificador->VerificarAssinaturas(xml.toUtf8());
        } catch (const EErro&) {
        }
        if (r.isEmpty()) {
            cStatGeral = 298;
            xMotivoGeral = QStringLiteral("Rejeição: Assinatura difere do padrão do Sistema");
        }
        // One bad signature refuses the whole request, and the first one found gives the code. The
        // kind of failure is known by the text of Mensagem alone, so a change to the verifier's
        // messages changes the codes given here.
        for (const auto& a : r)
            // A signature that holds, on a document whose issuer or author CNPJ has wrong check digits: the
            // document's own rules refuse it (207 for an NF-e, 489 for an event).
            if (!a.Valida
                && !(a.Mensagem.startsWith(QStringLiteral("Erro CNPJ Documento"))
                    && aRaiz != QLatin1String("inutNFe"))) {
                // The authority's codes: the signer's company, the signer's certificate, the signature itself.
                if (a.Mensagem.contains(QStringLiteral("CNPJ do Documento é diferente"))) {
                    cStatGeral = 213;
                    xMotivoGeral = QStringLiteral("Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do "
                                                  "Certificado Digital");
                } else if (a.Mensagem.startsWith(QStringLiteral("Certificado recusado"))) {
                    cStatGeral = 290;
                    xMotivoGeral = QStringLiteral("Rejeição: Certificado Assinatura inválido");
                } else {
                    cStatGeral = 297;
                    xMotivoGeral = QStringLiteral("Rejeição: Assinatura difere do calculado");
                }
                // Kept for the diagnosis of the client that sent it.
                QFile rejeitado(QDir(fOpcoes.Pasta).filePath(QStringLiteral("rejeitado-297.xml")));
                if (rejeitado.open(QIODevice::WriteOnly))
                    rejeitado.write(xml.toUtf8());
                break;
            }
    }
    const QString tpAmbReq = T(req, "tpAmb").isEmpty()
        ? QString(fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2"))
        : T(req, "tpAmb");
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    // The three queries are compared here. The NF-e, the event and the voiding carry tpAmb inside,
    // and their handlers compare it per document.
    if (cStatGeral == 0 && aRaiz != QLatin1String("enviNFe") && aRaiz != QLatin1String("envEvento")
        && aRaiz != QLatin1String("inutNFe") && tpAmbReq != tpAmb) {
        cStatGeral = 252;
        xMotivoGeral = QStringLiteral("Rejeição: Ambiente informado diverge do Ambiente de recebimento");
    }

    QString doc;
    const QString versao = aRaiz == QLatin1String("envEvento") ? QStringLiteral("1.00") : QStringLiteral("4.00");
    // Even a refusal comes in the document type of the service called, because the client parses
    // the answer by it. The parts are common but their order is not: consReciNFe puts nRec before
    // cStat, and the event answer has cOrgao in place of cUF.
    if (cStatGeral != 0) {
        const QString comum = Elem("tpAmb", tpAmb) + Elem("verAplic", VER_APLIC);
        const QString motivo = Elem("cStat", QString::number(cStatGeral)) + Elem("xMotivo", xMotivoGeral);
        const QString uf = Elem("cUF", QString::number(fCUF));
        if (aRaiz == QLatin1String("consStatServ"))
            doc = QStringLiteral("<retConsStatServ xmlns=\"%1\" versao=\"4.00\">").arg(NS) + comum + motivo + uf
                + Elem("dhRecbto", agora) + QStringLiteral("</retConsStatServ>");
        else if (aRaiz == QLatin1String("enviNFe"))
            doc = QStringLiteral("<retEnviNFe xmlns=\"%1\" versao=\"4.00\">").arg(NS) + comum + motivo + uf
                + Elem("dhRecbto", agora) + QStringLiteral("</retEnviNFe>");
        else if (aRaiz == QLatin1String("consReciNFe"))
            doc = QStringLiteral("<retConsReciNFe xmlns=\"%1\" versao=\"4.00\">").arg(NS) + comum
                + Elem("nRec", T(req, "nRec")) + motivo + uf + Elem("dhRecbto", agora)
                + QStringLiteral("</retConsReciNFe>");
        else if (aRaiz == QLatin1String("consSitNFe"))
            doc = QStringLiteral("<retConsSitNFe xmlns=\"%1\" versao=\"4.00\">").arg(NS) + comum + motivo + uf
                + Elem("dhRecbto", agora) + Elem("chNFe", T(req, "chNFe")) + QStringLiteral("</retConsSitNFe>");
        else if (aRaiz == QLatin1String("inutNFe"))
            doc = QStringLiteral("<retInutNFe xmlns=\"%1\" versao=\"4.00\"><infInut>").arg(NS) + comum + motivo + uf
                + Elem("dhRecbto", agora) + QStringLiteral("</infInut></retInutNFe>");
        else
            doc = QStringLiteral("<retEnvEvento xmlns=\"%1\" versao=\"1.00\">").arg(NS)
                + Elem("idLote", T(req, "idLote")) + comum + Elem("cOrgao", QString::number(fCUF)) + motivo
                + QStringLiteral("</retEnvEvento>");
        return Envelope(wsdl, doc);
    }

    // The handlers count on the checks above: they read the nodes the schema makes mandatory
    // without testing for them, so a new handler has to stay behind the schema check.
    if (aRaiz == QLatin1String("consStatServ"))
        doc = StatusServico(agora);
    else if (aRaiz == QLatin1String("enviNFe"))
        doc = Autorizacao(agora, aCNPJCliente, xml);
    else if (aRaiz == QLatin1String("consReciNFe"))
        doc = RetAutorizacao(xml);
    else if (aRaiz == QLatin1String("consSitNFe"))
        doc = ConsultaProtocolo(xml);
    else if (aRaiz == QLatin1String("inutNFe"))
        doc = Inutilizacao(agora, aCNPJCliente, xml);
    else
        doc = RecepcaoEvento(agora, aCNPJCliente, xml);
    Q_UNUSED(versao);
    return Envelope(wsdl, doc);
}

// Processar has already answered a simulated stoppage, so what reaches this point gets 107.
QString TSimuladorSefaz::StatusServico(const QString& aAgora)
{
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    return QStringLiteral("<retConsStatServ xmlns=\"%1\" versao=\"4.00\">").arg(NS) + Elem("tpAmb", tpAmb)
        + Elem("verAplic", VER_APLIC) + Elem("cStat", QStringLiteral("107"))
        + Elem("xMotivo", QStringLiteral("Serviço em Operação")) + Elem("cUF", QString::number(fCUF))
        + Elem("dhRecbto", aAgora) + Elem("tMed", QStringLiteral("1")) + QStringLiteral("</retConsStatServ>");
}

// Judges the NF-e of a lot one by one; each gets a protocol element, refused or not, and one
// refusal does not touch the others. Only authorized (100) and denied (301, 302) ones are stored
// and given a protocol number. With indSinc 1 the results return at once; otherwise they wait
// under a receipt for RetAutorizacao.
QString TSimuladorSefaz::Autorizacao(const QString& aAgora, const QString& aCNPJCliente, const QString& aXmlReq)
{
    L leitor;
    leitor.CarregarXml(aXmlReq.toUtf8());
    xmlNodePtr req = leitor.Raiz();
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    const bool sincrono = T(req, "indSinc") == QLatin1String("1");
    // Serves for counting alone: one empty entry per NFe element.
    QStringList notas;
    for (xmlNodePtr n = req->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && qstrcmp(reinterpret_cast<const char*>(n->name), "NFe") == 0)
            notas << QString();
    auto cabecalho = [&](int aCStat, const QString& aMotivo) {
        return QStringLiteral("<retEnviNFe xmlns=\"%1\" versao=\"4.00\">").arg(NS) + Elem("tpAmb", tpAmb)
            + Elem("verAplic", VER_APLIC) + Elem("cStat", QString::number(aCStat)) + Elem("xMotivo", aMotivo)
            + Elem("cUF", QString::number(fCUF)) + Elem("dhRecbto", aAgora);
    };
    // Returns before a receipt number is used up or the state changes.
    if (sincrono && notas.size() > 1)
        return cabecalho(452, QStringLiteral("Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e"))
            + QStringLiteral("</retEnviNFe>");

    const TFalhasSimulador& f = fFalhasAtuais;
    // A synchronous lot takes a receipt number too, because the stored NF-e carry it and the
    // duplicate messages quote it as nRec.
    const QString recibo = fEstado->NovoRecibo(fCUF);
    QStringList protocolos;
    for (xmlNodePtr n = req->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || qstrcmp(reinterpret_cast<const char*>(n->name), "NFe") != 0)
            continue;
        xmlNodePtr inf = L::Filho(n, "infNFe");
        xmlNodePtr ide = L::Filho(inf, "ide");
        xmlNodePtr emit = L::Filho(inf, "emit");
        // The Id is the key after the three letters "NFe", which are cut here.
        const QString chave = L::Atributo(inf, "Id").mid(3);
        const QString cnpj = L::ObterCNPJCPF(emit);
        const int serie = T(ide, "serie").toInt();
        const int nNF = T(ide, "nNF").toInt();
        const QString digVal
            = T(L::Filho(L::Filho(L::Filho(n, "Signature"), "SignedInfo"), "Reference"), "DigestValue");
        int cStat = 100;
        QString xMotivo = QStringLiteral("Autorizado o uso da NF-e");
        QString nProt;
        // Looked up before this NF-e is stored, and in memory: one accepted earlier in the same
        // lot is already found, so two with the same number in one lot collide.
        const QString existente = fEstado->ChavePorNumero(cnpj, serie, nNF);
        bool inutilizada = false;
        for (const auto& v : fEstado->Inutilizacoes()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("cnpj")).toString() == cnpj && o.value(QStringLiteral("serie")).toInt() == serie
                && nNF >= o.value(QStringLiteral("ini")).toInt() && nNF <= o.value(QStringLiteral("fin")).toInt()
                && o.value(QStringLiteral("cStat")).toInt() == 102)
                inutilizada = true;
        }
        // The key must be the concatenation of the document's own fields (502), and its check digit the one
        // those fields give (253).
        const QString dhEmi = T(ide, "dhEmi");
        // 44 digits: state 2, year 2, month 2, CNPJ 14, model 2, series 3, number 9, emission type
        // 1, code 8 and check digit 1. With dhEmi 2025-03-10, mid(2, 2) gives 25 and mid(5, 2)
        // gives 03; series 1 becomes 001 and number 42 becomes 000000042.
        const QString chaveDosCampos = T(ide, "cUF").rightJustified(2, QLatin1Char('0')) + dhEmi.mid(2, 2)
            + dhEmi.mid(5, 2) + cnpj.rightJustified(14, QLatin1Char('0'))
            + T(ide, "mod").rightJustified(2, QLatin1Char('0'))
            + QString::number(serie).rightJustified(3, QLatin1Char('0'))
            + QString::number(nNF).rightJustified(9, QLatin1Char('0')) + T(ide, "tpEmis")
            + T(ide, "cNF").rightJustified(8, QLatin1Char('0')) + T(ide, "cDV");
        xmlNodePtr dest = L::Filho(inf, "dest");
        // Totals: the products of the items that count in the total (indTot 1), and vNF from its terms.
        xmlNodePtr icmsTot = L::Filho(L::Filho(inf, "total"), "ICMSTot");
        qint64 vProdItens = 0;
        for (xmlNodePtr det = inf->children; det; det = det->next)
            if (det->type == XML_ELEMENT_NODE && qstrcmp(reinterpret_cast<const char*>(det->name), "det") == 0) {
                xmlNodePtr prod = L::Filho(det, "prod");
                if (T(prod, "indTot") == QLatin1String("1"))
                    vProdItens += Centavos(T(prod, "vProd"));
            }
        qint64 vNFComposto = 0;
        for (const char* termo : { "vProd", "vST", "vFCPST", "vFrete", "vSeg", "vOutro", "vII", "vIPI", "vIPIDevol" })
            vNFComposto += Centavos(T(icmsTot, termo));
        vNFComposto -= Centavos(T(icmsTot, "vDesc"));
        // The relieved ICMS is taken off only for the items that say so (indDeduzDeson), and the services under
        // ISSQN are added when the products' total left them out: any of these totals is taken.
        const qint64 vDeson = Centavos(T(icmsTot, "vICMSDeson"));
        const qint64 vServ = Centavos(T(L::Filho(L::Filho(inf, "total"), "ISSQNtot"), "vServ"));
        const qint64 vNF = Centavos(T(icmsTot, "vNF"));
        // Products of 100.00, freight of 10.00 and a discount of 5.00 give 10000 + 1000 - 500 =
        // 10500 cents. With relieved ICMS of 2.00 and services of 20.00, a vNF of 103.00, 105.00,
        // 123.00 or 125.00 passes.
        const bool vNFConfere = vNF == vNFComposto - vDeson || vNF == vNFComposto || vNF == vNFComposto - vDeson + vServ
            || vNF == vNFComposto + vServ;
        // The first failed test gives the code, so the order decides what an NF-e with several
        // errors is told. The key and the choice of authority come first, then the content, and
        // the stored state near the end: a wrong NF-e is refused for its content even if its
        // number is already taken.
        if (chave != chaveDosCampos) {
            cStat = 502;
            xMotivo = QStringLiteral("Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos "
                                     "campos correspondentes");
        } else if (chave.left(2).toInt() != fCUF || T(ide, "cUF").toInt() != fCUF) {
            cStat = 226;
            xMotivo = QStringLiteral("Rejeição: Código da UF do Emitente diverge da UF autorizadora");
        } else if (fAutorizadora.isEmpty()
            && (T(ide, "tpEmis") == QLatin1String("6") || T(ide, "tpEmis") == QLatin1String("7"))) {
            cStat = 570;
            xMotivo = QStringLiteral("Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC");
        } else if (!fAutorizadora.isEmpty()
            && T(ide, "tpEmis")
                != (fAutorizadora == QLatin1String("SVC-AN") ? QLatin1String("6") : QLatin1String("7"))) {
            cStat = 713;
            xMotivo = QStringLiteral("Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada");
        } else if (!fAutorizadora.isEmpty() && (T(ide, "dhCont").isEmpty() || T(ide, "xJust").trimmed().size() < 15)) {
            // At a contingency authority the NF-e has to say when the contingency began and why,
            // in at least 15 characters once the outer blanks are cut.
            cStat = 557;
            xMotivo = QStringLiteral("Rejeição: A Justificativa de entrada em contingência deve ser informada");
        } else if (!TChaveNFe::IsChaveValida(chave)) {
            // The key already equals the joined fields, cDV included, so a failure here points at
            // the digit the client computed.
            cStat = 253;
            xMotivo = QStringLiteral("Rejeição: Digito Verificador da chave de acesso composta inválida");
        } else if (T(ide, "tpAmb") != tpAmb) {
            cStat = 252;
            xMotivo = QStringLiteral("Rejeição: Ambiente informado diverge do Ambiente de recebimento");
        } else if (Raiz8(cnpj) != Raiz8(aCNPJCliente)) {
            cStat = 213;
            xMotivo = QStringLiteral("Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital");
        } else if (T(ide, "cMunFG").left(2) != T(ide, "cUF")) {
            // A municipality code begins with the two digits of its state, as in 3550308 for state
            // 35.
            cStat = 271;
            xMotivo = QStringLiteral("Rejeição: Código Município do Fato Gerador: difere da UF do emitente");
        } else if (!T(emit, "CNPJ").isEmpty() && !DocumentoValido(T(emit, "CNPJ"))) {
            cStat = 207;
            xMotivo = QStringLiteral("Rejeição: CNPJ do emitente inválido");
        } else if (T(L::Filho(emit, "enderEmit"), "cMun").left(2) != T(ide, "cUF")) {
            cStat = 273;
            xMotivo = QStringLiteral("Rejeição: Código Município do Emitente: difere da UF do emitente");
        } else if (dest && !T(dest, "CNPJ").isEmpty() && !DocumentoValido(T(dest, "CNPJ"))) {
            cStat = 208;
            xMotivo = QStringLiteral("Rejeição: CNPJ do destinatário inválido");
        } else if (dest && !T(dest, "CPF").isEmpty() && !DocumentoValido(T(dest, "CPF"))) {
            cStat = 237;
            xMotivo = QStringLiteral("Rejeição: CPF do destinatário inválido");
        } else if (tpAmb == QLatin1String("2") && dest && T(dest, "xNome") != QLatin1String(XNOME_HOMOLOGACAO)) {
            // In homologation every recipient carries this name, so that no test document passes for a real one.
            cStat = 598;
            xMotivo = QStringLiteral("Rejeição: NF-e emitida em ambiente de homologação com Razão Social do "
                                     "destinatário diferente de NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR "
                                     "FISCAL");
        } else if (DepoisDoRecebimento(T(ide, "dhEmi"))) {
            cStat = 703;
            xMotivo = QStringLiteral("Rejeição: Data-Hora de Emissão posterior ao horário de recebimento");
        } else if (vProdItens != Centavos(T(icmsTot, "vProd"))) {
            cStat = 564;
            xMotivo = QStringLiteral("Rejeição: Total do Produto / Serviço difere do somatório dos itens");
        } else if (T(ide, "finNFe") == QLatin1String("1") && !vNFConfere) {
            // The total of a normal NF-e is made of these terms; complementary and adjustment ones carry their own.
            cStat = 610;
            xMotivo
                = QStringLiteral("Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.");
        } else if (existente == chave) {
            // The same key again: the authority says what became of the first one.
            const QJsonObject anterior = fEstado->NFe(chave);
            const QString nRec = anterior.value(QStringLiteral("nRec")).toString();
            const int cStatAnterior = anterior.value(QStringLiteral("cStat")).toInt();
            // The cancellation mark is looked at first, because a cancelled NF-e keeps its
            // original cStat of 100.
            if (anterior.value(QStringLiteral("cancelada")).toBool()) {
                cStat = 218;
                xMotivo = QStringLiteral("NF-e já está cancelada na base de dados da SEFAZ [nRec:%1]").arg(nRec);
            } else if (cStatAnterior == 110 || cStatAnterior == 301 || cStatAnterior == 302) {
                cStat = 205;
                xMotivo = QStringLiteral("NF-e está denegada na base de dados da SEFAZ [nRec:%1]").arg(nRec);
            } else {
                cStat = 204;
                xMotivo = QStringLiteral("Rejeição: Duplicidade de NF-e [nRec:%1]").arg(nRec);
            }
        } else if (!existente.isEmpty()) {
            // Same issuer, series and number but another key, for instance because cNF changed.
            // The message names the stored key, so the client can query it.
            cStat = 539;
            xMotivo
                = QStringLiteral("Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso [chNFe: %1][nRec:%2]")
                      .arg(existente, fEstado->NFe(existente).value(QStringLiteral("nRec")).toString());
        } else if (inutilizada) {
            cStat = 206;
            xMotivo = QStringLiteral("Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ");
        } else if (f.Denegar == 301 || f.Denegar == 302) {
            // Denial is simulated last, so it hits an NF-e that would otherwise have been
            // authorized; values other than 301 and 302 have no effect.
            cStat = f.Denegar;
            xMotivo = f.Denegar == 301 ? QStringLiteral("Uso Denegado: Irregularidade fiscal do emitente")
                                       : QStringLiteral("Uso Denegado: Irregularidade fiscal do destinatário");
        }
        QString prot = QStringLiteral("<protNFe versao=\"4.00\"><infProt>") + Elem("tpAmb", tpAmb)
            + Elem("verAplic", VER_APLIC) + Elem("chNFe", chave) + Elem("dhRecbto", aAgora);
        if (cStat == 100 || cStat == 301 || cStat == 302) {
            nProt = fEstado->NovoProtocolo(fCUF);
            prot += Elem("nProt", nProt) + Elem("digVal", digVal);
            QJsonObject o;
            o[QStringLiteral("cStat")] = cStat;
            o[QStringLiteral("xMotivo")] = xMotivo;
            o[QStringLiteral("nProt")] = nProt;
            o[QStringLiteral("digVal")] = digVal;
            o[QStringLiteral("dhRecbto")] = aAgora;
            // Seconds since 1970, beside the text in dhRecbto: RecepcaoEvento subtracts this
            // number to measure the cancellation deadline.
            o[QStringLiteral("recebido")] = QDateTime::currentSecsSinceEpoch();
            o[QStringLiteral("cnpj")] = cnpj;
            o[QStringLiteral("serie")] = serie;
            o[QStringLiteral("nNF")] = nNF;
            o[QStringLiteral("nRec")] = recibo;
            // Changes memory alone; the file is written once, after the whole lot.
            fEstado->SetNFe(chave, o);
        }
        prot += Elem("cStat", QString::number(cStat)) + Elem("xMotivo", xMotivo)
            + QStringLiteral("</infProt></protNFe>");
        protocolos << prot;
    }
    if (sincrono) {
        // Saved before the answer is returned, so an NF-e reported as authorized survives a
        // restart.
        fEstado->Gravar();
        return cabecalho(104, QStringLiteral("Lote processado")) + protocolos.join(QString())
            + QStringLiteral("</retEnviNFe>");
    }
    // The results are settled now and stored ready-made; the receipt query just hands them out
    // later. emProcessamento is copied into the lot, so changing the switch does not affect lots
    // already received.
    QJsonObject lote;
    lote[QStringLiteral("protocolos")] = QJsonArray::fromStringList(protocolos);
    lote[QStringLiteral("consultas")] = 0;
    lote[QStringLiteral("emProcessamento")] = f.EmProcessamento;
    fEstado->SetLote(recibo, lote);
    fEstado->Gravar();
    return cabecalho(103, QStringLiteral("Lote recebido com sucesso")) + QStringLiteral("<infRec>")
        + Elem("nRec", recibo) + Elem("tMed", QStringLiteral("1")) + QStringLiteral("</infRec></retEnviNFe>");
}

// Gives the results of an asynchronous lot by its receipt. The lot stays stored after delivery, so
// a client that lost the answer can ask again and gets the same protocols.
QString TSimuladorSefaz::RetAutorizacao(const QString& aXmlReq)
{
    L leitor;
    leitor.CarregarXml(aXmlReq.toUtf8());
    const QString recibo = T(leitor.Raiz(), "nRec");
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    const QString agora
        = TNFeXmlWriter::TextoDataHora(QDateTime::currentDateTime(), TNFeXmlWriter::OffsetUTCdaUF(fOpcoes.UF));
    QJsonObject lote = fEstado->Lote(recibo);
    QString cab = QStringLiteral("<retConsReciNFe xmlns=\"%1\" versao=\"4.00\">").arg(NS) + Elem("tpAmb", tpAmb)
        + Elem("verAplic", VER_APLIC) + Elem("nRec", recibo);
    auto fim = [&](int aCStat, const QString& aMotivo, const QString& aResto) {
        return cab + Elem("cStat", QString::number(aCStat)) + Elem("xMotivo", aMotivo)
            + Elem("cUF", QString::number(fCUF)) + Elem("dhRecbto", agora) + aResto
            + QStringLiteral("</retConsReciNFe>");
    };
    // A stored lot has fields, so an empty object means an unknown receipt.
    if (lote.isEmpty())
        return fim(106, QStringLiteral("Lote não localizado"), QString());
    // The count before this query is what is compared. With emProcessamento 2 the first two
    // queries see 0 and 1 and get 105, and the third sees 2 and gets the results. The new count is
    // saved, so a restart does not begin the wait again.
    const int consultas = lote.value(QStringLiteral("consultas")).toInt();
    lote[QStringLiteral("consultas")] = consultas + 1;
    fEstado->SetLote(recibo, lote);
    fEstado->Gravar();
    if (consultas < lote.value(QStringLiteral("emProcessamento")).toInt())
        return fim(105, QStringLiteral("Lote em processamento"), QString());
    QString protocolos;
    for (const auto& p : lote.value(QStringLiteral("protocolos")).toArray())
        protocolos += p.toString();
    return fim(104, QStringLiteral("Lote processado"), protocolos);
}

// Answers from the stored record and changes nothing. The present situation stands in the head,
// the original protocol follows, and then come the registered events in the order they were
// accepted.
QString TSimuladorSefaz::ConsultaProtocolo(const QString& aXmlReq)
{
    L leitor;
    leitor.CarregarXml(aXmlReq.toUtf8());
    const QString chave = T(leitor.Raiz(), "chNFe");
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    const QString agora
        = TNFeXmlWriter::TextoDataHora(QDateTime::currentDateTime(), TNFeXmlWriter::OffsetUTCdaUF(fOpcoes.UF));
    const QJsonObject nfe = fEstado->NFe(chave);
    QString doc = QStringLiteral("<retConsSitNFe xmlns=\"%1\" versao=\"4.00\">").arg(NS) + Elem("tpAmb", tpAmb)
        + Elem("verAplic", VER_APLIC);
    // A refused NF-e is not stored, so its key gets 217 here as well.
    if (nfe.isEmpty())
        return doc + Elem("cStat", QStringLiteral("217"))
            + Elem("xMotivo", QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"))
            + Elem("cUF", QString::number(fCUF)) + Elem("dhRecbto", agora) + Elem("chNFe", chave)
            + QStringLiteral("</retConsSitNFe>");
    const int cStatNFe = nfe.value(QStringLiteral("cStat")).toInt();
    const bool cancelada = nfe.value(QStringLiteral("cancelada")).toBool();
    // Only the head turns to 101 after a cancellation; the protNFe below keeps the status, number
    // and digest of the authorization itself.
    const int cStat = cancelada ? 101 : cStatNFe;
    const QString xMotivo = cancelada ? QStringLiteral("Cancelamento de NF-e homologado")
                                      : nfe.value(QStringLiteral("xMotivo")).toString();
    doc += Elem("cStat", QString::number(cStat)) + Elem("xMotivo", xMotivo) + Elem("cUF", QString::number(fCUF))
        + Elem("dhRecbto", agora) + Elem("chNFe", chave);
    doc += QStringLiteral("<protNFe versao=\"4.00\"><infProt>") + Elem("tpAmb", tpAmb) + Elem("verAplic", VER_APLIC)
        + Elem("chNFe", chave) + Elem("dhRecbto", nfe.value(QStringLiteral("dhRecbto")).toString())
        + Elem("nProt", nfe.value(QStringLiteral("nProt")).toString())
        + Elem("digVal", nfe.value(QStringLiteral("digVal")).toString()) + Elem("cStat", QString::number(cStatNFe))
        + Elem("xMotivo", nfe.value(QStringLiteral("xMotivo")).toString()) + QStringLiteral("</infProt></protNFe>");
    for (const auto& e : fEstado->Eventos(chave))
        doc += e.toObject().value(QStringLiteral("proc")).toString();
    return doc + QStringLiteral("</retConsSitNFe>");
}

// Voids a range of unused numbers. cStat 102 means no objection so far; the tests replace it, and
// a range that still has it at the end gets a protocol and is stored, after which Autorizacao
// refuses its numbers with 206.
QString TSimuladorSefaz::Inutilizacao(const QString& aAgora, const QString& aCNPJCliente, const QString& aXmlReq)
{
    L leitor;
    leitor.CarregarXml(aXmlReq.toUtf8());
    xmlNodePtr inf = L::Filho(leitor.Raiz(), "infInut");
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    const QString cnpj = L::ObterCNPJCPF(inf);
    const int serie = T(inf, "serie").toInt();
    const int ini = T(inf, "nNFIni").toInt();
    const int fin = T(inf, "nNFFin").toInt();
    int cStat = 102;
    QString xMotivo = QStringLiteral("Inutilização de número homologado");
    QString nProt;
    QString dhRecbto = aAgora;
    if (T(inf, "cUF").toInt() != fCUF) {
        cStat = 226;
        xMotivo = QStringLiteral("Rejeição: Código da UF do Emitente diverge da UF autorizadora");
    } else if (T(inf, "tpAmb") != tpAmb) {
        cStat = 252;
        xMotivo = QStringLiteral("Rejeição: Ambiente informado diverge do Ambiente de recebimento");
    } else if (Raiz8(cnpj.rightJustified(14, QLatin1Char('0'))) != Raiz8(aCNPJCliente) && cnpj.size() == 14) {
        cStat = 213;
        xMotivo = QStringLiteral("Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital");
    } else if (ini > fin) {
        cStat = 224;
        xMotivo = QStringLiteral("Rejeição: A faixa inicial é maior que a faixa final");
    } else {
        // The same range asked again is answered with the first voiding's protocol (563); a range that only
        // overlaps an earlier one is refused (256).
        for (const auto& v : fEstado->Inutilizacoes()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("cnpj")).toString() != cnpj || o.value(QStringLiteral("serie")).toInt() != serie)
                continue;
            const int iniAnterior = o.value(QStringLiteral("ini")).toInt();
            const int finAnterior = o.value(QStringLiteral("fin")).toInt();
            if (ini == iniAnterior && fin == finAnterior) {
                cStat = 563;
                xMotivo
                    = QStringLiteral("Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
                nProt = o.value(QStringLiteral("nProt")).toString();
                dhRecbto = o.value(QStringLiteral("dhRecbto")).toString();
                break;
            }
            // Two ranges overlap when each begins no later than the other ends: 15 to 25 against
            // an earlier 10 to 20 has 15 <= 20 and 25 >= 10. The loop goes on after this, so an
            // exact match further on still answers 563.
            if (cStat == 102 && ini <= finAnterior && fin >= iniAnterior) {
                cStat = 256;
                xMotivo = QStringLiteral("Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ");
            }
        }
        // A denied or cancelled NF-e has used its number too, so it blocks the range just as an
        // authorized one does.
        if (cStat == 102 && !fEstado->ChaveNaFaixa(cnpj, serie, ini, fin).isEmpty()) {
            cStat = 241;
            xMotivo = QStringLiteral("Rejeição: Um número da faixa já foi utilizado");
        }
    }
    if (cStat == 102) {
        nProt = fEstado->NovoProtocolo(fCUF);
        QJsonObject o;
        o[QStringLiteral("cnpj")] = cnpj;
        o[QStringLiteral("serie")] = serie;
        o[QStringLiteral("ini")] = ini;
        o[QStringLiteral("fin")] = fin;
        o[QStringLiteral("ano")] = T(inf, "ano");
        o[QStringLiteral("nProt")] = nProt;
        o[QStringLiteral("dhRecbto")] = aAgora;
        o[QStringLiteral("cStat")] = 102;
        fEstado->AddInutilizacao(o);
        fEstado->Gravar();
    }
    QString doc = QStringLiteral("<retInutNFe xmlns=\"%1\" versao=\"4.00\"><infInut>").arg(NS) + Elem("tpAmb", tpAmb)
        + Elem("verAplic", VER_APLIC) + Elem("cStat", QString::number(cStat)) + Elem("xMotivo", xMotivo)
        + Elem("cUF", QString::number(fCUF));
    // 563 goes back with the same fields as a success, holding the earlier protocol and its time,
    // so a client that lost the first answer can recover them.
    if (cStat == 102 || cStat == 563) {
        doc += Elem("ano", T(inf, "ano")) + (cnpj.size() == 14 ? Elem("CNPJ", cnpj) : Elem("CPF", cnpj))
            + Elem("mod", T(inf, "mod")) + Elem("serie", T(inf, "serie")) + Elem("nNFIni", T(inf, "nNFIni"))
            + Elem("nNFFin", T(inf, "nNFFin")) + Elem("dhRecbto", dhRecbto) + Elem("nProt", nProt);
    } else {
        doc += Elem("dhRecbto", aAgora);
    }
    return doc + QStringLiteral("</infInut></retInutNFe>");
}

// Handles the events of a lot one by one, each with its own result; the lot is answered with 128
// even when its events are refused. An accepted event gets a protocol number and is stored under
// the key, and a cancellation also marks the NF-e as cancelled.
QString TSimuladorSefaz::RecepcaoEvento(const QString& aAgora, const QString& aCNPJCliente, const QString& aXmlReq)
{
    L leitor;
    leitor.CarregarXml(aXmlReq.toUtf8());
    xmlNodePtr req = leitor.Raiz();
    const QString tpAmb = fOpcoes.Ambiente == QLatin1Char('P') ? QStringLiteral("1") : QStringLiteral("2");
    const TFalhasSimulador& f = fFalhasAtuais;
    QString retornos;
    for (xmlNodePtr ev = req->children; ev; ev = ev->next) {
        if (ev->type != XML_ELEMENT_NODE || qstrcmp(reinterpret_cast<const char*>(ev->name), "evento") != 0)
            continue;
        xmlNodePtr inf = L::Filho(ev, "infEvento");
        const QString chave = T(inf, "chNFe");
        const QString tpEvento = T(inf, "tpEvento");
        const int seq = T(inf, "nSeqEvento").toInt();
        const QString autor = L::ObterCNPJCPF(inf);
        xmlNodePtr det = L::Filho(inf, "detEvento");
        // A copy of the stored record; an accepted cancellation changes it and writes it back with
        // SetNFe.
        QJsonObject nfe = fEstado->NFe(chave);
        // 135 means accepted so far; the last tests and the storing below depend on it being
        // untouched.
        int cStat = 135;
        QString xMotivo = QStringLiteral("Evento registrado e vinculado a NF-e");
        QString erroDet;
        // Two event types are known, cancellation (110111) and correction letter (110110). Another
        // type leaves the schema name empty, which gives 491.
        const QString schemaDet = tpEvento == QLatin1String("110111") ? QStringLiteral("e110111_v1.00.xsd")
            : tpEvento == QLatin1String("110110")                     ? QStringLiteral("e110110_v1.00.xsd")
                                                                      : QString();
        // Processar has checked the request against the general event schema; the detail has a
        // schema per type, so it is taken out and checked by itself.
        const QString detTexto = TXmlSoap::NoParaTexto(det);
        const bool cancelamento = tpEvento == QLatin1String("110111");
        const int cStatNFe = nfe.value(QStringLiteral("cStat")).toInt();
        const bool nfeCancelada = nfe.value(QStringLiteral("cancelada")).toBool();
        // 54 characters: "ID", the type in 6, the key in 44 and the sequence in two digits. A
        // cancellation with nSeqEvento 1 gives ID110111, then the key, then 01.
        const QString idEsperado
            = QStringLiteral("ID") + tpEvento + chave + QStringLiteral("%1").arg(seq, 2, 10, QLatin1Char('0'));
        // As in Autorizacao, the first failed test gives the code. What the event says by itself
        // is judged before it is compared with the stored NF-e.
        if (schemaDet.isEmpty()) {
            cStat = 491;
            xMotivo = QStringLiteral("Rejeição: O tpEvento informado inválido");
        } else if (!TValidadorSchema::Validar(
                       detTexto.toUtf8(), QDir(fOpcoes.PastaSchemas).filePath(schemaDet), erroDet)) {
            cStat = 493;
            xMotivo = QStringLiteral("Rejeição: Evento não atende o Schema XML específico");
            // Kept for the diagnosis of the client that sent it.
            QFile rejeitado(QDir(fOpcoes.Pasta).filePath(QStringLiteral("rejeitado-493.txt")));
            if (rejeitado.open(QIODevice::WriteOnly))
                rejeitado.write((erroDet + QLatin1Char('\n') + detTexto).toUtf8());
        } else if (T(inf, "tpAmb") != tpAmb) {
            cStat = 252;
            xMotivo = QStringLiteral("Rejeição: Ambiente informado diverge do Ambiente de recebimento");
        } else if (autor.size() == 14 && !DocumentoValido(autor)) {
            cStat = 489;
            xMotivo = QStringLiteral("Rejeição: CNPJ informado inválido (DV ou zeros)");
        } else if (autor.size() == 11 && !DocumentoValido(autor)) {
            cStat = 490;
            xMotivo = QStringLiteral("Rejeição: CPF informado inválido (DV ou zeros)");
        } else if (Raiz8(autor) != Raiz8(aCNPJCliente)) {
            // The company's root is enough at this point; further down the author has to equal the
            // issuer in full.
            cStat = 213;
            xMotivo = QStringLiteral("Rejeição: CNPJ-Base do Autor difere do CNPJ-Base do Certificado Digital");
        } else if (DepoisDoRecebimento(T(inf, "dhEvento"))) {
            cStat = 578;
            xMotivo = QStringLiteral("Rejeição: A data do evento não pode ser maior que a data do processamento");
        } else if (L::Atributo(inf, "Id") != idEsperado) {
            cStat = 572;
            // Straight quotes: the answer's text type admits no typographic ones.
            xMotivo = QStringLiteral("Rejeição: Erro Atributo ID do evento não corresponde a concatenação dos campos "
                                     "(\"ID\" + tpEvento + chNFe + nSeqEvento)");
        } else if (!TChaveNFe::IsChaveValida(chave)) {
            cStat = 236;
            xMotivo = QStringLiteral("Rejeição: Chave de Acesso com dígito verificador inválido");
        } else if (nfe.isEmpty()) {
            cStat = 494;
            xMotivo = QStringLiteral("Rejeição: Chave de Acesso inexistente");
        } else if (autor != nfe.value(QStringLiteral("cnpj")).toString()) {
            // The events the simulator takes are the issuer's: only the issuer itself (not another branch) signs them.
            cStat = 574;
            xMotivo = QStringLiteral("Rejeição: O autor do evento diverge do emissor da NF-e");
        } else if (cancelamento && nfeCancelada) {
            cStat = 420;
            xMotivo = QStringLiteral("Rejeição: Cancelamento para NF-e já cancelada");
        } else if (cStatNFe != 100 || nfeCancelada) {
            // A denied NF-e takes no event; a cancelled one takes no other event (a correction letter included).
            cStat = 580;
            xMotivo = QStringLiteral("Rejeição: O evento exige uma NF-e autorizada");
        } else {
            // Type and sequence together identify an event, so a further correction letter needs
            // another nSeqEvento.
            for (const auto& e : fEstado->Eventos(chave)) {
                const QJsonObject o = e.toObject();
                if (o.value(QStringLiteral("tpEvento")).toString() == tpEvento
                    && o.value(QStringLiteral("nSeqEvento")).toInt() == seq) {
                    cStat = 573;
                    xMotivo = QStringLiteral("Rejeição: Duplicidade de Evento");
                }
            }
            if (cStat == 135 && cancelamento) {
                // The age of the authorization is measured in seconds: with a deadline of 24
                // hours, 86399 passes and 86400 is refused. The protocol number is compared first,
                // so a wrong one gives 222 even after the deadline.
                const qint64 recebido = nfe.value(QStringLiteral("recebido")).toInteger();
                if (T(det, "nProt") != nfe.value(QStringLiteral("nProt")).toString()) {
                    cStat = 222;
                    xMotivo = QStringLiteral("Rejeição: Protocolo de Autorização de Uso difere do cadastrado");
                } else if (QDateTime::currentSecsSinceEpoch() - recebido >= qint64(f.PrazoCancelamentoHoras) * 3600) {
                    cStat = 501;
                    xMotivo = QStringLiteral("Rejeição: Prazo de Cancelamento superior ao previsto na Legislação");
                }
            } else if (cStat == 135 && seq > 20) {
                // At most 20 correction letters per NF-e.
                cStat = 594;
                xMotivo = QStringLiteral("Rejeição: O número de sequencia do evento informado é maior que o permitido");
            }
        }
        // Left without its closing tag, because the text goes on differently for an accepted and a
        // refused event. When accepted, it is used twice, in the stored proc and in the answer.
        QString resposta = QStringLiteral("<infEvento>") + Elem("tpAmb", tpAmb) + Elem("verAplic", VER_APLIC)
            + Elem("cOrgao", QString::number(fCUF)) + Elem("cStat", QString::number(cStat)) + Elem("xMotivo", xMotivo)
            + Elem("chNFe", chave);
        if (cStat == 135) {
            const QString nProt = fEstado->NovoProtocolo(fCUF);
            resposta += Elem("tpEvento", tpEvento) + Elem("xEvento", T(det, "descEvento"))
                + Elem("nSeqEvento", QString::number(seq)) + Elem("dhRegEvento", aAgora) + Elem("nProt", nProt);
            QJsonObject o;
            o[QStringLiteral("tpEvento")] = tpEvento;
            o[QStringLiteral("nSeqEvento")] = seq;
            o[QStringLiteral("nProt")] = nProt;
            // Joins the event as received with its result, in the form ConsultaProtocolo later
            // returns without further work. It has to come after the protocol number was added to
            // resposta.
            o[QStringLiteral("proc")] = QStringLiteral("<procEventoNFe versao=\"1.00\">") + TXmlSoap::NoParaTexto(ev)
                + QStringLiteral("<retEvento versao=\"1.00\">") + resposta
                + QStringLiteral("</infEvento></retEvento></procEventoNFe>");
            fEstado->AddEvento(chave, o);
            if (tpEvento == QLatin1String("110111")) {
                // The record keeps its cStat of 100 and gains this mark, which later events,
                // duplicates and queries look at.
                nfe[QStringLiteral("cancelada")] = true;
                fEstado->SetNFe(chave, nfe);
            }
            // Saved per event, so a failure at a later one does not lose those already accepted.
            fEstado->Gravar();
        } else {
            resposta += Elem("dhRegEvento", aAgora);
        }
        retornos
            += QStringLiteral("<retEvento versao=\"1.00\">") + resposta + QStringLiteral("</infEvento></retEvento>");
    }
    return QStringLiteral("<retEnvEvento xmlns=\"%1\" versao=\"1.00\">").arg(NS) + Elem("idLote", T(req, "idLote"))
        + Elem("tpAmb", tpAmb) + Elem("verAplic", VER_APLIC) + Elem("cOrgao", QString::number(fCUF))
        + Elem("cStat", QStringLiteral("128")) + Elem("xMotivo", QStringLiteral("Lote de Evento Processado")) + retornos
        + QStringLiteral("</retEnvEvento>");
}
