/*
 * Exercises the reading and writing of String_Conexao.ini and the protection of the secret values
 * kept in it, on real files. The cases put text or raw bytes on disk, go through THelperIni or
 * TProtecaoDados, and then compare the returned value, the file or the error. The current
 * directory and the key file variable belong to the whole process, so these cases cannot run side
 * by side in one process. The last case starts its own threads, to race for the creation of the
 * key.
 */
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/TProtecaoDados.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

namespace {
// Every case runs in a fresh working directory with its own key file.
class IniTest : public ::testing::Test
{
protected:
    // Remembers the old directory before leaving it. The key path lies in a subfolder that does
    // not exist yet, so the first protected value has to create both folder and key.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        anterior = QDir::currentPath();
        QDir::setCurrent(dir.path());
        qputenv("NOTIVO_CHAVE_ARQUIVO", (dir.path() + QStringLiteral("/chave/notivo.chave")).toUtf8());
    }
    // Leaves the temporary folder before the dir member is destroyed and deletes it.
    void TearDown() override { QDir::setCurrent(anterior); }
    // Builds the path from dir, not from the current directory, so it reads the same file even
    // after a test has moved elsewhere.
    QString ler(const QString& aArquivo = QStringLiteral("String_Conexao.ini"))
    {
        QFile f(dir.path() + QLatin1Char('/') + aArquivo);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // Replaces the whole file. It is not opened in text mode, so CRLF reaches the disk exactly as
    // written in the test.
    void escrever(const QString& aTexto)
    {
        QFile f(dir.path() + QStringLiteral("/String_Conexao.ini"));
        f.open(QIODevice::WriteOnly);
        f.write(aTexto.toUtf8());
    }
    void escreverBytes(const QByteArray& aBytes)
    {
        QFile f(dir.path() + QStringLiteral("/String_Conexao.ini"));
        f.open(QIODevice::WriteOnly);
        f.write(aBytes);
    }
    // Returns the bytes undecoded, for the cases where the encoding itself is under test.
    QByteArray lerBytes()
    {
        QFile f(dir.path() + QStringLiteral("/String_Conexao.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QTemporaryDir dir;
    QString anterior;
};
} // namespace

TEST_F(IniTest, MissingFileAndKeysGiveTheCallersDefaults)
{
    EXPECT_EQ(THelperIni::doLeInteger("CONEXAO", "TIPO_BANCO", "", 0), 0);
    EXPECT_TRUE(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD", "", true));
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_PORTA", "", "587"), "587");
    EXPECT_FALSE(QFile::exists("String_Conexao.ini")); // reading never creates the file
}

TEST_F(IniTest, NumbersBooleansAndLettersAsStored)
{
    // Section and key names in lower case, blanks around the equals sign and a value that is not a
    // number, as a file edited by hand may have.
    escrever("[conexao]\r\ntipo_banco = 2\r\nPorta=abc\r\n[PARAMETROS]\r\nGRAVAR_LOG_SQL=0\r\nMODO_SINCRONO=5\r\n"
             "SMTP_TLS=T\r\nSMTP_SSL=F\r\n");
    EXPECT_EQ(THelperIni::doLeInteger("CONEXAO", "TIPO_BANCO", "", 0), 2); // case of names ignored
    EXPECT_EQ(THelperIni::doLeInteger("CONEXAO", "Porta", "", 3050), 3050); // not a number: default
    EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "GRAVAR_LOG_SQL", "", true));
    EXPECT_TRUE(THelperIni::doLeBoolean("PARAMETROS", "MODO_SINCRONO", "", false)); // any non-zero
    // The letters come back as text: turning T and F into a yes or no is left to the caller.
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_TLS", "", ""), "T");
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_SSL", "", ""), "F");
    // RPA_REFORMA_TRIBUTARIA absent: the settings window sees false, the assembly reads 1.
    EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "RPA_REFORMA_TRIBUTARIA", "", false));
    EXPECT_EQ(THelperIni::doLeInteger("PARAMETROS", "RPA_REFORMA_TRIBUTARIA", "", 1), 1);
}

// The first write creates the file and its section, and the second adds [CONEXAO] after a blank
// line. The third must go to the end of [PARAMETROS], not of the file, and the fourth replaces its
// line in place.
TEST_F(IniTest, WritingCreatesFileAndSectionAndKeepsOtherLines)
{
    THelperIni::doGravaBoolean("PARAMETROS", "EXIBE_DASHBOARD", "", false);
    THelperIni::doGravaString("CONEXAO", "Database", "", "C:\\dados\\NOTIVO.FDB");
    THelperIni::doGravaInteger("PARAMETROS", "FORCA_REFORMA_TRIBUTARIA", "", 1);
    THelperIni::doGravaBoolean("PARAMETROS", "EXIBE_DASHBOARD", "", true);
    EXPECT_EQ(ler(),
        "[PARAMETROS]\r\nEXIBE_DASHBOARD=1\r\nFORCA_REFORMA_TRIBUTARIA=1\r\n\r\n[CONEXAO]\r\n"
        "Database=C:\\dados\\NOTIVO.FDB\r\n");
    // Never cached: a value changed on disk is seen at once.
    escrever(ler().replace("EXIBE_DASHBOARD=1", "EXIBE_DASHBOARD=0"));
    EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD", "", true));
}

TEST_F(IniTest, FileIsLookedUpInTheCurrentDirectory)
{
    THelperIni::doGravaString("CONEXAO", "Servidor", "", "um");
    QTemporaryDir outra;
    QDir::setCurrent(outra.path());
    // The new folder has no file, so the caller's default comes back and not the value written a
    // moment ago in the other folder.
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Servidor", "", "nenhum"), "nenhum");
    THelperIni::doGravaString("CONEXAO", "Servidor", "", "dois");
    EXPECT_TRUE(QFile::exists(outra.path() + "/String_Conexao.ini"));
    // Goes back before outra goes out of scope and deletes the folder that is current until here.
    QDir::setCurrent(dir.path());
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Servidor", "", ""), "um");
}

TEST_F(IniTest, SecretsAreStoredProtectedAndReadInClear)
{
    const struct
    {
        const char* secao;
        const char* chave;
    } segredos[] = { { "CONEXAO", "Password" }, { "PARAMETROS", "SMTP_KEY" }, { "SOFTWARE_HOUSE", "HASH_CRT" } };
    for (const auto& s : segredos) {
        // The value has blanks, an equals sign and a semicolon, which an ini reader could take for
        // a separator or a comment.
        THelperIni::doGravaString(s.secao, s.chave, "", "s3nh@ = forte;");
        QString bruto;
        ASSERT_TRUE(THelperIni::doLeValorBruto(s.secao, s.chave, "", bruto));
        EXPECT_TRUE(bruto.startsWith(TProtecaoDados::PREFIXO)) << s.chave;
        EXPECT_EQ(THelperIni::doLeString(s.secao, s.chave, "", ""), "s3nh@ = forte;");
    }
    // Searches the whole file, so a clear copy left anywhere in it would show up, not just one
    // under the expected key.
    EXPECT_FALSE(ler().contains("s3nh@"));
    // The key file is readable by its owner alone.
    const auto permissoes = QFile(TProtecaoDados::ArquivoChave()).permissions();
    EXPECT_FALSE(permissoes & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(IniTest, PlainSecretIsReadAsIsAndProtectedAtNextSave)
{
    escrever("[CONEXAO]\r\nPassword=masterkey\r\n");
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password", "", ""), "masterkey");
    // Reads and saves the same value, as a settings window does when nothing was changed. That
    // alone must replace the clear text.
    THelperIni::doGravaString("CONEXAO", "Password", "", THelperIni::doLeString("CONEXAO", "Password", "", ""));
    EXPECT_FALSE(ler().contains("masterkey"));
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password", "", ""), "masterkey");
}

TEST_F(IniTest, ProtectedValueFromAnotherKeyOrDamagedIsRefusedClearly)
{
    const QString protegido = TProtecaoDados::Proteger("segredo");
    EXPECT_EQ(TProtecaoDados::Desproteger(protegido), "segredo");
    QString adulterado = protegido;
    // Picks B when the character is already A, otherwise A, so the text differs from the original
    // in every run.
    adulterado[adulterado.size() - 3] = adulterado.at(adulterado.size() - 3) == 'A' ? 'B' : 'A';
    EXPECT_THROW(TProtecaoDados::Desproteger(adulterado), EErro);

    // Points to a key file that does not exist yet, so the value meets a key other than the one
    // that protected it.
    qputenv("NOTIVO_CHAVE_ARQUIVO", (dir.path() + QStringLiteral("/outra.chave")).toUtf8());
    EXPECT_THROW(TProtecaoDados::Desproteger(protegido), EErro);

    // A key others can read is refused rather than used.
    QFile(dir.path() + "/outra.chave")
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // Works only if the call before has already created outra.chave: with no file there, the
    // change of permissions would have had nothing to act on.
    EXPECT_THROW(TProtecaoDados::Proteger("x"), EErro);
}

namespace {
// Windows-1252 keeps the euro sign at 0x80, where Latin-1 has a control character, so it is
// swapped before the conversion. Other characters that Windows-1252 places between 0x80 and 0x9F
// are not handled, so test texts must avoid them.
QByteArray windows1252(QString aTexto)
{
    QByteArray bytes = aTexto.replace(QChar(0x20AC), QChar(0x80)).toLatin1();
    return bytes;
}
// The encoder writes no byte order mark by default, so the mark is put in front by hand.
QByteArray utf16(const QString& aTexto, bool aLittleEndian)
{
    QStringEncoder e(aLittleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return QByteArray(aLittleEndian ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(e.encode(aTexto));
}
} // namespace

TEST_F(IniTest, FilesOfWindowsProgramsKeepTheirEncodingAndUntouchedBytes)
{
    // The comment line with the euro sign is never touched by the writes, so it shows whether
    // untouched text keeps its bytes.
    const QString antes = "; preço em € e configurações\r\n[PARAMETROS]\r\nSMTP_USER=josé@ação.com\r\n"
                          "SMTP_PORTA=587\r\n";
    const QString depois = "; preço em € e configurações\r\n[PARAMETROS]\r\nSMTP_USER=josé@ação.com\r\n"
                           "SMTP_PORTA=465\r\n\r\n[CONEXAO]\r\nServidor=São Paulo\r\n";
    const struct
    {
        const char* nome;
        std::function<QByteArray(const QString&)> codificar;
    } casos[] = {
        { "UTF-8", [](const QString& t) { return t.toUtf8(); } },
        { "UTF-8 com BOM", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); } },
        { "UTF-8 com quebras Unix", [](QString t) { return t.replace("\r\n", "\n").toUtf8(); } },
        { "Windows-1252", [](const QString& t) { return windows1252(t); } },
        { "UTF-16LE com BOM", [](const QString& t) { return utf16(t, true); } },
        { "UTF-16BE com BOM", [](const QString& t) { return utf16(t, false); } },
    };
    for (const auto& caso : casos) {
        escreverBytes(caso.codificar(antes));
        EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_USER", "", ""), "josé@ação.com") << caso.nome;
        THelperIni::doGravaString("PARAMETROS", "SMTP_PORTA", "", "465");
        THelperIni::doGravaString("CONEXAO", "Servidor", "", "São Paulo");
        // The expected text goes through the same encoder as the input, so the new lines must
        // follow the file's own encoding, mark and line breaks: in the Unix row the added section
        // has to end in LF alone.
        EXPECT_EQ(lerBytes(), caso.codificar(depois)) << caso.nome;
        EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Servidor", "", ""), "São Paulo") << caso.nome;
    }
}

TEST_F(IniTest, UnreadableFileIsRefusedClearlyAndNeverRewritten)
{
    // The first row cuts off the two mark bytes. The second gives its length of 16, because the
    // NUL bytes would otherwise end the literal early. In the third, E3 followed by a plain o is
    // not valid UTF-8, although the mark announces it.
    const struct
    {
        const char* nome;
        QByteArray bytes;
    } casos[] = {
        { "UTF-16 sem BOM", utf16("[CONEXAO]\r\nServidor=x\r\n", true).mid(2) },
        { "binário", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) },
        { "BOM UTF-8 sobre Windows-1252", "\xEF\xBB\xBF[CONEXAO]\r\nServidor=S\xE3o\r\n" },
    };
    for (const auto& caso : casos) {
        escreverBytes(caso.bytes);
        try {
            THelperIni::doLeString("CONEXAO", "Servidor", "", "");
            ADD_FAILURE() << caso.nome;
        } catch (const EErro& e) {
            EXPECT_TRUE(e.Mensagem().startsWith("Não foi possível ler o arquivo de configuração")) << caso.nome;
        }
        // Writing has to fail as well: saving a file that was not understood would destroy what it
        // held.
        EXPECT_THROW(THelperIni::doGravaString("CONEXAO", "Servidor", "", "y"), EErro) << caso.nome;
        EXPECT_EQ(lerBytes(), caso.bytes) << caso.nome;
    }
    // A value Windows-1252 cannot hold is refused too, leaving the file as it was.
    escreverBytes(windows1252("[CONEXAO]\r\nServidor=São\r\n"));
    // The byte E3 in São is what tells this file from UTF-8. With ASCII alone it would be valid
    // UTF-8 and could take the Chinese characters.
    EXPECT_THROW(THelperIni::doGravaString("CONEXAO", "Database", "", "C:\\数据\\NOTIVO.FDB"), EErro);
    EXPECT_EQ(lerBytes(), windows1252("[CONEXAO]\r\nServidor=São\r\n"));
}

TEST_F(IniTest, FirstRunsAtTheSameTimeShareOneKey)
{
    // Every run protects a value while no key file exists yet; each value must open afterwards.
    constexpr int n = 8;
    std::latch largada(n);
    // Sized before the threads start, and each thread writes only its own index, so no lock is
    // needed.
    std::vector<QString> protegidos(n), erros(n);
    std::vector<std::thread> execucoes;
    for (int i = 0; i < n; ++i)
        execucoes.emplace_back([&, i] {
            // Holds each thread until all eight have arrived, to make them look for the missing
            // key at nearly the same moment.
            largada.arrive_and_wait();
            try {
                protegidos[i] = TProtecaoDados::Proteger(QStringLiteral("senha %1").arg(i));
            } catch (const EErro& e) {
                // An exception leaving a thread would end the whole program, so the text is kept
                // and checked after the join.
                erros[i] = e.Mensagem();
            }
        });
    for (auto& t : execucoes)
        t.join();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(erros[i], "");
        // Opens with the key that ended up on disk. A run that had protected its value with a key
        // later overwritten by another would fail here.
        EXPECT_EQ(TProtecaoDados::Desproteger(protegidos[i]), QStringLiteral("senha %1").arg(i));
    }
}
