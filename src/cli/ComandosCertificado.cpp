// Certificate and signature commands: "cert info", "cert listar", "assinar", "assinatura verificar".
// The password of the PFX or the PIN of the token comes only from NOTIVO_CERT_SENHA and is never printed.

#include "TComandoCli.h"
#include "core/EErro.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeSSL.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {

const QStringList OPCOES_CERTIFICADO
    = { QStringLiteral("--pfx"), QStringLiteral("--serie"), QStringLiteral("--modulo"), QStringLiteral("--saida") };

// Certificate source of the command line: a PFX file or a serial of the PKCS#11 store.
void ConfigurarCertificado(TDFeSSL& aSSL, const QStringList& aArgs)
{
    const QString pfx = TComandoCli::Opcao(aArgs, QStringLiteral("--pfx"));
    const QString serie = TComandoCli::Opcao(aArgs, QStringLiteral("--serie"));
    if (pfx.isEmpty() == serie.isEmpty())
        throw EErro(QStringLiteral("Informe o certificado: --pfx ARQUIVO ou --serie NUMERO_DE_SERIE"));
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--modulo")))
        aSSL.SetModuloPKCS11(TComandoCli::Opcao(aArgs, QStringLiteral("--modulo")));
    if (!pfx.isEmpty())
        aSSL.SetArquivoPFX(pfx);
    else
        aSSL.SetNumeroSerie(serie);
    aSSL.SetSenha(qEnvironmentVariable("NOTIVO_CERT_SENHA"));
}

QByteArray LerArquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Arquivo: ") + aArquivo + QStringLiteral(" não encontrado"));
    return f.readAll();
}

// Text in UTF-8: documents declared in ISO-8859-1 are converted.
QByteArray EmUtf8(const QByteArray& aDados)
{
    static const QRegularExpression declaracao(QStringLiteral("^\\s*<\\?xml[^>]*encoding=[\"']([^\"']+)[\"']"));
    const auto m = declaracao.match(QString::fromLatin1(aDados.left(200)));
    if (m.hasMatch()) {
        const QString enc = m.captured(1).toLower();
        if (enc == QLatin1String("iso-8859-1") || enc == QLatin1String("latin1")
            || enc == QLatin1String("windows-1252"))
            return QString::fromLatin1(aDados).toUtf8();
    }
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
    QString PaiDoCNPJ; // element whose CNPJ child is the signer's
};

// The kind of document by its root element, and the CNPJ of its issuer (the signer).
TTipoDocumento TipoDocumento(const QByteArray& aXml, QString& aCNPJ)
{
    QXmlStreamReader leitor(aXml);
    QString raiz;
    QStringList pilha;
    TTipoDocumento tipo;
    while (!leitor.atEnd()) {
        leitor.readNext();
        if (leitor.isStartElement()) {
            const QString nome = leitor.name().toString();
            if (raiz.isEmpty()) {
                raiz = nome;
                if (raiz == QLatin1String("NFe") || raiz == QLatin1String("enviNFe"))
                    tipo = { QStringLiteral("NFe"), QStringLiteral("infNFe"), true, QStringLiteral("emit") };
                else if (raiz == QLatin1String("envEvento") || raiz == QLatin1String("evento"))
                    tipo = { QStringLiteral("evento"), QStringLiteral("infEvento"), true, QStringLiteral("infEvento") };
                else if (raiz == QLatin1String("inutNFe"))
                    tipo = { QStringLiteral("inutNFe"), QStringLiteral("infInut"), false, QStringLiteral("infInut") };
                else
                    throw EErro(QStringLiteral("Documento não reconhecido (raiz <") + raiz
                        + QStringLiteral(">): esperado NFe, enviNFe, envEvento, evento ou inutNFe"));
            }
            if (nome == QLatin1String("CNPJ") && !pilha.isEmpty() && pilha.last() == tipo.PaiDoCNPJ && aCNPJ.isEmpty())
                aCNPJ = leitor.readElementText();
            else
                pilha << nome;
        } else if (leitor.isEndElement() && !pilha.isEmpty()) {
            pilha.removeLast();
        }
    }
    if (leitor.hasError() || raiz.isEmpty())
        throw EFiscalNFe(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
    return tipo;
}

int Assinar(const QStringList& aArgs)
{
    const QStringList posicionais = TComandoCli::Posicionais(aArgs, OPCOES_CERTIFICADO);
    if (posicionais.size() != 1)
        throw EErro(
            QStringLiteral("uso: notivo-cli assinar ARQUIVO (--pfx ARQUIVO | --serie SERIE) [--saida ARQUIVO]"));
    const QByteArray xml = EmUtf8(LerArquivo(posicionais.first()));
    QString cnpj;
    const TTipoDocumento tipo = TipoDocumento(xml, cnpj);

    TDFeSSL ssl;
    ConfigurarCertificado(ssl, aArgs);
    ssl.ValidarCNPJCertificado(cnpj);
    const QByteArray assinado = ssl.AssinarUtf8(xml, tipo.DocElement, tipo.InfElement, tipo.Todos);

    const QString saida = TComandoCli::Opcao(aArgs, QStringLiteral("--saida"));
    if (saida.isEmpty()) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            throw EErro(QStringLiteral("Não foi possível escrever na saída padrão"));
        out.write(assinado);
        out.write("\n");
        return 0;
    }
    QFile f(saida);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(assinado) != assinado.size())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo ") + saida);
    return 0;
}

int Verificar(const QStringList& aArgs)
{
    const QStringList posicionais = TComandoCli::Posicionais(aArgs, {});
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (posicionais.size() != 1) {
        err << "uso: notivo-cli assinatura verificar ARQUIVO\n";
        return 1;
    }
    try {
        TDFeSSL ssl;
        const TResultadosAssinatura resultados = ssl.VerificarAssinaturas(LerArquivo(posicionais.first()));
        if (resultados.isEmpty()) {
            out << "Nenhuma assinatura encontrada no XML\n";
            return 1;
        }
        bool todas = true;
        for (const auto& r : resultados) {
            out << (r.Valida ? "OK     " : "FALHA  ") << r.URI << "  " << r.Mensagem;
            if (!r.Certificado.NumeroSerie.isEmpty())
                out << "  [" << r.Certificado.RazaoSocial << " " << r.Certificado.CNPJ << ", série "
                    << r.Certificado.NumeroSerie << "]";
            out << "\n";
            todas = todas && r.Valida;
        }
        return todas ? 0 : 1;
    } catch (const std::exception& e) {
        err << MensagemDe(e) << "\n";
        return 1;
    }
}

TRegistroComando rInfo(QStringLiteral("cert info"),
    QStringLiteral("(--pfx ARQUIVO | --serie SERIE [--modulo PKCS11]): titular, CNPJ, validade, série, emissor e tipo "
                   "do certificado (senha/PIN em NOTIVO_CERT_SENHA)"),
    CertInfo);
TRegistroComando rListar(QStringLiteral("cert listar"),
    QStringLiteral("[--modulo PKCS11]: certificados dos tokens PKCS#11 (A3)"),
    CertListar);
TRegistroComando rAssinar(QStringLiteral("assinar"),
    QStringLiteral("ARQUIVO (--pfx ARQUIVO | --serie SERIE) [--saida ARQUIVO]: assina NF-e, lote de eventos ou "
                   "inutilização (senha/PIN em NOTIVO_CERT_SENHA)"),
    Assinar);
TRegistroComando rVerificar(QStringLiteral("assinatura verificar"),
    QStringLiteral("ARQUIVO: sai com 0 quando todas as assinaturas do arquivo são válidas, 1 caso contrário"),
    Verificar);

} // namespace
