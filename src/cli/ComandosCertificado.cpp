// Certificate and signature commands: "cert info", "cert listar", "assinar", "assinatura verificar".
// The password of the PFX or the PIN of the token comes only from NOTIVO_CERT_SENHA and is never printed.
// The trusted authorities of the signatures are the ICP-Brasil folder beside the program (--raizes PASTA
// replaces it) plus any --ca ARQUIVO.

#include "TComandoCli.h"
#include "core/EErro.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <cstring>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosCertificado {

// Shows and lists certificates, signs fiscal XML documents and checks their signatures. The
// commands for one certificate and for signing set up a TDFeSSL through ConfigurarCertificado, and
// signing and checking share Confianca for the trusted authorities. A document is read as bytes
// and brought to UTF-8 by EmUtf8; for signing, TipoDocumento then finds which elements to sign and
// whose CNPJ the certificate must match. The objects at the end bind the handlers to their command
// names. This first list names the options that take a value, so that Posicionais does not count
// the values as files.
const QStringList OPCOES_CERTIFICADO = { QStringLiteral("--pfx"), QStringLiteral("--serie"), QStringLiteral("--modulo"),
    QStringLiteral("--saida"), QStringLiteral("--raizes"), QStringLiteral("--ca") };
// The shorter list for Verificar, which needs no certificate of its own and so does not know --pfx
// or --serie.
const QStringList OPCOES_CONFIANCA = { QStringLiteral("--raizes"), QStringLiteral("--ca") };

// Trusted authorities of the signatures from the command line.
TCadeiaCertificados::TConfianca Confianca(const QStringList& aArgs)
{
    TCadeiaCertificados::TConfianca c;
    c.PastaRaizes = TComandoCli::Opcao(aArgs, QStringLiteral("--raizes"));
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--ca")))
        c.CAsExtras << TComandoCli::Opcao(aArgs, QStringLiteral("--ca"));
    return c;
}

// Certificate source of the command line: a PFX file or a serial of the PKCS#11 store.
void ConfigurarCertificado(TDFeSSL& aSSL, const QStringList& aArgs)
{
    const QString pfx = TComandoCli::Opcao(aArgs, QStringLiteral("--pfx"));
    const QString serie = TComandoCli::Opcao(aArgs, QStringLiteral("--serie"));
    // Exactly one source must be given. With neither, both tests are true, and with both, both are
    // false; in either case they are equal and the call is refused.
    if (pfx.isEmpty() == serie.isEmpty())
        throw EErro(QStringLiteral("Informe o certificado: --pfx ARQUIVO ou --serie NUMERO_DE_SERIE"));
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--modulo")))
        aSSL.SetModuloPKCS11(TComandoCli::Opcao(aArgs, QStringLiteral("--modulo")));
    if (!pfx.isEmpty())
        aSSL.SetArquivoPFX(pfx);
    else
        aSSL.SetNumeroSerie(serie);
    // The variable is read here and nowhere else in these commands. When it is not set, the
    // password is an empty string.
    aSSL.SetSenha(qEnvironmentVariable("NOTIVO_CERT_SENHA"));
}

QByteArray LerArquivo(const QString& aArquivo) { return TFiscalXmlReader::LerArquivo(aArquivo); }

// Text in UTF-8: documents declared in ISO-8859-1 are converted.
QByteArray EmUtf8(const QByteArray& aDados)
{
    static const QRegularExpression declaracao(QStringLiteral("^\\s*<\\?xml[^>]*encoding=[\"']([^\"']+)[\"']"));
    // Only the first 200 bytes are searched, as the declaration stands at the start. Reading them
    // as Latin-1 cannot fail, since each byte is a character there, whatever the real encoding is.
    const auto m = declaracao.match(QString::fromLatin1(aDados.left(200)));
    if (m.hasMatch()) {
        const QString enc = m.captured(1).toLower();
        // The name was converted to lower case, so ISO-8859-1 matches too. Each byte is then read
        // as one character and written again as UTF-8: the single byte E7 for "ç" becomes C3 A7.
        if (enc == QLatin1String("iso-8859-1") || enc == QLatin1String("latin1")
            || enc == QLatin1String("windows-1252"))
            return QString::fromLatin1(aDados).toUtf8();
    }
    // Documents without a declaration, or with any other encoding in it, pass through unchanged.
    return aDados;
}

QString Data(const QDateTime& aData) { return aData.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }

void ImprimirDados(QTextStream& aOut, const TDadosCertificado& d)
{
    aOut << "Titular: " << d.RazaoSocial << "\n"
         << "CNPJ/CPF: " << d.CNPJ << "\n"
         << "Válido de: " << Data(d.DataInicioValidade) << "\n"
         << "Válido até: " << Data(d.DataVenc) << "\n"
         << "Número de série: " << d.NumeroSerie << "\n"
         << "Emissor: " << d.IssuerName << "\n"
         << "Certificadora: " << d.Certificadora << "\n";
    // With Tipo 0 the line is left out instead of showing a guess; 2 is printed as A3 and any
    // other value as A1.
    if (d.Tipo != 0)
        aOut << "Tipo: " << (d.Tipo == 2 ? "A3" : "A1") << "\n";
    aOut << "Titular (subject): " << d.SubjectName << "\n"
         << "Thumbprint: " << d.ThumbPrint << "\n";
}

int CertInfo(const QStringList& aArgs)
{
    TDFeSSL ssl;
    ConfigurarCertificado(ssl, aArgs);
    QTextStream out(stdout);
    ImprimirDados(out, ssl.DadosCertificado());
    // An expired certificate is only pointed out and the exit code stays 0, because this command
    // just shows the data. Signing with it is another matter, and Assinar refuses that.
    if (ssl.DadosCertificado().DataVenc < QDateTime::currentDateTime())
        out << "ATENÇÃO: certificado vencido\n";
    return 0;
}

int CertListar(const QStringList& aArgs)
{
    TDFeSSL ssl;
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--modulo")))
        ssl.SetModuloPKCS11(TComandoCli::Opcao(aArgs, QStringLiteral("--modulo")));
    ssl.LerCertificadosStore();
    QTextStream out(stdout);
    // An empty list gives exit code 1, so a script can tell it from a list with entries. The
    // module is named because a wrong --modulo is one way to get here.
    if (ssl.ListaCertificados().isEmpty()) {
        out << "Nenhum certificado encontrado nos tokens do módulo " << ssl.ModuloPKCS11() << "\n";
        return 1;
    }
    for (const auto& d : ssl.ListaCertificados())
        out << d.NumeroSerie << "  " << d.RazaoSocial << "  " << d.CNPJ << "  vence " << Data(d.DataVenc) << "\n";
    return 0;
}

struct TTipoDocumento
{
    QString DocElement;
    QString InfElement;
    bool Todos;
};

// Accepts a null pointer and passes over text nodes, so callers can walk the children of an
// element without checks of their own. Only the local name is compared, not the namespace.
bool Nome(xmlNodePtr aNo, const char* aNome)
{
    return aNo && aNo->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(aNo->name), aNome) == 0;
}

// The kind of document by its root element, and the CNPJ (or CPF) of the issuer of each document it holds.
TTipoDocumento TipoDocumento(const QByteArray& aXml, QStringList& aCNPJs)
{
    TFiscalXmlReader leitor;
    leitor.CarregarXml(aXml);
    xmlNodePtr raiz = leitor.Raiz();
    const QString nome = QString::fromUtf8(reinterpret_cast<const char*>(raiz->name));
    // Treats a single document and a batch alike: with NFe as the root the list holds the root,
    // and with enviNFe holding three NFe it holds those three. Only direct children are looked at,
    // and the white space between them is skipped by Nome.
    auto documentos = [&](const char* aDoc) {
        QList<xmlNodePtr> r;
        if (Nome(raiz, aDoc))
            r << raiz;
        else
            for (xmlNodePtr n = raiz->children; n; n = n->next)
                if (Nome(n, aDoc))
                    r << n;
        return r;
    };
    TTipoDocumento tipo;
    if (nome == QLatin1String("NFe") || nome == QLatin1String("enviNFe")) {
        tipo = { QStringLiteral("NFe"), QStringLiteral("infNFe"), true };
        for (xmlNodePtr d : documentos("NFe"))
            aCNPJs << TFiscalXmlReader::ObterCNPJCPF(
                TFiscalXmlReader::Filho(TFiscalXmlReader::Filho(d, "infNFe"), "emit"));
    } else if (nome == QLatin1String("envEvento") || nome == QLatin1String("evento")) {
        tipo = { QStringLiteral("evento"), QStringLiteral("infEvento"), true };
        for (xmlNodePtr d : documentos("evento"))
            aCNPJs << TFiscalXmlReader::ObterCNPJCPF(TFiscalXmlReader::Filho(d, "infEvento"));
    } else if (nome == QLatin1String("inutNFe")) {
        tipo = { QStringLiteral("inutNFe"), QStringLiteral("infInut"), false };
        aCNPJs << TFiscalXmlReader::ObterCNPJCPF(TFiscalXmlReader::Filho(raiz, "infInut"));
    } else {
        // Only the five roots named are signed. An nfeProc, for example, which wraps an NF-e with
        // its protocol, ends here.
        throw EErro(QStringLiteral("Documento não reconhecido (raiz <") + nome
            + QStringLiteral(">): esperado NFe, enviNFe, envEvento, evento ou inutNFe"));
    }
    return tipo;
}

int Assinar(const QStringList& aArgs)
{
    const QStringList posicionais = TComandoCli::Posicionais(aArgs, OPCOES_CERTIFICADO);
    if (posicionais.size() != 1)
        throw EErro(
            QStringLiteral("uso: notivo-cli assinar ARQUIVO (--pfx ARQUIVO | --serie SERIE) [--saida ARQUIVO]"));
    const QByteArray xml = EmUtf8(LerArquivo(posicionais.first()));
    QStringList cnpjs;
    // Done before the certificate is touched, so a document of an unknown kind is refused without
    // opening a PFX or a token.
    const TTipoDocumento tipo = TipoDocumento(xml, cnpjs);

    // What the verifier would refuse is not signed: a weak key, an untrusted or expired certificate, a
    // document of another issuer.
    TDFeSSL ssl;
    ConfigurarCertificado(ssl, aArgs);
    ssl.Confianca = Confianca(aArgs);
    ssl.ConferirCadeia = true;
    // Comes after Confianca and ConferirCadeia have been set, because the check of the chain
    // depends on them.
    ssl.ConferirCertificadoAssinante();
    // All issuers are checked before the first signature is made, so one document of another CNPJ
    // in a batch stops the whole batch.
    for (const QString& cnpj : cnpjs)
        ssl.ValidarCNPJCertificado(cnpj);
    const QByteArray assinado = ssl.AssinarUtf8(xml, tipo.DocElement, tipo.InfElement, tipo.Todos);

    const QString saida = TComandoCli::Opcao(aArgs, QStringLiteral("--saida"));
    if (saida.isEmpty()) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            throw EErro(QStringLiteral("Não foi possível escrever na saída padrão"));
        // The bytes are written as they came from the signing, with no text stream between; a
        // changed character inside the signed part would break the signature. The line break added
        // next comes after the whole document.
        out.write(assinado);
        out.write("\n");
        return 0;
    }
    // Written under a temporary name and renamed when complete: an interruption never leaves half a file.
    QSaveFile f(saida);
    // A short write counts as a failure as well. Without a successful commit, QSaveFile discards
    // the temporary file, and an earlier file of the same name stays as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(assinado) != assinado.size() || !f.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo ") + saida);
    return 0;
}

QString DescricaoCertificado(const TDadosCertificado& d)
{
    return d.RazaoSocial + QStringLiteral(", CNPJ/CPF ") + (d.CNPJ.isEmpty() ? QStringLiteral("(nenhum)") : d.CNPJ)
        + QStringLiteral(", série ") + d.NumeroSerie + QStringLiteral(", válido de ")
        + d.DataInicioValidade.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ")
        + d.DataVenc.toString(QStringLiteral("dd/MM/yyyy"));
}

// One block per document: OK or FALHA with the reason, the signer and the chain up to the trusted root.
int Verificar(const QStringList& aArgs)
{
    const QStringList posicionais = TComandoCli::Posicionais(aArgs, OPCOES_CONFIANCA);
    QTextStream err(stderr);
    if (posicionais.size() != 1) {
        err << "uso: notivo-cli assinatura verificar ARQUIVO [--raizes PASTA] [--ca ARQUIVO]\n";
        // Wrong usage gets 2, so that 1 from this handler means that a signature failed or none
        // was found.
        return 2;
    }
    TDFeSSL ssl;
    ssl.Confianca = Confianca(aArgs);
    const TResultadosAssinatura resultados = ssl.VerificarAssinaturas(EmUtf8(LerArquivo(posicionais.first())));
    QTextStream out(stdout);
    // Starts as false when there are no results, so a file without any signature ends with 1 and
    // does not pass as valid because the loop found nothing wrong.
    bool todas = !resultados.isEmpty();
    for (const auto& r : resultados) {
        out << (r.Valida ? "OK     " : "FALHA  ") << r.Documento;
        if (!r.URI.isEmpty())
            out << " " << r.URI;
        out << "  " << r.Mensagem << "\n";
        // Depends on the certificate having been read and not on the result, so a signature that
        // failed can still show who made it.
        if (!r.Certificado.NumeroSerie.isEmpty())
            out << "       Signatário: " << DescricaoCertificado(r.Certificado) << "\n";
        if (!r.Cadeia.isEmpty())
            out << "       Cadeia: " << r.Cadeia.join(QStringLiteral(" -> ")) << "\n";
        // One failure decides the exit code, but the loop goes on so that every document gets its
        // block.
        todas = todas && r.Valida;
    }
    return todas ? 0 : 1;
}

// Built before main runs, like the registrations of the other command files. The same handler
// table serves commands of one word, such as "assinar", and of two.
TRegistroComando rInfo(QStringLiteral("cert info"),
    QStringLiteral("(--pfx ARQUIVO | --serie SERIE [--modulo PKCS11]): titular, CNPJ, validade, série, emissor e tipo "
                   "do certificado (senha/PIN em NOTIVO_CERT_SENHA)"),
    CertInfo);
TRegistroComando rListar(QStringLiteral("cert listar"),
    QStringLiteral("[--modulo PKCS11]: certificados dos tokens PKCS#11 (A3)"),
    CertListar);
TRegistroComando rAssinar(QStringLiteral("assinar"),
    QStringLiteral("ARQUIVO (--pfx ARQUIVO | --serie SERIE) [--saida ARQUIVO] [--raizes PASTA] [--ca ARQUIVO]: "
                   "assina NF-e, lote de eventos ou inutilização (senha/PIN em NOTIVO_CERT_SENHA); recusa certificado "
                   "fora da validade, sem cadeia ICP-Brasil, com chave fraca ou de outro CNPJ"),
    Assinar);
TRegistroComando rVerificar(QStringLiteral("assinatura verificar"),
    QStringLiteral("ARQUIVO [--raizes PASTA] [--ca ARQUIVO]: confere a assinatura de cada NF-e, evento ou "
                   "inutilização do arquivo e mostra o signatário e a cadeia; sai com 0 quando todas são válidas, 1 "
                   "caso contrário, 2 quando o arquivo não pode ser lido"),
    Verificar);

} // namespace ComandosCertificado
