// NF-e document commands: "nfe validar" (schemas and local business rules of an NF-e or nfeProc file)
// and "nfe regerar" (reads a file into the document model and writes the model back as XML).

#ifdef NOTIVO_COM_FISCAL

#include "TComandoCli.h"
#include "core/EErro.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/NotaFiscal.h"
#include "fiscal/ssl/TVerificadorAssinatura.h"
#include "fiscal/xml/TFiscalXmlReader.h"
#include "fiscal/xml/TNFeRegrasNegocio.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <cstring>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosNfe {

// Reads the file; false (with the reason on stderr) when it cannot be read.
bool LerArquivo(const QString& aArquivo, QByteArray& aConteudo)
{
    QTextStream err(stderr);
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "Arquivo: " << aArquivo << " não encontrado" << Qt::endl;
        return false;
    }
    if (f.size() > TFiscalXmlReader::TamanhoMaximo) {
        err << "Arquivo XML muito grande: " << aArquivo << Qt::endl;
        return false;
    }
    aConteudo = f.readAll();
    return true;
}

int Validar(const QStringList& aArgs)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arquivos = TComandoCli::Posicionais(
        aArgs, { QStringLiteral("--schemas"), QStringLiteral("--raizes"), QStringLiteral("--ca") });
    if (arquivos.size() != 1) {
        err << "uso: notivo-cli nfe validar ARQUIVO [--schemas PASTA] [--raizes PASTA] [--ca ARQUIVO]" << Qt::endl;
        return 2;
    }
    QByteArray xml;
    if (!LerArquivo(arquivos.first(), xml))
        return 2;
    const QString pasta = TComandoCli::Opcao(aArgs, QStringLiteral("--schemas"), TValidadorSchema::PastaSchemas());

    TNFe nfe;
    TNFeXmlReader leitor(&nfe);
    try {
        leitor.LerXml(xml);
    } catch (const EErro& e) {
        err << e.Mensagem() << Qt::endl;
        return 2;
    }

    QStringList problemas;
    // the processed document is checked whole (protocol included), the NF-e by its own schema
    xmlNodePtr raiz = leitor.Raiz();
    const bool processada = std::strcmp(reinterpret_cast<const char*>(raiz->name), "NFe") != 0;
    const QString versao = QString::number(nfe.infNFe.Versao, 'f', 2);
    const QString schema = QDir(pasta).filePath(
        (processada ? QStringLiteral("procNFe_v%1.xsd") : QStringLiteral("nfe_v%1.xsd")).arg(versao));
    QString msg;
    try {
        if (!TValidadorSchema::ValidarElemento(raiz, schema, msg))
            for (const QString& linha : msg.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                problemas << QStringLiteral("Schema: ") + linha;
    } catch (const EErro& e) {
        err << e.Mensagem() << Qt::endl;
        return 2;
    }

    // a file has no component configuration: its own environment and emission type are the reference
    TNFeConfiguracao configuracao;
    configuracao.Ambiente = nfe.ide.tpAmb;
    configuracao.TipoEmissao = nfe.ide.tpEmis;
    configuracao.Modelo = static_cast<int>(nfe.ide.mod);
    configuracao.UF = nfe.emit.enderEmit.UF;
    problemas << TNFeRegrasNegocio::Validar(nfe, configuracao);

    // a signed document is valid only with its signature (the NF-e read must be the one signed)
    static const QRegularExpression assinatura(QStringLiteral("<([A-Za-z_][\\w.-]*:)?Signature[\\s>/]"));
    if (QString::fromUtf8(xml).contains(assinatura)) {
        TCadeiaCertificados::TConfianca confianca;
        confianca.PastaRaizes = TComandoCli::Opcao(aArgs, QStringLiteral("--raizes"));
        if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--ca")))
            confianca.CAsExtras << TComandoCli::Opcao(aArgs, QStringLiteral("--ca"));
        try {
            for (const TResultadoAssinatura& r : TVerificadorAssinatura(confianca).Verificar(xml))
                if (!r.Valida)
                    problemas << QStringLiteral("Assinatura: ") + r.Mensagem;
        } catch (const EErro& e) {
            problemas << QStringLiteral("Assinatura: ") + e.Mensagem();
        }
    }

    for (const QString& p : problemas)
        out << p << "\n";
    if (problemas.isEmpty())
        out << "NF-e válida: " << nfe.infNFe.ID.mid(3) << "\n";
    out.flush();
    return problemas.isEmpty() ? 0 : 1;
}

int Regerar(const QStringList& aArgs)
{
    QTextStream err(stderr);
    const QStringList arquivos = TComandoCli::Posicionais(aArgs, { QStringLiteral("--saida") });
    if (arquivos.size() != 1) {
        err << "uso: notivo-cli nfe regerar ARQUIVO [--saida ARQUIVO]" << Qt::endl;
        return 2;
    }
    QByteArray xml;
    if (!LerArquivo(arquivos.first(), xml))
        return 2;
    TNFe nfe;
    try {
        TNFeXmlReader(&nfe).LerXml(xml);
    } catch (const EErro& e) {
        err << e.Mensagem() << Qt::endl;
        return 2;
    }
    // a document read is written back as it was: its elements, texts and key
    TNFeXmlWriter escritor(nfe);
    escritor.GerarXml();

    const QString saida = TComandoCli::Opcao(aArgs, QStringLiteral("--saida"));
    if (saida.isEmpty()) {
        std::fwrite(escritor.Document.constData(), 1, static_cast<size_t>(escritor.Document.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    QSaveFile f(saida);
    if (!f.open(QIODevice::WriteOnly) || f.write(escritor.Document) != escritor.Document.size() || !f.commit()) {
        err << "Não foi possível gravar o arquivo: " << saida << Qt::endl;
        return 2;
    }
    return 0;
}

TRegistroComando registroValidar(QStringLiteral("nfe validar"),
    QStringLiteral("ARQUIVO [--schemas PASTA] [--raizes PASTA] [--ca ARQUIVO]: valida uma NF-e ou nfeProc (schemas, "
                   "regras de negócio e, se assinada, a assinatura)"),
    Validar);
TRegistroComando registroRegerar(QStringLiteral("nfe regerar"),
    QStringLiteral("ARQUIVO [--saida ARQUIVO]: lê a NF-e no modelo e escreve o XML de novo"),
    Regerar);

} // namespace ComandosNfe

#endif
