/*
 * Runs an HTTPS server on the loopback interface that answers GET requests for the maker's REST
 * resources, two postcode services and an update folder. Iniciar prepares certificates, listens,
 * renders the update folder and publishes the address; from then on the work is driven by socket
 * signals. NovaConexao hands sockets to Ler, which cuts requests out of the buffered bytes, lets
 * Processar choose the answer and name the service, and passes both to Enviar, where the
 * configured faults are applied. The service name is the link between routing and faults: an
 * answer that leaves it empty goes out unaltered. State lives in the options folder, so files
 * placed there replace built-in data and controle.ini can change faults during a run.
 */
#include "TSimuladorFabricante.h"

#include "TGeradorCertificadosTeste.h"
#include "data/TDadosReferencia.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QSslKey>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <zip.h>

namespace {

// Throws the text as a std::runtime_error in UTF-8. Since it never returns, the code after a
// failed check can rely on that check having passed.
[[noreturn]] void falhar(const QString& aTexto) { throw std::runtime_error(aTexto.toStdString()); }

QByteArray lerArquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        falhar(QStringLiteral("não foi possível ler ") + aArquivo);
    return f.readAll();
}

// Replaces the whole file; a failed open and a short write count both end in falhar. aPrivado
// leaves the file readable and writable by its owner alone, and is used for private keys.
void gravarArquivo(const QString& aArquivo, const QByteArray& aDados, bool aPrivado = false)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(aDados) != aDados.size())
        falhar(QStringLiteral("não foi possível gravar ") + aArquivo);
    if (aPrivado)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A file name as a download may name it: no folders, nothing hidden.
bool nomeSeguro(const QString& aNome)
{
    // Two dots in a row are refused anywhere in the name, so "a..b.zip" fails as well as
    // "../b.zip". The same test guards names taken from a request and names taken from the URL
    // lines of the version template, before either is read from disk.
    return !aNome.isEmpty() && !aNome.startsWith(QLatin1Char('.')) && !aNome.contains(QLatin1Char('/'))
        && !aNome.contains(QLatin1Char('\\')) && !aNome.contains(QLatin1String(".."));
}

// Keeps the characters that QChar counts as decimal digits. Cep compares the result with its input
// to learn whether something was dropped: "01001-00" has eight characters but comes back as
// "0100100", so it is refused.
QString soDigitos(const QString& aTexto)
{
    QString r;
    for (const QChar c : aTexto)
        if (c.isDigit())
            r += c;
    return r;
}

// A small zip package holding one text file (stand-in for the schema, layout, image and library packages).
void gravarZip(const QString& aArquivo, const QString& aNomeInterno, const QByteArray& aConteudo)
{
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(aArquivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!z)
        falhar(QStringLiteral("não foi possível criar ") + aArquivo);
    // The last argument 0 means libzip neither copies nor frees the bytes. It reads them at
    // zip_close, so aConteudo must stay alive and unchanged until then.
    zip_source_t* fonte = zip_source_buffer(z, aConteudo.constData(), static_cast<zip_uint64_t>(aConteudo.size()), 0);
    // A successful zip_file_add passes ownership of the source to the archive. After a failure it
    // still belongs to this function, which frees it and then discards the archive without writing
    // it.
    if (!fonte || zip_file_add(z, aNomeInterno.toUtf8().constData(), fonte, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(fonte);
        zip_discard(z);
        falhar(QStringLiteral("não foi possível criar ") + aArquivo);
    }
    // When zip_close fails the archive handle stays open, so it has to be released with
    // zip_discard before the exception leaves.
    if (zip_close(z) < 0) {
        zip_discard(z);
        falhar(QStringLiteral("não foi possível gravar ") + aArquivo);
    }
}

using ChavePtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns the maker's signing key, creating the RSA pair the first time the folder is used. Later
// calls reuse the file, so a program that was given fabricante-publica.pem can go on verifying
// signatures after a restart. The public file is written only together with a new private one;
// deleting the private file therefore changes both. The caller owns the returned key.
ChavePtr chaveFabricante(const QString& aPasta)
{
    const QString privada = QDir(aPasta).filePath(QStringLiteral("fabricante-chave.pem"));
    const QString publica = QDir(aPasta).filePath(QStringLiteral("fabricante-publica.pem"));
    if (!QFile::exists(privada)) {
        ChavePtr chave(EVP_RSA_gen(2048), EVP_PKEY_free);
        if (!chave)
            falhar(QStringLiteral("não foi possível gerar a chave do fabricante"));
        // Runs one of the OpenSSL PEM writers on a memory BIO. BIO_get_mem_data exposes the BIO's
        // own storage, so the bytes are copied into the QByteArray before BIO_free releases it.
        auto pem = [](auto aEscrever) {
            BIO* b = BIO_new(BIO_s_mem());
            aEscrever(b);
            char* dados = nullptr;
            const long n = BIO_get_mem_data(b, &dados);
            QByteArray r(dados, static_cast<qsizetype>(n));
            BIO_free(b);
            return r;
        };
        gravarArquivo(privada,
            pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, chave.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
            true);
        gravarArquivo(publica, pem([&](BIO* b) { PEM_write_bio_PUBKEY(b, chave.get()); }));
    }
    // A key just generated is read back from disk too, so new and existing folders go through the
    // same path and an unreadable file shows up at once.
    const QByteArray pem = lerArquivo(privada);
    BIO* b = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    ChavePtr chave(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr), EVP_PKEY_free);
    BIO_free(b);
    if (!chave)
        falhar(QStringLiteral("chave do fabricante ilegível: ") + privada);
    return chave;
}

// Signs the bytes with SHA-256 and the given key and returns the raw binary signature; callers
// encode it in base64 themselves. The bytes must be exactly those that are served, since one
// different line end makes the signature fail.
QByteArray assinar(EVP_PKEY* aChave, const QByteArray& aDados)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t tamanho = 0;
    QByteArray assinatura;
    // OpenSSL is asked twice: with a null output it reports the largest size the signature may
    // take, and with the buffer it signs and stores the size really used.
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, aChave) == 1
        && EVP_DigestSign(ctx, nullptr, &tamanho, reinterpret_cast<const unsigned char*>(aDados.constData()),
               static_cast<size_t>(aDados.size()))
            == 1) {
        assinatura.resize(static_cast<qsizetype>(tamanho));
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(assinatura.data()), &tamanho,
                reinterpret_cast<const unsigned char*>(aDados.constData()), static_cast<size_t>(aDados.size()))
            != 1)
            assinatura.clear();
        assinatura.resize(static_cast<qsizetype>(tamanho));
    }
    EVP_MD_CTX_free(ctx);
    if (assinatura.isEmpty())
        falhar(QStringLiteral("não foi possível assinar VersaoServidor.ini"));
    return assinatura;
}

// Copied to VersaoServidor.modelo.ini only when that file is missing, so a change here has no
// effect on a folder already prepared. Each URL names its package as folder plus "file" parameter,
// the form PrepararPastaAtualizacao takes apart to find the file to hash.
const char* MODELO_VERSAO
    = "; Update server of the maker (simulated). The base marker becomes the simulator's address at every start;\n"
      "; the SHA256 keys and VersaoServidor.ini.sig are added by the simulator.\n"
      "[Atualizacao]\n"
      "Versao=1.0.0.2\n"
      "URL={BASE}/atualizacao/ospreynf/download.php?file=Notivo.exe\n"
      "\n[SQL]\n"
      "URL={BASE}/atualizacao/ospreynf/download.php?file=ScriptAtualizacaoVersoes.sql\n"
      "\n[SCHEMAS]\n"
      "VERSAO=1.0.0.2\n"
      "URL={BASE}/atualizacao/global/download.php?file=Schemas.zip\n"
      "DESTINO=Schemas/NFe\n"
      "\n[DANFE]\n"
      "VERSAO=1.0.0.2\n"
      "URL={BASE}/atualizacao/global/download.php?file=Report.zip\n"
      "DESTINO=DOCUMENTOS/REPORT\n"
      "\n[IMAGEM]\n"
      "VERSAO=1.0.0.2\n"
      "URL={BASE}/atualizacao/global/download.php?file=Imagens.zip\n"
      "DESTINO=Imagens\n"
      "\n[DLL]\n"
      "VERSAO=1.0.0.2\n"
      "URL={BASE}/atualizacao/global/download.php?file=DLLs.zip\n";

const char* SCRIPT_PADRAO = "-- Update script of the simulated maker: sections by version.\n"
                            "-- versão 1.0.0.1\n"
                            "CREATE TABLE TB_SIM_ATUALIZACAO (ID INTEGER);\n"
                            "-- versão 1.0.0.2\n"
                            "ALTER TABLE TB_SIM_ATUALIZACAO ADD DESCRICAO VARCHAR(60);\n";

} // namespace

// Lays the command line over the current values. A switch can turn a fault on but not off, and an
// option that is absent leaves its field alone. PacoteAlterado, AssinaturaInvalida and
// SemAssinatura have no option here; they come from the control file.
void TFalhasFabricante::LerArgumentos(const QStringList& aArgs)
{
    // Takes the argument after the first occurrence of the name, so the first of two repeated
    // options wins. With nothing after it the result is empty, which toInt turns into 0.
    auto valor = [&](const QString& aNome) {
        const qsizetype i = aArgs.indexOf(aNome);
        return i >= 0 && i + 1 < aArgs.size() ? aArgs.at(i + 1) : QString();
    };
    if (aArgs.contains(QStringLiteral("--servico")))
        Servicos = valor(QStringLiteral("--servico")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (aArgs.contains(QStringLiteral("--atraso")))
        Atraso = valor(QStringLiteral("--atraso")).toInt();
    Http500 = Http500 || aArgs.contains(QStringLiteral("--http500"));
    Vazio = Vazio || aArgs.contains(QStringLiteral("--vazio"));
    Malformado = Malformado || aArgs.contains(QStringLiteral("--malformado"));
    SemResult = SemResult || aArgs.contains(QStringLiteral("--sem-result"));
    SemTamanho = SemTamanho || aArgs.contains(QStringLiteral("--sem-tamanho"));
    if (aArgs.contains(QStringLiteral("--formato-ibpt")))
        FormatoIbpt = valor(QStringLiteral("--formato-ibpt"));
    if (aArgs.contains(QStringLiteral("--linhas-ibpt")))
        LinhasIbpt = valor(QStringLiteral("--linhas-ibpt")).toInt();
}

// Lays the control file over the current values. A missing file changes nothing, so a run without
// one keeps the faults of the command line.
void TFalhasFabricante::LerArquivo(const QString& aArquivo)
{
    if (!QFile::exists(aArquivo))
        return;
    QSettings s(aArquivo, QSettings::IniFormat);
    if (s.contains(QStringLiteral("Servico")))
        Servicos = s.value(QStringLiteral("Servico")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The current value is passed as the default, so a key absent from the file keeps what was set
    // before. Unlike the command line, the file can also turn a fault off: Http500=false overrides
    // --http500.
    Atraso = s.value(QStringLiteral("Atraso"), Atraso).toInt();
    Http500 = s.value(QStringLiteral("Http500"), Http500).toBool();
    Vazio = s.value(QStringLiteral("Vazio"), Vazio).toBool();
    Malformado = s.value(QStringLiteral("Malformado"), Malformado).toBool();
    SemResult = s.value(QStringLiteral("SemResult"), SemResult).toBool();
    SemTamanho = s.value(QStringLiteral("SemTamanho"), SemTamanho).toBool();
    FormatoIbpt = s.value(QStringLiteral("FormatoIbpt"), FormatoIbpt).toString();
    LinhasIbpt = s.value(QStringLiteral("LinhasIbpt"), LinhasIbpt).toInt();
    PacoteAlterado = s.value(QStringLiteral("PacoteAlterado"), PacoteAlterado).toString();
    AssinaturaInvalida = s.value(QStringLiteral("AssinaturaInvalida"), AssinaturaInvalida).toBool();
    SemAssinatura = s.value(QStringLiteral("SemAssinatura"), SemAssinatura).toBool();
}

// An empty list means that the faults hold for all services. Otherwise names are compared without
// regard to case or surrounding blanks, so " CNPJ" matches "cnpj". The names to match are the ones
// the routing methods store in aServico.
bool TFalhasFabricante::Aplica(const QString& aServico) const
{
    if (Servicos.isEmpty())
        return true;
    for (const QString& s : Servicos)
        if (s.trimmed().compare(aServico, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TSimuladorFabricante::TSimuladorFabricante(const TOpcoes& aOpcoes, QObject* aPai)
    : QObject(aPai)
    , fOpcoes(aOpcoes)
{
}

TSimuladorFabricante::~TSimuladorFabricante() = default;

// Reads the port from the listening socket and not from the options, because a requested port 0
// lets the system choose one. Before listen succeeds the port is 0, so the address is of use only
// after that point in Iniciar.
QString TSimuladorFabricante::Endereco() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(fServidor.serverPort());
}

quint16 TSimuladorFabricante::Porta() const { return fServidor.serverPort(); }

// Starts from the start-up faults and rereads controle.ini at each call, which is why a change in
// that file reaches the next request without a restart. The copy keeps fOpcoes untouched: removing
// a key from the file brings back the start-up value.
TFalhasFabricante TSimuladorFabricante::Falhas() const
{
    TFalhasFabricante f = fOpcoes.Falhas;
    f.LerArquivo(QDir(fOpcoes.Pasta).filePath(QStringLiteral("controle.ini")));
    return f;
}

// The order matters: certificates must exist before the TLS configuration, listen must succeed
// before the port is known, and the update files and endereco.txt both contain that port. A
// failure at one of these steps leaves as an exception from falhar.
void TSimuladorFabricante::Iniciar()
{
    const QDir pasta(fOpcoes.Pasta);
    if (!QDir().mkpath(fOpcoes.Pasta))
        falhar(QStringLiteral("não foi possível criar ") + fOpcoes.Pasta);
    // The folder's test CA and server certificate are reused (sefaz-sim writes the same files), so one
    // folder gives both simulators one authority for the program to trust.
    const QString pemServidor = pasta.filePath(QStringLiteral("servidor.pem"));
    const QString chaveServidor = pasta.filePath(QStringLiteral("servidor-chave.pem"));
    // One missing file is enough to issue again. The server certificate and its key are then both
    // rewritten from the same TCertificadoTeste, so the two files stay a matching pair.
    if (!QFile::exists(pemServidor) || !QFile::exists(chaveServidor)
        || !QFile::exists(pasta.filePath(QStringLiteral("ac-teste.pem")))) {
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        gerador.GravarPasta(fOpcoes.Pasta, fOpcoes.SenhaCertificados);
        const TCertificadoTeste servidor = gerador.Emitir(TGeradorCertificadosTeste::PerfilServidorLocal());
        gravarArquivo(pemServidor, servidor.PEM());
        gravarArquivo(chaveServidor, servidor.ChavePEM(), true);
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(lerArquivo(pemServidor)));
    // The key is parsed as RSA, so a servidor-chave.pem supplied by hand must hold an RSA key.
    conf.setPrivateKey(QSslKey(lerArquivo(chaveServidor), QSsl::Rsa));
    // Clients are not asked for a certificate; TLS here serves to let the program check the
    // server.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    fServidor.setSslConfiguration(conf);
    fServidor.setHandshakeTimeout(10000);
    // A TLS server queues a socket after its handshake is done and then emits this signal, so
    // NovaConexao receives connections that are ready for HTTP.
    QObject::connect(&fServidor, &QTcpServer::pendingConnectionAvailable, this, &TSimuladorFabricante::NovaConexao);
    if (!fServidor.listen(QHostAddress::LocalHost, fOpcoes.Porta))
        falhar(QStringLiteral("não foi possível escutar: ") + fServidor.errorString());
    PrepararPastaAtualizacao();
    gravarArquivo(pasta.filePath(QStringLiteral("endereco.txt")), Endereco().toUtf8() + "\n");
}

// Creates what the folder lacks, then renders VersaoServidor.ini and its signature anew from the
// template. It runs from Iniciar and again for requests of those two files, so it must stay
// repeatable: packages, script and template are left alone if they exist, while the two rendered
// files are overwritten. Lasting edits belong in the template.
void TSimuladorFabricante::PrepararPastaAtualizacao()
{
    const QDir raiz(QDir(fOpcoes.Pasta).filePath(QStringLiteral("atualizacao")));
    const QString produto = raiz.filePath(QStringLiteral("ospreynf"));
    const QString global = raiz.filePath(QStringLiteral("global"));
    QDir().mkpath(produto);
    QDir().mkpath(global);
    QDir().mkpath(raiz.filePath(QStringLiteral("ibpt")));
    const QDir dProduto(produto);
    const QDir dGlobal(global);
    // Leaves an existing file as it is, so a package or template put there by a test survives both
    // a restart and the rendering done per request.
    auto seFaltar = [](const QString& aArquivo, const std::function<void()>& aCriar) {
        if (!QFile::exists(aArquivo))
            aCriar();
    };
    const QString modelo = dProduto.filePath(QStringLiteral("VersaoServidor.modelo.ini"));
    seFaltar(modelo, [&] { gravarArquivo(modelo, MODELO_VERSAO); });
    const QString script = dProduto.filePath(QStringLiteral("ScriptAtualizacaoVersoes.sql"));
    seFaltar(script, [&] { gravarArquivo(script, SCRIPT_PADRAO); });
    const QString executavel = dProduto.filePath(QStringLiteral("Notivo.exe"));
    seFaltar(executavel, [&] { gravarArquivo(executavel, "executavel simulado do Notivo 1.0.0.2\n"); });
    for (const char* nome : { "Schemas", "Report", "Imagens", "DLLs" }) {
        const QString zip = dGlobal.filePath(QLatin1String(nome) + QStringLiteral(".zip"));
        seFaltar(
            zip, [&] { gravarZip(zip, QStringLiteral("versao.txt"), QByteArray("pacote ") + nome + " 1.0.0.2\n"); });
    }

    // VersaoServidor.ini for this address, every package with its SHA-256, and its detached signature.
    QString texto = QString::fromUtf8(lerArquivo(modelo));
    texto.replace(QLatin1String("{BASE}"), Endereco());
    QStringList saida;
    const QStringList linhas = texto.split(QLatin1Char('\n'));
    // Matches a URL key at the start of a line, in either case and with blanks around the equals
    // sign, and captures up to the next blank. Lines that begin with ";" do not match.
    static const QRegularExpression url(
        QStringLiteral("^\\s*URL\\s*=\\s*(\\S+)"), QRegularExpression::CaseInsensitiveOption);
    for (const QString& linha : linhas) {
        // The line goes out first and its hash follows directly, which keeps the SHA256 key inside
        // the same INI section as its URL.
        saida << linha;
        const QRegularExpressionMatch m = url.match(linha);
        if (!m.hasMatch())
            continue;
        const QUrl u(m.captured(1));
        // Finds the local file behind the URL. From
        // ".../atualizacao/global/download.php?file=Report.zip" the name is Report.zip and the
        // path section before the last is "global", giving global/Report.zip under the update
        // folder. A direct URL ending in "/global/Report.zip" has no "file" parameter, so the name
        // comes from the path and the result is the same.
        QString nome = QUrlQuery(u).queryItemValue(QStringLiteral("file"));
        if (nome.isEmpty())
            nome = u.fileName();
        const QString pastaUrl = u.path().section(QLatin1Char('/'), -2, -2);
        const QString arquivo = raiz.filePath(pastaUrl + QLatin1Char('/') + nome);
        // A URL whose file is not in the folder gets no SHA256 key; the line itself is kept.
        if (nomeSeguro(nome) && QFile::exists(arquivo))
            saida << QStringLiteral("SHA256=")
                    + QString::fromLatin1(
                        QCryptographicHash::hash(lerArquivo(arquivo), QCryptographicHash::Sha256).toHex());
    }
    // The same byte array is written and signed, so the signature covers exactly what the file
    // holds, line ends included.
    const QByteArray versao = saida.join(QLatin1Char('\n')).toUtf8();
    gravarArquivo(dProduto.filePath(QStringLiteral("VersaoServidor.ini")), versao);
    const ChavePtr chave = chaveFabricante(fOpcoes.Pasta);
    // The signature is stored as base64 text and a line feed. With the 2048-bit key generated
    // here, 256 bytes become 344 characters.
    gravarArquivo(
        dProduto.filePath(QStringLiteral("VersaoServidor.ini.sig")), assinar(chave.get(), versao).toBase64() + "\n");
}

// One signal may stand for several queued sockets, so the queue is emptied. The sockets delete
// themselves after disconnecting.
void TSimuladorFabricante::NovaConexao()
{
    while (fServidor.hasPendingConnections()) {
        auto* s = qobject_cast<QSslSocket*>(fServidor.nextPendingConnection());
        if (!s)
            continue;
        QObject::connect(s, &QSslSocket::readyRead, this, [this, s] { Ler(s); });
        QObject::connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected raise no further signal by themselves;
        // without this call such a request would wait until the client sent more.
        if (s->bytesAvailable() > 0)
            Ler(s);
    }
}

// Joins the new bytes to what the last call left over and answers the complete requests found,
// since one read may hold half a request or several. The rest is kept in a property of the socket,
// so connections do not share a buffer.
void TSimuladorFabricante::Ler(QSslSocket* s)
{
    QByteArray buffer = s->property("buffer").toByteArray() + s->readAll();
    for (;;) {
        const qsizetype fimCab = buffer.indexOf("\r\n\r\n");
        if (fimCab < 0) {
            // Without an end of header the method waits for more bytes, but a header that passes
            // 65536 bytes without ending drops the connection, which bounds the memory a client
            // can take.
            if (buffer.size() > 65536)
                s->abort();
            break;
        }
        const QList<QByteArray> linhas = buffer.left(fimCab).split('\n');
        // A missing or unreadable length counts as 0, meaning no body. The 15 below is the length
        // of "content-length:".
        qsizetype tamanho = 0;
        bool fechar = false;
        for (const QByteArray& l : linhas.mid(1)) {
            const QByteArray t = l.trimmed().toLower();
            if (t.startsWith("content-length:"))
                tamanho = t.mid(15).trimmed().toLongLong();
            else if (t.startsWith("connection:") && t.contains("close"))
                fechar = true;
        }
        // A request is complete when the header, its four closing bytes and the body are all
        // there: a header end at 100 with a length of 20 needs 124 bytes. The range is tested
        // before the sum, so a huge length cannot overflow it. A body over 1 MiB or a negative
        // length aborts; a merely incomplete one waits for the next read.
        if (tamanho < 0 || tamanho > 1024 * 1024 || buffer.size() < fimCab + 4 + tamanho) {
            if (tamanho < 0 || tamanho > 1024 * 1024)
                s->abort();
            break;
        }
        const QList<QByteArray> pedido = linhas.first().trimmed().split(' ');
        // Removes the request together with its body, which no service reads, so the next turn
        // starts at the following request line.
        buffer.remove(0, fimCab + 4 + tamanho);
        // Read once here, so the delay and the altered answer of one request come from the same
        // state of controle.ini.
        const TFalhasFabricante f = Falhas();
        TResposta resposta;
        QString servico;
        if (pedido.size() < 2 || (pedido.at(0) != "GET" && pedido.at(0) != "HEAD")) {
            resposta = { 405, "text/plain", "metodo nao suportado\n" };
            fechar = true;
        } else {
            resposta = Processar(QString::fromUtf8(pedido.at(1)), servico);
        }
        // Processar leaves the name empty for a path it does not know, and a refused method never
        // reaches it. Such answers get a default set of faults in place of the configured one.
        const bool aplica = !servico.isEmpty() && f.Aplica(servico);
        const TFalhasFabricante efetivas = aplica ? f : TFalhasFabricante {};
        if (aplica && f.Atraso > 0) {
            // The socket is the timer's context, so if the client leaves and the socket is
            // destroyed first, the callback does not run. Answer and faults are captured by value
            // because the locals are gone by then. Waiting with a timer keeps other connections
            // served during the delay.
            QTimer::singleShot(
                f.Atraso, s, [this, s, resposta, efetivas, fechar] { Enviar(s, resposta, efetivas, fechar); });
            break;
        }
        Enviar(s, resposta, efetivas, fechar);
        if (fechar || efetivas.SemTamanho || s->state() != QAbstractSocket::ConnectedState)
            return;
    }
    // Reached also after abort(). The socket is still alive then, because deleteLater destroys it
    // only when control returns to the event loop.
    s->setProperty("buffer", buffer);
}

// Applies at most one of four body faults, in a fixed order: Http500, Vazio, Malformado,
// SemResult. With Http500 and Vazio both set, the client gets the 500 page. The length is computed
// afterwards, so it fits the altered body and Vazio gives "Content-Length: 0".
void TSimuladorFabricante::Enviar(
    QSslSocket* aSocket, const TResposta& aResposta, const TFalhasFabricante& aFalhas, bool aFechar)
{
    TResposta r = aResposta;
    const bool json = r.Tipo.startsWith("application/json");
    if (aFalhas.Http500)
        r = { 500, "text/html; charset=utf-8", "<html><body><h1>500 Internal Server Error</h1></body></html>" };
    else if (aFalhas.Vazio)
        r.Corpo.clear();
    else if (aFalhas.Malformado)
        r.Corpo = json ? QByteArray("{\"result\": [{\"cst\": \"000\", \"cclass_trib\": ")
                       : QByteArray("<html><body>Servico temporariamente indisponivel</body></html>");
    else if (aFalhas.SemResult && json)
        r.Corpo = "{\"message\": \"ok\", \"data\": {}}";
    const char* textoStatus = r.Status == 200 ? "OK"
        : r.Status == 404                     ? "Not Found"
        : r.Status == 400                     ? "Bad Request"
        : r.Status == 405                     ? "Method Not Allowed"
                                              : "Internal Server Error";
    QByteArray cab = "HTTP/1.1 " + QByteArray::number(r.Status) + " " + textoStatus + "\r\n";
    cab += "Content-Type: " + r.Tipo + "\r\n";
    // Without a Content-Length the end of the body is marked by the close of the connection, so
    // this fault has to force the close or the client would go on waiting.
    const bool fechar = aFechar || aFalhas.SemTamanho;
    if (!aFalhas.SemTamanho)
        cab += "Content-Length: " + QByteArray::number(r.Corpo.size()) + "\r\n";
    if (fechar)
        cab += "Connection: close\r\n";
    aSocket->write(cab + "\r\n" + r.Corpo);
    // disconnectFromHost lets the bytes already queued go out before it closes, where abort would
    // discard them.
    if (fechar)
        aSocket->disconnectFromHost();
}

TSimuladorFabricante::TResposta TSimuladorFabricante::Json(int aStatus, const QJsonObject& aObjeto) const
{
    return { aStatus, "application/json; charset=utf-8", QJsonDocument(aObjeto).toJson(QJsonDocument::Compact) };
}

// Routes by path prefix and has the chosen method set aServico, which later decides whether faults
// apply. The prefix is cut without its last slash, so "/system/v1/config/smtp" reaches RestApi as
// "/config/smtp".
TSimuladorFabricante::TResposta TSimuladorFabricante::Processar(const QString& aCaminho, QString& aServico)
{
    const QUrl url(aCaminho);
    const QString caminho = url.path();
    static const QString API = QStringLiteral("/system/v1");
    if (caminho.startsWith(API + QLatin1Char('/')))
        return RestApi(caminho.mid(API.size()), aServico);
    if (caminho.startsWith(QLatin1String("/ws/")) || caminho.startsWith(QLatin1String("/v1/")))
        return Cep(caminho, aServico);
    if (caminho.startsWith(QLatin1String("/atualizacao/")))
        return Atualizacao(caminho, url.query(QUrl::FullyDecoded), aServico);
    return { 404, "text/plain", "recurso desconhecido\n" };
}

// Answers the REST resources. aServico is set as soon as the resource is recognised and before its
// input is checked, so faults also reach the 400 and 404 answers of a known service.
TSimuladorFabricante::TResposta TSimuladorFabricante::RestApi(const QString& aRecurso, QString& aServico)
{
    const QStringList partes = aRecurso.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (aRecurso == QLatin1String("/sistema/current-date")) {
        aServico = QStringLiteral("data");
        return { 200, "text/plain; charset=utf-8",
            QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8() };
    }
    if (aRecurso == QLatin1String("/config/smtp")) {
        aServico = QStringLiteral("smtp");
        // Server, user and password travel as base64 of their UTF-8 text, while port and
        // authentication are sent as plain JSON values.
        auto b64 = [](const QString& aTexto) { return QString::fromLatin1(aTexto.toUtf8().toBase64()); };
        return Json(200,
            { { QStringLiteral("result"),
                QJsonObject { { QStringLiteral("servidor_smtp"), b64(fOpcoes.SmtpServidor) },
                    { QStringLiteral("usuario_smtp"), b64(fOpcoes.SmtpUsuario) },
                    { QStringLiteral("senha_smtp"), b64(fOpcoes.SmtpSenha) },
                    { QStringLiteral("porta_smtp"), fOpcoes.SmtpPorta },
                    { QStringLiteral("autenticacao_smtp"), fOpcoes.SmtpAutenticacao } } } });
    }
    if (aRecurso == QLatin1String("/tributacao/cclasstrib")) {
        aServico = QStringLiteral("cclasstrib");
        const QString proprio = QDir(fOpcoes.Pasta).filePath(QStringLiteral("cclasstrib.json"));
        // A cclasstrib.json in the folder replaces the generated table and is sent byte for byte
        // without parsing, so it must carry its own "result" member and may be malformed on
        // purpose.
        if (QFile::exists(proprio))
            return { 200, "application/json; charset=utf-8", lerArquivo(proprio) };
        return Json(200, { { QStringLiteral("result"), CClassTrib() } });
    }
    // The path needs five segments, with the number in the third; the last two are required but
    // not examined.
    if (partes.size() == 5 && partes.at(0) == QLatin1String("cnpj") && partes.at(1) == QLatin1String("find")) {
        aServico = QStringLiteral("cnpj");
        const QString cnpj = partes.at(2).toUpper();
        // Accepts letters in the first twelve places and digits in the last two, after conversion
        // to upper case. Only the form is tested: a number with wrong check digits passes here and
        // ends as a 404 if it is not in the table.
        static const QRegularExpression forma(QStringLiteral("^[0-9A-Z]{12}[0-9]{2}$"));
        if (!forma.match(cnpj).hasMatch())
            return Json(400, { { QStringLiteral("message"), QStringLiteral("CNPJ inválido") } });
        QJsonObject empresas = EmpresasPadrao();
        const QString proprias = QDir(fOpcoes.Pasta).filePath(QStringLiteral("empresas.json"));
        if (QFile::exists(proprias)) {
            // Entries of empresas.json are added to the built-in ones and replace those with the
            // same key. Keys must be in upper case, since the number was converted before the
            // lookup. A file that does not parse gives an empty object, leaving the built-in
            // companies.
            const QJsonObject extra = QJsonDocument::fromJson(lerArquivo(proprias)).object();
            for (auto it = extra.begin(); it != extra.end(); ++it)
                empresas.insert(it.key(), it.value());
        }
        if (!empresas.contains(cnpj))
            return Json(404, { { QStringLiteral("message"), QStringLiteral("CNPJ não encontrado") } });
        return Json(200, { { QStringLiteral("result"), empresas.value(cnpj) } });
    }
    return Json(404, { { QStringLiteral("message"), QStringLiteral("recurso desconhecido") } });
}

// Serves both postcode services, told apart by prefix: "/ws/01001000/json" is the primary and
// "/v1/01001000" the secondary. They report the same conditions differently, in HTML or JSON, so
// each case below has two answers.
TSimuladorFabricante::TResposta TSimuladorFabricante::Cep(const QString& aCaminho, QString& aServico)
{
    const bool primario = aCaminho.startsWith(QLatin1String("/ws/"));
    aServico = primario ? QStringLiteral("viacep") : QStringLiteral("opencep");
    const QStringList partes = aCaminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // value() gives an empty text when the segment is missing, and the length check then turns
    // that into a 400.
    const QString cep = partes.value(1);
    if (primario && (partes.size() != 3 || partes.at(2) != QLatin1String("json")))
        return { 400, "text/html", "<h1>Bad Request</h1>" };
    if (cep.size() != 8 || soDigitos(cep) != cep)
        return primario ? TResposta { 400, "text/html", "<h1>Bad Request</h1>" }
                        : Json(400, { { QStringLiteral("error"), QStringLiteral("CEP inválido") } });
    const QJsonObject base = primario ? CepsPrimario() : CepsSecundario();
    // The primary reports an unknown postcode with status 200 and "erro" as the text "true", the
    // secondary with a 404. For 69900062 the primary gives that "erro" and the secondary an
    // address, which exercises a fallback from one to the other.
    if (!base.contains(cep))
        return primario ? Json(200, { { QStringLiteral("erro"), QStringLiteral("true") } })
                        : Json(404, { { QStringLiteral("error"), QStringLiteral("CEP não encontrado") } });
    return Json(200, base.value(cep).toObject());
}

// Serves the update folder both as "download.php?file=Schemas.zip" and by direct name. A file on
// disk comes first; an IBPT table that is not there is generated.
TSimuladorFabricante::TResposta TSimuladorFabricante::Atualizacao(
    const QString& aCaminho, const QString& aConsulta, QString& aServico)
{
    const QStringList partes = aCaminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (partes.size() != 3)
        return { 404, "text/plain", "arquivo nao encontrado\n" };
    const QString pasta = partes.at(1);
    QString nome = partes.at(2);
    if (nome == QLatin1String("download.php"))
        nome = QUrlQuery(aConsulta).queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
    aServico = pasta == QLatin1String("ibpt") ? QStringLiteral("ibpt") : QStringLiteral("atualizacao");
    // Three folder names are accepted and the file name must pass nomeSeguro, so the path built
    // below stays one level under those folders.
    if (!nomeSeguro(nome)
        || !(pasta == QLatin1String("ibpt") || pasta == QLatin1String("ospreynf") || pasta == QLatin1String("global")))
        return { 404, "text/plain", "arquivo nao encontrado\n" };
    const QString arquivo
        = QDir(fOpcoes.Pasta).filePath(QStringLiteral("atualizacao/") + pasta + QLatin1Char('/') + nome);
    const QByteArray tipo = nome.endsWith(QLatin1String(".ini")) || nome.endsWith(QLatin1String(".sql"))
            || nome.endsWith(QLatin1String(".sig"))
        ? QByteArray("text/plain; charset=utf-8")
        : nome.endsWith(QLatin1String(".csv")) ? QByteArray("text/csv")
                                               : QByteArray("application/octet-stream");
    // The prefix covers both VersaoServidor.ini and VersaoServidor.ini.sig.
    if (pasta == QLatin1String("ospreynf") && nome.startsWith(QLatin1String("VersaoServidor.ini"))) {
        // Rendered again for every request, so a test may change packages while the simulator runs.
        PrepararPastaAtualizacao();
        // This flag, AssinaturaInvalida and PacoteAlterado are read directly and do not go through
        // Aplica, so they hold whatever services the fault list names.
        if (nome.endsWith(QLatin1String(".sig")) && Falhas().SemAssinatura)
            return { 404, "text/plain", "arquivo nao encontrado\n" };
        // Signs the INI text plus one extra line feed. The answer is a well-formed signature by
        // the right key over other bytes, so it fails in verification and not in decoding.
        // Dropping four characters removes ".sig" to reach the signed file.
        if (nome.endsWith(QLatin1String(".sig")) && Falhas().AssinaturaInvalida)
            return { 200, tipo,
                assinar(chaveFabricante(fOpcoes.Pasta).get(), lerArquivo(arquivo.left(arquivo.size() - 4)) + "\n")
                        .toBase64()
                    + "\n" };
    }
    if (QFileInfo(arquivo).isFile()) {
        QByteArray corpo = lerArquivo(arquivo);
        // Changes one byte in the middle of the copy being sent, index 5 of 10, and leaves the
        // disk alone. The size stays the same while the SHA-256 in VersaoServidor.ini, computed
        // from the file on disk, no longer matches. An empty setting matches nothing, since the
        // name is not empty here.
        if (!corpo.isEmpty() && nome == Falhas().PacoteAlterado)
            corpo[corpo.size() / 2] = static_cast<char>(corpo.at(corpo.size() / 2) ^ 0x5a);
        return { 200, tipo, corpo };
    }
    if (pasta == QLatin1String("ibpt")) {
        // "TabelaIBPT.csv" leaves the group empty and gives the table for BR; "TabelaIBPTaxSP.csv"
        // gives the one for SP. The state must be two capital letters, but it is not checked
        // against a list.
        static const QRegularExpression forma(QStringLiteral("^TabelaIBPT(?:ax([A-Z]{2}))?\\.csv$"));
        const QRegularExpressionMatch m = forma.match(nome);
        if (m.hasMatch()) {
            const TFalhasFabricante f = Falhas();
            const QString uf = m.captured(1).isEmpty() ? QStringLiteral("BR") : m.captured(1);
            // The format is a fault, so it falls back to latin1 when the fault list leaves out
            // "ibpt". The number of lines is used either way.
            return { 200, tipo,
                TabelaIbpt(
                    uf, f.LinhasIbpt, f.Aplica(QStringLiteral("ibpt")) ? f.FormatoIbpt : QStringLiteral("latin1")) };
        }
    }
    return { 404, "text/plain", "arquivo nao encontrado\n" };
}

// Builds the table from the reference folder on first use and keeps it for the life of the object,
// so later changes in that folder are not seen. A separate flag records the load, so a table
// without rows is not read again.
QJsonArray TSimuladorFabricante::CClassTrib()
{
    if (fCClassTribLido)
        return fCClassTrib;
    fCClassTribLido = true;
    // The official table of the reference folder, in the members of the maker's API.
    static const QList<QPair<const char*, const char*>> membros = {
        { "CST", "cst" },
        { "DESCRICAO_CST", "descricao_cst" },
        { "CCLASSTRIB", "cclass_trib" },
        { "NOME_CCLASSTRIB", "nome_cclasstrib" },
        { "DESCRICAO_CCLASSTRIB", "descricao_cclass_trib" },
        { "STATUS", "status" },
        { "ARTIGO_LC", "lc_artigo" },
        { "REDACAO_LC", "lc_redacao" },
        { "TIPO_ALIQUOTA", "tipo_aliquota" },
        { "P_RED_IBS", "pRedIBS" },
        { "P_RED_CBS", "pRedCBS" },
        { "IND_REDUTOR_BC", "ind_RedutorBC" },
        { "IND_GTRIB_REGULAR", "ind_gTribRegular" },
        { "IND_GCRED_PRES_OPERACAO", "ind_gCredPresOperacao" },
        { "IND_GMONO_PADRAO", "ind_gMonoPadrao" },
        { "IND_GMONO_RETENCAO", "ind_gMonoRetencao" },
        { "IND_GMONO_RETIDO", "ind_gMonoRetido" },
        { "IND_GMONO_DIF", "ind_gMonoDif" },
        { "IND_GESTORNO_CRED", "ind_gEstornoCred" },
        { "IND_NFE", "indNFe" },
        { "IND_NFCE", "indNFCe" },
        { "IND_NFE_ABI", "indNFeABI" },
        { "ANEXO", "anexo" },
        { "DATA_INI_VIGENCIA", "data_ini_vigencia" },
        { "IND_GDIF", "ind_gDif" },
        { "IND_GRED", "ind_gRed" },
        { "IND_GIBS_CBS", "ind_gIbsCbs" },
    };
    for (const TTabelaReferencia& t : TDadosReferencia::Carregar(fOpcoes.Referencia)) {
        if (t.Tabela != QLatin1String("TB_REF_CCLASSTRIB_IBS_CBS"))
            continue;
        for (const QVariantList& linha : t.Linhas) {
            QJsonObject o;
            for (const auto& [coluna, membro] : membros) {
                // Columns are found by name, so their order in the reference table is free. One
                // that is absent becomes null in the answer, like an empty cell.
                const qsizetype i = t.Colunas.indexOf(QLatin1String(coluna));
                const QVariant v = i >= 0 ? linha.value(i) : QVariant();
                if (v.isNull())
                    o.insert(QLatin1String(membro), QJsonValue::Null);
                else if (v.typeId() == QMetaType::QDate)
                    o.insert(QLatin1String(membro), v.toDate().toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
                else if (v.typeId() == QMetaType::Int)
                    o.insert(QLatin1String(membro), v.toInt());
                else if (v.typeId() == QMetaType::Double)
                    o.insert(QLatin1String(membro), v.toDouble());
                else
                    o.insert(QLatin1String(membro), v.toString());
            }
            // The reference columns mapped above do not supply this member, so it is always an
            // empty text.
            o.insert(QStringLiteral("credito_para"), QString());
            fCClassTrib.append(o);
        }
    }
    return fCClassTrib;
}

// Builds the table from the row index alone, without random values, so the same arguments give the
// same bytes. "layout" yields other columns with commas; the remaining formats share one content
// and differ in encoding or length. With zero lines only the header remains.
QByteArray TSimuladorFabricante::TabelaIbpt(const QString& aUF, int aLinhas, const QString& aFormato)
{
    static const char* const palavras[]
        = { "Cavalos reprodutores, de raça pura", "Outros animais vivos", "Pássaros e aves ornamentais",
              "Carnes de bovino, frescas", "Peixes ornamentais", "Leite e creme de leite", "Café não torrado",
              "Açúcar de cana", "Partes e acessórios de máquinas", "Calçados com sola de borracha", "Móveis de madeira",
              "Instrumentos de óptica", "Papel e cartão", "Tecidos de algodão", "Preparações alimentícias" };
    const int qtdePalavras = static_cast<int>(sizeof(palavras) / sizeof(palavras[0]));
    // The state rate is 18 for SP, 0 for BR and 17 for the others. It is used on goods rows;
    // service rows carry 0 there and a municipal rate instead.
    const double estadual = aUF == QLatin1String("SP") ? 18.0 : aUF == QLatin1String("BR") ? 0.0 : 17.0;
    QStringList linhas;
    if (aFormato == QLatin1String("layout")) {
        linhas << QStringLiteral("NCM,Descricao,Aliquota");
        for (int i = 0; i < aLinhas; ++i)
            linhas << QStringLiteral("%1,Produto %2,%3").arg(1010000 + i, 8, 10, QLatin1Char('0')).arg(i).arg(i % 20);
    } else {
        linhas << QStringLiteral("codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;"
                                 "vigenciainicio;vigenciafim;chave;versao;fonte");
        // Fills the last five of the thirteen columns, which is why nine placeholders are enough
        // for a row.
        const QString rodape = QStringLiteral("01/01/2026;30/06/2026;A1B2C3;26.1.A;IBPT/empresometro.com.br");
        for (int i = 0; i < aLinhas; ++i) {
            QString codigo, ex;
            int tipo = 0;
            // In each block of 50 rows the last two are services. Row 48 gives "01.01", row 98
            // "02.01", and row 2048, after forty chapters, starts the second item with "01.02".
            if (i % 50 == 48) {
                tipo = 2; // service list (LST): item NN of chapters 01 to 40, one code per row of a full file
                codigo = QStringLiteral("%1.%2")
                             .arg(i / 50 % 40 + 1, 2, 10, QLatin1Char('0'))
                             .arg(i / 50 / 40 + 1, 2, 10, QLatin1Char('0'));
            } else if (i % 50 == 49) {
                tipo = 1; // services (NBS)
                // A "1" and the row index in eight digits: row 49 gives "100000049", nine digits
                // against the eight of a goods code.
                codigo = QStringLiteral("1%1").arg(i, 8, 10, QLatin1Char('0'));
            } else {
                // Every tenth goods code repeats the previous one with an "ex" of the IPI table.
                const int base = i % 10 == 9 ? i - 1 : i;
                codigo = QStringLiteral("%1").arg(1012100 + base * 7, 8, 10, QLatin1Char('0'));
                if (i % 10 == 9)
                    ex = QStringLiteral("01");
            }
            QString descricao = QString::fromUtf8(palavras[i % qtdePalavras]);
            if (i == 7)
                descricao = QStringLiteral("Outros \"Ex\" 01 - partes de máquinas"); // as some published files carry
            // The rates come from remainders of the index, so they vary yet can be predicted: row
            // 3 has 4.2 + 2.55 = 6.75 national and 6.75 + 2.0 + 1.5 = 10.25 imported. The
            // municipal rate of services runs from 2 to 5.
            const double nacional = 4.2 + (i % 17) * 0.85;
            const double importado = nacional + 2.0 + (i % 5) * 0.5;
            const double municipal = tipo == 0 ? 0.0 : 2.0 + (i % 4);
            // The description is put between quotes as it is, so row 7 carries bare quotes inside
            // a quoted field.
            linhas << QStringLiteral("%1;%2;%3;\"%4\";%5;%6;%7;%8;%9")
                          .arg(codigo, ex)
                          .arg(tipo)
                          .arg(descricao)
                          .arg(nacional, 0, 'f', 2)
                          .arg(importado, 0, 'f', 2)
                          .arg(tipo == 0 ? estadual : 0.0, 0, 'f', 2)
                          .arg(municipal, 0, 'f', 2)
                          .arg(rodape);
        }
    }
    // These two formats end lines with a line feed; the UTF-16 and Latin-1 ones below use carriage
    // return and line feed.
    if (aFormato == QLatin1String("utf8") || aFormato == QLatin1String("layout"))
        return linhas.join(QLatin1Char('\n')).toUtf8() + "\n";
    if (aFormato == QLatin1String("utf16")) {
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return utf16.encode(linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    // Also the result for an unknown format name. The accented letters used above all exist in
    // Latin-1, so none is lost.
    QByteArray latin1 = linhas.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
    // Keeps two thirds of the bytes plus seven: 3000 become 2007. The cut ignores line ends, so
    // the last row may stop in the middle of a field.
    if (aFormato == QLatin1String("truncado"))
        latin1.truncate(latin1.size() * 2 / 3 + 7);
    return latin1;
}

// The built-in companies, keyed by the fourteen characters that RestApi looks up; the key and the
// "cnpj" member must agree.
QJsonObject TSimuladorFabricante::EmpresasPadrao()
{
    // Number and complement are JSON values and not text, so a company can send null in them.
    auto empresa = [](const char* aRazao, const char* aFantasia, const char* aCnpj, const char* aIe, const char* aCep,
                       const char* aRua, const QJsonValue& aNumero, const char* aBairro, const char* aCidade,
                       const char* aUf, const char* aIbge, const QJsonValue& aComplemento, const char* aRegime) {
        return QJsonObject { { QStringLiteral("razao_social"), QString::fromUtf8(aRazao) },
            { QStringLiteral("nome_fantasia"), QString::fromUtf8(aFantasia) }, { QStringLiteral("cnpj"), aCnpj },
            { QStringLiteral("ie"), aIe }, { QStringLiteral("cep"), aCep },
            { QStringLiteral("logradouro"), QString::fromUtf8(aRua) }, { QStringLiteral("numero"), aNumero },
            { QStringLiteral("bairro"), QString::fromUtf8(aBairro) },
            { QStringLiteral("cidade"), QString::fromUtf8(aCidade) }, { QStringLiteral("uf"), aUf },
            { QStringLiteral("cidade_ibge"), aIbge }, { QStringLiteral("complemento"), aComplemento },
            { QStringLiteral("regime"), aRegime } };
    };
    return {
        { QStringLiteral("12345678000195"),
            empresa("EMPRESA TESTE LTDA", "EMPRESA TESTE", "12345678000195", "110042490114", "01001000", "Praça da Sé",
                "100", "Sé", "São Paulo", "SP", "3550308", "Sala 1", "REGIME NORMAL") },
        { QStringLiteral("11222333000181"),
            empresa("OUTRA EMPRESA SA", "OUTRA", "11222333000181", "0963233556", "90010000", "Rua dos Andradas", "1234",
                "Centro Histórico", "Porto Alegre", "RS", "4314902", QJsonValue::Null, "SIMPLES NACIONAL") },
        // Without a number and with nulls: the lookup fills "0" and empty texts.
        { QStringLiteral("06990590000123"),
            empresa("MERCADINHO DO BAIRRO LTDA ME", "MERCADINHO", "06990590000123", "", "13015904",
                "Rua Barão de Jaguara", QJsonValue::Null, "Centro", "Campinas", "SP", "3509502", QJsonValue::Null,
                "SIMPLES NACIONAL") },
    };
}

// Addresses keyed by the eight bare digits, while the "cep" member carries the hyphen: 01001000 is
// sent as "01001-000". Codes passed to the helper need at least five characters for the hyphen to
// fall in place.
QJsonObject TSimuladorFabricante::CepsPrimario()
{
    auto endereco = [](const char* aCep, const char* aRua, const char* aBairro, const char* aCidade, const char* aUf,
                        const char* aIbge) {
        return QJsonObject { { QStringLiteral("cep"), QString::fromLatin1(aCep).insert(5, QLatin1Char('-')) },
            { QStringLiteral("logradouro"), QString::fromUtf8(aRua) }, { QStringLiteral("complemento"), QString() },
            { QStringLiteral("bairro"), QString::fromUtf8(aBairro) },
            { QStringLiteral("localidade"), QString::fromUtf8(aCidade) }, { QStringLiteral("uf"), aUf },
            { QStringLiteral("ibge"), aIbge } };
    };
    return { { QStringLiteral("01001000"), endereco("01001000", "Praça da Sé", "Sé", "São Paulo", "SP", "3550308") },
        { QStringLiteral("01310100"),
            endereco("01310100", "Avenida Paulista", "Bela Vista", "São Paulo", "SP", "3550308") },
        { QStringLiteral("13015904"),
            endereco("13015904", "Rua Barão de Jaguara", "Centro", "Campinas", "SP", "3509502") },
        { QStringLiteral("90010000"),
            endereco("90010000", "Rua dos Andradas", "Centro Histórico", "Porto Alegre", "RS", "4314902") } };
}

// Starts from the primary's addresses, so a postcode known there gets the same address from both
// services.
QJsonObject TSimuladorFabricante::CepsSecundario()
{
    QJsonObject r = CepsPrimario();
    // Known only to the fallback service.
    r.insert(QStringLiteral("69900062"),
        QJsonObject { { QStringLiteral("cep"), QStringLiteral("69900-062") },
            { QStringLiteral("logradouro"), QStringLiteral("Rua Rio Grande do Sul") },
            { QStringLiteral("complemento"), QString() }, { QStringLiteral("bairro"), QStringLiteral("Centro") },
            { QStringLiteral("localidade"), QStringLiteral("Rio Branco") },
            { QStringLiteral("uf"), QStringLiteral("AC") }, { QStringLiteral("ibge"), QStringLiteral("1200401") } });
    return r;
}
