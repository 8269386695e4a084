/*
 * Issues test certificates with OpenSSL under a certificate authority made in memory, and exports
 * them as DER, PEM or PFX. A Perfil function describes the certificate, Emitir turns that
 * description into a key and a signed certificate, and the export methods serialize the result.
 * The constructor loads the providers and then issues the authority, which must exist before other
 * certificates can be signed by it. The named samples are issued on first use and kept by the
 * generator, so repeated calls return the same certificate. Each generator has its own random
 * authority key, so certificates of two generators do not chain to each other.
 */
#include "TGeradorCertificadosTeste.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <mutex>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

void Checar(bool aOk, const char* aOnde)
{
    if (!aOk) {
        char buf[256];
        // Takes the oldest entry of OpenSSL's error queue, which is normally the root cause of the
        // failure.
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        throw std::runtime_error(std::string(aOnde) + ": " + buf);
    }
}

void CarregarProvedores()
{
    // Loaded once and unloaded when the program ends, before OpenSSL's own clean-up.
    struct TProvedores
    {
        OSSL_PROVIDER* Padrao = OSSL_PROVIDER_load(nullptr, "default");
        // The legacy provider holds the 40-bit RC2 cipher that PFX uses for its legacy form.
        // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one,
        // which is why both are loaded here.
        OSSL_PROVIDER* Legado = OSSL_PROVIDER_load(nullptr, "legacy");
        ~TProvedores()
        {
            if (Legado)
                OSSL_PROVIDER_unload(Legado);
            if (Padrao)
                OSSL_PROVIDER_unload(Padrao);
        }
    };
    static TProvedores provedores;
}

std::shared_ptr<EVP_PKEY> NovaChave()
{
    EVP_PKEY* k = EVP_RSA_gen(2048);
    Checar(k != nullptr, "EVP_RSA_gen");
    return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
}

void AdicionarNome(X509_NAME* aNome, const char* aCampo, const QString& aValor)
{
    const QByteArray v = aValor.toUtf8();
    // Position -1 with set 0 appends a separate component, so the order of the calls is the order
    // of the subject name and a repeated field such as OU adds an entry instead of replacing one.
    Checar(X509_NAME_add_entry_by_txt(
               aNome, aCampo, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.constData()), v.size(), -1, 0)
            == 1,
        "X509_NAME_add_entry_by_txt");
}

void AdicionarExtensao(X509* aCert, X509V3_CTX* aCtx, int aNid, const char* aValor)
{
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, aCtx, aNid, aValor);
    Checar(ext != nullptr, "X509V3_EXT_conf_nid");
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(aCert, ext, -1);
    X509_EXTENSION_free(ext);
}

void DefinirData(ASN1_TIME* aCampo, const QDateTime& aData)
{
    Checar(ASN1_TIME_set(aCampo, static_cast<time_t>(aData.toSecsSinceEpoch())) != nullptr, "ASN1_TIME_set");
}

QString CertificadoSemCNPJ() { return QStringLiteral("EMPRESA SEM CNPJ NO NOME LTDA"); }

} // namespace

QByteArray TCertificadoTeste::DER() const
{
    // With a null pointer i2d_X509 allocates the buffer itself; it has to be released with
    // OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int n = i2d_X509(Certificado.get(), &der);
    QByteArray r(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return r;
}

QByteArray TCertificadoTeste::PEM() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Certificado.get());
    char* dados = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied before BIO_free.
    const long n = BIO_get_mem_data(bio, &dados);
    QByteArray r(dados, static_cast<int>(n));
    BIO_free(bio);
    return r;
}

QByteArray TCertificadoTeste::ChavePEM() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    // The null cipher writes the private key unencrypted; GravarPasta makes up for that with file
    // permissions.
    PEM_write_bio_PrivateKey(bio, Chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio, &dados);
    QByteArray r(dados, static_cast<int>(n));
    BIO_free(bio);
    return r;
}

QString TCertificadoTeste::NumeroSerie() const
{
    // Reads the bare magnitude, without the leading zero byte that DER puts before a number whose
    // top bit is set. A serial from Emitir therefore gives exactly 32 hexadecimal digits.
    const ASN1_INTEGER* s = X509_get0_serialNumber(Certificado.get());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)).toHex())
        .toUpper();
}

// Certificates are valid since before the dates of the sample documents (2024), so that those verify.
QDateTime TGeradorCertificadosTeste::InicioValidade()
{
    // With the clock in 2025 this is 2024-01-01; with a clock set to 2023-06-10 it is the day
    // before, so a new certificate is already valid in both cases.
    return std::min(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), QDateTime::currentDateTimeUtc().addDays(-1));
}

TGeradorCertificadosTeste::TGeradorCertificadosTeste()
{
    // Must come before the first key is generated. The profile below has AC set, so Emitir signs
    // the certificate with its own key and does not read fAC, which is still empty.
    CarregarProvedores();
    TPerfil ac;
    ac.CN = QStringLiteral("AC TESTE NOTIVO RFB v1");
    ac.AC = true;
    ac.Inicio = QDateTime::currentDateTimeUtc().addDays(-3650);
    ac.Fim = QDateTime::currentDateTimeUtc().addDays(3650);
    fAC = Emitir(ac);
}

TGeradorCertificadosTeste& TGeradorCertificadosTeste::Padrao()
{
    static TGeradorCertificadosTeste gerador;
    return gerador;
}

// With aCNPJNoNome the common name reads "EMPRESA TESTE LTDA:12345678000195"; without it the CNPJ
// appears only in the otherName 2.16.76.1.3.3, and a reader has to find it there. The personal
// data string has no separators: its fields are found by position (8, 11, 11, 15 and 6
// characters), so their widths must not change.
TGeradorCertificadosTeste::TPerfil TGeradorCertificadosTeste::PerfilECNPJ(
    const QString& aRazaoSocial, const QString& aCNPJ, bool aCNPJNoNome)
{
    TPerfil p;
    p.CN = aCNPJNoNome ? aRazaoSocial + QLatin1Char(':') + aCNPJ : aRazaoSocial;
    // Responsible person: birth date (ddmmyyyy), CPF, NIS, RG and its issuer.
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.4"),
        QByteArray("01011980"
                   "12345678909"
                   "00000000000"
                   "000000000000000"
                   "SSPSP "));
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.2"), QByteArray("FULANO DE TAL"));
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.3"), aCNPJ.toLatin1());
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.7"), QByteArray("000000000000"));
    p.Email = QStringLiteral("contato@empresa.teste");
    p.Inicio = InicioValidade();
    p.Fim = QDateTime::currentDateTimeUtc().addDays(365);
    return p;
}

// Here the CPF sits inside the positional string, after the 8 digits of the birth date. It must
// have exactly 11 digits or the fields behind it shift.
TGeradorCertificadosTeste::TPerfil TGeradorCertificadosTeste::PerfilECPF(
    const QString& aNome, const QString& aCPF, bool aCPFNoNome)
{
    TPerfil p;
    p.CN = aCPFNoNome ? aNome + QLatin1Char(':') + aCPF : aNome;
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.1"),
        QByteArray("01011980") + aCPF.toLatin1()
            + QByteArray("00000000000"
                         "000000000000000"
                         "SSPSP "));
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.6"), QByteArray("000000000000"));
    p.OtherNames << qMakePair(QStringLiteral("2.16.76.1.3.5"), QByteArray("0000000000000000000"));
    p.Inicio = InicioValidade();
    p.Fim = QDateTime::currentDateTimeUtc().addDays(365);
    return p;
}

// OtherNames and Email must stay empty in this profile: Emitir already writes a subjectAltName for
// a local server, and the later block would try to add a second one.
TGeradorCertificadosTeste::TPerfil TGeradorCertificadosTeste::PerfilServidorLocal()
{
    TPerfil p;
    p.CN = QStringLiteral("localhost");
    p.ServidorLocal = true;
    p.Inicio = QDateTime::currentDateTimeUtc().addDays(-1);
    p.Fim = QDateTime::currentDateTimeUtc().addDays(365);
    return p;
}

// Builds the certificate in a fixed order: names and public key first, then the extensions that
// are computed from them, and the signature last. A key given in the profile is reused, which lets
// several certificates share one; otherwise a new key is generated.
TCertificadoTeste TGeradorCertificadosTeste::Emitir(const TPerfil& aPerfil)
{
    TCertificadoTeste c;
    c.Chave = aPerfil.Chave ? aPerfil.Chave : NovaChave();
    c.Certificado = std::shared_ptr<X509>(X509_new(), X509_free);
    X509* x = c.Certificado.get();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);

    // 128-bit positive serial with the top bit set, like the authorities' serials.
    BIGNUM* bn = BN_new();
    BN_rand(bn, 128, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);

    DefinirData(X509_getm_notBefore(x), aPerfil.Inicio);
    DefinirData(X509_getm_notAfter(x), aPerfil.Fim);

    // This pointer belongs to the certificate, so the names added through it go straight into the
    // subject.
    X509_NAME* nome = X509_get_subject_name(x);
    AdicionarNome(nome, "C", QStringLiteral("BR"));
    AdicionarNome(nome, "O", QStringLiteral("ICP-Brasil"));
    AdicionarNome(nome, "OU", QStringLiteral("Secretaria da Receita Federal do Brasil - RFB"));
    if (!aPerfil.AC) {
        AdicionarNome(nome, "ST", QStringLiteral("SP"));
        AdicionarNome(nome, "L", QStringLiteral("SAO PAULO"));
        AdicionarNome(nome, "OU", QStringLiteral("RFB e-CNPJ A1"));
        AdicionarNome(nome, "OU", QStringLiteral("AC TESTE NOTIVO"));
    }
    AdicionarNome(nome, "CN", aPerfil.CN);

    // For an authority or a self-signed certificate the issuer is c itself. Its subject must
    // therefore be complete before it is copied as the issuer name on the next line.
    const TCertificadoTeste& emissor = aPerfil.AC || aPerfil.AutoAssinado ? c : fAC;
    X509_set_issuer_name(x, X509_get_subject_name(emissor.Certificado.get()));
    X509_set_pubkey(x, c.Chave.get());

    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, emissor.Certificado.get(), x, nullptr, nullptr, 0);
    // "hash" is computed from the public key set above. The authority key identifier then copies
    // the issuer's subject key identifier, so on a self-signed certificate these two lines cannot
    // change places.
    AdicionarExtensao(x, &ctx, NID_subject_key_identifier, "hash");
    AdicionarExtensao(x, &ctx, NID_authority_key_identifier, "keyid:always");
    if (aPerfil.AC) {
        AdicionarExtensao(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        AdicionarExtensao(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else if (aPerfil.ServidorLocal) {
        AdicionarExtensao(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        AdicionarExtensao(x, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AdicionarExtensao(x, &ctx, NID_ext_key_usage, "serverAuth");
        AdicionarExtensao(x, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    } else {
        AdicionarExtensao(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        // The same certificate signs documents (digitalSignature, nonRepudiation) and identifies
        // the client in TLS (clientAuth below).
        AdicionarExtensao(x, &ctx, NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
        AdicionarExtensao(x, &ctx, NID_ext_key_usage, "clientAuth,emailProtection");
    }

    if (!aPerfil.OtherNames.isEmpty() || !aPerfil.Email.isEmpty()) {
        GENERAL_NAMES* nomes = sk_GENERAL_NAME_new_null();
        for (const auto& [oid, valor] : aPerfil.OtherNames) {
            GENERAL_NAME* gn = GENERAL_NAME_new();
            ASN1_TYPE* tipo = ASN1_TYPE_new();
            ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
            ASN1_OCTET_STRING_set(os, reinterpret_cast<const unsigned char*>(valor.constData()), valor.size());
            // Ownership moves inward step by step: tipo takes os, gn takes tipo and the OID
            // object, and nomes takes gn. GENERAL_NAMES_free at the end releases them all, so none
            // may be freed separately.
            ASN1_TYPE_set(tipo, V_ASN1_OCTET_STRING, os);
            GENERAL_NAME_set0_othername(gn, OBJ_txt2obj(oid.toLatin1().constData(), 1), tipo);
            sk_GENERAL_NAME_push(nomes, gn);
        }
        if (!aPerfil.Email.isEmpty()) {
            GENERAL_NAME* gn = GENERAL_NAME_new();
            ASN1_IA5STRING* email = ASN1_IA5STRING_new();
            const QByteArray e = aPerfil.Email.toLatin1();
            ASN1_STRING_set(email, e.constData(), e.size());
            GENERAL_NAME_set0_value(gn, GEN_EMAIL, email);
            sk_GENERAL_NAME_push(nomes, gn);
        }
        // Encodes the names into the certificate and leaves the list with the caller, hence the
        // free that follows.
        X509_add1_ext_i2d(x, NID_subject_alt_name, nomes, 0, 0);
        GENERAL_NAMES_free(nomes);
    }

    // The signature covers the fields set above, so a change after this point would invalidate it.
    // X509_sign returns the signature's size, which is why success is tested as greater than zero.
    Checar(X509_sign(x, emissor.Chave.get(), EVP_sha256()) > 0, "X509_sign");
    return c;
}

// Carries the CNPJ that issues the documents of TDocumentosTeste. The reference stays valid as
// long as the generator does.
const TCertificadoTeste& TGeradorCertificadosTeste::EmpresaTeste()
{
    if (!fEmpresa)
        fEmpresa = std::make_unique<TCertificadoTeste>(
            Emitir(PerfilECNPJ(QStringLiteral("EMPRESA TESTE LTDA"), QStringLiteral("12345678000195"))));
    return *fEmpresa;
}

const TCertificadoTeste& TGeradorCertificadosTeste::Vencido()
{
    if (!fVencido) {
        // Same company as EmpresaTeste, so what sets this one apart for a validity check is its
        // period: 365 days that ended 35 days ago.
        TPerfil p = PerfilECNPJ(QStringLiteral("EMPRESA TESTE LTDA"), QStringLiteral("12345678000195"));
        p.Inicio = QDateTime::currentDateTimeUtc().addDays(-400);
        p.Fim = QDateTime::currentDateTimeUtc().addDays(-35);
        fVencido = std::make_unique<TCertificadoTeste>(Emitir(p));
    }
    return *fVencido;
}

// A different CNPJ from the issuer of the sample NF-e; it is that of the note's recipient.
const TCertificadoTeste& TGeradorCertificadosTeste::OutraEmpresa()
{
    if (!fOutra)
        fOutra = std::make_unique<TCertificadoTeste>(
            Emitir(PerfilECNPJ(QStringLiteral("OUTRA EMPRESA SA"), QStringLiteral("11222333000181"))));
    return *fOutra;
}

const TCertificadoTeste& TGeradorCertificadosTeste::SemCNPJNoNome()
{
    if (!fSemCNPJ)
        fSemCNPJ = std::make_unique<TCertificadoTeste>(
            Emitir(PerfilECNPJ(CertificadoSemCNPJ(), QStringLiteral("98765432000198"), false)));
    return *fSemCNPJ;
}

QByteArray TGeradorCertificadosTeste::PFX(const TCertificadoTeste& aCert, const QString& aSenha, bool aLegado) const
{
    const QByteArray senha = aSenha.toUtf8();
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    // The stack only borrows the authority's certificate. sk_X509_free releases the stack and not
    // its elements, which keeps fAC usable.
    sk_X509_push(cadeia, fAC.Certificado.get());
    const int nidChave = aLegado ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int nidCert = aLegado ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    // The -1 makes PKCS12_create leave out the MAC, so that PKCS12_set_mac below can choose its
    // digest: SHA-1 for the legacy form, SHA-256 for the other.
    PKCS12* p12 = PKCS12_create(senha.constData(), "certificado", aCert.Chave.get(), aCert.Certificado.get(), cadeia,
        nidChave, nidCert, 2048, -1, 0);
    sk_X509_free(cadeia);
    Checar(p12 != nullptr, "PKCS12_create");
    Checar(PKCS12_set_mac(p12, senha.constData(), -1, nullptr, 0, 2048, aLegado ? EVP_sha1() : EVP_sha256()) == 1,
        "PKCS12_set_mac");
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    QByteArray r(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return r;
}

// Writes the authority and four files for each of the four samples, 17 in all, and returns their
// names without the folder, in the order written. Existing files of those names are overwritten.
// The first failure throws and leaves the files already written in place.
QStringList TGeradorCertificadosTeste::GravarPasta(const QString& aPasta, const QString& aSenha)
{
    QDir().mkpath(aPasta);
    QStringList gravados;
    auto gravar = [&](const QString& aNome, const QByteArray& aDados) {
        // Files holding a private key (PFX, key PEM) are readable by their owner only, from their creation.
        const bool privado = aNome.endsWith(QLatin1String(".pfx")) || aNome.endsWith(QLatin1String("-chave.pem"));
        const QFileDevice::Permissions dono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile f(QDir(aPasta).filePath(aNome));
        const bool aberto = privado ? f.open(QIODevice::WriteOnly, dono) : f.open(QIODevice::WriteOnly);
        // The permissions given to open() apply only to a file it creates; one left by an earlier
        // run keeps its old mode, so setPermissions narrows it before any key bytes are written.
        if (!aberto || (privado && !f.setPermissions(dono)) || f.write(aDados) != aDados.size())
            throw std::runtime_error(("não foi possível gravar " + f.fileName()).toStdString());
        gravados << aNome;
    };
    gravar(QStringLiteral("ac-teste.pem"), fAC.PEM());
    const QList<QPair<QString, const TCertificadoTeste*>> certificados = {
        { QStringLiteral("empresa-teste"), &EmpresaTeste() },
        { QStringLiteral("vencido"), &Vencido() },
        { QStringLiteral("outra-empresa"), &OutraEmpresa() },
        { QStringLiteral("sem-cnpj-no-nome"), &SemCNPJNoNome() },
    };
    for (const auto& [nome, cert] : certificados) {
        gravar(nome + QStringLiteral(".pfx"), PFX(*cert, aSenha));
        gravar(nome + QStringLiteral("-legado.pfx"), PFX(*cert, aSenha, true));
        gravar(nome + QStringLiteral(".pem"), cert->PEM());
        gravar(nome + QStringLiteral("-chave.pem"), cert->ChavePEM());
    }
    return gravados;
}
