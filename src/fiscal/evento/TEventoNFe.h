#pragma once

#include "TRetEventoNFe.h"
#include "TTipoEventoNFe.h"
#include "fiscal/model/TNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Detail of one event (detEvento): the fields of the two types the system sends.
struct TDetEvento
{
    QString descEvento;
    // Cancellation.
    QString nProt;
    QString xJust;
    // Correction letter.
    QString xCorrecao;
    QString xCondUso;

    // Fixed conditions of use of the correction letter, taken when none was given.
    static const QString CONDICOES_USO_CCE;
    void SetxCondUso(const QString& aValor) { xCondUso = aValor.isEmpty() ? CONDICOES_USO_CCE : aValor; }
};

// One event (infEvento).
struct TInfEvento
{
    QString Id;
    // 0: the state code in the key.
    int cOrgao = 0;
    TpcnTipoAmbiente tpAmb = taHomologacao;
    QString CNPJ;
    QString chNFe;
    QDateTime dhEvento;
    TTipoEventoNFe tpEvento = teNaoMapeado;
    int nSeqEvento = 0;
    QString versaoEvento = QStringLiteral("1.00");
    TDetEvento detEvento;

    // cOrgao, or the state code of the key when 0.
    int cOrgaoEfetivo() const;
};

// One item of the event batch: the event, its signature, the authority's answer and the text it was read
// from.
struct TItemEvento
{
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    QString XML;
};

// The event batch (envEvento) of the component: cancellations (110111) and correction letters (110110).
class TEventoNFe
{
public:
    static constexpr int MAXIMO_EVENTOS = 20;

    qint64 idLote = 0;
    QList<TItemEvento> Evento;
    QString Versao = QStringLiteral("1.00");
    QString XmlEnvio;
    TNFeXmlWriterOpcoes Opcoes;
    // Writer messages of the last generation.
    QStringList Alertas;

    TItemEvento& Add();
    void Clear();

    // Builds XmlEnvio (envEvento, no line breaks); problems become Alertas. Returns true.
    bool GerarXml();
    // Parses a stored event text (procEventoNFe, envEvento, evento, NFeDFe, retEnvEvento) and appends one
    // item; false when the text cannot be parsed.
    bool LerXMLFromString(const QString& aXml);
    bool LerXML(const QString& aArquivo);

    // "ID" + type code + key + sequence with two digits: 54 characters.
    static QString GerarId(TTipoEventoNFe aTipo, const QString& aChave, int aSeq);
};
