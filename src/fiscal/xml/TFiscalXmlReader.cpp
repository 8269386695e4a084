#include "TFiscalXmlReader.h"

#include "fiscal/EFiscalNFe.h"

#include <QFile>
#include <QFileInfo>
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

namespace {
// No text between two tags (a text node, an attribute value) longer than libxml2's own limit of a text
// node, which it does not apply to every way text arrives.
void ConferirTrechosDeTexto(const QByteArray& aXml)
{
    constexpr qsizetype LIMITE = 10000000;
    if (aXml.size() <= LIMITE)
        return;
    const char* p = aXml.constData();
    const char* fim = p + aXml.size();
    while (p < fim) {
        const void* proximo = std::memchr(p, '<', static_cast<size_t>(fim - p));
        const char* q = proximo ? static_cast<const char*>(proximo) : fim;
        if (q - p > LIMITE)
            throw EFiscalNFe(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\" (trecho de texto maior "
                                            "que %1 bytes)")
                                 .arg(LIMITE));
        p = q + 1;
    }
}

// The text is UTF-8 (texts from QString::toUtf8 keep the declaration they had, "ISO-8859-1" included): a
// declaration of another encoding is rewritten to UTF-8.
QByteArray DeclaradoUtf8(const QByteArray& aXml)
{
    const qsizetype inicio = aXml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (aXml.mid(inicio, 5) != "<?xml")
        return aXml;
    const qsizetype fim = aXml.indexOf("?>", inicio);
    if (fim < 0 || fim > inicio + 512)
        return aXml;
    const qsizetype enc = aXml.indexOf("encoding", inicio);
    if (enc < 0 || enc > fim)
        return aXml;
    const qsizetype abre = aXml.indexOf('=', enc);
    qsizetype v = abre + 1;
    while (v < fim && (aXml.at(v) == ' ' || aXml.at(v) == '\t'))
        ++v;
    if (abre < 0 || v >= fim || (aXml.at(v) != '"' && aXml.at(v) != '\''))
        return aXml;
    const qsizetype fecha = aXml.indexOf(aXml.at(v), v + 1);
    if (fecha < 0 || fecha > fim)
        return aXml;
    const QByteArray valor = aXml.mid(v + 1, fecha - v - 1).toLower();
    if (valor == "utf-8" || valor == "utf8")
        return aXml;
    QByteArray r = aXml;
    r.replace(v + 1, fecha - v - 1, "UTF-8");
    return r;
}
} // namespace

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
    ConferirTrechosDeTexto(aXml);
    const QByteArray texto = DeclaradoUtf8(aXml);

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw EFiscalNFe(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
    // No XML_PARSE_NOENT (no substitution), no DTDLOAD/DTDATTR, no HUGE (libxml2 keeps its limits on
    // text nodes and depth), no network. The encoding is the declaration's (made UTF-8 above): forcing
    // one here makes libxml2 refuse texts above 10 MB ("Huge input lookup").
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    fDoc = xmlCtxtReadMemory(ctxt, texto.constData(), static_cast<int>(texto.size()), nullptr, nullptr, opcoes);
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

QByteArray TFiscalXmlReader::LerArquivo(const QString& aCaminho)
{
    QFile f(aCaminho);
    if (!QFileInfo(aCaminho).isFile() || !f.open(QIODevice::ReadOnly))
        throw EFiscalNFe(QStringLiteral("Arquivo: ") + aCaminho + QStringLiteral(" não encontrado"));
    if (f.size() > TamanhoMaximo)
        throw EFiscalNFe(QStringLiteral("Arquivo XML muito grande (%1 bytes; máximo %2 bytes): %3")
                             .arg(f.size())
                             .arg(TamanhoMaximo)
                             .arg(aCaminho));
    QByteArray dados = f.read(TamanhoMaximo + 1);
    if (dados.size() > TamanhoMaximo)
        throw EFiscalNFe(
            QStringLiteral("Arquivo XML muito grande (máximo %1 bytes): %2").arg(TamanhoMaximo).arg(aCaminho));
    return dados;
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
