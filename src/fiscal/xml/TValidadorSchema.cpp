#include "TValidadorSchema.h"

#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct TSchemaCompilado
{
    xmlSchemaPtr fSchema = nullptr;
    ~TSchemaCompilado()
    {
        if (fSchema)
            xmlSchemaFree(fSchema);
    }
};

std::mutex& Trava()
{
    static std::mutex m;
    return m;
}

std::map<QString, std::shared_ptr<TSchemaCompilado>>& Cache()
{
    static std::map<QString, std::shared_ptr<TSchemaCompilado>> c;
    return c;
}

QString& PastaConfigurada()
{
    static QString p;
    return p;
}

void ColetarErro(void* aDados, xmlErrorPtr aErro)
{
    auto* lista = static_cast<QStringList*>(aDados);
    if (!aErro || !aErro->message || lista->size() >= 200)
        return;
    QString msg = QString::fromUtf8(aErro->message).trimmed();
    msg.replace(QLatin1String("{http://www.portalfiscal.inf.br/nfe}"), QString());
    if (aErro->line > 0)
        msg = QStringLiteral("linha %1: %2").arg(aErro->line).arg(msg);
    lista->append(msg);
}

// Compiled schema of a file, parsed at the first use.
std::shared_ptr<TSchemaCompilado> Schema(const QString& aCaminho)
{
    std::lock_guard<std::mutex> guarda(Trava());
    auto& cache = Cache();
    auto it = cache.find(aCaminho);
    if (it != cache.end())
        return it->second;
    if (!QFileInfo::exists(aCaminho))
        throw EFiscalNFe(QStringLiteral("Arquivo de Schema não encontrado: ") + QDir::toNativeSeparators(aCaminho));
    xmlInitParser();
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(QFile::encodeName(aCaminho).constData());
    if (!ctxt)
        throw EFiscalNFe(QStringLiteral("Erro: Não foi possivel criar um contexto para o Schema"));
    QStringList erros;
    xmlSchemaSetParserStructuredErrors(ctxt, ColetarErro, &erros);
    auto compilado = std::make_shared<TSchemaCompilado>();
    compilado->fSchema = xmlSchemaParse(ctxt);
    xmlSchemaFreeParserCtxt(ctxt);
    if (!compilado->fSchema)
        throw EFiscalNFe(QStringLiteral("Erro: Schema inválido")
            + (erros.isEmpty() ? QString() : QStringLiteral("\r\n") + erros.join(QStringLiteral("\r\n"))));
    cache[aCaminho] = compilado;
    return compilado;
}

bool ValidarNo(xmlDocPtr aDoc, xmlNodePtr aElemento, const QString& aArqSchema, QString& aMsgErro)
{
    const auto schema = Schema(TValidadorSchema::CaminhoSchema(aArqSchema));
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema->fSchema);
    if (!vctxt)
        throw EFiscalNFe(QStringLiteral("Error: não foi possivel criar um contexto de validação para o Schema"));
    QStringList erros;
    xmlSchemaSetValidStructuredErrors(vctxt, ColetarErro, &erros);
    const int r = aElemento ? xmlSchemaValidateOneElement(vctxt, aElemento) : xmlSchemaValidateDoc(vctxt, aDoc);
    xmlSchemaFreeValidCtxt(vctxt);
    if (r == 0) {
        aMsgErro.clear();
        return true;
    }
    aMsgErro = erros.isEmpty() ? QStringLiteral("Erro indefinido, ao validar o Documento com o Schema")
                               : erros.join(QStringLiteral("\r\n"));
    return false;
}

} // namespace

QString TValidadorSchema::PastaSchemas()
{
    std::lock_guard<std::mutex> guarda(Trava());
    if (!PastaConfigurada().isEmpty())
        return PastaConfigurada();
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("Schemas/NFe"));
}

void TValidadorSchema::SetPastaSchemas(const QString& aPasta)
{
    std::lock_guard<std::mutex> guarda(Trava());
    PastaConfigurada() = aPasta;
}

QString TValidadorSchema::CaminhoSchema(const QString& aArqSchema)
{
    // A bare file name is looked for in the schema folder; a path (already holding its folder, absolute or
    // from the current folder) is taken as it is: joined to the folder again it would read
    // "Schemas/NFe/Schemas/NFe/...".
    const QFileInfo info(aArqSchema);
    if (info.isAbsolute() || aArqSchema.contains(QLatin1Char('/')) || aArqSchema.contains(QLatin1Char('\\')))
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(QDir(PastaSchemas()).filePath(aArqSchema));
}

bool TValidadorSchema::Validar(const QByteArray& aXml, const QString& aArqSchema, QString& aMsgErro)
{
    TFiscalXmlReader leitor;
    try {
        leitor.CarregarXml(aXml);
    } catch (const EFiscalNFe& e) {
        aMsgErro = e.Mensagem();
        return false;
    }
    return ValidarNo(leitor.Documento(), nullptr, aArqSchema, aMsgErro);
}

bool TValidadorSchema::ValidarElemento(xmlNodePtr aElemento, const QString& aArqSchema, QString& aMsgErro)
{
    return ValidarNo(aElemento ? aElemento->doc : nullptr, aElemento, aArqSchema, aMsgErro);
}

void TValidadorSchema::LimparCache()
{
    std::lock_guard<std::mutex> guarda(Trava());
    Cache().clear();
}
