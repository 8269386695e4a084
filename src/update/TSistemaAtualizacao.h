#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Products of the maker that the engine knows; this program is tsOsprey.
enum class TSistema { tsNone, tsKestrel, tsMarlin, tsOsprey, tsPelican, tsHomologacao };

// The update engine: compares "VersaoServidor.ini" (downloaded, signature verified) with "VersaoLocal.ini"
// and the schema versions in the database, and brings up to date the database schema (the new sections of
// "ScriptAtualizacaoVersoes.sql", one version at a time), the executable, the XML schemas, the DANFE
// layouts, the images and the support libraries. Every file is downloaded and checked against its SHA-256
// before anything is installed; packages are unpacked only when every entry stays in its folder. An update
// installs all or nothing: the files are staged and checked, the database goes first, the files are moved
// in with the replaced ones kept, and a new executable must start, or everything is put back.
class TInstalacaoAtualizacao;

class TSistemaAtualizacao
{
public:
    using TEvLog = std::function<void(const QString&)>;
    using TEvReport = std::function<void(const QString&)>;
    // Runs the lines of one script version and records it; false stops the later versions. Called once per
    // pending version, then once with no lines and the server's version to record it.
    using TEvUpdateBD = std::function<bool(const QStringList&, const QString&)>;

    struct TSecaoScript
    {
        QString Versao;
        QStringList Linhas;
    };

    explicit TSistemaAtualizacao(TSistema aSistema);
    static std::unique_ptr<TSistemaAtualizacao> New(TSistema aSistema);

    void SetEventoLog(TEvLog aEvento) { fEvLog = std::move(aEvento); }
    void SetEventoReport(TEvReport aEvento) { fEvReport = std::move(aEvento); }
    void SetEventoUpdateBD(TEvUpdateBD aEvento) { fEvUpdateBD = std::move(aEvento); }
    void SetForcarAtualizacaoGeral(bool aValor) { FForcarAtualizacao = aValor; }
    void SetVersaoBanco(const QString& aVersao) { FUltimaVersaoBanco = aVersao.trimmed(); }

    bool ExistemAtualizacoesPendentes(bool aBaixarIni);
    void RelatorioAtualizacaoPendente(bool aBaixarIni);
    // Performs every pending update, all or nothing. With fReiniciar: true when the program restarted into
    // the installation (the caller ends). Without: true when the executable was replaced (and the new one
    // started for a check).
    bool ExecutarAtualizacaoComIni(bool aBaixarIni);
    // Libraries unpacked by an earlier run (folder DLLs_temp) moved into the program's folder.
    void CopiarDLLsParaDestino();

    bool PossuiAtualizacao() const { return FPossuiAtualizacao; }
    const QStringList& ScriptAtualizacao() const { return FScriptAtualizacao; }
    const QList<TSecaoScript>& SecoesPendentes() const { return fSecoes; }
    // True when the last run stopped at a schema version that failed.
    bool FalhouBanco() const { return fFalhouBanco; }
    // True when an error was reported since the engine was created.
    bool Falhou() const { return fFalhou; }

    // Version rules.
    static bool VersaoOnlineEhMaior(const QString& aLocal, const QString& aOnline);
    static QString LimparStrVersao(const QString& aLinha);
    static bool IsMarcadorVersao(const QString& aLinha);
    // The four-part version of an executable in the program's folder (empty when absent): the running
    // program's own build, or the version mark compiled into another build of it.
    QString VersaoExecutavel(const QString& aArquivo) const;
    void AnalisarScriptSQL();

    // Where things are; tests point them elsewhere.
    QString fBaseServidor; // server address (PARAMETROS/SERVIDOR_ATUALIZACAO) without the product folder
    QString fNomeExecutavel = QStringLiteral("notivo"); // the program's file in its folder
    QString fPastaRaiz; // the program's folder ("/" at the end)
    int fTempoLimiteMs = 15000;
    // All the packages of one update together unpack to at most this (a few times today's packages).
    static constexpr qint64 LIMITE_DESCOMPACTADO = qint64(256) << 20;
    qint64 fLimiteDescompactadoBytes = LIMITE_DESCOMPACTADO;
    // How long a new executable has to confirm its start.
    int fEsperaInicioMs = 30000;
    // Restarts into the replaced executable; false when the new one did not start (everything installed is
    // then put back). Unset (the command line), a new executable is only started to see that it starts.
    std::function<bool(const QString& aExecutavel)> fReiniciar;

private:
    QString PastaProduto() const;
    QString Raiz(const QString& aNome) const { return fPastaRaiz + aNome; }
    QString LeServidor(const QString& aSecao, const QString& aChave) const;
    QString LeLocal(const QString& aSecao, const QString& aChave, const QString& aPadrao) const;
    void GravaLocal(const QString& aSecao, const QString& aChave, const QString& aValor) const;
    bool BaixarIniServidor();
    bool IniServidorValido();
    void BaixarPacote(const QString& aUrl, const QString& aArquivo, const QString& aSha256);
    bool NaoExisteVersaoNoBanco() const;
    bool ExisteAtualizacaoExecutavel() const;
    bool ExisteAtualizacaoComponente(const QString& aSecao) const;
    bool ExisteAtualizacaoBanco();
    void Log(const QString& aTexto) const;
    void Report(const QString& aTexto) const;
    QString DestinoSecao(const QString& aSecao) const;

    // One package of the update: its section of the server's INI, its file, its line in the log and the step
    // name its errors carry.
    struct TPacote
    {
        QString Secao, Arquivo, Texto, Prefixo;
        bool Pendente = false;
    };
    // The stages of an update, in the order ExecutarAtualizacaoComIni runs them.
    QList<TPacote> BaixarPacotes(QStringList& aBaixados, qint64& aTotal);
    void ConferirEspaco(qint64 aTotal, qint64 aExecutavelBytes) const;
    QStringList PrepararPacotes(TInstalacaoAtualizacao& aInstalacao, const QList<TPacote>& aPacotes) const;
    void AtualizarBanco(const QString& aVersaoServidor);
    QString TrocarExecutavel(TInstalacaoAtualizacao& aInstalacao, const QString& aExeTmp);
    void GravarVersoes(TInstalacaoAtualizacao& aInstalacao, const QStringList& aSecoes);

    TSistema FSistema;
    QStringList FScriptCompleto;
    QStringList FScriptAtualizacao;
    QList<TSecaoScript> fSecoes;
    bool FForcarAtualizacao = false;
    QString FUltimaVersaoBanco;
    bool FPossuiAtualizacao = false;
    bool fFalhouBanco = false;
    mutable bool fFalhou = false;
    TEvLog fEvLog;
    TEvReport fEvReport;
    TEvUpdateBD fEvUpdateBD;
};
