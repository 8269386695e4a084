/*
 * Gathers process-wide helpers: the executable's folder, a connection probe, version and number
 * texts, the comparison of the server's date with the local one, and shortcuts to the log. The
 * date check first needs a configured REST base and a successful probe through THttpCurl, then
 * parses the answer of TApiRest; its asynchronous form runs the same function in the background.
 * This code and THelperLog call each other: the log takes its base folder and number format from
 * here, while the log shortcuts here write through it. The base folder override is the only state
 * kept between calls.
 */
#include "THelperSystem.h"

#include "Constantes.h"
#include "EErro.h"
#include "NotivoVersao.h"
#include "TApiRest.h"
#include "THelperIni.h"
#include "THelperLog.h"
#include "THttpCurl.h"
#include "TSegundoPlano.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <charconv>
#include <thread>

namespace {
// Two levels are needed because # does not expand its argument: used directly, the inner macro
// would give the name NOTIVO_VERSAO_MAJOR instead of its number.
#define NOTIVO_TEXTO_(x) #x
#define NOTIVO_TEXTO(x) NOTIVO_TEXTO_(x)
// The version mark the update engine reads from a build of the program that it is not running.
[[gnu::used]] const char MARCA_VERSAO[] = "@NOTIVO-VERSAO:" NOTIVO_TEXTO(NOTIVO_VERSAO_MAJOR) "." NOTIVO_TEXTO(
    NOTIVO_VERSAO_MINOR) "." NOTIVO_TEXTO(NOTIVO_VERSAO_RELEASE) "." NOTIVO_TEXTO(NOTIVO_VERSAO_BUILD) "@";

QString& diretorioBase()
{
    // Empty means no override, so defining an empty folder brings back the executable's own.
    static QString dir;
    return dir;
}
} // namespace

QString THelperSystem::doDiretorioExecutavel()
{
    QString dir = diretorioBase();
    if (dir.isEmpty()) {
        // applicationDirPath() needs an application object. Before one exists the path comes from
        // the /proc link, which names the executable itself, so the file name is cut off in the
        // next step.
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                           : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (!QCoreApplication::instance())
            dir = QFileInfo(dir).absolutePath();
    }
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void THelperSystem::doDefineDiretorioBase(const QString& aDiretorio) { diretorioBase() = aDiretorio; }

QString THelperSystem::doEnderecoTesteInternet()
{
    return THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ENDERECO_TESTE_INTERNET"));
}

bool THelperSystem::IsPossuiInternet(const QString& aEndereco)
{
    QString endereco = aEndereco.trimmed();
    // The setting is only read when the caller gives no address. If both are blank the answer is
    // true without touching the network.
    if (endereco.isEmpty())
        endereco = doEnderecoTesteInternet().trimmed();
    if (endereco.isEmpty())
        return true;
    // A bare host name would make curl assume plain http and probe another port.
    if (!endereco.contains(QLatin1String("://")))
        endereco = QStringLiteral("https://") + endereco;
    return THttpCurl::Conecta(endereco, 3000);
}

QString THelperSystem::doFormataVersao(int aMajor, int aMinor, int aRelease, int aBuild)
{
    auto parte = [](int n) { return QString::number(n).left(2); };
    return parte(aMajor) + QLatin1Char('.') + parte(aMinor) + QLatin1Char('.') + parte(aRelease) + QLatin1Char('.')
        + parte(aBuild);
}

QString THelperSystem::doGetBuildInfo(const QString& aExecutavel)
{
    // Linux executables carry no version resource: the version is the one compiled into this build.
    Q_UNUSED(aExecutavel);
    return doFormataVersao(NOTIVO_VERSAO_MAJOR, NOTIVO_VERSAO_MINOR, NOTIVO_VERSAO_RELEASE, NOTIVO_VERSAO_BUILD);
}

QString THelperSystem::doFormataNumero(double aValor)
{
    // Shortest text that reads back as the same double, never in exponent form.
    char buffer[400];
    // The longest fixed text of a finite double is a little over 320 characters, so the 400 of the
    // buffer are enough and the exponent fallback is just a guard.
    auto [fim, erro] = std::to_chars(buffer, buffer + sizeof buffer, aValor, std::chars_format::fixed);
    if (erro != std::errc())
        return QString::number(aValor, 'g', 17).replace(QLatin1Char('.'), QLatin1Char(','));
    // to_chars writes no terminating zero, so the length must come from the end pointer.
    return QString::fromLatin1(buffer, fim - buffer).replace(QLatin1Char('.'), QLatin1Char(','));
}

double THelperSystem::doTruncaValores(int aDecimais, double aValor)
{
    // Cutting the text avoids binary surprises: 1.15 * 100 is 114.99999999999999, and truncating
    // that would lose a cent. Here 1.239 with 2 decimals becomes "1,239" and is cut to "1,23".
    const QString texto = doFormataNumero(aValor);
    const int virgula = texto.indexOf(QLatin1Char(','));
    // No comma means there are no decimals to cut, so the value goes back untouched.
    if (virgula < 0)
        return aValor;
    // The comma counts as one character, then the digits after it, up to aDecimais of them.
    QString copia = texto.left(virgula + 1 + std::max(0, aDecimais));
    copia.replace(QLatin1Char(','), QLatin1Char('.'));
    // With 0 decimals "7,9" is cut to "7,", which leaves a bare point to remove.
    if (copia.endsWith(QLatin1Char('.')))
        copia.chop(1);
    double resultado = 0;
    std::from_chars(copia.toLatin1().constData(), copia.toLatin1().constData() + copia.size(), resultado);
    // Negative zero compares equal to 0, so this also drops the sign that a text such as "-0.00"
    // would carry.
    return resultado == 0 ? 0.0 : resultado;
}

void THelperSystem::doSleepNoFreeze(int aSegundos)
{
    const int voltas = aSegundos <= 0 ? 16 : aSegundos * 1000 + 1;
    for (int i = 0; i < voltas; ++i) {
        QThread::msleep(1);
        // Handlers of pending events run inside this call, so the caller's own window code can be
        // entered again before the pause ends. Their time adds to the sleep, which makes the pause
        // a minimum.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
}

bool THelperSystem::doDataInternetDiferente(const QString& aServidor)
{
    Q_UNUSED(aServidor);
    // The configuration is tested first, so a program without a REST base never waits for the
    // probe.
    if (!TApiRest::IsConfigurada() || !IsPossuiInternet())
        return false;
    const TRespostaHttp resposta = TApiRest::Get(Constantes::REST_DATA_ATUAL, TEMPO_LIMITE_DATA_MS, 64 * 1024);
    if (resposta.Status != 200)
        throw EErro(QStringLiteral("Não foi possível obter a data do servidor (HTTP %1) !").arg(resposta.Status));
    // Quotes around the answer are removed, and only the first 10 characters, the length of
    // dd/MM/yyyy, are parsed; a time after the date is ignored.
    const QString texto = QString::fromUtf8(resposta.Corpo).trimmed().remove(QLatin1Char('"'));
    QDate data = QDate::fromString(texto.left(10), QStringLiteral("dd/MM/yyyy"));
    if (!data.isValid())
        throw EErro(QStringLiteral("'%1' não é uma data válida !").arg(texto.left(40)));
    // Compares with the machine's local date, not with THelperLog's replaceable clock.
    return data.toString(QStringLiteral("dd/MM/yyyy")) != QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
}

void THelperSystem::doDataInternetDiferenteAssincrono(
    QObject* aContexto, std::function<void(const TResultadoDataInternet&)> aRetorno)
{
    // The answer is handed back in the application's thread, and only while the window that asked is there.
    EmSegundoPlano<bool>(
        aContexto, [] { return doDataInternetDiferente(); },
        [aRetorno = std::move(aRetorno)](const bool& aDiferente, const QString& aErro) {
            TResultadoDataInternet resultado;
            // A failed check also gives Diferente = false, so the receiver must look at Erro
            // before taking false as "same date".
            resultado.Diferente = aErro.isEmpty() && aDiferente;
            resultado.Erro = aErro;
            aRetorno(resultado);
        });
}

bool THelperSystem::doValueIn(int aValor, std::initializer_list<int> aValores)
{
    for (int v : aValores)
        if (v == aValor)
            return true;
    return false;
}

void THelperSystem::doGravaLog(const QString& aArquivo, const QString& aTexto)
{
    // No purge for the folder of these files; a failure is reported, never raised (THelperLog).
    THelperLog::doAnexarLinha(THelperLog::doPastaLog(), aArquivo, aTexto, true, 0);
}

void THelperSystem::doGravaLogCampos(const QString& aArquivo, const TParametros& aCampos)
{
    // Each field is a separate open, write and close: one failed line does not stop the next, and
    // lines from other threads may fall between them.
    for (const TParametro& c : aCampos)
        doGravaLog(aArquivo,
            QStringLiteral("CAMPO [") + c.Nome + QStringLiteral("] -> ")
                + THelperLog::doTextoValor(c.Nome, c.Valor, c.Tipo == TTipoParametro::tpBlob));
}
