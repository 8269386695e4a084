#include "AuxiliarTesteSSL.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace AuxiliarTesteSSL;

namespace {

TSaidaProcesso Cli(const QStringList& aArgs, const QString& aSenha)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIVO_CERT_SENHA"), aSenha);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(NOTIVO_CLI), aArgs);
    p.waitForFinished(60000);
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()) };
}

} // namespace

TEST(ComandosCertificado, CertInfo)
{
    const QString pfx = GravarArquivo(QStringLiteral("cli.pfx"), Gerador().PFX(Gerador().EmpresaTeste(), SENHA, true));
    const TSaidaProcesso s
        = Cli({ QStringLiteral("cert"), QStringLiteral("info"), QStringLiteral("--pfx"), pfx }, SENHA);
    EXPECT_EQ(s.Codigo, 0) << qPrintable(s.Texto);
    for (const QString& esperado :
        { QStringLiteral("Titular: EMPRESA TESTE LTDA"), QStringLiteral("CNPJ/CPF: 12345678000195"),
            QStringLiteral("Número de série: ") + Gerador().EmpresaTeste().NumeroSerie(),
            QStringLiteral("Emissor: CN=AC TESTE NOTIVO RFB v1"), QStringLiteral("Tipo: A1"),
            QStringLiteral("Válido até: ") })
        EXPECT_TRUE(s.Texto.contains(esperado)) << qPrintable(esperado);
    EXPECT_FALSE(s.Texto.contains(SENHA));

    const TSaidaProcesso errada = Cli({ QStringLiteral("cert"), QStringLiteral("info"), QStringLiteral("--pfx"), pfx },
        QStringLiteral("segredo-errado"));
    EXPECT_NE(errada.Codigo, 0);
    EXPECT_TRUE(errada.Texto.contains(QStringLiteral("Senha informada está errada")));
    EXPECT_FALSE(errada.Texto.contains(QStringLiteral("segredo-errado")));
}

// assinar then assinatura verificar: 0 for the signed file, 1 for a tampered copy or an unsigned one.
TEST(ComandosCertificado, AssinarEVerificar)
{
    const QString pfx = GravarArquivo(QStringLiteral("cli.pfx"), Gerador().PFX(Gerador().EmpresaTeste(), SENHA));
    const QString entrada = GravarArquivo(QStringLiteral("cli-evento.xml"), TDocumentosTeste::EnvEventoCancelamento());
    const QString saida = Pasta().filePath(QStringLiteral("cli-evento-assinado.xml"));
    const QString ac = Confianca().CAsExtras.first();
    const TSaidaProcesso assinar = Cli({ QStringLiteral("assinar"), entrada, QStringLiteral("--pfx"), pfx,
                                           QStringLiteral("--saida"), saida, QStringLiteral("--ca"), ac },
        SENHA);
    ASSERT_EQ(assinar.Codigo, 0) << qPrintable(assinar.Texto);
    EXPECT_EQ(VerificarComXmlsec(LerArquivo(saida), QStringLiteral("infEvento")).Codigo, 0);
    const TSaidaProcesso valida
        = Cli({ QStringLiteral("assinatura"), QStringLiteral("verificar"), saida, QStringLiteral("--ca"), ac }, {});
    EXPECT_EQ(valida.Codigo, 0) << qPrintable(valida.Texto);
    // the signer and the chain up to the trusted root are shown
    EXPECT_TRUE(valida.Texto.contains(QStringLiteral("Signatário: EMPRESA TESTE LTDA, CNPJ/CPF 12345678000195")))
        << qPrintable(valida.Texto);
    EXPECT_TRUE(valida.Texto.contains(QStringLiteral("Cadeia: CN=AC TESTE NOTIVO RFB v1"))) << qPrintable(valida.Texto);
    // without the test CA among the trusted authorities the same file is refused
    const TSaidaProcesso semCA = Cli({ QStringLiteral("assinatura"), QStringLiteral("verificar"), saida }, {});
    EXPECT_EQ(semCA.Codigo, 1);
    EXPECT_TRUE(semCA.Texto.contains(QStringLiteral("não encadeia"))) << qPrintable(semCA.Texto);

    QByteArray adulterado = LerArquivo(saida);
    adulterado.replace("Cancelamento por erro", "Cancelamento por acerto");
    const TSaidaProcesso falha
        = Cli({ QStringLiteral("assinatura"), QStringLiteral("verificar"),
                  GravarArquivo(QStringLiteral("cli-adulterado.xml"), adulterado), QStringLiteral("--ca"), ac },
            {});
    EXPECT_EQ(falha.Codigo, 1);
    EXPECT_TRUE(falha.Texto.contains(QStringLiteral("FALHA"))) << qPrintable(falha.Texto);
    EXPECT_EQ(Cli({ QStringLiteral("assinatura"), QStringLiteral("verificar"), entrada }, {}).Codigo, 1);

    // A document of another company is refused before signing.
    const QString outra
        = GravarArquivo(QStringLiteral("cli-outra.pfx"), Gerador().PFX(Gerador().OutraEmpresa(), SENHA));
    const TSaidaProcesso recusa = Cli({ QStringLiteral("assinar"), entrada, QStringLiteral("--pfx"), outra,
                                          QStringLiteral("--saida"), saida, QStringLiteral("--ca"), ac },
        SENHA);
    EXPECT_NE(recusa.Codigo, 0);
    EXPECT_TRUE(
        recusa.Texto.contains(QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital")));
}
