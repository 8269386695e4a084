#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// One generated certificate with its private key.
struct TCertificadoTeste
{
    std::shared_ptr<X509> Certificado;
    std::shared_ptr<EVP_PKEY> Chave;

    QByteArray DER() const;
    QByteArray PEM() const;
    QByteArray ChavePEM() const; // unencrypted PKCS#8
    QString NumeroSerie() const; // upper-case hexadecimal
};

// Generator of ICP-Brasil-shaped test certificates: a test root CA ("AC TESTE NOTIVO RFB v1") issues
// e-CNPJ-like A1 certificates whose common name is "NAME:CNPJ" and whose subject alternative name carries
// the ICP-Brasil otherName fields (2.16.76.1.3.4 responsible person, 2.16.76.1.3.2 responsible name,
// 2.16.76.1.3.3 CNPJ, 2.16.76.1.3.7 CEI; 2.16.76.1.3.1 for a person's e-CPF).
// For tests only: keys are plain RSA 2048 made on the spot.
class TGeradorCertificadosTeste
{
public:
    struct TPerfil
    {
        QString CN;
        QList<QPair<QString, QByteArray>> OtherNames; // OID, value (written as OCTET STRING)
        QString Email;
        QDateTime Inicio;
        QDateTime Fim;
        bool AC = false;
        // TLS server certificate for localhost and 127.0.0.1 (test servers on loopback).
        bool ServidorLocal = false;
        bool AutoAssinado = false; // issued by itself instead of the test CA
        std::shared_ptr<EVP_PKEY> Chave; // the key to certify (default: a new RSA 2048 key)
    };

    TGeradorCertificadosTeste();

    // One generator per run: generating RSA keys is slow.
    static TGeradorCertificadosTeste& Padrao();

    const TCertificadoTeste& AC() const { return fAC; }
    TCertificadoTeste Emitir(const TPerfil& aPerfil);

    // Start of validity of the profiles: 2024-01-01, before the dates of the sample documents.
    static QDateTime InicioValidade();
    // e-CNPJ profile of a company: CN "NAME:CNPJ", otherNames with the CNPJ; valid from InicioValidade() to a
    // year from now.
    static TPerfil PerfilECNPJ(const QString& aRazaoSocial, const QString& aCNPJ, bool aCNPJNoNome = true);
    // e-CPF profile of a person: CN "NAME:CPF", otherName 2.16.76.1.3.1 with birth date and CPF.
    static TPerfil PerfilECPF(const QString& aNome, const QString& aCPF, bool aCPFNoNome = true);
    // TLS server profile: CN "localhost", names localhost and 127.0.0.1; valid from yesterday for a year.
    static TPerfil PerfilServidorLocal();

    // The standard set (cached): "EMPRESA TESTE LTDA:12345678000195", the same company expired,
    // "OUTRA EMPRESA SA:11222333000181", and a common name without CNPJ (CNPJ only in the otherName).
    const TCertificadoTeste& EmpresaTeste();
    const TCertificadoTeste& Vencido();
    const TCertificadoTeste& OutraEmpresa();
    const TCertificadoTeste& SemCNPJNoNome();

    // PKCS#12 of a certificate with its key and the CA: modern (AES-256-CBC, PBKDF2, SHA-256 MAC) or
    // legacy (3DES key bag, RC2-40 certificates, SHA-1 MAC) as many authorities still issue.
    QByteArray PFX(const TCertificadoTeste& aCert, const QString& aSenha, bool aLegado = false) const;

    // Writes the standard set to a folder: ac-teste.pem, and per certificate NAME.pfx, NAME-legado.pfx,
    // NAME.pem, NAME-chave.pem. Returns the names written.
    QStringList GravarPasta(const QString& aPasta, const QString& aSenha);

private:
    TCertificadoTeste fAC;
    std::unique_ptr<TCertificadoTeste> fEmpresa, fVencido, fOutra, fSemCNPJ;
};
