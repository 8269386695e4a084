// The online services of the registries against maker-sim (one process for the binary, faults switched
// per case through its controle.ini), and the certificate actions: A1 files, A3 in SoftHSM2 tokens, the
// ICP-Brasil chain and the expiry warnings.
#include "../comum/MensagemDaAcao.h"
#include "BancoTeste.h"
#include "TokensSoftHSM.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THttpCurl.h"
#include "registries/TConsultaCep.h"
#include "registries/THelperRequestPadrao.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceIbpt.h"
#include "registries/TTarefaIbpt.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace AuxiliarTesteSSL;

namespace {

// Owns the one maker-sim process the tests share, and the folder it works in. The first
// Instancia() starts the process and waits for the address it prints; from then on tests reach it
// over the network at Endereco(), read the files it leaves in Pasta(), and switch its faults by
// rewriting controle.ini there. A fault stays in force for later requests until the next
// Controle() call, whichever test makes it.
class TSimuladorFabricanteTeste
{
public:
    static TSimuladorFabricanteTeste& Instancia()
    {
        // Built on the first call, so the process starts only when a test needs it, and destroyed
        // at program exit. If the constructor throws, the static stays unbuilt and the next call
        // tries to start the simulator again.
        static TSimuladorFabricanteTeste s;
        return s;
    }
    QString Pasta() const { return fPasta.path(); }
    QString Endereco() const { return fEndereco; }
    // Faults of the next requests ("Http500=true\nServico=viacep"); empty: none.
    void Controle(const QString& aIni)
    {
        const QString arq = QDir(fPasta.path()).filePath(QStringLiteral("controle.ini"));
        // The old file goes first, so an empty aIni leaves no file and hence no faults, and a new
        // set of faults never mixes with the one before.
        QFile::remove(arq);
        if (aIni.isEmpty())
            return;
        QFile f(arq);
        f.open(QIODevice::WriteOnly);
        // aIni may hold several keys split by line feeds: "Http500=true\nServico=viacep" becomes
        // two lines under [General].
        f.write("[General]\n" + aIni.toUtf8() + "\n");
    }
    ~TSimuladorFabricanteTeste()
    {
        // The process must be gone before the members are destroyed: fPasta is declared first and
        // so removed last, when nothing writes into it any more. The wait ends after 5 s at most.
        fProcesso.kill();
        fProcesso.waitForFinished(5000);
    }

private:
    TSimuladorFabricanteTeste()
    {
        // The 1500 is the size of the IBPT table served when controle.ini does not ask for
        // another; DownloadDaTabelaIbptEmSegundoPlano counts on that number.
        fProcesso.start(QStringLiteral(NOTIVO_MAKER_SIM),
            { QStringLiteral("--pasta"), fPasta.path(), QStringLiteral("--linhas-ibpt"), QStringLiteral("1500") });
        if (!fProcesso.waitForStarted(10000))
            throw std::runtime_error("maker-sim não iniciou");
        // A read may bring only part of a line, so this loops until a whole one is buffered. Each
        // wait allows 60 s; a process that ends or stays silent that long becomes an exception
        // carrying its error output.
        while (!fProcesso.canReadLine())
            if (!fProcesso.waitForReadyRead(60000))
                throw std::runtime_error(
                    ("maker-sim não respondeu: " + fProcesso.readAllStandardError()).toStdString());
        // The first line printed is the base address. Its line end is trimmed off, since the
        // string is put straight in front of the paths of the requests.
        fEndereco = QString::fromUtf8(fProcesso.readLine()).trimmed();
    }
    // The declaration order matters: the folder has to outlive the process that uses it.
    QTemporaryDir fPasta;
    QProcess fProcesso;
    QString fEndereco;
};

// Fixture that points the program's online services at the simulator through the test's own
// String_Conexao.ini. Faults and time-outs are shared by the whole binary, so SetUp puts both back
// to known values and TearDown clears the faults again.
class Fabricante : public BancoTeste
{
protected:
    void SetUp() override
    {
        BancoTeste::SetUp();
        // An environment variable holds for the whole process, so it is set again here for each
        // test, with a path in the test folder.
        qputenv("NOTIVO_CHAVE_ARQUIVO", fDir.filePath(QStringLiteral("notivo.chave")).toUtf8());
        TSimuladorFabricanteTeste& sim = TSimuladorFabricanteTeste::Instancia();
        // The simulator outlives a single test, so a test must not start with the faults of
        // another one.
        sim.Controle(QString());
        const QString ini = fDir.filePath(QStringLiteral("String_Conexao.ini"));
        auto grava = [&](const char* aChave, const QString& aValor) {
            THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QLatin1String(aChave), ini, aValor);
        };
        // This base carries the /system/v1 prefix, which the CNPJ request continues with
        // /cnpj/find/12345678000195/0/0; the keys below take the bare address.
        grava("REST_API_BASE", sim.Endereco() + QStringLiteral("/system/v1"));
        // Both CEP services live at the same address, so a fault meant for the primary alone has
        // to name it in controle.ini with Servico=viacep.
        grava("CEP_BASE_PRIMARIO", sim.Endereco());
        grava("CEP_BASE_SECUNDARIO", sim.Endereco());
        grava("SERVIDOR_ATUALIZACAO", sim.Endereco());
        grava("ARQUIVO_CA_ADICIONAL", QDir(sim.Pasta()).filePath(QStringLiteral("ac-teste.pem")));
        grava("ENDERECO_TESTE_INTERNET", QString());
        // Static members: the tests that lower them to 300 or 400 ms do not put them back, they
        // rely on this line and the next to do it for the test that follows.
        THelperRequestPadrao::fTempoLimiteMs = 30000;
        TConsultaCep::fTempoLimiteMs = 5000;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a failed ASSERT too, so a test that stops halfway still
        // leaves no fault behind.
        TSimuladorFabricanteTeste::Instancia().Controle(QString());
        BancoTeste::TearDown();
    }
    static void Controle(const QString& aIni) { TSimuladorFabricanteTeste::Instancia().Controle(aIni); }
    // Changes one key in the middle of a test, over the values SetUp wrote.
    static void Ini(const char* aChave, const QString& aValor)
    {
        THelperIni::doGravaString(
            QStringLiteral("PARAMETROS"), QLatin1String(aChave), QStringLiteral("String_Conexao.ini"), aValor);
    }
};

} // namespace

TEST_F(Fabricante, EmpresaPeloCnpjComoDigitado)
{
    // The mask typed by the user must not get in the way: this is the company 12345678000195. The
    // second lookup below passes bare digits, and the two answers cover CRT 3 and CRT 1.
    const TDadosEmpresa e = THelperRequestPadrao::RequestCnpjApi(QStringLiteral("12.345.678/0001-95"), false);
    EXPECT_EQ(e.RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(e.IBGE, "3550308");
    EXPECT_EQ(e.Rua, "Praça da Sé");
    EXPECT_EQ(e.CRT, "3");
    const TDadosEmpresa m = THelperRequestPadrao::RequestCnpjApi(QStringLiteral("06990590000123"), false);
    EXPECT_EQ(m.Numero, "0"); // null number
    EXPECT_EQ(m.Complemento, "");
    EXPECT_EQ(m.CRT, "1");
    // A CNPJ the service does not know gives "no data". The next check is another case: " ./- "
    // holds no digit at all, so the user is asked for a CNPJ instead.
    EXPECT_EQ(MensagemDaAcao([] { THelperRequestPadrao::RequestCnpjApi(QStringLiteral("99999999000191"), false); }),
        "[ERRO AO CONSULTAR EMPRESA] \r\nConsulta não retornou dados !");
    EXPECT_EQ(MensagemDaAcao([] { THelperRequestPadrao::RequestCnpjApi(QStringLiteral(" ./- "), false); }),
        "[ERRO AO CONSULTAR EMPRESA] \r\nInforme um CNPJ para consulta !");
}

// Every fault of the maker's side becomes the calling feature's own message.
TEST_F(Fabricante, FalhasDaApiViramMensagensClaras)
{
    // One fault and the message it must give in three features that call the same API. In
    // CClassTrib a "*" accepts whatever message comes, as long as there is one.
    struct TCaso
    {
        const char* Controle;
        QString Cnpj, CClassTrib, Smtp;
    };
    const QString prefixo = QStringLiteral("[ERRO AO CONSULTAR EMPRESA] \r\n");
    // The same fault may read differently by feature: an HTTP 500 and an empty body give the
    // cClassTrib update one message, while the CNPJ and SMTP requests tell them apart. The
    // trailing spaces in the texts are part of the comparison.
    const TCaso casos[] = {
        { "Http500=true", prefixo + "Consulta não retornou dados !", "Requisição retornou vazia ",
            "[ERRO AO CONSULTAR:] Consulta não retornou dados !" },
        { "Vazio=true", prefixo + "JSON inválido: não foi possível fazer o parse.", "Requisição retornou vazia ",
            "[ERRO AO CONSULTAR:] JSON inválido: não foi possível fazer o parse." },
        { "Malformado=true", prefixo + "JSON inválido: não foi possível fazer o parse.", "*",
            "[ERRO AO CONSULTAR:] JSON inválido: não foi possível fazer o parse." },
        { "SemResult=true", prefixo + "Consulta retornou resultado vazio !", "\"result\" não é uma lista",
            "[ERRO AO CONSULTAR:] Consulta retornou resultado vazio !" },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Controle);
        // No Servico key here, so the fault meets the three requests below alike.
        Controle(QLatin1String(caso.Controle));
        EXPECT_EQ(MensagemDaAcao([] { THelperRequestPadrao::RequestCnpjApi(QStringLiteral("12345678000195"), false); }),
            caso.Cnpj);
        const QString cclass = MensagemDaAcao([] { TServiceCstCClassTrib::AtualizacaoAutomatica(); });
        if (caso.CClassTrib == QLatin1String("*"))
            EXPECT_FALSE(cclass.isEmpty());
        else
            EXPECT_EQ(cclass, caso.CClassTrib);
        EXPECT_EQ(MensagemDaAcao([] { THelperRequestPadrao::doRequestSmtp(); }), caso.Smtp);
    }
    // An answer later than the time-out.
    Controle(QStringLiteral("Atraso=1500\nServico=cnpj"));
    // The answer comes after 1500 ms and the limit is 300, so the client gives up first; with the
    // 30000 of SetUp the answer would arrive in time. The message names the full address asked.
    THelperRequestPadrao::fTempoLimiteMs = 300;
    EXPECT_EQ(MensagemDaAcao([] { THelperRequestPadrao::RequestCnpjApi(QStringLiteral("12345678000195"), false); }),
        prefixo + "Erro HTTP: tempo limite esgotado sem resposta do servidor ("
            + TSimuladorFabricanteTeste::Instancia().Endereco() + "/system/v1/cnpj/find/12345678000195/0/0)");
    // With the fault gone the next request works although the limit is still 300 ms, so the
    // failures above left nothing broken behind.
    Controle(QString());
    const TConfigSmtp smtp = THelperRequestPadrao::doRequestSmtp();
    EXPECT_EQ(smtp.Servidor, "smtp.fabricante.teste");
    EXPECT_EQ(smtp.Senha, "chave-smtp-de-teste");
    EXPECT_EQ(smtp.Porta, "587");
    EXPECT_EQ(smtp.Autenticacao, "TLS");
}

TEST_F(Fabricante, CClassTribBaixadaPelaAtualizacaoAutomatica)
{
    // Ages every row so that an update is due, and marks each with VELHO so that a row the
    // download did not replace can be counted afterwards.
    Executa("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET DATA_ATUALIZACAO = '2020-01-01 00:00:00', NOME_CCLASSTRIB = 'VELHO'");
    ASSERT_TRUE(TServiceCstCClassTrib::PodeAtualizar());
    // The return value is the number of rows loaded and must match what the table then holds, so
    // neither old rows nor lost ones go unnoticed.
    const int linhas = TServiceCstCClassTrib::AtualizacaoAutomatica();
    EXPECT_EQ(linhas, Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS"));
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE NOME_CCLASSTRIB = 'VELHO'"), 0);
    // The rows have just been renewed, so no update is due any more.
    EXPECT_FALSE(TServiceCstCClassTrib::PodeAtualizar());
    Ini("REST_API_BASE", QString()); // not configured: nothing asked
    // -1 means that no update was tried, which a caller can tell from a count of rows.
    EXPECT_EQ(TServiceCstCClassTrib::AtualizacaoAutomatica(), -1);
}

TEST_F(Fabricante, CepPrimarioDepoisOSegundoServico)
{
    // One postal code under one state of the two services. Resultado is compared as a beginning
    // only, since the time-out message goes on after the text given here.
    struct TCaso
    {
        const char* Regra;
        const char* Controle;
        const char* Cep;
        bool Segundo;
        QString Resultado; // municipality found, or the message
    };
    // The rule the rows pin down: when the primary fails and the second does not know the code,
    // the user sees the primary's failure, not "não encontrado", because the code may well exist.
    // When both fail, both messages come, one per line. "Not found" is left for the cases where no
    // service failed.
    const TCaso casos[] = {
        { "primário", "", "01001-000", true, "São Paulo" },
        { "só o segundo conhece", "", "69900062", true, "Rio Branco" },
        { "ninguém conhece", "", "11111111", true, "CEP \"11111111\" não encontrado !" },
        { "sem o segundo serviço", "", "69900062", false, "CEP \"69900062\" não encontrado !" },
        { "primário fora, segundo responde", "Http500=true\nServico=viacep", "01310100", true, "São Paulo" },
        { "primário fora, segundo não conhece", "Http500=true\nServico=viacep", "11111111", true,
            "ViaCEP: o serviço respondeu HTTP 500" },
        { "primário com resposta inválida", "Malformado=true\nServico=viacep", "11111111", true,
            "ViaCEP: resposta inválida (JSON inválido: não foi possível fazer o parse.)" },
        { "os dois fora", "Http500=true", "01001000", true,
            "ViaCEP: o serviço respondeu HTTP 500\r\nOpenCEP: o serviço respondeu HTTP 500" },
        { "primário demora", "Atraso=1500\nServico=viacep", "11111111", true,
            "ViaCEP: Erro HTTP: tempo limite esgotado" },
    };
    // Below the 1500 ms delay of the last case, so that one ends in a time-out.
    TConsultaCep::fTempoLimiteMs = 400;
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Regra);
        Controle(QLatin1String(caso.Controle));
        Ini("CONSULTAR_SEGUNDO_WS_CEP", caso.Segundo ? QStringLiteral("1") : QStringLiteral("0"));
        TConsultaCep::TEndereco e;
        // A failure comes as a message and a success in e, so EnderecoOK decides which of the two
        // is compared with Resultado.
        const QString m = MensagemDaAcao([&] { TConsultaCep::DoConsultaCEP(QLatin1String(caso.Cep), e); });
        EXPECT_TRUE((e.EnderecoOK ? e.Municipio : m).startsWith(caso.Resultado))
            << (e.EnderecoOK ? e.Municipio : m).toStdString();
        if (e.EnderecoOK) {
            // An IBGE municipality code has 7 digits, as 3550308 for São Paulo.
            EXPECT_EQ(e.CodigoIBGE.size(), 7);
        }
    }
    // A service nobody answers at.
    QTcpServer fechado;
    // Listening without a port number lets the system pick a free one. Closing the server then
    // leaves an address where a connection is refused at once, with no wait for the time-out.
    fechado.listen(QHostAddress::LocalHost);
    const quint16 porta = fechado.serverPort();
    fechado.close();
    Controle(QString());
    Ini("CEP_BASE_PRIMARIO", QStringLiteral("https://127.0.0.1:%1").arg(porta));
    // With the second service off, the message can only come from the primary.
    Ini("CONSULTAR_SEGUNDO_WS_CEP", QStringLiteral("0"));
    TConsultaCep::TEndereco e;
    EXPECT_TRUE(MensagemDaAcao([&] {
        TConsultaCep::DoConsultaCEP(QStringLiteral("01001000"), e);
    }).startsWith("ViaCEP: Erro HTTP: não foi possível conectar ao servidor"));
    // Seven digits must be refused before any request: the base still points at the closed port,
    // so a request would have given the connection message instead.
    EXPECT_EQ(MensagemDaAcao([&] { TConsultaCep::DoConsultaCEP(QStringLiteral("0100100"), e); }),
        "CEP deve possuir 8 dígitos !");
}

namespace {
// How a run ended. The defaults stand for a run that never reported its end, so a missing
// Concluida shows up as a failure with quantity -1.
struct TFimTarefa
{
    bool Ok = false;
    QString Erro;
    int Quantidade = -1;
    QStringList Log;
};

TFimTarefa rodar(TTarefaIbpt& aTarefa)
{
    TFimTarefa fim;
    // Connected before Iniciar so the first log line is not missed. There is no context object, so
    // the handlers run in the thread that emits, and they write to the local fim: the task has to
    // be over before this function returns.
    QObject::connect(&aTarefa, &TTarefaIbpt::Log, [&](const QString& t) { fim.Log << t; });
    QObject::connect(&aTarefa, &TTarefaIbpt::Concluida, [&](bool aOk, const QString& aErro, int aQtde) {
        fim.Ok = aOk;
        fim.Erro = aErro;
        fim.Quantidade = aQtde;
    });
    aTarefa.Iniciar();
    // Waits up to 120 s; fim is complete only once the task has ended.
    EXPECT_TRUE(aTarefa.Aguardar(120000));
    return fim;
}

TTarefaIbpt::TOpcoes opcoes(const QString& aPasta)
{
    TTarefaIbpt::TOpcoes o;
    o.Arquivo = QDir(aPasta).filePath(TServiceIbpt::NomeArquivo(QStringLiteral("SP")));
    o.Url = TServiceIbpt::UrlArquivo(TServiceIbpt::NomeArquivo(QStringLiteral("SP")));
    // The task gets a factory made from the main connection instead of the connection itself,
    // because a Qt SQL connection may only be used in the thread that created it.
    o.FabricaConexao = TServiceIbpt::doFabricaConexao(TdmDados::Conexao());
    return o;
}
} // namespace

// The background run: download, reading and the load in the task's thread; bad files and a cancel keep the
// table that was there.
TEST_F(Fabricante, DownloadDaTabelaIbptEmSegundoPlano)
{
    TTarefaIbpt boa(opcoes(fDir.path()));
    const TFimTarefa ok = rodar(boa);
    ASSERT_TRUE(ok.Ok) << ok.Erro.toStdString();
    // The row count given to the simulator at its start; no fault or other size is set yet.
    EXPECT_EQ(ok.Quantidade, 1500);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1500);
    // Only the first and last log lines are fixed by position; the line with the count may stand
    // anywhere between them.
    EXPECT_EQ(ok.Log.first(), "Verificando internet ...");
    EXPECT_EQ(ok.Log.last(), "Download e Atualização finalizados com sucesso ...");
    EXPECT_TRUE(ok.Log.contains("Executando 1500 Inserções, aguarde ..."));

    const struct
    {
        const char* Controle;
        QString Inicio;
    } falhas[] = {
        { "FormatoIbpt=truncado", "Arquivo de tabela IBPT inválido (linha " },
        { "FormatoIbpt=utf16", "Arquivo de tabela IBPT inválido (linha 1): codificação UTF-16" },
        { "LinhasIbpt=999", "Não existem registros de baixados !" },
        { "Http500=true", "Download falhou: HTTP 500" },
    };
    // Each failure needs a new task. The messages are compared by their beginning, as the
    // truncated file's line number is not fixed here. The 999-row file is well formed and still
    // refused, whereas the 1500-row one was loaded.
    for (const auto& f : falhas) {
        SCOPED_TRACE(f.Controle);
        Controle(QLatin1String(f.Controle));
        TTarefaIbpt ruim(opcoes(fDir.path()));
        const TFimTarefa fim = rodar(ruim);
        EXPECT_FALSE(fim.Ok);
        EXPECT_TRUE(fim.Erro.startsWith(f.Inicio)) << fim.Erro.toStdString();
        // The 1500 rows of the good run have to survive each failure.
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1500);
    }

    // A larger file, so that the run is still going when the cancel comes.
    Controle(QStringLiteral("LinhasIbpt=20000"));
    TTarefaIbpt cancelada(opcoes(fDir.path()));
    QObject::connect(&cancelada, &TTarefaIbpt::Progresso, [&](int aAtual, int aMaximo) {
        // Reacts only to the progress that counts to 20000, and only from 500 on, so the cancel
        // falls in the middle of the work. The count of 1500 further down shows that nothing of
        // the interrupted run stays.
        if (aMaximo == 20000 && aAtual >= 500)
            cancelada.Cancelar();
    });
    const TFimTarefa fim = rodar(cancelada);
    EXPECT_FALSE(fim.Ok);
    EXPECT_EQ(fim.Erro, "Operação cancelada pelo usuário.");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1500);
}

TEST_F(Fabricante, PastaDoServidorDeAtualizacaoAssinada)
{
    const QString base = TSimuladorFabricanteTeste::Instancia().Endereco() + QStringLiteral("/atualizacao/");
    const QString ini = fDir.filePath("VersaoServidor.ini"), sig = fDir.filePath("VersaoServidor.ini.sig");
    // The version file comes through download.php and its signature by a plain path; the folder
    // answers both forms.
    THttpCurl::Baixar(base + "ospreynf/download.php?file=VersaoServidor.ini", ini, 5000);
    THttpCurl::Baixar(base + "ospreynf/VersaoServidor.ini.sig", sig, 5000);
    QFile fIni(ini), fSig(sig),
        fPub(QDir(TSimuladorFabricanteTeste::Instancia().Pasta()).filePath("fabricante-publica.pem"));
    ASSERT_TRUE(fIni.open(QIODevice::ReadOnly) && fSig.open(QIODevice::ReadOnly) && fPub.open(QIODevice::ReadOnly));
    // The signature file is Base64 text and is decoded, while the version file is kept byte for
    // byte as downloaded, since a changed line end would spoil the check.
    const QByteArray texto = fIni.readAll(), assinatura = QByteArray::fromBase64(fSig.readAll().trimmed()),
                     pub = fPub.readAll();
    // The BIO reads from pub without copying it, so pub must live until BIO_free. The key is an
    // object of its own and is freed apart, after the check.
    BIO* b = BIO_new_mem_buf(pub.constData(), static_cast<int>(pub.size()));
    EVP_PKEY* chave = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, chave);
    // OpenSSL returns 1 only for a signature that matches; 0 and negative values are a mismatch or
    // an error, hence the exact comparison with 1 below.
    const int verificado = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(assinatura.constData()),
        static_cast<size_t>(assinatura.size()), reinterpret_cast<const unsigned char*>(texto.constData()),
        static_cast<size_t>(texto.size()));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(chave);
    EXPECT_EQ(verificado, 1);

    // Every package named has its SHA-256, and the simulator's address.
    const QRegularExpression par(QStringLiteral("URL=(\\S+)\\nSHA256=([0-9a-f]{64})"));
    int pacotes = 0;
    // The counter both names the target file and gives the total. A package whose URL line is not
    // followed directly by 64 lowercase hex digits does not match, and then the total misses 6.
    for (auto it = par.globalMatch(QString::fromUtf8(texto)); it.hasNext(); ++pacotes) {
        const auto m = it.next();
        const QString destino = fDir.filePath(QStringLiteral("pacote%1").arg(pacotes));
        THttpCurl::Baixar(m.captured(1), destino, 5000);
        QFile f(destino);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // toHex writes lowercase, the same form the pattern accepts.
        EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()),
            m.captured(2));
    }
    EXPECT_EQ(pacotes, 6);
    // The target is the version file downloaded above, which lets the next check see that a 404
    // does not touch it.
    EXPECT_TRUE(MensagemDaAcao([&] {
        THttpCurl::Baixar(base + "ospreynf/download.php?file=../controle.ini", ini, 5000);
    }).startsWith("Download falhou: HTTP 404"));
    EXPECT_TRUE(QFile::exists(ini)); // a failed download leaves the file it would replace
}

TEST_F(Fabricante, CertificadoA1TestadoAssinandoECadeiaIcpBrasil)
{
    const QByteArray pfx = Gerador().PFX(Gerador().EmpresaTeste(), SENHA, true);
    EXPECT_EQ(TServiceCertificado::doLerNumeroSerieA1(pfx, SENHA), Gerador().EmpresaTeste().NumeroSerie());
    // The empty argument is the serial number, which an A1 certificate does not need: it is read
    // from the PFX bytes with the password. The A3 test does the reverse, with no bytes and a
    // serial number.
    const TDadosCertificado d = TServiceCertificado::doTestar(QStringLiteral("A1"), pfx, QString(), SENHA);
    EXPECT_EQ(d.CNPJ, "12345678000195");
    EXPECT_FALSE(MensagemDaAcao([&] {
        TServiceCertificado::doTestar(QStringLiteral("A1"), pfx, QString(), QStringLiteral("errada"));
    }).isEmpty());
    EXPECT_EQ(MensagemDaAcao([&] { TServiceCertificado::doTestar(QString(), pfx, QString(), SENHA); }),
        "Informe o Tipo do Certificado Digital !");

    // Starts with the opposite of the expected answer, so the check fails if doCadeia does not set
    // it. The second call starts from the false of the first for the same effect.
    bool confiavel = true;
    QString motivo;
    QStringList cadeia = TServiceCertificado::doCadeia(Gerador().EmpresaTeste().DER(), confiavel, motivo);
    EXPECT_FALSE(confiavel);
    EXPECT_EQ(motivo, "a cadeia não chega a uma autoridade raiz da ICP-Brasil");
    // A real e-CNPJ of a sample NF-e: its chain ends at an ICP-Brasil root (expired since, still its chain).
    QFile amostra(QStringLiteral(
        NOTIVO_REFERENCE_DIR "/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml"));
    ASSERT_TRUE(amostra.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(amostra.readAll());
    const QString b64
        = QRegularExpression(QStringLiteral("<X509Certificate>([^<]+)</X509Certificate>")).match(xml).captured(1);
    // The certificate in the XML is Base64 text of the DER bytes, the form doCadeia takes. Line
    // breaks within it do no harm, as fromBase64 skips characters outside the alphabet.
    cadeia = TServiceCertificado::doCadeia(QByteArray::fromBase64(b64.toLatin1()), confiavel, motivo);
    EXPECT_TRUE(confiavel) << motivo.toStdString();
    // Stops here on a short chain, since first() and last() need a list that is not empty. The
    // order is holder first, root last, with at least one authority between them.
    ASSERT_GE(cadeia.size(), 3);
    EXPECT_TRUE(cadeia.first().startsWith("BORRACHEIRO SUPER LTDA"));
    EXPECT_TRUE(cadeia.last().contains("Raiz Brasileira")) << cadeia.last().toStdString();

    int nivel = -1;
    // A fixed day keeps the table below independent of the clock.
    const QDate hoje(2026, 5, 10);
    // Both edges of each level: 31 days left gives 0, 30 and 16 give 1, 15 and 2 give 2, 1 and the
    // day itself give 3, the day after gives 4. With 15 days the expiry is 2026-05-25.
    const struct
    {
        int Dias, Nivel;
    } avisos[] = { { 31, 0 }, { 30, 1 }, { 16, 1 }, { 15, 2 }, { 2, 2 }, { 1, 3 }, { 0, 3 }, { -1, 4 } };
    for (const auto& a : avisos) {
        const QString texto = TServiceCertificado::doAvisoValidade(hoje.addDays(a.Dias), hoje, nivel);
        EXPECT_EQ(nivel, a.Nivel) << a.Dias;
        // A text comes with each level except 0.
        EXPECT_EQ(texto.isEmpty(), a.Nivel == 0) << a.Dias;
    }
}

TEST_F(Fabricante, CertificadoA3EscolhidoNoTokenPKCS11)
{
    // Without a working token there is nothing to test, so the case is skipped with the reason
    // instead of failing.
    const QString erro = TokensSoftHSM::Instancia().Erro;
    if (!erro.isEmpty())
        GTEST_SKIP() << qPrintable(erro);
    Ini("MODULO_PKCS11", MODULO_SOFTHSM);
    const TListaCertificados lista = TServiceCertificado::doListarStore();
    QStringList cnpjs;
    for (const TDadosCertificado& d : lista)
        cnpjs << d.CNPJ;
    // Sorted because the order in which the token lists its certificates is no part of the check.
    cnpjs.sort();
    EXPECT_EQ(cnpjs, (QStringList { "11222333000181", "12345678000195" })); // the token's CA is not offered
    // The certificate is found in the token by its serial number, and the PIN takes the place of
    // the password.
    const TDadosCertificado d
        = TServiceCertificado::doTestar(QStringLiteral("A3"), {}, Gerador().EmpresaTeste().NumeroSerie(), PIN);
    EXPECT_EQ(d.Tipo, 2);
    EXPECT_EQ(d.RazaoSocial, "EMPRESA TESTE LTDA");
}
