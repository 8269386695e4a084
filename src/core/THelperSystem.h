#pragma once

#include "TParametro.h"

#include <QString>
#include <functional>
#include <initializer_list>

class QObject;

// The outcome of the internet-date check run in the background.
struct TResultadoDataInternet
{
    bool Diferente = false;
    // Empty when the check ran; otherwise why it could not (the network's or the server's failure).
    QString Erro;
};

class THelperSystem
{
public:
    // Folder of the running executable, ending in "/". Tests may point it elsewhere.
    static QString doDiretorioExecutavel();
    static void doDefineDiretorioBase(const QString& aDiretorio);

    // Can a connection to the address be opened (a few seconds at most)? Any failure gives false.
    // An empty address means no probe is configured: the check is skipped and answers true.
    static bool IsPossuiInternet(const QString& aEndereco = QString());
    // The probe address setting (PARAMETROS/ENDERECO_TESTE_INTERNET).
    static QString doEnderecoTesteInternet();

    // "major.minor.release.build" of the program (from the build), each part cut to two digits.
    static QString doGetBuildInfo(const QString& aExecutavel = QString());
    static QString doFormataVersao(int aMajor, int aMinor, int aRelease, int aBuild);

    // Truncation (never rounding) to aDecimais places, done on the shortest decimal text of the value.
    static double doTruncaValores(int aDecimais, double aValor);
    // Shortest exact text of a number with a decimal comma ("12,3456", "5").
    static QString doFormataNumero(double aValor);

    // Pauses while keeping the windows responsive: sleeps 1 ms and pumps events, seconds*1000+1 times
    // (16 times for 0 seconds).
    static void doSleepNoFreeze(int aSegundos);

    // Does the maker's server date (REST base + "/sistema/current-date") differ from today's date?
    // False without internet or when no REST base is configured; errors are raised.
    static bool doDataInternetDiferente(const QString& aServidor = QString());
    // The same check in a worker thread: returns at once, and aRetorno runs later in aContexto's thread
    // (through its event loop) with the outcome; nothing runs if aContexto is gone by then. The window's
    // thread never waits on the network.
    static void doDataInternetDiferenteAssincrono(
        QObject* aContexto, std::function<void(const TResultadoDataInternet&)> aRetorno);
    // Time limit of the request for the server's date.
    static constexpr int TEMPO_LIMITE_DATA_MS = 10000;

    static bool doValueIn(int aValor, std::initializer_list<int> aValores);

    // One line "dd/mm/yyyy - hh:mm:ss - " + text in Log/aArquivo (no purge). Never raises (THelperLog).
    static void doGravaLog(const QString& aArquivo, const QString& aTexto);
    // One doGravaLog line per field: "CAMPO [" + name + "] -> " + value (tpBlob marks blob fields).
    static void doGravaLogCampos(const QString& aArquivo, const TParametros& aCampos);
};
