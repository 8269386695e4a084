#pragma once

#include "TDadosCertificado.h"

#include <QList>
#include <QString>

// Outcome of checking one Signature element of a document.
struct TResultadoAssinatura
{
    QString URI; // Reference URI ("#NFe3524...")
    bool Valida = false;
    QString Mensagem;
    TDadosCertificado Certificado; // the certificate carried in X509Certificate
};

using TResultadosAssinatura = QList<TResultadoAssinatura>;
