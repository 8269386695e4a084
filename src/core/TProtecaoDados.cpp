/*
 * Encrypts secrets to text and opens them again with a key file created on first use. Proteger and
 * Desproteger both get the key from Chave, which reads it from disk at each call and keeps no
 * copy, so a replaced key file takes effect at once. The stored text is PREFIXO followed by the
 * base64 of IV, tag and ciphertext, in that order. Proteger opens its own result before returning
 * it, and failures come out as EErro.
 */
#include "TProtecaoDados.h"

#include "EErro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int TAM_CHAVE = 32;
constexpr int TAM_IV = 12;
constexpr int TAM_TAG = 16;

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

QString TProtecaoDados::ArquivoChave()
{
    // This variable names the file itself, while XDG_CONFIG_HOME names only the folder above
    // notivo/.
    const QString env = qEnvironmentVariable("NOTIVO_CHAVE_ARQUIVO");
    if (!env.isEmpty())
        return env;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/notivo/notivo.chave");
}

namespace {
// Expects base64 of exactly 32 bytes; blanks around it are trimmed, so a final line break does no
// harm. A file that fails is refused and not replaced, since values protected with the old key
// would no longer open.
QByteArray lerChave(const QString& aCaminho)
{
    QFile arquivo(aCaminho);
    // A key readable by others is no protection at all: refuse it instead of using it.
    if (arquivo.permissions()
        & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther))
        throw EErro(QStringLiteral("O arquivo de chave %1 pode ser lido por outros usuários: "
                                   "restrinja as permissões (chmod 600).")
                        .arg(aCaminho));
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Não foi possível ler o arquivo de chave %1 !").arg(aCaminho));
    QByteArray chave = QByteArray::fromBase64(arquivo.readAll().trimmed());
    if (chave.size() != TAM_CHAVE)
        throw EErro(QStringLiteral("Arquivo de chave %1 inválido !").arg(aCaminho));
    return chave;
}
} // namespace

QByteArray TProtecaoDados::Chave()
{
    const QString caminho = ArquivoChave();
    const QByteArray nome = QFile::encodeName(caminho);
    if (::access(nome.constData(), F_OK) == 0)
        return lerChave(caminho);

    // First use: the key is written whole to a private temporary file and then linked to its name, which
    // fails when the name exists. Two programs starting at once therefore never replace each other's key:
    // the one that loses the race reads the winner's key instead of its own.
    const QString pasta = QFileInfo(caminho).absolutePath();
    QDir().mkpath(pasta);
    ::chmod(QFile::encodeName(pasta).constData(), 0700);
    QByteArray chave(TAM_CHAVE, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(chave.data()), TAM_CHAVE) != 1)
        throw EErro(QStringLiteral("Falha ao gerar a chave de proteção de dados !"));
    // The temporary file sits in the key's own folder because link() works only within one file
    // system; mkstemp replaces the six X in place.
    QByteArray temporario = nome + ".XXXXXX";
    const int fd = ::mkstemp(temporario.data()); // mode 0600
    if (fd < 0)
        throw EErro(QStringLiteral("Não foi possível criar o arquivo de chave %1: %2")
                        .arg(caminho, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray texto = chave.toBase64();
    // A short write counts as failure, and fsync comes before the link so that the final name
    // appears only after the bytes are flushed.
    const bool gravado = ::write(fd, texto.constData(), size_t(texto.size())) == texto.size() && ::fsync(fd) == 0;
    ::close(fd);
    const bool ligado = gravado && ::link(temporario.constData(), nome.constData()) == 0;
    // Saved before unlink, which may change errno.
    const int erro = errno;
    ::unlink(temporario.constData());
    // EEXIST after a full write means another program linked its key first; that is no failure,
    // and its key is the one read below.
    if (!ligado && !(gravado && erro == EEXIST))
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo de chave %1: %2")
                        .arg(caminho, QString::fromLocal8Bit(std::strerror(erro))));
    // Whoever created it, the key in use is the one on disk.
    return lerChave(caminho);
}

bool TProtecaoDados::IsProtegido(const QString& aValor) { return aValor.startsWith(PREFIXO); }

// Text that already carries the prefix comes back as is, so protecting twice does not encrypt
// twice; empty text stays empty.
QString TProtecaoDados::Proteger(const QString& aTexto)
{
    if (aTexto.isEmpty() || IsProtegido(aTexto))
        return aTexto;
    const QByteArray chave = Chave();
    const QByteArray claro = aTexto.toUtf8();
    QByteArray iv(TAM_IV, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), TAM_IV);
    QByteArray cifrado(claro.size(), Qt::Uninitialized);
    QByteArray tag(TAM_TAG, Qt::Uninitialized);

    CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0, total = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, TAM_IV, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(chave.constData()),
               reinterpret_cast<const unsigned char*>(iv.constData()))
            == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()), &len,
               reinterpret_cast<const unsigned char*>(claro.constData()), claro.size())
            == 1;
    // GCM output is as long as its input, so cifrado fits exactly and the final step adds no
    // bytes; it only completes the tag.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()) + total, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAM_TAG, tag.data()) == 1;
    if (!ok)
        throw EErro(QStringLiteral("Falha ao proteger o valor !"));
    // Three bytes of text give 12 + 16 + 3 = 31 bytes, or 44 characters of base64 after the
    // prefix. Desproteger cuts at the same offsets, so changing the order here would make stored
    // values unreadable.
    const QString protegido = PREFIXO + QString::fromLatin1((iv + tag + cifrado).toBase64());
    // Opened again with the key as it is on disk now, before anyone stores the value.
    bool confere = false;
    // Desproteger reads the key file again; a different key fails the tag check and throws, which
    // is swallowed here so that the message below is the one raised.
    try {
        confere = Desproteger(protegido) == aTexto;
    } catch (const EErro&) {
    }
    if (!confere)
        throw EErro(QStringLiteral("Falha ao proteger o valor: a chave %1 mudou durante a gravação. Tente novamente.")
                        .arg(ArquivoChave()));
    return protegido;
}

QString TProtecaoDados::Desproteger(const QString& aValor)
{
    if (!IsProtegido(aValor))
        return aValor;
    const QByteArray dados = QByteArray::fromBase64(aValor.mid(PREFIXO.size()).toLatin1());
    // IV and tag alone take 28 bytes; exactly 28 means an empty ciphertext and goes on.
    if (dados.size() < TAM_IV + TAM_TAG)
        throw EErro(QStringLiteral("Valor protegido danificado !"));
    const QByteArray chave = Chave();
    const QByteArray iv = dados.left(TAM_IV);
    QByteArray tag = dados.mid(TAM_IV, TAM_TAG);
    const QByteArray cifrado = dados.mid(TAM_IV + TAM_TAG);
    QByteArray claro(cifrado.size(), Qt::Uninitialized);

    CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, TAM_IV, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(chave.constData()),
               reinterpret_cast<const unsigned char*>(iv.constData()))
            == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()), &len,
               reinterpret_cast<const unsigned char*>(cifrado.constData()), cifrado.size())
            == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAM_TAG, tag.data()) == 1;
    int fim = 0;
    // The tag is verified in this call, after all the ciphertext has gone through: until it
    // returns 1 the bytes in claro are unauthenticated and must not be handed out.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()) + len, &fim) == 1;
    if (!ok)
        throw EErro(QStringLiteral("Não foi possível abrir o valor protegido: ele foi gravado por outro usuário "
                                   "ou outra máquina, ou está danificado. Informe-o novamente."));
    claro.truncate(len + fim);
    return QString::fromUtf8(claro);
}
