#include "TDadosCertificado.h"

#include "TValidadorDocumento.h"

#include <QCryptographicHash>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// ICP-Brasil otherName fields of the subject alternative name.
constexpr const char* OID_ICP_CPF_PESSOA = "2.16.76.1.3.1"; // birth date (8), CPF (11), NIS, RG...
constexpr const char* OID_ICP_CNPJ = "2.16.76.1.3.3";

// Distinguished name the way the certificate dialogs show it: most specific first, ", " between parts,
// values in UTF-8 without escaping.
QString NomeDistinto(const X509_NAME* aNome)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    const unsigned long flags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT;
    X509_NAME_print_ex(bio.get(), aNome, 0, flags);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &dados);
    return QString::fromUtf8(dados, static_cast<int>(n));
}

// Value of the most specific common name (the last CN entry of the name).
QString NomeComum(const X509_NAME* aNome)
{
    int pos = -1;
    int ultimo = -1;
    while ((pos = X509_NAME_get_index_by_NID(aNome, NID_commonName, pos)) >= 0)
        ultimo = pos;
    if (ultimo < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(aNome, ultimo)));
    if (n < 0)
        return {};
    QString r = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return r;
}

QString Hexa(const unsigned char* aDados, int aTam)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(aDados), aTam).toHex()).toUpper();
}

QDateTime DataAsn1(const ASN1_TIME* aTempo)
{
    struct tm t
    {
    };
    if (!aTempo || ASN1_TIME_to_tm(aTempo, &t) != 1)
        return {};
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC)
        .toLocalTime();
}

// Text of an otherName value; ICP-Brasil authorities write them as OCTET STRING or as a string type.
QString TextoOtherName(const ASN1_TYPE* aValor)
{
    if (!aValor)
        return {};
    switch (aValor->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING: {
        const ASN1_STRING* s = aValor->value.asn1_string;
        return QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    }
    default:
        return {};
    }
}

QString OtherName(X509* aCert, const char* aOid)
{
    std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> nomes(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(aCert, NID_subject_alt_name, nullptr, nullptr)),
        GENERAL_NAMES_free);
    if (!nomes)
        return {};
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj(aOid, 1), ASN1_OBJECT_free);
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes.get()); ++i) {
        const GENERAL_NAME* gn = sk_GENERAL_NAME_value(nomes.get(), i);
        if (gn->type == GEN_OTHERNAME && OBJ_cmp(gn->d.otherName->type_id, oid.get()) == 0)
            return TextoOtherName(gn->d.otherName->value);
    }
    return {};
}

} // namespace

TDadosCertificado TDadosCertificado::DeX509(X509* aCert)
{
    TDadosCertificado d;
    if (!aCert)
        return d;

    const ASN1_INTEGER* serie = X509_get0_serialNumber(aCert);
    d.NumeroSerie = Hexa(ASN1_STRING_get0_data(serie), ASN1_STRING_length(serie));

    unsigned char* der = nullptr;
    const int tamDer = i2d_X509(aCert, &der);
    if (tamDer > 0) {
        const QByteArray bytes(reinterpret_cast<const char*>(der), tamDer);
        OPENSSL_free(der);
        d.ThumbPrint = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()).toUpper();
        d.DER64base = QString::fromLatin1(bytes.toBase64());
    }

    d.SubjectName = NomeDistinto(X509_get_subject_name(aCert));
    d.IssuerName = NomeDistinto(X509_get_issuer_name(aCert));
    d.DataInicioValidade = DataAsn1(X509_get0_notBefore(aCert));
    d.DataVenc = DataAsn1(X509_get0_notAfter(aCert));

    // "EMPRESA LTDA:12345678000195": the holder's name, then its CNPJ (or CPF) after the colon.
    const QString cn = NomeComum(X509_get_subject_name(aCert));
    const int doisPontos = cn.indexOf(QLatin1Char(':'));
    d.RazaoSocial = doisPontos >= 0 ? cn.left(doisPontos) : cn;
    if (doisPontos >= 0) {
        const QString numero = TValidadorDocumento::SoNumeros(cn.mid(doisPontos + 1, 14));
        if (TValidadorDocumento::IsCNPJValido(numero) || TValidadorDocumento::IsCPFValido(numero))
            d.CNPJ = numero;
    }
    if (d.CNPJ.isEmpty()) {
        const QString cnpj = OtherName(aCert, OID_ICP_CNPJ);
        if (!cnpj.isEmpty())
            d.CNPJ = cnpj.left(14);
        else
            d.CNPJ = OtherName(aCert, OID_ICP_CPF_PESSOA).mid(8, 11);
    }

    // "AC SERASA RFB v5" -> "AC SERASA".
    const QString ac = NomeComum(X509_get_issuer_name(aCert));
    const int rfb = ac.indexOf(QLatin1String("RFB"));
    d.Certificadora = (rfb >= 0 ? ac.left(rfb) : ac).trimmed();
    return d;
}

TDadosCertificado TDadosCertificado::DeDER(const QByteArray& aDER)
{
    const auto* p = reinterpret_cast<const unsigned char*>(aDER.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, aDER.size()), X509_free);
    return DeX509(cert.get());
}
