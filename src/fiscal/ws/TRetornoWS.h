#pragma once

#include "fiscal/model/TNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QDateTime>
#include <QString>

// Reading of the answer documents of the web services: the fields every answer carries and the
// authorization protocol (protNFe).
class TRetornoWS
{
public:
    // Parses the text; raises EFiscalNFe when it is not XML.
    explicit TRetornoWS(const QString& aXml);
    xmlNodePtr Raiz() const { return fLeitor.Raiz(); }

    static QString Texto(xmlNodePtr aNo, const char* aFilho)
    {
        return TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(aNo, aFilho));
    }
    static int Inteiro(xmlNodePtr aNo, const char* aFilho) { return Texto(aNo, aFilho).toInt(); }
    static QDateTime DataHora(xmlNodePtr aNo, const char* aFilho);
    static TpcnTipoAmbiente Ambiente(xmlNodePtr aNo, const char* aFilho = "tpAmb");
    // infProt of a protNFe into the model's protocol.
    static TprocNFe LerProtocolo(xmlNodePtr aProtNFe);
    // Success sets of the answers: processed (authorized) and cancelled.
    static bool CstatProcessado(int aCStat);
    static bool CstatCancelada(int aCStat);

private:
    TFiscalXmlReader fLeitor;
};
