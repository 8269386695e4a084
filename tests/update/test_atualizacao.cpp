// The update engine against maker-sim over TLS: the signed server file, packages checked by SHA-256 and
// unpacked safely, the schema script version by version on every database kind, the executable swap.
#include "../cadastros/BancosTeste.h"
#include "SimuladorFabricanteTeste.h"
#include "core/EErro.h"
#include "core/TArquivoZip.h"
#include "core/THelperIni.h"
#include "data/TServiceLogAtualizacao.h"
#include "update/TInstalacaoAtualizacao.h"
#include "update/TServiceAtualizacaoBanco.h"
#include "update/TSistemaAtualizacao.h"
#include "update/TTrocaExecutavel.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <list>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct TEntradaZip
{
    QString Nome;
    QByteArray Dados;
    unsigned Modo = 0100644;
};

void gravarZip(const QString& aArquivo, const QList<TEntradaZip>& aEntradas)
{
    QFile::remove(aArquivo);
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(aArquivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    ASSERT_NE(z, nullptr);
    std::list<QByteArray> dados; // libzip reads the buffers at zip_close
    for (const TEntradaZip& e : aEntradas) {
        const QByteArray& d = dados.emplace_back(e.Dados);
        zip_source_t* s = zip_source_buffer(z, d.constData(), static_cast<zip_uint64_t>(d.size()), 0);
        const zip_int64_t i = zip_file_add(z, e.Nome.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(i, 0) << zip_strerror(z);
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, e.Modo << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

void gravar(const QString& aArquivo, const QByteArray& aDados)
{
    QDir().mkpath(QFileInfo(aArquivo).absolutePath());
    QFile f(aArquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(aDados);
}

QByteArray ler(const QString& aArquivo)
{
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Renames an entry in the archive's bytes (local header and central directory), names of equal length:
// the way to get two entries of one name, which libzip will not write.
void renomearNoZip(const QString& aArquivo, const QByteArray& aDe, const QByteArray& aPara)
{
    ASSERT_EQ(aDe.size(), aPara.size());
    QByteArray dados = ler(aArquivo);
    ASSERT_TRUE(dados.contains(aDe));
    dados.replace(aDe, aPara);
    gravar(aArquivo, dados);
}

// Every file and folder under aPasta with the SHA-256 of each file (links by their target), leaving out
// the files the server hands out on every run and the error log.
QMap<QString, QByteArray> fotografia(const QString& aPasta)
{
    static const QStringList doServidor
        = { "VersaoServidor.ini", "VersaoServidor.ini.sig", "ScriptAtualizacaoVersoes.sql" };
    QMap<QString, QByteArray> itens;
    QDirIterator it(
        aPasta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo i(it.next());
        const QString nome = QDir(aPasta).relativeFilePath(i.filePath());
        if (doServidor.contains(nome) || nome == QLatin1String("Log") || nome.startsWith(QLatin1String("Log/")))
            continue; // the server's files; the error log
        if (i.isSymLink())
            itens.insert(nome, "link " + i.symLinkTarget().toUtf8());
        else if (i.isDir())
            itens.insert(nome + "/", "pasta");
        else
            itens.insert(nome,
                QCryptographicHash::hash(ler(i.filePath()), QCryptographicHash::Sha256).toHex() + " "
                    + QByteArray::number(int(i.permissions() & QFile::ExeOwner)));
    }
    return itens;
}

std::string diferenca(const QMap<QString, QByteArray>& aAntes, const QMap<QString, QByteArray>& aDepois)
{
    QStringList d;
    for (auto it = aAntes.constBegin(); it != aAntes.constEnd(); ++it)
        if (aDepois.value(it.key()) != it.value())
            d << "- " + it.key();
    for (auto it = aDepois.constBegin(); it != aDepois.constEnd(); ++it)
        if (!aAntes.contains(it.key()))
            d << "+ " + it.key();
    return d.join(' ').toStdString();
}

const char* MODELO = "[Atualizacao]\n"
                     "Versao=1.0.0.4\n"
                     "URL={BASE}/atualizacao/ospreynf/download.php?file=Notivo.exe\n"
                     "\n[SQL]\n"
                     "URL={BASE}/atualizacao/ospreynf/download.php?file=ScriptAtualizacaoVersoes.sql\n"
                     "\n[SCHEMAS]\nVERSAO=1.0.0.2\n"
                     "URL={BASE}/atualizacao/global/download.php?file=Schemas.zip\nDESTINO=Schemas/NFe\n"
                     "\n[DANFE]\nVERSAO=1.0.0.2\n"
                     "URL={BASE}/atualizacao/global/download.php?file=Report.zip\nDESTINO=DOCUMENTOS/REPORT\n"
                     "\n[IMAGEM]\nVERSAO=1.0.0.2\n"
                     "URL={BASE}/atualizacao/global/download.php?file=Imagens.zip\nDESTINO=Imagens\n"
                     "\n[DLL]\nVERSAO=1.0.0.2\n"
                     "URL={BASE}/atualizacao/global/download.php?file=DLLs.zip\n";

// A shell script stands in for the program: it carries the version mark and confirms its start.
QByteArray programaTeste(const char* aVersao, bool aInicia = true)
{
    return QByteArray("#!/bin/sh\n# @NOTIVO-VERSAO:") + aVersao + "@\n"
        + (aInicia ? "[ -n \"$NOTIVO_CONFIRMA_INICIO\" ] && echo $$ > \"$NOTIVO_CONFIRMA_INICIO\"\nexit 0\n"
                   : "exit 3\n");
}

// The program folder (also the working folder) and the settings that point at the simulator.
class Ambiente
{
public:
    void Preparar(const QString& aRaiz)
    {
        fRaiz = aRaiz;
        TSimuladorFabricanteTeste& sim = TSimuladorFabricanteTeste::Instancia();
        sim.Controle(QString());
        const QString ini = QDir(aRaiz).filePath(QStringLiteral("String_Conexao.ini"));
        auto grava = [&](const char* aChave, const QString& aValor) {
            THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QLatin1String(aChave), ini, aValor);
        };
        grava("SERVIDOR_ATUALIZACAO", sim.Endereco());
        grava("ARQUIVO_CA_ADICIONAL", sim.AC());
        grava("CHAVE_PUBLICA_ATUALIZACAO", sim.ChavePublica());
        grava("ENDERECO_TESTE_INTERNET", QString());
        gravar(QDir(sim.Produto()).filePath(QStringLiteral("VersaoServidor.modelo.ini")), MODELO);
        for (const char* nome : { "Schemas", "Report", "Imagens", "DLLs" })
            gravarZip(QDir(sim.Global()).filePath(QLatin1String(nome) + QStringLiteral(".zip")),
                { { QStringLiteral("pasta/versao.txt"), QByteArray("pacote ") + nome + " 1.0.0.2\n" } });
    }
    std::unique_ptr<TSistemaAtualizacao> Motor()
    {
        auto m = TSistemaAtualizacao::New(TSistema::tsOsprey);
        m->fPastaRaiz = fRaiz + QLatin1Char('/');
        m->SetEventoReport([this](const QString& t) { fRelatorio << t; });
        return m;
    }
    QString Arquivo(const QString& aNome) const { return QDir(fRaiz).filePath(aNome); }
    QString Local(const char* aSecao, const char* aChave) const
    {
        return THelperIni::doLeString(QLatin1String(aSecao), QLatin1String(aChave), QStringLiteral("VersaoLocal.ini"));
    }
    void Local(const char* aSecao, const char* aChave, const QString& aValor) const
    {
        THelperIni::doGravaString(
            QLatin1String(aSecao), QLatin1String(aChave), QStringLiteral("VersaoLocal.ini"), aValor);
    }
    QString fRaiz;
    QStringList fRelatorio;
};

class AtualizacaoPacotes : public ::testing::Test, public Ambiente
{
protected:
    void SetUp() override
    {
        fAnterior = QDir::currentPath();
        QDir::setCurrent(fDir.path());
        Preparar(fDir.path());
        Local("SQL", "ATUALIZAR", QStringLiteral("0")); // no database here
    }
    void TearDown() override
    {
        TSimuladorFabricanteTeste::Instancia().Controle(QString());
        QDir::setCurrent(fAnterior);
    }
    QTemporaryDir fDir;
    QString fAnterior;
};

} // namespace

TEST(RegrasVersao, ComparacaoEMarcadores)
{
    struct TCaso
    {
        const char *Local, *Online;
        bool Maior;
    } casos[] = {
        { "", "1.0.0.1", true }, // nothing installed
        { "1.0.0.1", "", false },
        { "1.0.0.1", "1.0.0.2", true },
        { "1.0.0.2", "1.0.0.2", false },
        { "3.1.0.0", "3.0.10.0", true }, // digits joined: 3100 < 30100
        { "1.0.0.1", "abc", false },
    };
    for (const TCaso& c : casos)
        EXPECT_EQ(TSistemaAtualizacao::VersaoOnlineEhMaior(QLatin1String(c.Local), QLatin1String(c.Online)), c.Maior)
            << c.Local << " / " << c.Online;
    EXPECT_EQ(TSistemaAtualizacao::LimparStrVersao(QStringLiteral("-- VERSÃO 1.0.0.3 ")), "1.0.0.3");
    EXPECT_TRUE(TSistemaAtualizacao::IsMarcadorVersao(QStringLiteral("--versao 2.0.0.1")));
    EXPECT_FALSE(TSistemaAtualizacao::IsMarcadorVersao(QStringLiteral("-- tabela de clientes")));
    EXPECT_FALSE(TSistemaAtualizacao::IsMarcadorVersao(QStringLiteral("UPDATE T SET A = '--1.0'")));
}

TEST(DescompactarPacote, RecusaEntradasForaDaPastaELinksEBombas)
{
    QTemporaryDir dir;
    const QString zip = QDir(dir.path()).filePath(QStringLiteral("p.zip"));
    const QString destino = QDir(dir.path()).filePath(QStringLiteral("destino"));
    struct TCaso
    {
        const char* Nome;
        QList<TEntradaZip> Entradas;
        const char* Motivo;
        QByteArray De = {}, Para = {}; // an entry renamed in the archive's bytes
    };
    const QList<TCaso> casos = {
        { "nome repetido", { { "bom.txt", "a" }, { "dup.txt", "x" } }, "aparece duas vezes no pacote", "dup.txt",
            "bom.txt" },
        { "arquivo e pasta", { { "bom.txt", "a" }, { "sub", "x" }, { "sub/b.txt", "y" } },
            "colide com a pasta de mesmo nome no pacote" },
        { "maiúsculas", { { "bom.txt", "a" }, { "Leia.txt", "x" }, { "leia.txt", "y" } },
            "diferem só em maiúsculas e minúsculas" },
        { "ponto-ponto", { { "bom.txt", "a" }, { "../fora.txt", "x" } }, "sairia da pasta de destino" },
        { "ponto-ponto no meio", { { "a/../../fora.txt", "x" } }, "sairia da pasta de destino" },
        { "barra invertida", { { "a\\..\\..\\fora.txt", "x" } }, "sairia da pasta de destino" },
        { "caminho absoluto", { { "/tmp/fora.txt", "x" } }, "caminho absoluto" },
        { "letra de unidade", { { "C:/fora.txt", "x" } }, "caminho absoluto" },
        { "link simbólico", { { "link", "/etc/passwd", 0120777 } }, "link simbólico" },
        { "bomba", { { "zeros.bin", QByteArray(64 << 20, '\0') } }, "taxa de compressão suspeita" },
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Nome);
        gravarZip(zip, c.Entradas);
        if (!c.De.isEmpty())
            renomearNoZip(zip, c.De, c.Para);
        try {
            TArquivoZip::doExtrair(zip, destino);
            ADD_FAILURE() << "aceito";
        } catch (const EErro& e) {
            EXPECT_TRUE(e.Mensagem().contains(QString::fromUtf8(c.Motivo))) << e.Mensagem().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("fora.txt"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(destino).filePath(QStringLiteral("bom.txt")))) << "nada é gravado";
    }
    // Limits of the whole archive.
    gravarZip(zip, { { "a.bin", QByteArray(3000, 'a') }, { "b.bin", QByteArray(3000, 'b') } });
    TArquivoZip::TLimites limites;
    limites.TotalBytes = 5000;
    EXPECT_THROW(TArquivoZip::doExtrair(zip, destino, limites), EErro);
    TArquivoZip::doExtrair(zip, destino);
    EXPECT_EQ(ler(QDir(destino).filePath(QStringLiteral("b.bin"))), QByteArray(3000, 'b'));
}

// Python's zipfile.writestr gives its entries permission bits only (no file type): plain files.
TEST(DescompactarPacote, ZipDoPythonAceito)
{
    QTemporaryDir dir;
    const QString zip = QDir(dir.path()).filePath(QStringLiteral("py.zip"));
    QProcess py;
    py.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    z.writestr('leia.txt', 'texto')\n"
                           "    z.writestr('pasta/', '')\n"
                           "    z.writestr('pasta/b.xsd', '<xs/>')\n"),
            zip });
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        GTEST_SKIP() << "python3 indisponível: " << py.readAllStandardError().toStdString();
    const QString destino = QDir(dir.path()).filePath(QStringLiteral("destino"));
    TArquivoZip::doExtrair(zip, destino);
    EXPECT_EQ(ler(QDir(destino).filePath(QStringLiteral("leia.txt"))), "texto");
    EXPECT_EQ(ler(QDir(destino).filePath(QStringLiteral("pasta/b.xsd"))), "<xs/>");
}

// A move that fails halfway (here a file put where a folder of the package goes, after the checks) puts
// back what had already gone in: the replaced file, the new file, the new folder.
TEST(InstalacaoAtualizacao, FalhaAoMoverDesfazOQueJaEntrou)
{
    QTemporaryDir dir;
    const QString raiz = dir.path();
    const QString zip = QDir(raiz).filePath(QStringLiteral("p.zip"));
    gravarZip(zip, { { "a.txt", "novo" }, { "nova/b.txt", "novo" }, { "z/c.txt", "novo" } });
    gravar(QDir(raiz).filePath(QStringLiteral("destino/a.txt")), "antigo");
    QString preparo;
    {
        TInstalacaoAtualizacao instalacao(raiz);
        preparo = instalacao.PastaPreparacao();
        instalacao.doPrepararPacote(zip, QDir(raiz).filePath(QStringLiteral("destino")), TArquivoZip::TLimites());
        gravar(QDir(raiz).filePath(QStringLiteral("destino/z")), "no caminho");
        const QString destino = QDir(raiz).filePath(QStringLiteral("destino"));
        const auto antes = fotografia(destino);
        EXPECT_THROW(instalacao.doInstalar(), EErro);
        const auto depois = fotografia(destino);
        EXPECT_TRUE(antes == depois) << diferenca(antes, depois);
        EXPECT_EQ(ler(QDir(raiz).filePath(QStringLiteral("destino/a.txt"))), "antigo");
    }
    EXPECT_FALSE(QFileInfo::exists(preparo)) << "a pasta de preparação vai embora";
}

TEST_F(AtualizacaoPacotes, PacotesBonsInstaladosEVersoesGravadas)
{
    auto m = Motor();
    ASSERT_TRUE(m->ExistemAtualizacoesPendentes(true)) << fRelatorio.join('\n').toStdString();
    m->RelatorioAtualizacaoPendente(false);
    EXPECT_TRUE(
        fRelatorio.contains(QStringLiteral("Schemas DF-e        : Local = v0.0.0.0      -> Servidor = v1.0.0.2      ")))
        << fRelatorio.join('\n').toStdString();
    EXPECT_TRUE(fRelatorio.contains(
        QStringLiteral("DLLs do Sistema     : Local = v             -> Servidor = v1.0.0.2      ")));
    QDir().mkpath(Arquivo(QStringLiteral("documentos/report"))); // layouts go only into a folder that exists
    EXPECT_FALSE(m->ExecutarAtualizacaoComIni(true)) << "sem troca de executável";
    EXPECT_EQ(ler(Arquivo("Schemas/NFe/pasta/versao.txt")), "pacote Schemas 1.0.0.2\n")
        << fRelatorio.join('\n').toStdString();
    EXPECT_EQ(ler(Arquivo("documentos/report/pasta/versao.txt")), "pacote Report 1.0.0.2\n");
    EXPECT_EQ(ler(Arquivo("Imagens/pasta/versao.txt")), "pacote Imagens 1.0.0.2\n");
    EXPECT_EQ(ler(Arquivo("DLLs_temp/pasta/versao.txt")), "pacote DLLs 1.0.0.2\n");
    EXPECT_EQ(Local("SCHEMAS", "VERSAO"), "1.0.0.2");
    EXPECT_EQ(Local("DANFE", "VERSAO"), "1.0.0.2");
    EXPECT_TRUE(Local("DLL", "VERSAO").isEmpty()) << "gravada no próximo início";
    EXPECT_EQ(THelperIni::doLeString("GERAL", "DESLIGOU_NORMAL", "Config.ini"), "true");

    // Next start: the libraries move into the program folder and their version is recorded.
    gravar(Arquivo("DLLs_temp/libextra.so"), "so");
    m->CopiarDLLsParaDestino();
    EXPECT_EQ(ler(Arquivo("libextra.so")), "so");
    EXPECT_FALSE(QFileInfo::exists(Arquivo("DLLs_temp")));
    EXPECT_EQ(Local("DLL", "VERSAO"), "1.0.0.2");

    // Nothing newer: nothing pending, unless forced.
    fRelatorio.clear();
    auto m2 = Motor();
    EXPECT_FALSE(m2->ExistemAtualizacoesPendentes(true));
    m2->RelatorioAtualizacaoPendente(false);
    EXPECT_EQ(fRelatorio, QStringList { QStringLiteral("Não existem atualizações pendentes !") });
    Local("DLL", "ATUALIZAR", QStringLiteral("0"));
    Local("DLL", "VERSAO", QStringLiteral("1.0.0.1"));
    EXPECT_FALSE(m2->ExistemAtualizacoesPendentes(false)) << "ATUALIZAR=0 desliga o componente";
    Local("DLL", "FORCAR_ATUALIZACAO", QStringLiteral("1"));
    EXPECT_TRUE(m2->ExistemAtualizacoesPendentes(false));
}

TEST_F(AtualizacaoPacotes, ArquivoRecusadoNadaInstalado)
{
    TSimuladorFabricanteTeste& sim = TSimuladorFabricanteTeste::Instancia();
    struct TCaso
    {
        const char* Nome;
        std::function<void()> Preparar;
        const char* Motivo;
    };
    const QList<TCaso> casos = {
        { "SHA-256 errado", [&] { sim.Controle(QStringLiteral("PacoteAlterado=Imagens.zip")); },
            "O SHA-256 de Imagens.zip não confere" },
        { "assinatura inválida", [&] { sim.Controle(QStringLiteral("AssinaturaInvalida=true")); },
            "A assinatura de VersaoServidor.ini não confere" },
        { "zip-slip",
            [&] {
                gravarZip(QDir(sim.Global()).filePath(QStringLiteral("Imagens.zip")),
                    { { "logo.png", "png" }, { "../../fora.txt", "x" } });
            },
            "[AtualizarImagens] Pacote recusado: a entrada \"../../fora.txt\" sairia da pasta de destino" },
        { "link",
            [&] {
                gravarZip(
                    QDir(sim.Global()).filePath(QStringLiteral("DLLs.zip")), { { "libx.so", "/etc/shadow", 0120777 } });
            },
            "link simbólico" },
        { "bomba",
            [&] {
                gravarZip(QDir(sim.Global()).filePath(QStringLiteral("Report.zip")),
                    { { "DANFeRetrato.fr3", QByteArray(48 << 20, ' ') } });
            },
            "taxa de compressão suspeita" },
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Nome);
        Preparar(fDir.path());
        Local("SQL", "ATUALIZAR", QStringLiteral("0"));
        c.Preparar();
        fRelatorio.clear();
        auto m = Motor();
        EXPECT_FALSE(m->ExecutarAtualizacaoComIni(true));
        EXPECT_TRUE(fRelatorio.join('\n').contains(QString::fromUtf8(c.Motivo))) << fRelatorio.join('\n').toStdString();
        for (const char* pasta : { "Schemas", "Imagens", "DLLs_temp", "DOCUMENTOS" })
            EXPECT_FALSE(QFileInfo::exists(Arquivo(QLatin1String(pasta)))) << pasta;
        for (const char* zip : { "Schemas.zip", "Report.zip", "Imagens.zip", "DLLs_temp.zip" })
            EXPECT_FALSE(QFileInfo::exists(Arquivo(QLatin1String(zip)))) << "apagado: " << zip;
        EXPECT_TRUE(Local("SCHEMAS", "VERSAO").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QDir(fDir.path()).filePath(QStringLiteral("../fora.txt"))));
    }
    // A refused server file is not kept: nothing is pending afterwards without a new download.
    EXPECT_FALSE(QFileInfo::exists(Arquivo("VersaoServidor.ini")) && fRelatorio.join("").contains("assinatura"));
}

TEST_F(AtualizacaoPacotes, TrocaDoExecutavelEReinicio)
{
    TSimuladorFabricanteTeste& sim = TSimuladorFabricanteTeste::Instancia();
    for (const char* secao : { "SCHEMAS", "DANFE", "IMAGEM", "DLL" })
        Local(secao, "ATUALIZAR", QStringLiteral("0"));
    const QString exe = Arquivo("notivo");
    auto instalarAntigo = [&] {
        gravar(exe, programaTeste("1.0.0.1"));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };

    // The new program starts and confirms: it stays, the old one is kept beside it.
    instalarAntigo();
    gravar(QDir(sim.Produto()).filePath(QStringLiteral("Notivo.exe")), programaTeste("1.0.0.4"));
    auto m = Motor();
    m->fReiniciar = [](const QString& aExe) { return TTrocaExecutavel::doReiniciar(aExe, 10000); };
    EXPECT_TRUE(m->ExecutarAtualizacaoComIni(true)) << fRelatorio.join('\n').toStdString();
    EXPECT_EQ(ler(exe), programaTeste("1.0.0.4"));
    EXPECT_EQ(ler(Arquivo("notivo_BKP")), programaTeste("1.0.0.1"));
    EXPECT_EQ(m->VersaoExecutavel(QStringLiteral("notivo")), "1.0.0.4");
    EXPECT_FALSE(QFileInfo::exists(Arquivo("notivo_TMP")));

    // A new program that does not start: the old one is put back and the caller keeps running.
    instalarAntigo();
    gravar(QDir(sim.Produto()).filePath(QStringLiteral("Notivo.exe")), programaTeste("1.0.0.4", false));
    fRelatorio.clear();
    auto m2 = Motor();
    m2->fReiniciar = [](const QString& aExe) { return TTrocaExecutavel::doReiniciar(aExe, 10000); };
    EXPECT_FALSE(m2->ExecutarAtualizacaoComIni(true));
    EXPECT_TRUE(fRelatorio.join('\n').contains("A nova versão não iniciou")) << fRelatorio.join('\n').toStdString();
    EXPECT_EQ(ler(exe), programaTeste("1.0.0.1"));
    EXPECT_TRUE(QFileInfo(exe).isExecutable());

    // A download that fails its check midway never touches the installed program.
    sim.Controle(QStringLiteral("PacoteAlterado=Notivo.exe"));
    auto m3 = Motor();
    EXPECT_FALSE(m3->ExecutarAtualizacaoComIni(true));
    EXPECT_EQ(ler(exe), programaTeste("1.0.0.1"));
    EXPECT_FALSE(QFileInfo::exists(Arquivo("notivo_TMP")));
}

// An update that fails at any point leaves the installation as it was: the same files with the same
// contents, the same versions recorded, nothing staged or half-downloaded left behind.
TEST_F(AtualizacaoPacotes, FalhaEmQualquerPontoDeixaInstalacaoComoEstava)
{
    TSimuladorFabricanteTeste& sim = TSimuladorFabricanteTeste::Instancia();
    auto pacote = [&](const char* aNome) { return QDir(sim.Global()).filePath(QLatin1String(aNome)); };
    struct TCaso
    {
        const char* Nome;
        std::function<void()> Preparar;
        const char* Motivo;
        bool BancoFalha = false;
    };
    const QByteArray mega(1 << 20, '\0');
    const QList<TCaso> casos = {
        { "nome repetido",
            [&] {
                gravarZip(pacote("Schemas.zip"), { { "leiauteNFe.xsd", "novo" }, { "leiauteNFX.xsd", "outro" } });
                renomearNoZip(pacote("Schemas.zip"), "leiauteNFX.xsd", "leiauteNFe.xsd");
            },
            "[AtualizarSchemas] Pacote recusado: a entrada \"leiauteNFe.xsd\" aparece duas vezes no pacote" },
        { "arquivo e pasta no pacote",
            [&] {
                gravarZip(pacote("Report.zip"), { { "sub", "x" }, { "sub/DANFeRetrato.fr3", "y" } });
            },
            "colide com a pasta de mesmo nome no pacote" },
        { "arquivo onde a instalação tem pasta",
            [&] {
                gravarZip(pacote("Imagens.zip"), { { "logo.png", "novo" }, { "icones", "x" } });
            },
            "[AtualizarImagens] Pacote recusado: a entrada \"icones\" colide com a pasta \"Imagens/icones\"" },
        { "banco falha depois de preparar os arquivos",
            [&] {
                Local("SQL", "ATUALIZAR", QStringLiteral("1"));
                gravar(QDir(sim.Produto()).filePath(QStringLiteral("ScriptAtualizacaoVersoes.sql")),
                    "-- versão 1.0.0.3\nCREATE TABLE TB_QUALQUER (ID INTEGER);\n");
            },
            "nenhum arquivo foi alterado", true },
        { "assinatura ausente", [&] { sim.Controle(QStringLiteral("SemAssinatura=true")); }, "VersaoServidor.ini.sig" },
        { "acima do limite da atualização",
            [&] {
                // Each package alone is under the cap and under the compression ratio; together they are not.
                QList<TEntradaZip> muitos;
                for (int i = 0; i < 150; ++i)
                    muitos << TEntradaZip { QStringLiteral("zeros-%1.bin").arg(i), mega };
                gravarZip(pacote("Schemas.zip"), muitos);
                gravarZip(pacote("Imagens.zip"), muitos);
            },
            "MiB descompactados (o limite é 256 MiB). Nada foi instalado." },
        { "executável novo que não inicia",
            [&] {
                Local("Atualizacao", "ATUALIZAR", QStringLiteral("1"));
                gravar(QDir(sim.Produto()).filePath(QStringLiteral("Notivo.exe")), programaTeste("1.0.0.4", false));
            },
            "A nova versão não iniciou: a versão anterior do executável foi restaurada. Os arquivos da "
            "atualização foram desfeitos." },
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Nome);
        Preparar(fDir.path());
        Local("SQL", "ATUALIZAR", QStringLiteral("0"));
        Local("Atualizacao", "ATUALIZAR", QStringLiteral("0"));
        for (const char* secao : { "SCHEMAS", "DANFE", "IMAGEM", "DLL" })
            Local(secao, "VERSAO", QStringLiteral("1.0.0.1"));
        // An installation with files where the packages go.
        gravar(Arquivo("notivo"), programaTeste("1.0.0.1"));
        QFile::setPermissions(Arquivo("notivo"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        gravar(Arquivo("Schemas/NFe/leiauteNFe.xsd"), "antigo");
        gravar(Arquivo("documentos/report/DANFeRetrato.fr3"), "antigo");
        gravar(Arquivo("Imagens/logo.png"), "antigo");
        gravar(Arquivo("Imagens/icones/a.png"), "antigo");
        gravar(Arquivo("DLLs_temp/libantiga.so"), "antigo");
        c.Preparar();
        const auto antes = fotografia(fDir.path());
        fRelatorio.clear();
        auto m = Motor();
        m->fEsperaInicioMs = 10000;
        int chamadasBanco = 0;
        m->SetEventoUpdateBD([&](const QStringList&, const QString&) {
            ++chamadasBanco;
            return !c.BancoFalha;
        });
        EXPECT_FALSE(m->ExecutarAtualizacaoComIni(true));
        EXPECT_TRUE(m->Falhou());
        EXPECT_TRUE(fRelatorio.join('\n').contains(QString::fromUtf8(c.Motivo))) << fRelatorio.join('\n').toStdString();
        EXPECT_EQ(chamadasBanco > 0, c.BancoFalha) << "o banco só roda com tudo preparado";
        const auto depois = fotografia(fDir.path());
        EXPECT_TRUE(antes == depois) << diferenca(antes, depois);
        EXPECT_EQ(ler(Arquivo("Schemas/NFe/leiauteNFe.xsd")), "antigo");
        sim.Controle(QString());
    }
    EXPECT_FALSE(QFileInfo::exists(Arquivo("VersaoServidor.ini.novo")));
}

// notivo-cli atualizar aplicar, run as users run it from the program's folder: a new executable that does
// not start is not left installed.
#ifdef NOTIVO_CLI
TEST_F(AtualizacaoPacotes, LinhaDeComandoDesfazExecutavelQueNaoInicia)
{
    TSimuladorFabricanteTeste& sim = TSimuladorFabricanteTeste::Instancia();
    const QString cli = Arquivo("notivo-cli");
    if (::link(NOTIVO_CLI, QFile::encodeName(cli).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOTIVO_CLI), cli));
    }
    const QString exe = Arquivo("notivo");
    gravar(exe, programaTeste("1.0.0.1"));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* secao : { "DANFE", "IMAGEM", "DLL" })
        Local(secao, "ATUALIZAR", QStringLiteral("0"));
    gravar(Arquivo("Schemas/NFe/leiauteNFe.xsd"), "antigo");
    auto rodar = [&] {
        QProcess p;
        p.setWorkingDirectory(fDir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIVO_CHAVE_ARQUIVO"), Arquivo("chave/notivo.chave"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(cli, { QStringLiteral("atualizar"), QStringLiteral("aplicar") });
        p.waitForFinished(120000);
        return std::make_pair(
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()));
    };

    // A text file in place of the program (what a broken mirror hands out with a valid listing).
    gravar(QDir(sim.Produto()).filePath(QStringLiteral("Notivo.exe")), "isto nao e um programa, so um texto\n");
    const auto antes = fotografia(fDir.path());
    const auto [codigo, saida] = rodar();
    EXPECT_NE(codigo, 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains("A nova versão não iniciou: a versão anterior do executável foi restaurada."))
        << saida.toStdString();
    EXPECT_FALSE(saida.contains("Executável atualizado")) << saida.toStdString();
    const auto depois = fotografia(fDir.path());
    EXPECT_TRUE(antes == depois) << diferenca(antes, depois);
    QProcess velho;
    velho.start(exe, {});
    ASSERT_TRUE(velho.waitForFinished(10000));
    EXPECT_EQ(velho.exitCode(), 0) << "o programa anterior ainda inicia";

    // A program that starts: installed, and the command says so.
    gravar(QDir(sim.Produto()).filePath(QStringLiteral("Notivo.exe")), programaTeste("1.0.0.4"));
    const auto [codigo2, saida2] = rodar();
    EXPECT_EQ(codigo2, 0) << saida2.toStdString();
    EXPECT_TRUE(saida2.contains("Executável atualizado")) << saida2.toStdString();
    EXPECT_EQ(ler(exe), programaTeste("1.0.0.4"));
    EXPECT_EQ(ler(Arquivo("Schemas/NFe/pasta/versao.txt")), "pacote Schemas 1.0.0.2\n");
    EXPECT_EQ(Local("SCHEMAS", "VERSAO"), "1.0.0.2");
    for (const QString& nome : fotografia(fDir.path()).keys())
        EXPECT_FALSE(
            nome.startsWith(".notivo") || nome.endsWith("_TMP") || nome.endsWith(".zip") || nome.endsWith(".novo"))
            << "sobra: " << nome.toStdString();
}
#endif

class AtualizacaoBanco : public BancosTeste, public Ambiente
{
protected:
    void SetUp() override
    {
        BancosTeste::SetUp();
        if (IsSkipped())
            return;
        Preparar(fDir.path());
        for (const char* secao : { "SCHEMAS", "DANFE", "IMAGEM", "DLL" })
            Local(secao, "ATUALIZAR", QStringLiteral("0"));
        gravar(Arquivo("notivo"), programaTeste("1.0.0.1"));
        Executa(QStringLiteral("DELETE FROM TB_LOG_VERSAO"));
        for (const char* t : { "TB_ATU_A", "TB_ATU_B" })
            try {
                Executa(QStringLiteral("DROP TABLE ") + QLatin1String(t));
            } catch (const std::exception&) {
            }
    }
    void TearDown() override
    {
        TSimuladorFabricanteTeste::Instancia().Controle(QString());
        BancosTeste::TearDown();
    }
    void Script(const QByteArray& aTexto)
    {
        gravar(QDir(TSimuladorFabricanteTeste::Instancia().Produto())
                   .filePath(QStringLiteral("ScriptAtualizacaoVersoes.sql")),
            aTexto);
    }
    bool Rodar()
    {
        auto m = Motor();
        m->SetVersaoBanco(TServiceAtualizacaoBanco::doVersaoBanco());
        m->SetEventoUpdateBD([this](const QStringList& aLinhas, const QString& aVersao) {
            try {
                TServiceAtualizacaoBanco::doExecutarVersao(aLinhas, aVersao);
                return true;
            } catch (const std::exception& e) {
                fRelatorio << MensagemDe(e);
                return false;
            }
        });
        m->ExecutarAtualizacaoComIni(true);
        return !m->FalhouBanco();
    }
    QStringList Versoes()
    {
        TClientDataSet cds;
        TServiceGeral::doOpenConsulta(QStringLiteral("SELECT VERSAO FROM TB_LOG_VERSAO ORDER BY VERSAO"), cds);
        QStringList v;
        for (cds.First(); !cds.Eof(); cds.Next())
            v << cds.FieldByName(QStringLiteral("VERSAO")).AsString().trimmed();
        return v;
    }
};

TEST_P(AtualizacaoBanco, TresVersoesComFalhaNoMeio)
{
    // The middle version fails at its second statement: the first version stays, the middle one is undone
    // as a whole where the database runs DDL in transactions, the last one does not run.
    Script("-- Script de atualização\n"
           "-- versão 1.0.0.1\n"
           "CREATE TABLE TB_JA_APLICADA (ID INTEGER);\n"
           "-- versão 1.0.0.2\n"
           "CREATE TABLE TB_ATU_A (ID INTEGER, NOME VARCHAR(20));\n"
           "INSERT INTO TB_ATU_A (ID, NOME) VALUES (1, 'um');\n"
           "INSERT INTO TB_ATU_A (ID, NOME) VALUES (2, 'um -- dois');\n" // dropped: a line with "--"
           "-- versão 1.0.0.3\n"
           "CREATE TABLE TB_ATU_B (ID INTEGER);\n"
           "INSERT INTO TB_NAO_EXISTE (ID) VALUES (1);\n"
           "-- versão 1.0.0.4\n"
           "ALTER TABLE TB_ATU_A ADD OBS VARCHAR(10);\n");
    EXPECT_FALSE(Rodar());
    const QString relatorio = fRelatorio.join('\n');
    EXPECT_TRUE(relatorio.contains("[Erro ao Executar Instrução SQL] Erro [EXECUTAR SQL]: "))
        << relatorio.toStdString();
    EXPECT_EQ(Versoes(), QStringList { "1.0.0.2" });
    EXPECT_EQ(TServiceLogAtualizacao::UltimaVersaoNoBanco().trimmed(), "1.0.0.2");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_ATU_A"), 1);
    EXPECT_FALSE(TServiceGeral::IsTabelaExiste(QStringLiteral("TB_ATU_B"))) << "versão 1.0.0.3 desfeita";
    EXPECT_FALSE(TServiceGeral::IsCampoExisteNaTabela(QStringLiteral("TB_ATU_A"), QStringLiteral("OBS")));

    // Mended script: the run goes on from the last good version, without running it again.
    Script("-- versão 1.0.0.2\n"
           "CREATE TABLE TB_ATU_A (ID INTEGER, NOME VARCHAR(20));\n"
           "-- versão 1.0.0.3\n"
           "CREATE TABLE TB_ATU_B (ID INTEGER);\n"
           "-- versão 1.0.0.4\n"
           "ALTER TABLE TB_ATU_A ADD OBS VARCHAR(10);\n");
    fRelatorio.clear();
    EXPECT_TRUE(Rodar()) << fRelatorio.join('\n').toStdString();
    EXPECT_EQ(Versoes(), (QStringList { "1.0.0.2", "1.0.0.3", "1.0.0.4" }));
    EXPECT_TRUE(TServiceGeral::IsCampoExisteNaTabela(QStringLiteral("TB_ATU_A"), QStringLiteral("OBS")));
    auto m = Motor();
    m->SetVersaoBanco(TServiceAtualizacaoBanco::doVersaoBanco());
    EXPECT_FALSE(m->ExistemAtualizacoesPendentes(true)) << "versão do servidor gravada";
}

// Not on MariaDB: it commits each DDL statement by itself, so a version that fails midway cannot be undone
// there (the case above expects it to be).
INSTANTIATE_TEST_SUITE_P(
    Bancos, AtualizacaoBanco, ::testing::Values(tbFirebird, tbSQLite, tbPostgreSQL), BancosTeste::Nome);
