#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

// Trust in certificates: the ICP-Brasil authorities (roots and intermediates, one PEM file each, in a
// folder), extra CA files a caller adds (a test CA), and the check of a signer's certificate: an RSA key
// of at least 2048 bits, a chain to a trusted root, and the period in which the whole chain is valid.
class TCadeiaCertificados
{
public:
    // Trusted authorities of the signatures and of the servers.
    struct TConfianca
    {
        // Folder of PEM files (or one PEM bundle); empty: "ICP-Brasil" beside the program.
        QString PastaRaizes;
        // More trusted CA files.
        QStringList CAsExtras;

        bool operator==(const TConfianca&) const = default;
    };

    static constexpr int BITS_MINIMOS_RSA = 2048;

    // Default folder of the ICP-Brasil authorities: "ICP-Brasil" beside the program.
    static QString PastaICPBrasilPadrao();
    // The folder actually used for aPasta.
    static QString PastaEfetiva(const QString& aPasta);

    // Store of the trusted authorities of the folder, the extra files and (aSistema) the system's roots;
    // built once per set of settings and shared. Raises EFiscalNFe when a named file is missing.
    static std::shared_ptr<X509_STORE> Repositorio(const TConfianca& aConfianca, bool aSistema);

    // Empty when the key is RSA of at least 2048 bits; otherwise why not.
    static QString ConferirChave(X509* aCert);

    struct TResultado
    {
        bool Confiavel = false;
        QString Motivo; // why not
        QStringList Cadeia; // subjects, from the certificate's issuer up to the root
        QDateTime Inicio; // the whole chain is valid from Inicio to Fim
        QDateTime Fim;
    };
    // Chain of aCert to a trusted authority (aIntermediarios: more certificates, in DER, that may help
    // to build it). The dates are not checked here: the result says when the chain is valid. Kept per
    // certificate and settings, so a batch signed by one certificate is checked once.
    static TResultado Verificar(X509* aCert, const QList<QByteArray>& aIntermediarios, const TConfianca& aConfianca);

    // Empty when the certificate and its chain were valid at aData; otherwise why not.
    static QString ConferirValidade(X509* aCert, const TResultado& aCadeia, const QDateTime& aData);
};
