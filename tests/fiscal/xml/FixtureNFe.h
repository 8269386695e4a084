#pragma once

#include "fiscal/model/TNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <ostream>

// gtest prints QString values as text.
inline void PrintTo(const QString& aTexto, std::ostream* aSaida) { *aSaida << '"' << aTexto.toStdString() << '"'; }

// The sample documents of the reference folder.
inline const QString Amostras = QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/");

inline QByteArray Ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << aArquivo.toStdString();
    return f.readAll();
}

// The document the writer makes of n, with its warnings in aAlertas when given.
inline QByteArray Gerar(TNFe& n, QStringList* aAlertas = nullptr)
{
    TNFeXmlWriter w(n);
    w.GerarXml();
    if (aAlertas)
        *aAlertas = w.ListaDeAlertas;
    return w.Document;
}

// Signature values of the right shape (the schemas check types, not the signature).
inline void AssinaturaFicticia(TNFe& n)
{
    n.Signature.DigestValue = QStringLiteral("Ia2qLIVGcFx3pETZc56ojC4j72M=");
    n.Signature.SignatureValue = QStringLiteral("c2lnbmF0dXJl");
    n.Signature.X509Certificate = QStringLiteral("Y2VydGlmaWNhdGU=");
}

// A complete, schema-valid NF-e of a Simples Nacional emitter in São Paulo, built in code, with
// aItens items (ICMS 00 by default) and consistent totals.
inline TNFe NotaExemplo(int aItens = 1)
{
    TNFe n;
    n.infNFe.Versao = 4.00;
    n.ide.cUF = 35;
    n.ide.cNF = 12345678;
    n.ide.natOp = QStringLiteral("VENDA DE MERCADORIA");
    n.ide.mod = 55;
    n.ide.serie = 1;
    n.ide.nNF = 123;
    // 10:20:30 in São Paulo, an instant of this machine whatever its zone
    n.ide.dhEmi = QDateTime(QDate(2024, 3, 15), QTime(13, 20, 30), Qt::UTC).toLocalTime();
    n.ide.tpNF = tnSaida;
    n.ide.idDest = doInterna;
    n.ide.cMunFG = 3550308;
    n.ide.tpImp = tiRetrato;
    n.ide.tpEmis = teNormal;
    n.ide.tpAmb = taHomologacao;
    n.ide.finNFe = fnNormal;
    n.ide.indFinal = cfConsumidorFinal;
    n.ide.indPres = pcPresencial;
    n.ide.procEmi = peAplicativoContribuinte;
    n.ide.verProc = QStringLiteral("Notivo 1.0");

    n.emit.CNPJCPF = QStringLiteral("11222333000181");
    n.emit.xNome = QStringLiteral("EMPRESA EXEMPLO LTDA");
    n.emit.enderEmit.xLgr = QStringLiteral("RUA DAS FLORES");
    n.emit.enderEmit.nro = QStringLiteral("100");
    n.emit.enderEmit.xBairro = QStringLiteral("CENTRO");
    n.emit.enderEmit.cMun = 3550308;
    n.emit.enderEmit.xMun = QStringLiteral("SAO PAULO");
    n.emit.enderEmit.UF = QStringLiteral("SP");
    n.emit.enderEmit.CEP = QStringLiteral("01001000");
    n.emit.enderEmit.cPais = 1058;
    n.emit.enderEmit.xPais = QStringLiteral("BRASIL");
    n.emit.IE = QStringLiteral("110042490114");
    n.emit.CRT = crtRegimeNormal;

    n.dest.CNPJCPF = QStringLiteral("27863703000108");
    n.dest.xNome = QStringLiteral("CLIENTE EXEMPLO SA");
    n.dest.enderDest.xLgr = QStringLiteral("AVENIDA BRASIL");
    n.dest.enderDest.nro = QStringLiteral("2000");
    n.dest.enderDest.xBairro = QStringLiteral("JARDIM");
    n.dest.enderDest.cMun = 3550308;
    n.dest.enderDest.xMun = QStringLiteral("SAO PAULO");
    n.dest.enderDest.UF = QStringLiteral("SP");
    n.dest.enderDest.CEP = QStringLiteral("01310100");
    n.dest.enderDest.cPais = 1058;
    n.dest.enderDest.xPais = QStringLiteral("BRASIL");
    n.dest.indIEDest = inNaoContribuinte;

    Currency total;
    Currency totalICMS;
    for (int i = 1; i <= aItens; ++i) {
        Tdet d;
        d.nItem = i;
        d.prod.cProd = QStringLiteral("P%1").arg(i);
        d.prod.cEAN = QStringLiteral("SEM GTIN");
        d.prod.xProd = QStringLiteral("PRODUTO DE TESTE %1").arg(i);
        d.prod.NCM = QStringLiteral("40111000");
        d.prod.CFOP = 5102;
        d.prod.uCom = QStringLiteral("UN");
        d.prod.qCom = Currency(2);
        d.prod.vUnCom = 10.5;
        d.prod.vProd = Currency(21.0);
        d.prod.cEANTrib = QStringLiteral("SEM GTIN");
        d.prod.uTrib = QStringLiteral("UN");
        d.prod.qTrib = Currency(2);
        d.prod.vUnTrib = 10.5;
        d.prod.indTot = QStringLiteral("1");
        d.imposto.vTotTrib = Currency();
        d.imposto.ICMS.orig = oeNacional;
        d.imposto.ICMS.CST = cst00;
        d.imposto.ICMS.modBC = dbiValorOperacao;
        d.imposto.ICMS.vBC = Currency(21.0);
        d.imposto.ICMS.pICMS = Currency(18.0);
        d.imposto.ICMS.vICMS = Currency(3.78);
        d.imposto.PIS.CST = QStringLiteral("01");
        d.imposto.PIS.vBC = Currency(21.0);
        d.imposto.PIS.pPIS = Currency(0.0);
        d.imposto.PIS.vPIS = Currency(0.0);
        d.imposto.COFINS.CST = QStringLiteral("01");
        d.imposto.COFINS.vBC = Currency(21.0);
        d.imposto.COFINS.pCOFINS = Currency(0.0);
        d.imposto.COFINS.vCOFINS = Currency(0.0);
        total += d.prod.vProd;
        totalICMS += d.imposto.ICMS.vICMS;
        n.det.append(d);
    }
    n.total.ICMSTot.vBC = total;
    n.total.ICMSTot.vICMS = totalICMS;
    n.total.ICMSTot.vProd = total;
    n.total.ICMSTot.vNF = total;
    n.transp.modFrete = mfSemFrete;
    TdetPag p;
    p.tPag = QStringLiteral("01");
    p.vPag = total;
    n.pag.detPag.append(p);
    n.infAdic.infCpl = QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP");
    AssinaturaFicticia(n);
    return n;
}

// The element tree of a document as lines "path=text" in document order (attributes as "path/@name=value",
// namespace declarations left out): two documents with the same lines have the same elements, in the same
// order, with the same texts.
inline QStringList ArvoreXml(const QByteArray& aXml)
{
    QStringList r;
    xmlDocPtr doc = xmlReadMemory(
        aXml.constData(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!doc)
        return { QStringLiteral("(XML inválido)") };
    auto nome = [](const xmlChar* n) { return QString::fromUtf8(reinterpret_cast<const char*>(n)); };
    std::function<void(xmlNodePtr, const QString&)> visitar = [&](xmlNodePtr no, const QString& pai) {
        const QString caminho = pai + QLatin1Char('/') + nome(no->name);
        QStringList atributos; // in any order
        for (xmlAttrPtr a = no->properties; a; a = a->next) {
            xmlChar* v = xmlGetProp(no, a->name);
            atributos << caminho + QStringLiteral("/@") + nome(a->name) + QLatin1Char('=') + nome(v);
            xmlFree(v);
        }
        atributos.sort();
        r << atributos;
        bool temFilho = false;
        for (xmlNodePtr c = no->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) {
                temFilho = true;
                visitar(c, caminho);
            }
        if (!temFilho) {
            xmlChar* v = xmlNodeGetContent(no);
            r << caminho + QLatin1Char('=') + nome(v);
            xmlFree(v);
        }
    };
    visitar(xmlDocGetRootElement(doc), QString());
    xmlFreeDoc(doc);
    return r;
}
