#include "TGeradorCertificadosTeste.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every file that holds a private key is readable by its owner only; certificates stay readable.
TEST(CertificadosTeste, PrivateKeysAreWrittenForTheOwnerOnly)
{
    QTemporaryDir dir;
    const QStringList gravados = TGeradorCertificadosTeste::Padrao().GravarPasta(dir.path(), QStringLiteral("1234"));
    ASSERT_FALSE(gravados.isEmpty());
    const QFileDevice::Permissions outros
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    for (const QString& nome : gravados) {
        const QFileDevice::Permissions p = QFileInfo(dir.filePath(nome)).permissions();
        if (nome.endsWith(".pfx") || nome.endsWith("-chave.pem"))
            EXPECT_EQ(p & outros, QFileDevice::Permissions()) << qPrintable(nome);
        else
            EXPECT_TRUE(p & QFileDevice::ReadOther) << qPrintable(nome);
    }
}
