/*
 * Gives the web services their shared helpers: sinks that do nothing while unset, the schema
 * folder and version lookup, signing, schema validation and the certificate's CNPJ. It holds
 * references to the configuration, the security layer and the HTTP client, so those must outlive
 * it. VersaoSchema and ValidarSchema both start from PastaSchemas, so the version chosen and the
 * file checked come from the same folder. Failures of signing and validation leave as EFiscalNFe
 * with the caller's prefix.
 */
#include "TContextoWebService.h"

#include "TConfiguracoesNFe.h"
#include "TNFeServicos.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>

TContextoWebService::TContextoWebService(const TConfiguracoesNFe& aConfiguracoes, TDFeSSL& aSSL, TDFeHttpCurl& aHttp)
    : Configuracoes(aConfiguracoes)
    , SSL(aSSL)
    , Http(aHttp)
{
}

void TContextoWebService::Log(const QString& aLinha) const
{
    if (OnLog)
        OnLog(aLinha);
}

void TContextoWebService::Status(TStatusNFe aStatus) const
{
    if (OnStatus)
        OnStatus(aStatus);
}

void TContextoWebService::Preparar() const
{
    if (OnPreparar)
        OnPreparar();
}

QString TContextoWebService::PastaSchemas() const
{
    const QString& pasta = Configuracoes.Arquivos.PathSchemas;
    return pasta.isEmpty() ? TValidadorSchema::PastaSchemas() : QFileInfo(pasta).absoluteFilePath();
}

double TContextoWebService::VersaoSchema(const QString& aSchema, double aVersao) const
{
    // The folder's list of schema files is read once per folder.
    static std::mutex trava;
    static std::map<QString, QStringList> cache;
    const QString pasta = PastaSchemas();
    QStringList arquivos;
    {
        // The lock also covers the folder scan, so two threads cannot fill the map at once, and
        // the list is copied out to be searched without the lock.
        std::lock_guard<std::mutex> guarda(trava);
        auto it = cache.find(pasta);
        if (it == cache.end()) {
            arquivos = QDir(pasta).entryList({ QStringLiteral("*.xsd") }, QDir::Files);
            // Raised before the list is stored, so an empty folder is looked at again on the next
            // call; a list once stored is not refreshed while the program runs.
            if (arquivos.isEmpty())
                throw EFiscalNFe(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + pasta);
            cache[pasta] = arquivos;
        } else {
            arquivos = it->second;
        }
    }
    const QString prefixo = aSchema.toLower() + QStringLiteral("_v");
    const QString exato = prefixo + TNFeServicos::FormatarVersao(aVersao) + QStringLiteral(".xsd");
    double melhor = -1;
    for (const QString& a : arquivos) {
        const QString nome = a.toLower();
        if (nome == exato)
            return aVersao;
        if (!nome.startsWith(prefixo) || !nome.endsWith(QStringLiteral(".xsd")))
            continue;
        bool ok = false;
        // The 4 is the length of .xsd: for nfe_v3.10.xsd and prefix nfe_v, 13 - 5 - 4 leaves 3.10.
        // With 4.00 requested it is kept unless a higher version up to 4.00 turns up.
        const double v = nome.mid(prefixo.size(), nome.size() - prefixo.size() - 4).toDouble(&ok);
        if (ok && v <= aVersao + 1e-9 && v > melhor)
            melhor = v;
    }
    return melhor >= 0 ? melhor : aVersao;
}

QString TContextoWebService::Assinar(const QString& aXml,
    const QString& aDocElement,
    const QString& aInfElement,
    const QString& aErro,
    const QString& aCNPJ) const
{
    try {
        if (!aCNPJ.isEmpty())
            SSL.ValidarCNPJCertificado(aCNPJ);
        return SSL.Assinar(aXml, aDocElement, aInfElement);
    } catch (const std::exception& e) {
        throw EFiscalNFe(aErro + MensagemDe(e));
    }
}

void TContextoWebService::ValidarSchema(
    const QString& aXml, const QString& aArquivoSchema, const QString& aPrefixo) const
{
    QString erro;
    const QString arquivo = QDir(PastaSchemas()).filePath(aArquivoSchema);
    if (!TValidadorSchema::Validar(TXmlSoap::SemDeclaracao(aXml).toUtf8(), arquivo, erro))
        throw EFiscalNFe(aPrefixo + erro);
}

QString TContextoWebService::CNPJCertificado() const
{
    if (SSL.ArquivoPFX().isEmpty() && SSL.DadosPFX().isEmpty() && SSL.NumeroSerie().isEmpty())
        return {};
    return SSL.CertCNPJ();
}
