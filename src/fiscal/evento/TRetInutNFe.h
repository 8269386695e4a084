#pragma once

#include "fiscal/model/TNFe.h"

#include <QDateTime>
#include <QString>

// The voiding answer (retInutNFe).
class TRetInutNFe
{
public:
    QString versao;
    QString Id;
    TpcnTipoAmbiente tpAmb = taHomologacao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    int ano = 0;
    QString CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    QDateTime dhRecbto;
    QString nProt;
    QString xJust;
    QString XmlRetorno;

    // Parses XmlRetorno (retInutNFe, or the one inside a ProcInutNFe); false when empty or not XML.
    bool LerXml();
};
