#ifdef NOTIVO_TESTE_ASSINATURA

#include "FixtureNFe.h"
#include "TGeradorCertificadosTeste.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

// The text the signature layer produces, read into the model and written again, is the same text: the
// signature stays valid through a load and a regeneration.
TEST(NotaFiscalAssinada, RegeraByteAByteComAAssinatura)
{
    const QString senha = QStringLiteral("senha-teste");
    TDFeSSL ssl;
    TGeradorCertificadosTeste& gerador = TGeradorCertificadosTeste::Padrao();
    ssl.SetDadosPFX(gerador.PFX(gerador.OutraEmpresa(), senha, true));
    ssl.SetSenha(senha);
    // the verifier trusts the test CA
    QTemporaryFile ac;
    ASSERT_TRUE(ac.open() && ac.write(gerador.AC().PEM()) > 0 && ac.flush());
    ssl.Confianca.CAsExtras << ac.fileName();

    TNotasFiscais notas;
    NotaFiscal& nota = notas.Add();
    nota.NFe = NotaExemplo(3);
    nota.NFe.Signature = TSignature();
    nota.NFe.det[0].prod.xProd = QStringLiteral("PRODUTO & <ESPECIAL> \"ASPAS\"");
    const QString gerado = nota.GerarXML();
    EXPECT_TRUE(nota.XMLAssinado.isEmpty());
    const QString assinado = ssl.Assinar(gerado, QStringLiteral("NFe"), QStringLiteral("infNFe"));
    nota.SetXMLAssinado(assinado);
    EXPECT_FALSE(nota.NFe.Signature.DigestValue.isEmpty());

    // the model regenerates the signed text
    EXPECT_EQ(nota.GerarXML(), assinado);

    // and a fresh load of the signed text does too
    TNFe lida;
    TNFeXmlReader(&lida).LerXml(assinado.toUtf8());
    TNFeXmlWriter w(lida);
    w.GerarXml();
    EXPECT_EQ(QString::fromUtf8(w.Document), assinado);
    QString msg;
    EXPECT_TRUE(ssl.VerificarAssinatura(w.Document, msg)) << msg.toStdString();
}

#endif
