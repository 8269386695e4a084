#pragma once

#include "data/TClientDataSet.h"
#include "fiscal/ssl/TDadosCertificado.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The emitter's certificate seen from the registry: reading an A1 file or an A3 certificate of the PKCS#11
// store through the fiscal component's security layer, a test signature, the chain up to the ICP-Brasil
// roots of the reference folder and the expiry warnings.
class TServiceCertificado
{
public:
    // PKCS#11 module whose tokens form the certificate store: PARAMETROS/MODULO_PKCS11, else p11-kit's proxy.
    static QString ModuloPKCS11();

    // What a PFX file says of a password, before anything is decrypted: not a PFX at all, the password
    // opens it, or it does not.
    enum class TSenhaPfx { spNaoEhPfx, spCerta, spErrada };
    static TSenhaPfx doConfereSenhaPfx(const QByteArray& aPfx, const QString& aSenha);
    // Serial number of a PFX (the fiscal component's messages for a wrong password or a damaged file).
    static QString doLerNumeroSerieA1(const QByteArray& aPfx, const QString& aSenha);
    // Loads the certificate ("A1": aPfx, or the PFX file named by aNumero when aPfx is empty; "A3": the
    // store certificate of serial aNumero with the PIN), signs a test text with its key and answers its
    // data. "Informe o Tipo do Certificado Digital !" for any other type.
    static TDadosCertificado doTestar(
        const QString& aTipo, const QByteArray& aPfx, const QString& aNumero, const QString& aSenha);
    // Certificates of the store that carry a CNPJ.
    static TListaCertificados doListarStore();

    // The chain from the certificate (DER) up to a root among the ICP-Brasil authorities of the reference
    // folder (icp-brasil_ca), subject names from the certificate to the root; aConfiavel tells whether it
    // ends at one of those roots, aMotivo why not.
    static QStringList doCadeia(const QByteArray& aDER, bool& aConfiavel, QString& aMotivo);

    // Expiry warning for the emitter window: 30, 15 and 1 days ahead (and once expired); empty beyond 30.
    // aNivel: 0 none, 1 within 30 days, 2 within 15, 3 tomorrow or today, 4 expired.
    static QString doAvisoValidade(const QDate& aVencimento, const QDate& aHoje, int& aNivel);

    // Expiry of the emitter's stored certificate (row of TB_EMPRESA): A1 from CERTIFICADO or the file in
    // CERTIFICADO_NUMERO ("Certificado não encontrado: " + line break + path when it is missing), A3 from
    // the store by serial. Raises the fiscal component's message on failure.
    static QDate doValidadeEmissor(const TClientDataSet& aEmissor);
};
