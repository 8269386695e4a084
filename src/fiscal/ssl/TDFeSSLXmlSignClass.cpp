#include "TDFeSSLXmlSignClass.h"

QByteArray TDFeSSLXmlSignClass::Assinar(
    const QByteArray& aConteudoXML, const QString&, const QString&, const TOpcoesAssinatura&, TDFeSSLCryptClass&)
{
    return aConteudoXML;
}
