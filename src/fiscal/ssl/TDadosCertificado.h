#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

typedef struct x509_st X509;

// Data of one certificate, as the emitter registry, the certificate picker and the expiry notice show it.
struct TDadosCertificado
{
    QString NumeroSerie; // upper-case hexadecimal, most significant byte first
    QString ThumbPrint; // SHA-1 of the DER, upper-case hexadecimal
    QString SubjectName;
    QString IssuerName;
    QString RazaoSocial;
    QString CNPJ; // CNPJ, or CPF for a person's certificate
    QString Certificadora;
    QDateTime DataVenc;
    QDateTime DataInicioValidade;
    int Tipo = 0; // 1 A1 (software key), 2 A3 (hardware key); 0 when not loaded
    QString DER64base;

    // Derives every field from an X.509 certificate (Tipo is left to the caller).
    static TDadosCertificado DeX509(X509* aCert);
    // Same from DER bytes; empty data when the bytes are not a certificate.
    static TDadosCertificado DeDER(const QByteArray& aDER);
};

using TListaCertificados = QList<TDadosCertificado>;
