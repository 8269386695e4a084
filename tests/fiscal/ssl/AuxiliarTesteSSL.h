#pragma once

// Shared pieces of the certificate and signature tests: the generated certificates written once to a
// temporary folder, and the xmlsec1 oracle.

#include "TDocumentosTeste.h"
#include "TGeradorCertificadosTeste.h"
#include "fiscal/ssl/TCadeiaCertificados.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace AuxiliarTesteSSL {

inline const QString SENHA = QStringLiteral("senha-teste");
inline const QString NS_NFE = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

inline TGeradorCertificadosTeste& Gerador() { return TGeradorCertificadosTeste::Padrao(); }

inline QTemporaryDir& Pasta()
{
    static QTemporaryDir pasta;
    return pasta;
}

inline QString GravarArquivo(const QString& aNome, const QByteArray& aDados)
{
    const QString caminho = Pasta().filePath(aNome);
    QFile f(caminho);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(aDados);
    return caminho;
}

inline QByteArray LerArquivo(const QString& aCaminho)
{
    QFile f(aCaminho);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The trusted authorities of the tests: the ICP-Brasil folder of the reference data (for the real samples)
// and the test CA.
inline TCadeiaCertificados::TConfianca Confianca()
{
    return { QStringLiteral(NOTIVO_REFERENCE_DIR) + QStringLiteral("/icp-brasil_ca"),
        { GravarArquivo(QStringLiteral("ac-teste.pem"), Gerador().AC().PEM()) } };
}

struct TSaidaProcesso
{
    int Codigo = -1;
    QString Texto;
};

inline TSaidaProcesso Executar(const QString& aPrograma, const QStringList& aArgs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(aPrograma, aArgs);
    p.waitForFinished(60000);
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()) };
}

// xmlsec1, an independent verifier, with the test CA as the only trusted root.
inline TSaidaProcesso VerificarComXmlsec(const QByteArray& aXml, const QString& aInfElement)
{
    const QString ac = GravarArquivo(QStringLiteral("ac-teste.pem"), Gerador().AC().PEM());
    const QString arquivo = GravarArquivo(QStringLiteral("xmlsec-") + aInfElement + QStringLiteral(".xml"), aXml);
    return Executar(QStringLiteral("xmlsec1"),
        { QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ac, QStringLiteral("--id-attr:Id"),
            NS_NFE + QLatin1Char(':') + aInfElement, arquivo });
}

} // namespace AuxiliarTesteSSL
