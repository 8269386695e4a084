/*
 * Reads, tests and describes digital certificates, using TDFeSSL for keys and the PKCS#11 store
 * and OpenSSL directly for password checks and chains. The methods that use TDFeSSL create their
 * own instance and give it the configured PKCS#11 module before anything else, so no certificate
 * is carried from one call to the next. The one state kept between calls is the store of
 * authorities, filled on the first doCadeia that gets as far as verifying. Failures in loading
 * surface as exceptions, while doConfereSenhaPfx and doCadeia report through their results.
 */
#include "TServiceCertificado.h"

#include "TServiceEmissor.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "data/TCriadorBanco.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/ssl/TModuloPKCS11.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {
using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The ICP-Brasil authorities of the reference folder, read once per run.
X509_STORE* autoridades()
{
    // The lock is held through the whole load, so a second thread waits for a filled store instead
    // of seeing one half read. The static pointer keeps ownership: callers borrow the store and
    // must not free it.
    static QMutex mutex;
    static StorePtr store(nullptr, X509_STORE_free);
    QMutexLocker trava(&mutex);
    if (store)
        return store.get();
    store.reset(X509_STORE_new());
    // A missing or empty folder still gives a store, only without authorities, and it is kept.
    // Files added to the folder later are therefore not seen until the program restarts.
    const QDir pasta(QDir(TCriadorBanco::DirReferenciaPadrao()).filePath(QStringLiteral("icp-brasil_ca")));
    for (const QString& nome : pasta.entryList({ QStringLiteral("*.pem"), QStringLiteral("*.crt") }, QDir::Files)) {
        QFile f(pasta.filePath(nome));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray pem = f.readAll();
        BIO* b = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
        // One file may hold several certificates; the loop ends when no further one can be read.
        // The store takes its own reference, so this one is released at once. The failed last read
        // leaves an entry in OpenSSL's error queue, which is cleared so that later calls do not
        // report it.
        while (X509* c = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store.get(), c);
            X509_free(c);
        }
        ERR_clear_error();
        BIO_free(b);
    }
    return store.get();
}

QString nome(X509_NAME* aNome)
{
    // X509_NAME_oneline cuts a longer name to fit the buffer and always ends it with a zero byte.
    char buffer[512];
    X509_NAME_oneline(aNome, buffer, sizeof(buffer));
    // "/C=BR/O=ICP-Brasil/.../CN=AC ..." -> the common name, or the whole text without one.
    const QString texto = QString::fromUtf8(buffer);
    // For "/C=BR/CN=AC Teste" the mark is found at 5 and the name starts at 5 + 4 = 9, giving "AC
    // Teste". Searching from the end picks the last common name if there are several.
    const qsizetype cn = texto.lastIndexOf(QLatin1String("/CN="));
    return cn >= 0 ? texto.mid(cn + 4) : texto;
}

void configura(TDFeSSL& aSSL) { aSSL.SetModuloPKCS11(TServiceCertificado::ModuloPKCS11()); }
} // namespace

QString TServiceCertificado::ModuloPKCS11()
{
    // A value of blanks counts as not set, because it is trimmed before the test.
    const QString m = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("MODULO_PKCS11")).trimmed();
    return m.isEmpty() ? TModuloPKCS11::ModuloPadrao() : m;
}

TServiceCertificado::TSenhaPfx TServiceCertificado::doConfereSenhaPfx(const QByteArray& aPfx, const QString& aSenha)
{
    const auto* p = reinterpret_cast<const unsigned char*>(aPfx.constData());
    // d2i_PKCS12 moves the pointer it is given, hence the separate p; aPfx itself is not changed.
    // A null result means the bytes do not parse as a PFX, which is told apart from a wrong
    // password.
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, aPfx.size()), PKCS12_free);
    ERR_clear_error();
    if (!p12)
        return TSenhaPfx::spNaoEhPfx;
    // Without an integrity code nothing tells a wrong password apart before decrypting: reading decides.
    if (!PKCS12_mac_present(p12.get()))
        return TSenhaPfx::spCerta;
    const QByteArray senha = aSenha.toUtf8();
    // an empty password may have been written as an empty string or as no password at all
    const bool certa = PKCS12_verify_mac(p12.get(), senha.constData(), static_cast<int>(senha.size())) == 1
        || (senha.isEmpty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1);
    ERR_clear_error();
    return certa ? TSenhaPfx::spCerta : TSenhaPfx::spErrada;
}

QString TServiceCertificado::doLerNumeroSerieA1(const QByteArray& aPfx, const QString& aSenha)
{
    TDFeSSL ssl;
    configura(ssl);
    ssl.DescarregarCertificado();
    ssl.SetSenha(aSenha);
    if (!aPfx.isEmpty())
        ssl.SetDadosPFX(aPfx);
    return ssl.CertNumeroSerie();
}

TDadosCertificado TServiceCertificado::doTestar(
    const QString& aTipo, const QByteArray& aPfx, const QString& aNumero, const QString& aSenha)
{
    TDFeSSL ssl;
    configura(ssl);
    ssl.DescarregarCertificado();
    // The type is compared exactly, so "a1" or "A1 " ends in the exception below.
    if (aTipo == QLatin1String("A1")) {
        ssl.SetSenha(aSenha);
        if (!aPfx.isEmpty())
            ssl.SetDadosPFX(aPfx);
        else
            ssl.SetArquivoPFX(aNumero);
    } else if (aTipo == QLatin1String("A3")) {
        ssl.SetNumeroSerie(aNumero);
        ssl.SetSenha(aSenha);
    } else {
        throw EErro(QStringLiteral("Informe o Tipo do Certificado Digital !"));
    }
    ssl.CarregarCertificado();
    // A signature proves the key answers (right password or PIN, token present), not only the certificate.
    if (ssl.CalcHash("Teste de assinatura do Notivo", TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary, true).isEmpty())
        throw EErro(QStringLiteral("O certificado foi lido, mas a chave privada não assinou o teste."));
    return ssl.DadosCertificado();
}

TListaCertificados TServiceCertificado::doListarStore()
{
    TDFeSSL ssl;
    configura(ssl);
    ssl.LerCertificadosStore();
    TListaCertificados r;
    for (const TDadosCertificado& d : ssl.ListaCertificados())
        if (!d.CNPJ.trimmed().isEmpty())
            r << d;
    return r;
}

QStringList TServiceCertificado::doCadeia(const QByteArray& aDER, bool& aConfiavel, QString& aMotivo)
{
    // Both outputs are reset before any return, so a value left by an earlier call cannot be
    // mistaken for this result.
    aConfiavel = false;
    aMotivo.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(aDER.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, aDER.size()), X509_free);
    if (!cert) {
        aMotivo = QStringLiteral("certificado ilegível");
        return {};
    }
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // No list of untrusted certificates is passed, so intermediate authorities must also be in the
    // reference folder for the chain to be built.
    X509_STORE_CTX_init(ctx.get(), autoridades(), cert.get(), nullptr);
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    const int erro = X509_STORE_CTX_get_error(ctx.get());
    QStringList cadeia;
    // The get1 call returns a list the caller owns, with a reference on each certificate, so both
    // the list and its elements are freed. It runs from the certificate upwards and can be partial
    // when verification failed.
    if (STACK_OF(X509)* pilha = X509_STORE_CTX_get1_chain(ctx.get())) {
        for (int i = 0; i < sk_X509_num(pilha); ++i)
            cadeia << nome(X509_get_subject_name(sk_X509_value(pilha, i)));
        sk_X509_pop_free(pilha, X509_free);
    }
    if (cadeia.isEmpty())
        cadeia << nome(X509_get_subject_name(cert.get()));
    // An expired certificate still shows whose chain it was; only the chain itself decides trust here.
    aConfiavel = ok || erro == X509_V_ERR_CERT_HAS_EXPIRED || erro == X509_V_ERR_CERT_NOT_YET_VALID;
    if (!aConfiavel) {
        // These four codes share one message because in each the chain ends without a root found
        // in the store; other codes take OpenSSL's own text.
        if (erro == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || erro == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
            || erro == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN || erro == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
            aMotivo = QStringLiteral("a cadeia não chega a uma autoridade raiz da ICP-Brasil");
        else
            aMotivo = QString::fromUtf8(X509_verify_cert_error_string(erro));
    }
    return cadeia;
}

// The ranges are tested from the nearest expiry outwards, and each test relies on the earlier ones
// having failed: 15 days gives level 2, 16 gives level 1, 31 gives no text and level 0. An invalid
// date also gives no warning.
QString TServiceCertificado::doAvisoValidade(const QDate& aVencimento, const QDate& aHoje, int& aNivel)
{
    aNivel = 0;
    if (!aVencimento.isValid())
        return QString();
    const qint64 dias = aHoje.daysTo(aVencimento);
    const QString data = aVencimento.toString(QStringLiteral("dd/MM/yyyy"));
    if (dias < 0) {
        aNivel = 4;
        return QStringLiteral("Certificado digital VENCIDO em %1 ! As NF-e não poderão ser assinadas.").arg(data);
    }
    if (dias <= 1) {
        aNivel = 3;
        // Negative values have already returned, so only 0 and 1 arrive here.
        return dias == 0 ? QStringLiteral("Certificado digital vence HOJE (%1) ! Renove-o já.").arg(data)
                         : QStringLiteral("Certificado digital vence AMANHÃ (%1) ! Renove-o já.").arg(data);
    }
    if (dias <= 15) {
        aNivel = 2;
        return QStringLiteral("Certificado digital vence em %1 dias (%2). Providencie a renovação.")
            .arg(dias)
            .arg(data);
    }
    if (dias <= 30) {
        aNivel = 1;
        return QStringLiteral("Certificado digital vence em %1 dias (%2).").arg(dias).arg(data);
    }
    return QString();
}

QDate TServiceCertificado::doValidadeEmissor(const TClientDataSet& aEmissor)
{
    const QString tipo = aEmissor.FieldByName(QStringLiteral("TIPO_CERTIFICADO")).AsString().trimmed();
    const QString numero = aEmissor.FieldByName(QStringLiteral("CERTIFICADO_NUMERO")).AsString().trimmed();
    const QByteArray pfx = aEmissor.FieldByName(QStringLiteral("CERTIFICADO")).AsBytes();
    TDFeSSL ssl;
    configura(ssl);
    ssl.SetSenha(TServiceEmissor::SenhaCertificado(aEmissor));
    // CERTIFICADO_NUMERO is a serial number for A3 and a file path otherwise. Any type but "A3" is
    // handled as A1, and stored PFX bytes win over the path.
    if (tipo == QLatin1String("A3")) {
        ssl.SetNumeroSerie(numero);
    } else if (!pfx.isEmpty()) {
        ssl.SetDadosPFX(pfx);
    } else {
        if (!QFileInfo::exists(numero))
            throw EErro(QStringLiteral("Certificado não encontrado: \r\n") + numero);
        ssl.SetArquivoPFX(numero);
    }
    return ssl.CertDataVenc().date();
}
