#pragma once

#include "TDadosCertificado.h"

#include <QList>
#include <QString>
#include <QStringList>

// Outcome of checking the signature of one document (an NF-e, an event or a voiding) of a text.
struct TResultadoAssinatura
{
    QString Documento; // the signed document's element ("NFe", "evento", "inutNFe")
    QString URI; // Reference URI ("#NFe3524...")
    bool Valida = false;
    QString Mensagem;
    TDadosCertificado Certificado; // the certificate carried in X509Certificate
    QStringList Cadeia; // the certificate's issuers up to the trusted root, when the chain was built
};

using TResultadosAssinatura = QList<TResultadoAssinatura>;
