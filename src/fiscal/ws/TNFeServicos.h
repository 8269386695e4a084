#pragma once

#include <QHash>
#include <QString>
#include <memory>

// The address table of the SEFAZ web services, in INI form: sections "NFe_<UF>_<P|H>" (and the shared
// authorities NFe_SVRS_P, NFe_SVAN_P, NFe_SVC-AN_P, NFe_SVC-RS_P, NFe_AN_P, ...), keys
// "<service>_<version>=<url>", "Usar=<section>" for a state served by another authority, and "WSDL" /
// "SoapAction" naming sections that map services to namespaces and actions.
// The table carried by the program is the resource ":/NFeServicos"; a file configured in its place wins.
class TNFeServicos
{
public:
    static constexpr const char* NOME_RECURSO = "NFeServicos";

    struct TEndereco
    {
        QString URL;
        // Version of the key found ("_3.10" for a 4.00 request when only 3.10 is listed).
        double Versao = 0;
        // From the section's WSDL / SoapAction sections; empty when the table gives none.
        QString Servico;
        QString SoapAction;
    };

    // The table of that file, or the carried one when aArquivoIni is empty. Parsed once per file (and
    // again when the file changes); raises EFiscalNFe when the file cannot be read.
    static std::shared_ptr<const TNFeServicos> Obter(const QString& aArquivoIni = QString());
    // A table from INI text (tests, and the file and resource loaders).
    static std::shared_ptr<const TNFeServicos> DeTexto(const QByteArray& aTexto, const QString& aNome);

    // Name used in the messages: the resource name or the file's path.
    const QString& Nome() const { return fNome; }
    bool TemSecao(const QString& aSecao) const;
    QString Valor(const QString& aSecao, const QString& aChave) const;

    // Lookup of a service, following "Usar" redirections. Raises EFiscalNFe with the table's messages
    // (missing section, missing service, circular redirection).
    TEndereco Localizar(const QString& aSecao, const QString& aServico, double aVersao) const;

    // "NFe_SP_H": model, state (or "SVC-AN"/"SVC-RS" in contingency), environment letter.
    static QString NomeSecao(const QString& aModelo, const QString& aUF, bool aProducao);
    static QString FormatarVersao(double aVersao);

private:
    // Key (lower case) of the service in one section: exact version, else the highest version not above
    // it, else the key without version. aVersao becomes the version found.
    bool LerChave(const QString& aSecao, const QString& aServico, double& aVersao, QString& aValor) const;

    QString fNome;
    // section (lower case) -> key (lower case) -> value
    QHash<QString, QHash<QString, QString>> fSecoes;
};
