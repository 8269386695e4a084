#include "TProtecaoDados.h"

#include "EErro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

namespace {
constexpr int TAM_CHAVE = 32;
constexpr int TAM_IV = 12;
constexpr int TAM_TAG = 16;

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

QString TProtecaoDados::ArquivoChave()
{
    const QString env = qEnvironmentVariable("NOTIVO_CHAVE_ARQUIVO");
    if (!env.isEmpty())
        return env;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/notivo/notivo.chave");
}

QByteArray TProtecaoDados::Chave()
{
    const QString caminho = ArquivoChave();
    QFile arquivo(caminho);
    if (arquivo.exists()) {
        // A key readable by others is no protection at all: refuse it instead of using it.
        if (arquivo.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther))
            throw EErro(QStringLiteral("O arquivo de chave %1 pode ser lido por outros usuários: "
                                       "restrinja as permissões (chmod 600).")
                            .arg(caminho));
        if (!arquivo.open(QIODevice::ReadOnly))
            throw EErro(QStringLiteral("Não foi possível ler o arquivo de chave %1 !").arg(caminho));
        QByteArray chave = QByteArray::fromBase64(arquivo.readAll().trimmed());
        if (chave.size() != TAM_CHAVE)
            throw EErro(QStringLiteral("Arquivo de chave %1 inválido !").arg(caminho));
        return chave;
    }
    QByteArray chave(TAM_CHAVE, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(chave.data()), TAM_CHAVE) != 1)
        throw EErro(QStringLiteral("Falha ao gerar a chave de proteção de dados !"));
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    ::chmod(QFile::encodeName(QFileInfo(caminho).absolutePath()).constData(), 0700);
    QSaveFile novo(caminho);
    if (!novo.open(QIODevice::WriteOnly))
        throw EErro(QStringLiteral("Não foi possível criar o arquivo de chave %1 !").arg(caminho));
    novo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    novo.write(chave.toBase64());
    if (!novo.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo de chave %1 !").arg(caminho));
    ::chmod(QFile::encodeName(caminho).constData(), 0600);
    return chave;
}

bool TProtecaoDados::IsProtegido(const QString& aValor) { return aValor.startsWith(PREFIXO); }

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
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()) + total, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAM_TAG, tag.data()) == 1;
    if (!ok)
        throw EErro(QStringLiteral("Falha ao proteger o valor !"));
    return PREFIXO + QString::fromLatin1((iv + tag + cifrado).toBase64());
}

QString TProtecaoDados::Desproteger(const QString& aValor)
{
    if (!IsProtegido(aValor))
        return aValor;
    const QByteArray dados = QByteArray::fromBase64(aValor.mid(PREFIXO.size()).toLatin1());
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
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()) + len, &fim) == 1;
    if (!ok)
        throw EErro(QStringLiteral("Não foi possível abrir o valor protegido: ele foi gravado por outro usuário "
                                   "ou outra máquina, ou está danificado. Informe-o novamente."));
    claro.truncate(len + fim);
    return QString::fromUtf8(claro);
}
