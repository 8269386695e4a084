#pragma once

#include "TTipoEventoNFe.h"
#include "fiscal/model/TNFe.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct TInfEvento;

// The authority's answer to one event (retEvento/infEvento).
struct TRetInfEvento
{
    QString Id;
    TpcnTipoAmbiente tpAmb = taHomologacao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chNFe;
    TTipoEventoNFe tpEvento = teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString CPFDest;
    QString emailDest;
    int cOrgaoAutor = 0;
    QDateTime dhRegEvento;
    QString nProt;
    QStringList chNFePend;
    // Text of the answer's infEvento, or the distribution document (procEventoNFe) after success.
    QString XML;
    // Full path of the saved distribution document.
    QString NomeArquivo;
};

// The answer document of the event service (retEnvEvento), and the reader of stored event documents.
class TRetEventoNFe
{
public:
    TRetEventoNFe();
    ~TRetEventoNFe();

    QString versao;
    qint64 idLote = 0;
    TpcnTipoAmbiente tpAmb = taHomologacao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QList<TRetInfEvento> retEvento;
    // The request part of a distribution document (procEventoNFe/envEvento/evento).
    std::shared_ptr<TInfEvento> InfEvento;
    bool TemInfEvento = false;
    TSignature signature;
    QString XmlRetorno;

    // Parses XmlRetorno by its root (retEnvEvento, procEventoNFe, envEvento, NFeDFe, evento); false when
    // empty or not XML.
    bool LerXml();
};
