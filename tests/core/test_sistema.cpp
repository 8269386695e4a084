/*
 * Checks the small system helpers: cutting decimals, number and version text, list membership, a
 * wait that keeps events running, the comparison with the server's date, and the unwrapping of a
 * REST answer. The date test starts a tiny HTTP server on its own thread and writes its address
 * into the INI settings, so the helper makes a real request without leaving the machine. It works
 * in a temporary current directory and returns to the previous one at the end.
 */
#include "core/EErro.h"
#include "core/TApiRest.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

TEST(Sistema, TruncaValoresCutsTheShortestDecimalTextNeverRounds)
{
    const struct
    {
        int decimais;
        double valor;
        double esperado;
    } casos[] = {
        { 2, 12.3456, 12.34 },
        { 2, 0.999, 0.99 },
        { 2, 5, 5 },
        { 0, 12.99, 12 },
        { 2, 0.29, 0.29 }, // 0.28999... in binary: the text form keeps it exact
        { 2, 1.005, 1.0 },
        { 4, 2.718281828, 2.7182 },
        { 2, -3.14159, -3.14 },
        { 2, 1e-7, 0 },
        { 2, 1e20, 1e20 },
    };
    // The 0.29 row is the one that plain arithmetic would miss: 0.29 * 100 gives 28.999..., which
    // truncates to 0.28. Negative values are cut toward zero, and 1e-7 and 1e20 cover very small
    // and very large numbers.
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(THelperSystem::doTruncaValores(c.decimais, c.valor), c.esperado)
            << c.valor << " com " << c.decimais;
    EXPECT_EQ(THelperSystem::doFormataNumero(12.5), "12,5");
    EXPECT_EQ(THelperSystem::doFormataNumero(5), "5");
}

TEST(Sistema, BuildVersionHasFourPartsOfAtMostTwoDigits)
{
    EXPECT_EQ(THelperSystem::doFormataVersao(1, 0, 0, 0), "1.0.0.0");
    // A long part keeps its first two digits: 123 becomes 12 and 4567 becomes 45, neither rounded
    // nor limited to 99.
    EXPECT_EQ(THelperSystem::doFormataVersao(3, 12, 123, 4567), "3.12.12.45");
    EXPECT_EQ(THelperSystem::doGetBuildInfo().count('.'), 3);
}

TEST(Sistema, ValueIn)
{
    EXPECT_TRUE(THelperSystem::doValueIn(100, { 100, 150 }));
    EXPECT_FALSE(THelperSystem::doValueIn(110, { 100, 150 }));
    EXPECT_FALSE(THelperSystem::doValueIn(1, {}));
}

TEST(Sistema, SleepNoFreezeKeepsProcessingEvents)
{
    int argc = 1;
    char nome[] = "teste";
    char* argv[] = { nome, nullptr };
    // Qt timers need an application object, which keeps a reference to argc and uses argv, so both
    // are locals that outlive it.
    QCoreApplication app(argc, argv);
    bool disparou = false;
    QTimer::singleShot(0, [&] { disparou = true; });
    // Even a wait of zero must process events once; nothing else in this test runs an event loop
    // that could fire the timer.
    THelperSystem::doSleepNoFreeze(0);
    EXPECT_TRUE(disparou);
}

namespace {
// A one-request-at-a-time HTTP server on loopback that answers every GET with a fixed body.
class ServidorData
{
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once and wait in the queue until the thread accepts it.
    explicit ServidorData(std::string aCorpo)
        : corpo(std::move(aCorpo))
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int um = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
        sockaddr_in end {};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&end), sizeof end);
        socklen_t tam = sizeof end;
        // The address was bound with port 0, which lets the system pick a free one; it has to be
        // read back to learn which.
        getsockname(fd, reinterpret_cast<sockaddr*>(&end), &tam);
        porta = ntohs(end.sin_port);
        ::listen(fd, 4);
        thread = std::thread([this] {
            while (!parar) {
                // Blocks until a client comes or the destructor shuts the socket down; the error
                // that follows ends the thread.
                int c = ::accept(fd, nullptr, nullptr);
                if (c < 0)
                    return;
                // The request is received but not parsed, so every path gets the same body.
                char buf[2048];
                (void)::recv(c, buf, sizeof buf, 0);
                const std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corpo.size())
                    + "\r\nConnection: close\r\n\r\n" + corpo;
                (void)::send(c, resp.data(), resp.size(), 0);
                ::close(c);
            }
        });
    }
    ~ServidorData()
    {
        // The order matters: the flag is set and the socket shut down first, to wake a blocked
        // accept, and only then is the thread joined. Joining first could wait forever, and
        // destroying a thread still joinable ends the program.
        parar = true;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        thread.join();
    }
    int porta = 0;

private:
    std::string corpo;
    int fd = -1;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> parar { false };
    std::thread thread;
};
} // namespace

TEST(Sistema, DataInternetDiferenteComparesDatesOnly)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // No REST base configured: the feature is off.
    EXPECT_FALSE(THelperSystem::doDataInternetDiferente());

    const std::string hoje = QDate::currentDate().toString("dd/MM/yyyy").toStdString();
    const std::string ontem = QDate::currentDate().addDays(-1).toString("dd/MM/yyyy").toStdString();
    const struct
    {
        std::string corpo;
        bool esperado;
        // When set, an exception is expected and esperado is not looked at.
        bool erro;
    } casos[] = { { hoje, false, false }, { hoje + " 23:59:59", false, false }, { ontem, true, false },
        { "nao e data", false, true } };
    for (const auto& c : casos) {
        // A new server for each row means a new port, so both settings are written again inside
        // the loop.
        ServidorData servidor(c.corpo);
        THelperIni::doGravaString(
            "PARAMETROS", "REST_API_BASE", "", QStringLiteral("http://127.0.0.1:%1/system/v1/").arg(servidor.porta));
        THelperIni::doGravaString(
            "PARAMETROS", "ENDERECO_TESTE_INTERNET", "", QStringLiteral("http://127.0.0.1:%1").arg(servidor.porta));
        if (c.erro)
            EXPECT_THROW(THelperSystem::doDataInternetDiferente(), EErro);
        else
            EXPECT_EQ(THelperSystem::doDataInternetDiferente(), c.esperado) << c.corpo;
    }
    // Internet probe unreachable: false without asking the server.
    THelperIni::doGravaString("PARAMETROS", "ENDERECO_TESTE_INTERNET", "", "http://127.0.0.1:1");
    EXPECT_FALSE(THelperSystem::IsPossuiInternet());
    // The REST base still names the last row's server, which is gone by now; a plain false instead
    // of an error shows that the probe is asked first.
    EXPECT_FALSE(THelperSystem::doDataInternetDiferente());
    QDir::setCurrent(anterior);
}

TEST(Sistema, RestResultMemberOrAClearError)
{
    const struct
    {
        long status;
        const char* corpo;
        const char* resultado; // empty: an error is expected
    } casos[] = { { 200, R"({"result": {"porta_smtp": "587"}})", "587" }, { 500, R"({"result": {}})", "" },
        { 200, "", "" }, { 200, "<html>", "" }, { 200, R"({"erro": "x"})", "" } };
    // The refused rows fail for different reasons: a 500 status even with a result member, an
    // empty body, a body that is not JSON, and JSON without result.
    for (const auto& c : casos) {
        TRespostaHttp r { c.status, QByteArray(c.corpo) };
        if (*c.resultado)
            EXPECT_EQ(TApiRest::Resultado(r).toObject().value("porta_smtp").toString(), c.resultado);
        else
            EXPECT_THROW(TApiRest::Resultado(r), EErro) << c.corpo;
    }
}
