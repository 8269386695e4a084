#include "TXmlSoap.h"

#include "core/EErro.h"
#include "core/TCitacao.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <libxml/xmlsave.h>

const QString TXmlSoap::DECLARACAO_UTF8 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

namespace {

xmlNodePtr PrimeiroElemento(xmlNodePtr aNo)
{
    for (xmlNodePtr n = aNo ? aNo->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

bool NomeIgual(xmlNodePtr aNo, const QString& aNome)
{
    return aNo && QString::fromUtf8(reinterpret_cast<const char*>(aNo->name)).compare(aNome, Qt::CaseInsensitive) == 0;
}

xmlNodePtr Procurar(xmlNodePtr aNo, const QStringList& aNomes, int aProfundidade)
{
    if (!aNo || aProfundidade > 6)
        return nullptr;
    for (xmlNodePtr n = aNo->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        for (const QString& nome : aNomes)
            if (NomeIgual(n, nome))
                return n;
        if (xmlNodePtr r = Procurar(n, aNomes, aProfundidade + 1))
            return r;
    }
    return nullptr;
}

} // namespace

QString TXmlSoap::ExtrairResultado(const QByteArray& aResposta, const QStringList& aResultados, QString* aMotivo)
{
    auto falha = [&](const QString& aMotivoFalha) {
        if (aMotivo)
            *aMotivo = aMotivoFalha;
        return QString();
    };
    if (aResposta.trimmed().isEmpty())
        return falha(QStringLiteral("a resposta veio vazia"));
    TFiscalXmlReader leitor;
    try {
        leitor.CarregarXml(aResposta);
    } catch (const EErro& e) {
        return falha(QStringLiteral("a resposta não é um XML SOAP: ") + e.Mensagem());
    }
    xmlNodePtr raiz = leitor.Raiz();
    if (!raiz)
        return falha(QStringLiteral("a resposta não é um XML SOAP"));
    xmlNodePtr resultado = nullptr;
    if (xmlNodePtr r = Procurar(raiz, aResultados, 0))
        resultado = PrimeiroElemento(r);
    if (!resultado) {
        if (NomeIgual(raiz, QStringLiteral("Envelope"))) {
            xmlNodePtr corpo = Procurar(raiz, { QStringLiteral("Body") }, 0);
            resultado = corpo ? PrimeiroElemento(corpo) : nullptr;
            if (resultado && NomeIgual(resultado, QStringLiteral("Fault"))) {
                QString texto;
                for (const QString& nome : { QStringLiteral("Text"), QStringLiteral("faultstring") })
                    if (xmlNodePtr t = Procurar(resultado, { nome }, 0); t && texto.isEmpty())
                        texto = TFiscalXmlReader::Texto(t);
                return falha(QStringLiteral("a resposta é um SOAP Fault: ") + Citar(texto.toUtf8()));
            }
            if (!resultado)
                return falha(QStringLiteral("o envelope SOAP da resposta não traz documento"));
        } else if (raiz->ns && raiz->ns->href
            && qstrcmp(reinterpret_cast<const char*>(raiz->ns->href), "http://www.portalfiscal.inf.br/nfe") == 0) {
            resultado = raiz;
        } else {
            return falha(QStringLiteral("a resposta não é um XML SOAP: elemento <")
                + Citar(QByteArray(reinterpret_cast<const char*>(raiz->name)), 60) + QStringLiteral(">"));
        }
    }
    return NoParaTexto(resultado);
}

QString TXmlSoap::Citar(const QByteArray& aTexto, int aMaximo) { return doCitarTextoExterno(aTexto, aMaximo); }

QString TXmlSoap::TextoSeguro(const QString& aTexto, int aMaximo) { return Citar(aTexto.toUtf8(), aMaximo); }

QString TXmlSoap::NoParaTexto(xmlNodePtr aNo)
{
    if (!aNo)
        return {};
    // The element as it stands in its document (no canonicalisation, no new prefixes: signatures over it
    // stay valid); its own namespace is declared on it when an ancestor declared it.
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, aNo->doc, aNo, 0, 0);
    QString texto = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (aNo->ns && aNo->ns->href) {
        bool declarado = false;
        for (xmlNsPtr d = aNo->nsDef; d && !declarado; d = d->next)
            declarado = xmlStrEqual(d->prefix, aNo->ns->prefix);
        if (!declarado) {
            const QString prefixo = aNo->ns->prefix
                ? QStringLiteral(":") + QString::fromUtf8(reinterpret_cast<const char*>(aNo->ns->prefix))
                : QString();
            const QString decl = QStringLiteral(" xmlns") + prefixo + QStringLiteral("=\"")
                + QString::fromUtf8(reinterpret_cast<const char*>(aNo->ns->href)).toHtmlEscaped()
                + QStringLiteral("\"");
            qsizetype i = 1;
            while (i < texto.size() && !texto.at(i).isSpace() && texto.at(i) != QLatin1Char('>')
                && texto.at(i) != QLatin1Char('/'))
                ++i;
            texto.insert(i, decl);
        }
    }
    return texto;
}

QString TXmlSoap::TrechoElemento(const QString& aXml, const QString& aElemento, qsizetype aInicio)
{
    const QString abre = QLatin1Char('<') + aElemento;
    qsizetype i = aInicio;
    for (;;) {
        i = aXml.indexOf(abre, i);
        if (i < 0)
            return {};
        const QChar seguinte = i + abre.size() < aXml.size() ? aXml.at(i + abre.size()) : QChar();
        if (seguinte == QLatin1Char(' ') || seguinte == QLatin1Char('>') || seguinte == QLatin1Char('/'))
            break;
        i += abre.size();
    }
    const QString fecha = QStringLiteral("</") + aElemento + QLatin1Char('>');
    const qsizetype f = aXml.indexOf(fecha, i);
    if (f < 0)
        return {};
    return aXml.mid(i, f + fecha.size() - i);
}

QString TXmlSoap::SemDeclaracao(const QString& aXml)
{
    QString t = aXml.trimmed();
    if (t.startsWith(QStringLiteral("<?xml"))) {
        const qsizetype f = t.indexOf(QStringLiteral("?>"));
        if (f >= 0)
            t = t.mid(f + 2).trimmed();
    }
    return t;
}

QString TXmlSoap::Escapar(const QString& aTexto) { return aTexto.toHtmlEscaped(); }
