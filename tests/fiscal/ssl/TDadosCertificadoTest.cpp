#include "fiscal/ssl/TDadosCertificado.h"

#include "AuxiliarTesteSSL.h"
#include "fiscal/ssl/TValidadorDocumento.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace AuxiliarTesteSSL;
using TPerfil = TGeradorCertificadosTeste::TPerfil;

namespace {

struct TCasoCertificado
{
    const char* Regra;
    TPerfil Perfil;
    const char* RazaoSocial;
    const char* CNPJ;
};

TPerfil SemOtherNames(TPerfil p)
{
    p.OtherNames.clear();
    return p;
}

} // namespace

// How RazaoSocial and CNPJ come out of the common name and the ICP-Brasil otherName fields.
TEST(TDadosCertificado, RazaoSocialECNPJ)
{
    using G = TGeradorCertificadosTeste;
    const TCasoCertificado casos[] = {
        { "nome e CNPJ valido no CN", G::PerfilECNPJ("EMPRESA TESTE LTDA", "12345678000195"), "EMPRESA TESTE LTDA",
            "12345678000195" },
        { "CN sem dois pontos: CNPJ do otherName 2.16.76.1.3.3",
            G::PerfilECNPJ("EMPRESA SEM CNPJ NO NOME LTDA", "98765432000198", false), "EMPRESA SEM CNPJ NO NOME LTDA",
            "98765432000198" },
        { "digitos apos os dois pontos nao formam CNPJ valido: otherName",
            [] {
                TPerfil p = G::PerfilECNPJ("EMPRESA X", "98765432000198");
                p.CN = "EMPRESA X:12345678000100";
                return p;
            }(),
            "EMPRESA X", "98765432000198" },
        { "e-CPF com CPF valido no CN", G::PerfilECPF("FULANO DE TAL", "12345678909"), "FULANO DE TAL", "12345678909" },
        { "e-CPF sem CPF no CN: caracteres 9 a 19 do otherName 2.16.76.1.3.1",
            G::PerfilECPF("FULANO DE TAL", "12345678909", false), "FULANO DE TAL", "12345678909" },
        { "nenhuma fonte de CNPJ", SemOtherNames(G::PerfilECNPJ("EMPRESA SEM NADA", "", false)), "EMPRESA SEM NADA",
            "" },
        { "CN com virgula no nome", G::PerfilECNPJ("EMPRESA A, B E C LTDA", "12345678000195"), "EMPRESA A, B E C LTDA",
            "12345678000195" },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Regra);
        const TCertificadoTeste cert = Gerador().Emitir(c.Perfil);
        const TDadosCertificado d = TDadosCertificado::DeX509(cert.Certificado.get());
        EXPECT_EQ(d.RazaoSocial, QString::fromUtf8(c.RazaoSocial));
        EXPECT_EQ(d.CNPJ, QString::fromUtf8(c.CNPJ));
    }
}

TEST(TDadosCertificado, DemaisCampos)
{
    const TCertificadoTeste& cert = Gerador().EmpresaTeste();
    const TDadosCertificado d = TDadosCertificado::DeX509(cert.Certificado.get());

    EXPECT_EQ(d.NumeroSerie, cert.NumeroSerie());
    EXPECT_EQ(d.NumeroSerie, d.NumeroSerie.toUpper());
    EXPECT_EQ(d.NumeroSerie.size(), 32);
    EXPECT_EQ(d.ThumbPrint,
        QString::fromLatin1(QCryptographicHash::hash(cert.DER(), QCryptographicHash::Sha1).toHex()).toUpper());
    EXPECT_EQ(QByteArray::fromBase64(d.DER64base.toLatin1()), cert.DER());
    EXPECT_TRUE(d.SubjectName.startsWith(QStringLiteral("CN=EMPRESA TESTE LTDA:12345678000195, ")));
    EXPECT_TRUE(d.IssuerName.startsWith(QStringLiteral("CN=AC TESTE NOTIVO RFB v1, ")));
    EXPECT_EQ(d.Certificadora, QStringLiteral("AC TESTE NOTIVO"));
    EXPECT_LT(d.DataInicioValidade, QDateTime::currentDateTime());
    EXPECT_GT(d.DataVenc, QDateTime::currentDateTime().addDays(360));
    EXPECT_EQ(d.Tipo, 0);

    const TDadosCertificado vencido = TDadosCertificado::DeX509(Gerador().Vencido().Certificado.get());
    EXPECT_LT(vencido.DataVenc, QDateTime::currentDateTime());
}

TEST(TDadosCertificado, CertificadoRealEDadosInvalidos)
{
    // The real ICP-Brasil authority of the sample NF-e: "AC SERASA RFB v5" gives "AC SERASA".
    const QByteArray nfe = LerArquivo(QStringLiteral(NOTIVO_REFERENCE_DIR)
        + QStringLiteral("/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml"));
    const int i = nfe.indexOf("<X509Certificate>") + 17;
    const TDadosCertificado d
        = TDadosCertificado::DeDER(QByteArray::fromBase64(nfe.mid(i, nfe.indexOf("</X509Certificate>") - i)));
    EXPECT_EQ(d.CNPJ, QStringLiteral("27863703000108"));
    EXPECT_EQ(d.Certificadora, QStringLiteral("AC SERASA"));
    // Bytes that are not a certificate give empty data.
    EXPECT_TRUE(TDadosCertificado::DeDER(QByteArray("lixo")).NumeroSerie.isEmpty());
}

TEST(TValidadorDocumento, DigitosVerificadores)
{
    EXPECT_TRUE(TValidadorDocumento::IsCNPJValido("12345678000195"));
    EXPECT_TRUE(TValidadorDocumento::IsCNPJValido("12345678000276")); // a branch
    EXPECT_TRUE(TValidadorDocumento::IsCNPJValido("12ABC34501DE35")); // alphanumeric form
    EXPECT_FALSE(TValidadorDocumento::IsCNPJValido("12345678000194"));
    EXPECT_FALSE(TValidadorDocumento::IsCNPJValido("00000000000000"));
    EXPECT_FALSE(TValidadorDocumento::IsCNPJValido("1234567800019"));
    EXPECT_TRUE(TValidadorDocumento::IsCPFValido("12345678909"));
    EXPECT_FALSE(TValidadorDocumento::IsCPFValido("12345678900"));
    EXPECT_FALSE(TValidadorDocumento::IsCPFValido("11111111111"));
}
