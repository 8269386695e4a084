/*
 * Checks downloaded update data in two ways: a signature over a block of bytes, using a public key
 * read from a PEM file, and the SHA-256 of a file against an expected text. Both checks report
 * failure by throwing EErro, so a normal return is the sign of success. The expected hashes come
 * from the signed content, so the signature has to be checked before they are relied on.
 */
#include "TVerificacaoAtualizacao.h"

#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

QString TVerificacaoAtualizacao::doArquivoChavePublica()
{
    const QString valor
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("CHAVE_PUBLICA_ATUALIZACAO")).trimmed();
    if (valor.isEmpty())
        return QString();
    // The folder and the value are joined without a separator, so the folder must come with its
    // trailing slash.
    return QDir::isAbsolutePath(valor) ? valor : THelperSystem::doDiretorioExecutavel() + valor;
}

void TVerificacaoAtualizacao::doVerificarAssinatura(const QByteArray& aConteudo, const QByteArray& aAssinaturaBase64)
{
    doVerificarAssinatura(aConteudo, aAssinaturaBase64, doArquivoChavePublica());
}

void TVerificacaoAtualizacao::doVerificarAssinatura(
    const QByteArray& aConteudo, const QByteArray& aAssinaturaBase64, const QString& aArquivoChave)
{
    if (aArquivoChave.isEmpty())
        throw EErro(
            QStringLiteral("Chave pública do fabricante não configurada (PARAMETROS/CHAVE_PUBLICA_ATUALIZACAO): "
                           "as atualizações não podem ser conferidas."));
    QFile f(aArquivoChave);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Chave pública do fabricante não encontrada: %1").arg(aArquivoChave));
    const QByteArray pem = f.readAll();
    // The BIO reads the bytes of pem in place, so pem has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!chave)
        throw EErro(QStringLiteral("Chave pública do fabricante ilegível: %1").arg(aArquivoChave));
    // Trimming drops a final line break, which the strict decoding would reject. Malformed Base64
    // gives an empty array, and valida then stays false.
    const QByteArray assinatura
        = QByteArray::fromBase64(aAssinaturaBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    bool valida = false;
    if (!assinatura.isEmpty()) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Only the value 1 means success: OpenSSL returns 0 or a negative number for a mismatch or
        // an error, and a plain truth test would accept the negative ones.
        valida = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave.get()) == 1
            && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
                   static_cast<size_t>(assinatura.size()),
                   reinterpret_cast<const unsigned char*>(aConteudo.constData()), static_cast<size_t>(aConteudo.size()))
                == 1;
    }
    if (!valida)
        throw EErro(QStringLiteral("A assinatura de VersaoServidor.ini não confere com a chave do fabricante: "
                                   "arquivo recusado."));
}

QString TVerificacaoAtualizacao::doSha256Arquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Não foi possível ler %1").arg(aArquivo));
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Hashing from the device reads the file piece by piece, so a large package is not loaded
    // whole into memory.
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

void TVerificacaoAtualizacao::doVerificarSha256(const QString& aArquivo, const QString& aEsperado)
{
    const QString nome = QFileInfo(aArquivo).fileName();
    // A missing hash is refused by itself, so a file that the list does not mention cannot pass.
    if (aEsperado.trimmed().isEmpty())
        throw EErro(QStringLiteral("VersaoServidor.ini não informa o SHA-256 de %1: arquivo recusado.").arg(nome));
    if (doSha256Arquivo(aArquivo).compare(aEsperado.trimmed(), Qt::CaseInsensitive) != 0)
        throw EErro(QStringLiteral("O SHA-256 de %1 não confere com VersaoServidor.ini: arquivo recusado.").arg(nome));
}
