// Every HTTP request of the program is bounded in size and time against servers that misbehave on purpose;
// the start-up date check runs in a worker and hands its result back through the event loop.
#include "ServidorHttpHostil.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/THttpCurl.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using Modo = ServidorHttpHostil::Modo;

namespace {
QString falhaDe(const std::function<void()>& aChamada)
{
    try {
        aChamada();
    } catch (const EErro& e) {
        return e.Mensagem();
    }
    return QString();
}
} // namespace

TEST(HttpLimites, RespostaDeRestRecusadaPorTamanhoOuTempo)
{
    const struct
    {
        Modo modo;
        const char* esperado;
    } casos[] = {
        { Modo::Infinito, "resposta maior que o limite de 1 MB, recusada" },
        { Modo::Anunciado, "resposta maior que o limite de 1 MB, recusada" },
        { Modo::Silencioso, "tempo limite esgotado sem resposta do servidor" },
        { Modo::Gotejando, "tempo limite esgotado: o servidor parou de enviar ou envia devagar demais" },
    };
    for (const auto& c : casos) {
        ServidorHttpHostil servidor(c.modo);
        const QString url = QString::fromStdString(servidor.Url("/system/v1/tributacao/cclasstrib"));
        const QString erro = falhaDe([&] { THttpCurl::Get(url, 1500, 1024 * 1024); });
        EXPECT_TRUE(erro.contains(QLatin1String(c.esperado))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(url)) << "a mensagem diz de onde";
    }
}

TEST(HttpLimites, DownloadPorTamanhoTaxaMinimaEPrazoSemArquivoPelaMetade)
{
    const struct
    {
        const char* nome;
        Modo modo;
        int parada; // stall time (the window of the minimum rate)
        int prazo; // whole download
        const char* esperado;
    } casos[] = {
        { "sem fim", Modo::Infinito, 5000, 60000, "resposta maior que o limite de 1 MB, recusada" },
        { "tamanho anunciado", Modo::Anunciado, 5000, 60000, "resposta maior que o limite de 1 MB, recusada" },
        { "silencioso", Modo::Silencioso, 1000, 60000, "tempo limite esgotado sem resposta do servidor" },
        // 80 bytes per second stay under the minimum rate: ended after the stall time
        { "gotejando", Modo::Gotejando, 2000, 60000, "envia devagar demais" },
        // a wide stall window, but the whole download has a deadline
        { "prazo total", Modo::Gotejando, 600000, 1500, "tempo limite esgotado" },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        QTemporaryDir dir;
        const QString destino = dir.filePath(QStringLiteral("pacote.zip"));
        {
            QFile anterior(destino);
            ASSERT_TRUE(anterior.open(QIODevice::WriteOnly));
            anterior.write("versao anterior");
        }
        ServidorHttpHostil servidor(c.modo);
        const QString erro = falhaDe([&] {
            THttpCurl::Baixar(
                QString::fromStdString(servidor.Url("/pacote.zip")), destino, c.parada, {}, 1024 * 1024, c.prazo);
        });
        EXPECT_TRUE(erro.contains(QLatin1String(c.esperado))) << erro.toStdString();
        // the old file is untouched and no temporary file stays behind
        QFile f(destino);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("versao anterior"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("pacote.zip") });
    }
}

TEST(HttpLimites, DataDaInternetNoInicioNaoEsperaARede)
{
    int argc = 1;
    char nome[] = "teste";
    char* argv[] = { nome, nullptr };
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto configura = [](const ServidorHttpHostil& aServidor) {
        THelperIni::doGravaString(
            "PARAMETROS", "REST_API_BASE", "", QString::fromStdString(aServidor.Url("/system/v1")));
        THelperIni::doGravaString("PARAMETROS", "ENDERECO_TESTE_INTERNET", "", QString());
    };
    auto espera = [&](const std::optional<TResultadoDataInternet>& aResultado) {
        for (int i = 0; i < 3000 && !aResultado; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    };

    // The server holds its answer: the call has returned before anything came back; the result arrives
    // through the event loop once the server answers.
    {
        const std::string ontem = QDate::currentDate().addDays(-1).toString("dd/MM/yyyy").toStdString();
        ServidorHttpHostil servidor(Modo::Retido, ontem);
        configura(servidor);
        QObject contexto;
        std::optional<TResultadoDataInternet> resultado;
        THelperSystem::doDataInternetDiferenteAssincrono(
            &contexto, [&](const TResultadoDataInternet& r) { resultado = r; });
        QCoreApplication::processEvents();
        EXPECT_FALSE(resultado) << "o resultado não pode vir antes da resposta do servidor";
        servidor.Liberar();
        espera(resultado);
        ASSERT_TRUE(resultado);
        EXPECT_TRUE(resultado->Diferente);
        EXPECT_TRUE(resultado->Erro.isEmpty()) << resultado->Erro.toStdString();
    }
    // A failure comes back as text, never as an exception out of the event loop.
    {
        ServidorHttpHostil servidor(Modo::Retido, "nao e data");
        configura(servidor);
        servidor.Liberar();
        QObject contexto;
        std::optional<TResultadoDataInternet> resultado;
        THelperSystem::doDataInternetDiferenteAssincrono(
            &contexto, [&](const TResultadoDataInternet& r) { resultado = r; });
        espera(resultado);
        ASSERT_TRUE(resultado);
        EXPECT_FALSE(resultado->Diferente);
        EXPECT_TRUE(resultado->Erro.contains(QString::fromUtf8("não é uma data válida")))
            << resultado->Erro.toStdString();
    }
    // The window closed before the answer came: nothing is delivered to it.
    {
        ServidorHttpHostil servidor(Modo::Retido, "01/01/2001");
        configura(servidor);
        bool chamado = false;
        auto contexto = std::make_unique<QObject>();
        THelperSystem::doDataInternetDiferenteAssincrono(
            contexto.get(), [&](const TResultadoDataInternet&) { chamado = true; });
        contexto.reset();
        servidor.Liberar();
        for (int i = 0; i < 300 && servidor.Pedidos() == 0; ++i)
            QThread::msleep(10);
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        EXPECT_FALSE(chamado);
    }
    QDir::setCurrent(anterior);
}
