#pragma once

// Two SoftHSM2 tokens made once per run for the A3 (PKCS#11) tests.

#include "AuxiliarTesteSSL.h"

#include <QStandardPaths>

namespace AuxiliarTesteSSL {

inline const QString MODULO_SOFTHSM = QStringLiteral("/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so");
inline const QString PIN = QStringLiteral("4321");

// Two SoftHSM2 tokens made once per run: "empresa" holds the key and certificate of EMPRESA TESTE LTDA
// plus the CA certificate (which the store must not list); "outra" holds OUTRA EMPRESA SA.
class TokensSoftHSM
{
public:
    static TokensSoftHSM& Instancia()
    {
        static TokensSoftHSM t;
        return t;
    }
    QString Erro;

private:
    TokensSoftHSM()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("softhsm2-util")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool")).isEmpty()
            || !QFile::exists(MODULO_SOFTHSM)) {
            Erro = QStringLiteral("SoftHSM2/pkcs11-tool não instalados");
            return;
        }
        const QString pasta = Pasta().filePath(QStringLiteral("softhsm"));
        QDir().mkpath(pasta + QStringLiteral("/tokens"));
        GravarArquivo(QStringLiteral("softhsm/softhsm2.conf"),
            ("directories.tokendir = " + pasta + "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n").toUtf8());
        qputenv("SOFTHSM2_CONF", (pasta + QStringLiteral("/softhsm2.conf")).toUtf8());
        Token(QStringLiteral("empresa"), Gerador().EmpresaTeste(), true);
        Token(QStringLiteral("outra"), Gerador().OutraEmpresa(), false);
    }

    void Executar(const QString& aPrograma, const QStringList& aArgs)
    {
        const TSaidaProcesso s = AuxiliarTesteSSL::Executar(aPrograma, aArgs);
        if (s.Codigo != 0 && Erro.isEmpty())
            Erro = aPrograma + QStringLiteral(": ") + s.Texto;
    }

    void GravarObjeto(const QString& aToken, const QString& aArquivo, const char* aTipo, const QString& aId)
    {
        Executar(QStringLiteral("pkcs11-tool"),
            { QStringLiteral("--module"), MODULO_SOFTHSM, QStringLiteral("--token-label"), aToken,
                QStringLiteral("--login"), QStringLiteral("--pin"), PIN, QStringLiteral("--write-object"), aArquivo,
                QStringLiteral("--type"), QString::fromLatin1(aTipo), QStringLiteral("--id"), aId,
                QStringLiteral("--label"), aToken });
    }

    void Token(const QString& aRotulo, const TCertificadoTeste& aCert, bool aComAC)
    {
        Executar(QStringLiteral("softhsm2-util"),
            { QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), aRotulo,
                QStringLiteral("--pin"), PIN, QStringLiteral("--so-pin"), QStringLiteral("87654321") });
        const QString chave
            = GravarArquivo(QStringLiteral("softhsm/") + aRotulo + QStringLiteral(".key"), aCert.ChavePEM());
        Executar(QStringLiteral("softhsm2-util"),
            { QStringLiteral("--import"), chave, QStringLiteral("--token"), aRotulo, QStringLiteral("--label"), aRotulo,
                QStringLiteral("--id"), QStringLiteral("01"), QStringLiteral("--pin"), PIN });
        GravarObjeto(aRotulo, GravarArquivo(QStringLiteral("softhsm/") + aRotulo + QStringLiteral(".der"), aCert.DER()),
            "cert", QStringLiteral("01"));
        if (aComAC) {
            TCertificadoTeste ac = Gerador().AC();
            GravarObjeto(
                aRotulo, GravarArquivo(QStringLiteral("softhsm/ac.der"), ac.DER()), "cert", QStringLiteral("02"));
        }
    }
};

} // namespace AuxiliarTesteSSL
