// Canonical XML of an element subtree, checked against libxml2's own canonicalisation of the same node set
// on every element of documents made to stress the rules (namespaces declared, redeclared and undeclared,
// inherited xml:* attributes, escapes, comments, processing instructions) and of real documents.

#include "fiscal/ssl/TCanonicalizador.h"

#include "AuxiliarTesteSSL.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <functional>
#include <gtest/gtest.h>
#include <libxml/c14n.h>

using namespace AuxiliarTesteSSL;

namespace {

int NaSubarvore(void* aApice, xmlNodePtr aNo, xmlNodePtr aPai)
{
    for (xmlNodePtr n = (aNo && aNo->type == XML_NAMESPACE_DECL) ? aPai : aNo; n; n = n->parent)
        if (n == aApice)
            return 1;
    return 0;
}

// libxml2 over the whole document, with the subtree of aApice as the node set.
QByteArray ReferenciaLibXml2(xmlNodePtr aApice, bool aComentarios)
{
    xmlChar* saida = nullptr;
    QByteArray r;
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (xmlC14NExecute(aApice->doc, NaSubarvore, aApice, XML_C14N_1_0, nullptr, aComentarios ? 1 : 0, buf) >= 0)
        r = QByteArray(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf)),
            static_cast<qsizetype>(xmlOutputBufferGetSize(buf)));
    xmlOutputBufferClose(buf);
    xmlFree(saida);
    return r;
}

void CompararTodosOsElementos(const QByteArray& aXml)
{
    TFiscalXmlReader leitor;
    leitor.CarregarXml(aXml);
    int elementos = 0;
    std::function<void(xmlNodePtr)> visitar = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            ++elementos;
            for (bool comentarios : { false, true }) {
                const QByteArray esperado = ReferenciaLibXml2(n, comentarios);
                ASSERT_FALSE(esperado.isEmpty());
                EXPECT_EQ(TCanonicalizador::Texto(n, nullptr, TCanonicalizador::TModo::C14N_1_0, comentarios), esperado)
                    << "elemento " << reinterpret_cast<const char*>(n->name) << (comentarios ? " com" : " sem")
                    << " comentários";
            }
            visitar(n->children);
        }
    };
    visitar(leitor.Raiz());
    EXPECT_GT(elementos, 0);
}

} // namespace

TEST(Canonicalizador, IgualALibXml2EmCadaElemento)
{
    const QByteArray documentos[] = {
        // namespaces: default and prefixed, redeclared with the same and another value, undeclared
        "<r xmlns=\"urn:a\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><p:a xmlns:p=\"urn:p\" b=\"1\"><c xmlns=\"\">"
        "<d xmlns=\"urn:a\"/><e xmlns:p=\"urn:outro\" p:x=\"2\"/></c></p:a><f xmlns=\"urn:b\"><g xmlns=\"\"/></f></r>",
        // attribute order (no namespace first, then by namespace URI and name), inherited xml:* attributes
        "<r xml:lang=\"pt\" xml:space=\"preserve\" xmlns:z=\"urn:z\" xmlns:a=\"urn:a\"><s xml:lang=\"en\" z:b=\"1\" "
        "a:c=\"2\" b=\"3\" a=\"4\"><t z:a=\"5\"/></s></r>",
        // escapes in text and attributes, character references, CDATA, comments and processing instructions
        "<r a=\"&lt;&amp;&quot;&#9;&#10;&#13;'&gt;\"><!-- comentário --><?pi dados?><?vazio?>texto &amp; &lt; &gt; "
        "&#13; \"'<![CDATA[<cdata> & ]]>ção<s/><!--x--></r>",
        // an element without children and one with only blanks
        "<r><a></a><b>   </b><c/></r>",
    };
    for (const QByteArray& d : documentos) {
        SCOPED_TRACE(d.constData());
        CompararTodosOsElementos(d);
    }
    for (const char* amostra : { "33220527863703000108550010000000041815944523-procnfe.xml",
             "110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml" }) {
        SCOPED_TRACE(amostra);
        CompararTodosOsElementos(
            LerArquivo(QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/signed_valid/") + QLatin1String(amostra)));
    }
}

// A relative namespace URI has no canonical form: a clear error, nothing on stderr.
TEST(Canonicalizador, UriRelativaRecusada)
{
    TFiscalXmlReader leitor;
    leitor.CarregarXml("<r xmlns=\"relativa/nfe\"><a/></r>");
    for (auto modo : { TCanonicalizador::TModo::C14N_1_0, TCanonicalizador::TModo::C14N_1_1 }) {
        try {
            TCanonicalizador::Texto(leitor.Raiz(), nullptr, modo);
            ADD_FAILURE() << "canonicalizou";
        } catch (const EErro& e) {
            EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Erro: Falha ao canonicalizar o elemento r")))
                << qPrintable(e.Mensagem());
        }
    }
}
