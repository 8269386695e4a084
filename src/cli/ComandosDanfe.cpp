// "nfe danfe --xml": the DANFE (or the printed event or voiding) of any stored document as PDF, also of
// documents issued by other systems, so the program serves as a viewer of suppliers' invoices.

#ifdef NOTIVO_COM_FISCAL

#include "ComandosNfeSaida.h"
#include "TComandoCli.h"
#include "core/EErro.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/danfe/TFiscalDANFE.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosDanfe {

// The first form reads a file and the second a stored note by number and series, which Danfe
// serves only when NOTIVO_COM_NFE is defined.
const char* USO = "uso: notivo-cli nfe danfe --xml ARQUIVO [--saida ARQUIVO.pdf] [--paisagem | --etiqueta] "
                  "[--logo IMAGEM] [--cancelada] [--canhoto-rodape]\n"
                  "     notivo-cli nfe danfe NUMERO --serie S [--saida ARQUIVO.pdf] [--emitente ID]";

// Name of the document's root element (the XML declaration and comments never match).
QString Raiz(const QByteArray& aXml)
{
    // A namespace prefix is skipped and only the local name is captured: "<ns:procEventoNFe "
    // gives "procEventoNFe".
    static const QRegularExpression re(QStringLiteral("<(?:[A-Za-z_][\\w.-]*:)?([A-Za-z_][\\w.-]*)[\\s>/]"));
    // Only the first 4096 bytes are searched. With no element found there the capture is empty,
    // and Danfe then treats the file as an NF-e.
    return re.match(QString::fromUtf8(aXml.left(4096))).captured(1);
}

// A cancellation answered 135/155 carried in the same file (how some systems store cancelled NF-e).
bool TemCancelamento(const QByteArray& aXml)
{
    // The lazy match ends at the nearest closing tag and may span lines, so each retEvento is
    // tested alone. The type 110111 of one event is thus not combined with the status 135 of
    // another.
    static const QRegularExpression re(
        QStringLiteral("<retEvento\\b.*?</retEvento>"), QRegularExpression::DotMatchesEverythingOption);
    auto it = re.globalMatch(QString::fromUtf8(aXml));
    while (it.hasNext()) {
        const QString evento = it.next().captured(0);
        if (evento.contains(QLatin1String("<tpEvento>110111</tpEvento>"))
            && (evento.contains(QLatin1String("<cStat>135</cStat>"))
                || evento.contains(QLatin1String("<cStat>155</cStat>"))))
            return true;
    }
    return false;
}

// Chooses a reader by the root element, loads the document into the fiscal object and has the
// DANFE object print from it. Usage errors, unreadable files and refused event or voiding
// documents return 2. Exceptions are not caught here and reach the caller.
int Danfe(const QStringList& aArgs)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
#ifdef NOTIVO_COM_NFE
    // A stored NF-e of the database, by number and series.
    if (!TComandoCli::TemOpcao(aArgs, QStringLiteral("--xml"))
        && TComandoCli::TemOpcao(aArgs, QStringLiteral("--serie")))
        return DanfeDoBanco(aArgs);
#endif
    const QString arquivo = TComandoCli::Opcao(aArgs, QStringLiteral("--xml"));
    // A value that starts with "--" counts as a missing file name, so "--xml --paisagem" shows the
    // usage instead of looking for a file called "--paisagem".
    if (arquivo.isEmpty() || arquivo.startsWith(QLatin1String("--"))) {
        err << USO << Qt::endl;
        return 2;
    }
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "Arquivo: " << arquivo << " não encontrado" << Qt::endl;
        return 2;
    }
    // The size is tested before readAll, so an oversized file is refused without being loaded into
    // memory.
    if (f.size() > TFiscalXmlReader::TamanhoMaximo) {
        err << "Arquivo XML muito grande: " << arquivo << Qt::endl;
        return 2;
    }
    const QByteArray xml = f.readAll();
    const bool paisagem = TComandoCli::TemOpcao(aArgs, QStringLiteral("--paisagem"));
    const bool etiqueta = TComandoCli::TemOpcao(aArgs, QStringLiteral("--etiqueta"));
    if (paisagem && etiqueta) {
        err << "Escolha --paisagem ou --etiqueta, não ambos." << Qt::endl;
        return 2;
    }

    // Declared before danfe, which keeps a pointer to it: locals are destroyed in reverse order,
    // so the pointer stays valid for the whole life of danfe.
    TFiscalNFe fiscal;
    TFiscalDANFE danfe;
    danfe.FiscalNFe = &fiscal;
    danfe.TipoDANFE = etiqueta ? tiSimplificado : paisagem ? tiPaisagem : tiRetrato;
    danfe.Logo = TComandoCli::Opcao(aArgs, QStringLiteral("--logo"));
    danfe.ExibeCampoDePagamento = eipQuadro;
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--canhoto-rodape")))
        danfe.PosCanhoto = prRodape;
    const QString saida = TComandoCli::Opcao(aArgs, QStringLiteral("--saida"));
    // With --saida the full output path is set; otherwise only the folder is given, the current
    // one, and the file name is left to the DANFE object.
    if (!saida.isEmpty())
        danfe.NomeDocumento = QFileInfo(saida).absoluteFilePath();
    else
        danfe.PathPDF = QFileInfo(QStringLiteral(".")).absoluteFilePath();

    // Lower-cased because the names below are compared in lower case. A root outside the two
    // groups, or an empty one, falls to the NF-e branch.
    const QString raiz = Raiz(xml).toLower();
    if (raiz == QLatin1String("proceventonfe") || raiz == QLatin1String("evento") || raiz == QLatin1String("enveventos")
        || raiz == QLatin1String("envevento")) {
        if (!fiscal.EventoNFe.LerXMLFromString(QString::fromUtf8(xml))) {
            err << "Documento de evento inválido: " << arquivo << Qt::endl;
            return 2;
        }
        danfe.ImprimirEVENTOPDF();
    } else if (raiz == QLatin1String("procinutnfe") || raiz == QLatin1String("inutnfe")) {
        if (!fiscal.InutNFe.LerXMLFromString(QString::fromUtf8(xml))) {
            err << "Documento de inutilização inválido: " << arquivo << Qt::endl;
            return 2;
        }
        danfe.ImprimirINUTILIZACAOPDF();
    } else {
        NotaFiscal& nota = fiscal.NotasFiscais.LoadFromString(QString::fromUtf8(xml));
        // The option covers a cancellation the file does not carry. The mark has to be set before
        // ImprimirDANFEPDF, which draws the page.
        if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--cancelada")) || TemCancelamento(xml)) {
            danfe.NFeCancelada = true;
            danfe.MarcaDaguaMSG = QStringLiteral("NOTA FISCAL\r\nCANCELADA");
        }
        danfe.ImprimirDANFEPDF(&nota);
    }
    // Standard output gets just the path of the PDF, as messages go to stderr, so a script can
    // capture it.
    out << danfe.ArquivoPDF() << Qt::endl;
    return 0;
}

const TRegistroComando registro(QStringLiteral("nfe danfe"),
    QStringLiteral("DANFE em PDF de um nfeProc (ou evento/inutilização) de qualquer emissor: --xml ARQUIVO; de uma "
                   "NF-e do banco pela situação: NUMERO --serie S [--saida ARQUIVO.pdf]"),
    Danfe,
    true);

} // namespace ComandosDanfe

#endif
