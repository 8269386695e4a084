/*
 * Supplies the do-nothing crypto behaviour: loading raises no error yet loads nothing, and lists,
 * refusals and digests come back empty.
 */
#include "TDFeSSLCryptClass.h"

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX(const QByteArray&, const QByteArray&) { }

QString TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie(const QString&, const QByteArray&, const QString&)
{
    return {};
}

TListaCertificados TDFeSSLCryptClass::LerCertificadosStore(const QString&) { return {}; }

QByteArray TDFeSSLCryptClass::CalcHash(const QByteArray&, TSSLDgst, bool) { return {}; }
