#include "TCadeiaCertificados.h"

#include "TDadosCertificado.h"
#include "fiscal/EFiscalNFe.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

QString Chave(const TCadeiaCertificados::TConfianca& aConfianca, bool aSistema)
{
    return TCadeiaCertificados::PastaEfetiva(aConfianca.PastaRaizes) + QLatin1Char('|')
        + (aSistema ? QLatin1Char('S') : QLatin1Char('N')) + QLatin1Char('|')
        + aConfianca.CAsExtras.join(QLatin1Char('|'));
}

QDateTime DeAsn1(const ASN1_TIME* aTempo)
{
    struct tm t
    {
    };
    if (!aTempo || ASN1_TIME_to_tm(aTempo, &t) != 1)
        return {};
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
}

QString MotivoCadeia(int aErro)
{
    switch (aErro) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QStringLiteral("certificado autoassinado");
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QStringLiteral("a raiz da cadeia não está entre as autoridades confiáveis");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return QStringLiteral("o emissor do certificado não está entre as autoridades confiáveis");
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QStringLiteral("a assinatura do certificado pelo emissor não confere");
    case X509_V_ERR_INVALID_CA:
        return QStringLiteral("um certificado da cadeia não é de autoridade certificadora");
    default:
        return QString::fromUtf8(X509_verify_cert_error_string(aErro));
    }
}

std::mutex& Trava()
{
    static std::mutex m;
    return m;
}

} // namespace

QString TCadeiaCertificados::PastaICPBrasilPadrao()
{
    QString pasta = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (pasta.isEmpty())
        pasta = QDir::currentPath();
    return QDir(pasta).filePath(QStringLiteral("ICP-Brasil"));
}

QString TCadeiaCertificados::PastaEfetiva(const QString& aPasta)
{
    return aPasta.isEmpty() ? PastaICPBrasilPadrao() : QFileInfo(aPasta).absoluteFilePath();
}

std::shared_ptr<X509_STORE> TCadeiaCertificados::Repositorio(const TConfianca& aConfianca, bool aSistema)
{
    static std::map<QString, std::shared_ptr<X509_STORE>> cache;
    const QString chave = Chave(aConfianca, aSistema);
    std::lock_guard<std::mutex> guarda(Trava());
    auto it = cache.find(chave);
    if (it != cache.end())
        return it->second;
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
    if (aSistema)
        X509_STORE_set_default_paths(store.get());
    QStringList arquivos;
    const QString base = PastaEfetiva(aConfianca.PastaRaizes);
    const QFileInfo info(base);
    if (info.isDir()) {
        const QDir dir(base);
        for (const QString& nome :
            dir.entryList(
                { QStringLiteral("*.pem"), QStringLiteral("*.crt"), QStringLiteral("*.cer") }, QDir::Files, QDir::Name))
            arquivos << dir.filePath(nome);
    } else if (info.isFile()) {
        arquivos << base;
    } else if (!aConfianca.PastaRaizes.isEmpty()) {
        throw EFiscalNFe(
            QStringLiteral("Arquivo de autoridades certificadoras não encontrado: ") + aConfianca.PastaRaizes);
    }
    for (const QString& extra : aConfianca.CAsExtras) {
        if (!QFileInfo(extra).isFile())
            throw EFiscalNFe(QStringLiteral("Arquivo de autoridades certificadoras não encontrado: ") + extra);
        arquivos << extra;
    }
    for (const QString& a : arquivos)
        X509_STORE_load_file(store.get(), QFile::encodeName(a).constData());
    ERR_clear_error();
    cache[chave] = store;
    return store;
}

QString TCadeiaCertificados::ConferirChave(X509* aCert)
{
    EVP_PKEY* chave = aCert ? X509_get0_pubkey(aCert) : nullptr;
    if (!chave)
        return QStringLiteral("o certificado não tem chave pública legível");
    if (EVP_PKEY_get_base_id(chave) != EVP_PKEY_RSA)
        return QStringLiteral("a chave do certificado não é RSA (%1)")
            .arg(QString::fromLatin1(OBJ_nid2sn(EVP_PKEY_get_base_id(chave))));
    const int bits = EVP_PKEY_get_bits(chave);
    if (bits < BITS_MINIMOS_RSA)
        return QStringLiteral("a chave RSA do certificado tem %1 bits; o mínimo é %2").arg(bits).arg(BITS_MINIMOS_RSA);
    return {};
}

TCadeiaCertificados::TResultado TCadeiaCertificados::Verificar(
    X509* aCert, const QList<QByteArray>& aIntermediarios, const TConfianca& aConfianca)
{
    TResultado r;
    if (!aCert) {
        r.Motivo = QStringLiteral("certificado ausente");
        return r;
    }
    unsigned char* der = nullptr;
    const int tam = i2d_X509(aCert, &der);
    QByteArray chave = Chave(aConfianca, false).toUtf8();
    if (tam > 0) {
        chave += QCryptographicHash::hash(
            QByteArray::fromRawData(reinterpret_cast<const char*>(der), tam), QCryptographicHash::Sha256);
        OPENSSL_free(der);
    }
    for (const QByteArray& i : aIntermediarios)
        chave += QCryptographicHash::hash(i, QCryptographicHash::Sha256);

    static std::map<QByteArray, TResultado> cache;
    {
        std::lock_guard<std::mutex> guarda(Trava());
        auto it = cache.find(chave);
        if (it != cache.end())
            return it->second;
    }

    const auto store = Repositorio(aConfianca, false);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> outros(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
    for (const QByteArray& i : aIntermediarios) {
        const auto* p = reinterpret_cast<const unsigned char*>(i.constData());
        if (X509* x = d2i_X509(nullptr, &p, i.size()))
            sk_X509_push(outros.get(), x);
    }
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), aCert, outros.get()) != 1) {
        r.Motivo = QStringLiteral("falha ao preparar a verificação da cadeia");
        ERR_clear_error();
        return r;
    }
    // The dates are checked afterwards against the signing date: here only the chain itself.
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_NO_CHECK_TIME);
    if (X509_verify_cert(ctx.get()) != 1) {
        r.Motivo = QStringLiteral("o certificado não encadeia a uma autoridade certificadora confiável (%1; "
                                  "autoridades em %2)")
                       .arg(MotivoCadeia(X509_STORE_CTX_get_error(ctx.get())),
                           QDir::toNativeSeparators(PastaEfetiva(aConfianca.PastaRaizes)));
    } else {
        r.Confiavel = true;
        STACK_OF(X509)* cadeia = X509_STORE_CTX_get0_chain(ctx.get());
        for (int i = 0; i < sk_X509_num(cadeia); ++i) {
            X509* c = sk_X509_value(cadeia, i);
            const QDateTime inicio = DeAsn1(X509_get0_notBefore(c));
            const QDateTime fim = DeAsn1(X509_get0_notAfter(c));
            if (!r.Inicio.isValid() || inicio > r.Inicio)
                r.Inicio = inicio;
            if (!r.Fim.isValid() || fim < r.Fim)
                r.Fim = fim;
            if (i > 0)
                r.Cadeia << TDadosCertificado::DeX509(c).SubjectName;
        }
    }
    ERR_clear_error();
    std::lock_guard<std::mutex> guarda(Trava());
    if (cache.size() > 256)
        cache.clear();
    cache[chave] = r;
    return r;
}

QString TCadeiaCertificados::ConferirValidade(X509* aCert, const TResultado& aCadeia, const QDateTime& aData)
{
    const QDateTime inicio = DeAsn1(X509_get0_notBefore(aCert));
    const QDateTime fim = DeAsn1(X509_get0_notAfter(aCert));
    const auto formato = QStringLiteral("dd/MM/yyyy HH:mm:ss");
    if (!aData.isValid())
        return QStringLiteral("data da assinatura desconhecida");
    if (aData < inicio || aData > fim)
        return QStringLiteral("o certificado não era válido em %1 (válido de %2 até %3)")
            .arg(aData.toLocalTime().toString(formato), inicio.toLocalTime().toString(formato),
                fim.toLocalTime().toString(formato));
    if (aCadeia.Inicio.isValid() && (aData < aCadeia.Inicio || aData > aCadeia.Fim))
        return QStringLiteral("a cadeia do certificado não era válida em %1 (válida de %2 até %3)")
            .arg(aData.toLocalTime().toString(formato), aCadeia.Inicio.toLocalTime().toString(formato),
                aCadeia.Fim.toLocalTime().toString(formato));
    return {};
}
