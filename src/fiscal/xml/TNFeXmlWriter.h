#pragma once

#include "fiscal/model/TNFe.h"
#include "fiscal/xml/TRegrasReforma.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

// Options of the writer; the first group is copied from the component configuration before every
// generation.
struct TNFeXmlWriterOpcoes
{
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    QString QuebraLinha = QStringLiteral(";");
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    bool CamposFatObrigatorios = true;
    bool NormatizarMunicipios = false;
    QString PathArquivoMunicipios;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = fgtNunca;
    TpcnTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
    bool GerarTagIPIparaNaoTributado = true;
    bool SuprimirDecimais = false;
    QString DecimalChar = QStringLiteral(".");
    bool AjustarTagNro = false;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;
    // UTC offset of the date-times: the emitter's state (default), the system zone, or TimeZoneManual.
    TTimeZoneModoDeteccao TimeZoneModo = tzPCN;
    QString TimeZoneManual = QStringLiteral("-03:00");
    // Presence rules of the reform groups (CST and cClassTrib indicators); empty: TRegrasReforma::Padrao().
    std::shared_ptr<const TRegrasReforma> RegrasReforma;
};

// Turns the model into the XML text of the NF-e standard (root NFe, or nfeProc with protNFe when the
// model holds a protocol number). Generation never fails on content: problems become messages.
//
// A model read from a document (TNFe::PresencaLida) is written back as it was: the optional elements it
// had, even zero or empty, its texts uncleaned, its numbers and date-times in their written form, and,
// when it carries a signature or a protocol, its Id and cDV untouched. A model built by the program omits
// empty optional elements unless marked present, and writes the reform groups where the presence rules
// of the item's CST and cClassTrib (TRegrasReforma) put them.
class TNFeXmlWriter
{
public:
    static constexpr const char* NamespaceNFe = "http://www.portalfiscal.inf.br/nfe";

    explicit TNFeXmlWriter(TNFe& aNFe);

    TNFeXmlWriterOpcoes Opcoes;

    // Computes the access key (see TChaveNFe; kept as it is for a signed or authorized document), builds
    // the document into Document and answers true.
    bool GerarXml();
    // The key followed by "-nfe.xml".
    QString ObterNomeArquivo() const;

    QStringList ListaDeAlertas;
    // The generated text (UTF-8, with the XML declaration).
    QByteArray Document;

    // Offset "-03:00" of the state at a date (states west of Brasília have their own zone).
    static QString OffsetUTCdaUF(const QString& aUF);
    // Texts used by other documents of the component (events, voiding).
    // A value with its own offset keeps it (aMenosZero: a zero offset written "-00:00"); a local time gets
    // aOffsetPadrao.
    static QString TextoDataHora(const QDateTime& aValor, const QString& aOffsetPadrao, bool aMenosZero = false);
    // A date-time in the zone of a "-03:00" offset: an instant of this machine converted; a value with its own
    // offset (read from a document) as it is.
    static QDateTime NoFuso(const QDateTime& aValor, const QString& aOffset);

private:
    TNFe& fNFe;
};
