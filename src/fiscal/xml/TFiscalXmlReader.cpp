#include "TFiscalXmlReader.h"

#include "fiscal/EFiscalNFe.h"

#include <cstring>
#include <libxml/parser.h>

namespace {
[[noreturn]] void ConteudoInvalido(const char* aNome, const QString& aTexto)
{
    throw EFiscalNFe(QStringLiteral("Node <%1> com conteúdo inválido. %2").arg(QString::fromUtf8(aNome), aTexto));
}

// The prologue may hold the declaration, processing instructions, comments and blanks; a document
// type declaration is refused: fiscal documents never carry one, and it is where external
// entities and entity expansion bombs live.
void ConferirPrologo(const QByteArray& aXml)
{
    const char* p = aXml.constData();
    const char* fim = p + aXml.size();
    if (fim - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB
        && static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    while (p < fim) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
            continue;
        }
        if (*p != '<')
            return;
        const QByteArray resto = QByteArray::fromRawData(p, std::min<qsizetype>(fim - p, 9));
        if (resto.startsWith("<?")) {
            const qsizetype f = aXml.indexOf("?>", p - aXml.constData());
            if (f < 0)
                return;
            p = aXml.constData() + f + 2;
        } else if (resto.startsWith("<!--")) {
            const qsizetype f = aXml.indexOf("-->", p - aXml.constData());
            if (f < 0)
                return;
            p = aXml.constData() + f + 3;
        } else if (resto.startsWith("<!")) {
            throw EFiscalNFe(QStringLiteral("XML com declaração DOCTYPE/DTD não é aceito em documentos fiscais."));
        } else {
            return;
        }
    }
}
}

TFiscalXmlReader::~TFiscalXmlReader()
{
    if (fDoc)
        xmlFreeDoc(fDoc);
}

void TFiscalXmlReader::CarregarXml(const QByteArray& aXml)
{
    if (fDoc) {
        xmlFreeDoc(fDoc);
        fDoc = nullptr;
    }
    if (aXml.trimmed().isEmpty())
        throw EFiscalNFe(QStringLiteral("Arquivo xml da Nfe não carregado."));
    if (aXml.size() > TamanhoMaximo)
        throw EFiscalNFe(QStringLiteral("Arquivo XML muito grande (%1 bytes; máximo %2 bytes).")
                             .arg(aXml.size())
                             .arg(TamanhoMaximo));
    ConferirPrologo(aXml);

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw EFiscalNFe(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
    // No XML_PARSE_NOENT (no substitution), no DTDLOAD/DTDATTR, no HUGE (libxml2 keeps its limits on
    // text nodes and depth), no network.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    fDoc = xmlCtxtReadMemory(ctxt, aXml.constData(), static_cast<int>(aXml.size()), nullptr, "UTF-8", opcoes);
    QString detalhe;
    if (!fDoc || !ctxt->wellFormed) {
        if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->message)
            detalhe = QStringLiteral(" (linha %1: %2)").arg(e->line).arg(QString::fromUtf8(e->message).trimmed());
        if (fDoc) {
            xmlFreeDoc(fDoc);
            fDoc = nullptr;
        }
        xmlFreeParserCtxt(ctxt);
        throw EFiscalNFe(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"") + detalhe);
    }
    xmlFreeParserCtxt(ctxt);
    if (fDoc->intSubset || fDoc->extSubset) {
        xmlFreeDoc(fDoc);
        fDoc = nullptr;
        throw EFiscalNFe(QStringLiteral("XML com declaração DOCTYPE/DTD não é aceito em documentos fiscais."));
    }
}

xmlNodePtr TFiscalXmlReader::Raiz() const { return fDoc ? xmlDocGetRootElement(fDoc) : nullptr; }

xmlNodePtr TFiscalXmlReader::Filho(xmlNodePtr aNo, const char* aNome)
{
    if (!aNo)
        return nullptr;
    for (xmlNodePtr c = aNo->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), aNome) == 0)
            return c;
    return nullptr;
}

QString TFiscalXmlReader::Texto(xmlNodePtr aNo)
{
    if (!aNo)
        return QString();
    xmlNodePtr c = aNo->children;
    if (c && !c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
        return QString::fromUtf8(reinterpret_cast<const char*>(c->content)).trimmed();
    QByteArray t;
    for (; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            t.append(reinterpret_cast<const char*>(c->content));
    return QString::fromUtf8(t).trimmed();
}

QString TFiscalXmlReader::Atributo(xmlNodePtr aNo, const char* aNome)
{
    if (!aNo)
        return QString();
    xmlChar* v = xmlGetProp(aNo, reinterpret_cast<const xmlChar*>(aNome));
    if (!v)
        return QString();
    const QString r = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return r;
}

QString TFiscalXmlReader::ObterConteudo(xmlNodePtr aNo, TTipoCampo aTipo)
{
    const QString t = Texto(aNo);
    const char* nome = aNo ? reinterpret_cast<const char*>(aNo->name) : "";
    switch (aTipo) {
    case TTipoCampo::Texto:
        return t;
    case TTipoCampo::Inteiro:
    case TTipoCampo::Inteiro64:
        return QString::number(LerInteiro(t));
    case TTipoCampo::Decimal:
        return LerDecimal(t, nome).ToString(4);
    case TTipoCampo::Data:
        return LerData(t, nome).toString(Qt::ISODate);
    case TTipoCampo::DataHora:
        return LerDataHora(t, nome).toString(Qt::ISODate);
    case TTipoCampo::Hora:
        return LerHora(t, nome).toString(Qt::ISODate);
    case TTipoCampo::Booleano:
        return LerBooleano(t) ? QStringLiteral("true") : QStringLiteral("false");
    }
    ConteudoInvalido(nome, t);
}

QString TFiscalXmlReader::ObterCNPJCPF(xmlNodePtr aNo)
{
    if (xmlNodePtr c = Filho(aNo, "CNPJ"))
        return Texto(c);
    if (xmlNodePtr c = Filho(aNo, "CPF"))
        return Texto(c);
    return QString();
}

qint64 TFiscalXmlReader::LerInteiro(const QString& aTexto)
{
    bool ok = false;
    const qint64 v = aTexto.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

Currency TFiscalXmlReader::LerDecimal(const QString& aTexto, const char* aNome)
{
    if (aTexto.isEmpty())
        return Currency();
    bool ok = false;
    const Currency v = Currency::FromString(aTexto, &ok);
    if (!ok || aTexto.contains(QLatin1Char(',')))
        ConteudoInvalido(aNome, aTexto);
    return v;
}

double TFiscalXmlReader::LerDouble(const QString& aTexto, const char* aNome)
{
    if (aTexto.isEmpty())
        return 0;
    bool ok = false;
    const double v = aTexto.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        ConteudoInvalido(aNome, aTexto);
    return v;
}

QDate TFiscalXmlReader::LerData(const QString& aTexto, const char* aNome)
{
    if (aTexto.isEmpty())
        return QDate();
    QString t = aTexto.left(10);
    if (t.size() == 7)
        t += QStringLiteral("-01"); // month of apportionment: first day
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        ConteudoInvalido(aNome, aTexto);
    return d;
}

QDateTime TFiscalXmlReader::LerDataHora(const QString& aTexto, const char* aNome)
{
    if (aTexto.isEmpty())
        return QDateTime();
    QString t = aTexto;
    if (t.size() == 10)
        return QDateTime(LerData(t, aNome), QTime(0, 0));
    Qt::TimeSpec spec = Qt::LocalTime;
    int offset = 0;
    if (t.endsWith(QLatin1Char('Z'))) {
        spec = Qt::UTC;
        t.chop(1);
    } else if (t.size() >= 25 && (t[t.size() - 6] == QLatin1Char('+') || t[t.size() - 6] == QLatin1Char('-'))
        && t[t.size() - 3] == QLatin1Char(':')) {
        const int h = t.mid(t.size() - 5, 2).toInt();
        const int m = t.right(2).toInt();
        offset = (h * 3600 + m * 60) * (t[t.size() - 6] == QLatin1Char('-') ? -1 : 1);
        spec = Qt::OffsetFromUTC;
        t.chop(6);
    }
    const qsizetype ponto = t.indexOf(QLatin1Char('.'), 19);
    if (ponto >= 0)
        t.truncate(ponto);
    const QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid())
        ConteudoInvalido(aNome, aTexto);
    if (spec == Qt::OffsetFromUTC)
        return QDateTime(dt.date(), dt.time(), Qt::OffsetFromUTC, offset);
    if (spec == Qt::UTC)
        return QDateTime(dt.date(), dt.time(), Qt::UTC);
    return dt;
}

QTime TFiscalXmlReader::LerHora(const QString& aTexto, const char* aNome)
{
    if (aTexto.isEmpty())
        return QTime();
    const QTime h = QTime::fromString(aTexto.left(8), QStringLiteral("HH:mm:ss"));
    if (!h.isValid())
        ConteudoInvalido(aNome, aTexto);
    return h;
}

bool TFiscalXmlReader::LerBooleano(const QString& aTexto)
{
    const QString t = aTexto.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("s")
        || t == QLatin1String("sim");
}

bool TFiscalXmlReader::CarregarSeValido(const QString& aXml)
{
    if (aXml.trimmed().isEmpty())
        return false;
    try {
        CarregarXml(aXml.toUtf8());
    } catch (const std::exception&) {
        return false;
    }
    return Raiz() != nullptr;
}
