// Signatures per second of a 50-item NF-e with an A1 key: Notivo's signer beside xmlsec1 --sign on the same
// document and key, in the same run. xmlsec1 is measured two ways: many documents per process (its signing
// speed) and one process per document (what calling the tool costs).
//
// The limits the signer and the verifier are held to, measured in the same run: the RSA-2048 signature (or
// verification) of a SignedInfo with the same key, plus libxml2's Canonical XML and SHA-1 of the parsed
// document (BM_Limite_*); compare with `openssl speed rsa2048`. The verification of a lot of 4000 signed
// events (about 10 MB) shows the work per event stays flat as the lot grows (1000, 2000, 4000).

#include "TDocumentosTeste.h"
#include "TGeradorCertificadosTeste.h"
#include "fiscal/ssl/TDFeOpenSSL.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <map>
#include <memory>
#include <openssl/evp.h>

namespace {

const QString SENHA = QStringLiteral("bench");
constexpr int DOCUMENTOS_POR_PROCESSO = 50;

struct TAmbiente
{
    QTemporaryDir Pasta;
    QString Xml;
    QString Modelo; // the signed document with the values emptied: xmlsec1's template
    QString Chave;
    QString Certificado;
    QString AC;
    QByteArray Assinado;
    QByteArray SignedInfo; // canonical SignedInfo of the signed document

    TAmbiente()
    {
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        const TCertificadoTeste& cert = gerador.EmpresaTeste();
        Xml = QString::fromUtf8(TDocumentosTeste::NFe(50));
        Chave = Gravar(QStringLiteral("chave.pem"), cert.ChavePEM());
        Certificado = Gravar(QStringLiteral("cert.pem"), cert.PEM());
        Gravar(QStringLiteral("empresa.pfx"), gerador.PFX(cert, SENHA, true));
        AC = Gravar(QStringLiteral("ac.pem"), gerador.AC().PEM());

        TDFeSSL ssl;
        ssl.SetDadosPFX(gerador.PFX(cert, SENHA, true));
        ssl.SetSenha(SENHA);
        QString modelo = ssl.Assinar(Xml, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        Assinado = modelo.toUtf8();
        SignedInfo = Assinado.mid(Assinado.indexOf("<SignedInfo>"));
        SignedInfo = SignedInfo.left(SignedInfo.indexOf("</SignedInfo>") + 13);
        SignedInfo.replace("<SignedInfo>", "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">");
        for (const char* tag : { "DigestValue", "SignatureValue", "X509Certificate" })
            modelo.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(tag))),
                QStringLiteral("<%1/>").arg(QLatin1String(tag)));
        Modelo = Gravar(QStringLiteral("modelo.xml"), modelo.toUtf8());
    }

    QString Gravar(const QString& aNome, const QByteArray& aDados)
    {
        QFile f(Pasta.filePath(aNome));
        f.open(QIODevice::WriteOnly);
        f.write(aDados);
        return f.fileName();
    }

    static TAmbiente& Instancia()
    {
        static TAmbiente a;
        return a;
    }
};

void BM_AssinarNFe50_Notivo(benchmark::State& state)
{
    TAmbiente& a = TAmbiente::Instancia();
    TDFeSSL ssl;
    ssl.SetArquivoPFX(a.Pasta.filePath(QStringLiteral("empresa.pfx")));
    ssl.SetSenha(SENHA);
    ssl.CarregarCertificado();
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl.Assinar(a.Xml, QStringLiteral("NFe"), QStringLiteral("infNFe")));
    state.SetItemsProcessed(state.iterations());
}

void BM_VerificarNFe50_Notivo(benchmark::State& state)
{
    TAmbiente& a = TAmbiente::Instancia();
    TDFeSSL ssl;
    ssl.Confianca.CAsExtras << a.AC;
    QString erro;
    if (!ssl.VerificarAssinatura(a.Assinado, erro))
        state.SkipWithError(qPrintable(erro));
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl.VerificarAssinatura(a.Assinado, erro));
    state.SetItemsProcessed(state.iterations());
}

// The key of the bench's certificate, for the RSA limits.
EVP_PKEY* Chave()
{
    static TDFeOpenSSL crypt;
    static bool carregado = false;
    if (!carregado) {
        auto& gerador = TGeradorCertificadosTeste::Padrao();
        crypt.CarregarCertificadoDeDadosPFX(gerador.PFX(gerador.EmpresaTeste(), SENHA, true), SENHA.toUtf8());
        carregado = true;
    }
    return crypt.ChavePrivada();
}

void BM_Limite_RSA2048_Assinar(benchmark::State& state)
{
    const QByteArray& dados = TAmbiente::Instancia().SignedInfo;
    QByteArray assinatura(512, '\0');
    for (auto _ : state) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t tam = assinatura.size();
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, Chave());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &tam,
            reinterpret_cast<const unsigned char*>(dados.constData()), static_cast<size_t>(dados.size()));
        benchmark::DoNotOptimize(tam);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Limite_RSA2048_Verificar(benchmark::State& state)
{
    const QByteArray& dados = TAmbiente::Instancia().SignedInfo;
    QByteArray assinatura(512, '\0');
    size_t tam = assinatura.size();
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, Chave());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &tam,
            reinterpret_cast<const unsigned char*>(dados.constData()), static_cast<size_t>(dados.size()));
    }
    for (auto _ : state) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, Chave());
        benchmark::DoNotOptimize(
            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()), tam,
                reinterpret_cast<const unsigned char*>(dados.constData()), static_cast<size_t>(dados.size())));
    }
    state.SetItemsProcessed(state.iterations());
}

int EscreverSha1(void* aCtx, const char* aBuf, int aTam)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(aCtx), aBuf, static_cast<size_t>(aTam));
    return aTam;
}

// libxml2's Canonical XML of the parsed 50-item NF-e, into SHA-1.
void BM_Limite_C14N_SHA1_LibXml2(benchmark::State& state)
{
    TFiscalXmlReader leitor;
    leitor.CarregarXml(TAmbiente::Instancia().Xml.toUtf8());
    for (auto _ : state) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
        xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(EscreverSha1, nullptr, ctx.get(), nullptr);
        xmlC14NExecute(leitor.Documento(), nullptr, nullptr, XML_C14N_1_0, nullptr, 0, saida);
        xmlOutputBufferClose(saida);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int tam = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &tam);
        benchmark::DoNotOptimize(digest[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

// Parsing alone, for reference (the signer and the verifier both parse the text).
void BM_LerNFe50(benchmark::State& state)
{
    const QByteArray xml = TAmbiente::Instancia().Xml.toUtf8();
    for (auto _ : state) {
        TFiscalXmlReader leitor;
        leitor.CarregarXml(xml);
        benchmark::DoNotOptimize(leitor.Raiz());
    }
    state.SetItemsProcessed(state.iterations());
}

// An event batch of state.range(0) signed cancellations (4000 make about 10 MB).
const QByteArray& LoteDeEventos(int aEventos)
{
    static std::map<int, QByteArray> lotes;
    QByteArray& lote = lotes[aEventos];
    if (lote.isEmpty()) {
        TDFeSSL ssl;
        ssl.SetArquivoPFX(TAmbiente::Instancia().Pasta.filePath(QStringLiteral("empresa.pfx")));
        ssl.SetSenha(SENHA);
        const QByteArray modelo = TDocumentosTeste::EnvEventoCancelamento(1);
        lote = modelo.left(modelo.indexOf("<evento "));
        for (int i = 1; i <= aEventos; ++i) {
            QByteArray evento = TDocumentosTeste::EnvEventoCancelamento(i);
            evento = evento.mid(evento.indexOf("<evento "));
            evento.truncate(evento.indexOf("</envEvento>"));
            lote += ssl.AssinarUtf8(evento, QStringLiteral("evento"), QStringLiteral("infEvento"));
        }
        lote += "</envEvento>";
    }
    return lote;
}

void BM_VerificarLoteDeEventos_Notivo(benchmark::State& state)
{
    const QByteArray& lote = LoteDeEventos(static_cast<int>(state.range(0)));
    TDFeSSL ssl;
    ssl.Confianca.CAsExtras << TAmbiente::Instancia().AC;
    QString erro;
    if (!ssl.VerificarAssinatura(lote, erro))
        state.SkipWithError(qPrintable(erro.left(300)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl.VerificarAssinatura(lote, erro));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["MB"] = lote.size() / 1e6;
}

bool Xmlsec(const QStringList& aArquivos)
{
    TAmbiente& a = TAmbiente::Instancia();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("xmlsec1"),
        QStringList { QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
            a.Chave + QLatin1Char(',') + a.Certificado, QStringLiteral("--id-attr:Id"),
            QStringLiteral("http://www.portalfiscal.inf.br/nfe:infNFe") }
            + aArquivos);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_AssinarNFe50_Xmlsec1Lote(benchmark::State& state)
{
    const QStringList arquivos(DOCUMENTOS_POR_PROCESSO, TAmbiente::Instancia().Modelo);
    for (auto _ : state)
        if (!Xmlsec(arquivos))
            state.SkipWithError("xmlsec1 --sign falhou (instalado?)");
    state.SetItemsProcessed(state.iterations() * DOCUMENTOS_POR_PROCESSO);
}

void BM_AssinarNFe50_Xmlsec1Processo(benchmark::State& state)
{
    const QStringList arquivos { TAmbiente::Instancia().Modelo };
    for (auto _ : state)
        if (!Xmlsec(arquivos))
            state.SkipWithError("xmlsec1 --sign falhou (instalado?)");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AssinarNFe50_Notivo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VerificarNFe50_Notivo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Limite_RSA2048_Assinar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Limite_RSA2048_Verificar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Limite_C14N_SHA1_LibXml2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LerNFe50)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VerificarLoteDeEventos_Notivo)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AssinarNFe50_Xmlsec1Lote)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssinarNFe50_Xmlsec1Processo)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
