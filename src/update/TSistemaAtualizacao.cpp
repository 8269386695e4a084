/*
 * Finds which parts of the program lag behind the server's signed INI and brings them up to date.
 * Each entry point first fetches that INI if asked and verifies its signature, then the
 * ExisteAtualizacao checks compare its versions with the local INI, the executable and
 * FUltimaVersaoBanco. The database check also downloads the script and splits it into fSecoes,
 * which the update later feeds to the callback. Installing goes through one
 * TInstalacaoAtualizacao, which receives each step together with its undo, until the new version
 * has started and the result is confirmed. SetVersaoBanco and the callbacks have to be set before
 * the entry points are called.
 */
#include "TSistemaAtualizacao.h"

#include "TInstalacaoAtualizacao.h"
#include "TTrocaExecutavel.h"
#include "TVerificacaoAtualizacao.h"
#include "core/Constantes.h"
#include "core/EErro.h"
#include "core/TArquivoZip.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/THttpCurl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>

namespace {
const QString LOCAL = QStringLiteral("VersaoLocal.ini");
const QString CONFIG = QStringLiteral("Config.ini");
// Doubles as the error signal: Report treats a text that begins with it as a failure, so ordinary
// report lines must not start with it and error texts must.
const QString SEPARADOR = QStringLiteral("\r\n-------------------\r\n");

QString sigDe(const QString& aArquivo) { return aArquivo + QStringLiteral(".sig"); }

// An unreadable file and an empty one both come back as an empty array; callers that need to tell
// them apart have to test for the file first.
QByteArray lerArquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The version mark compiled into every build ("@NOTIVO-VERSAO:a.b.c.d@"), found in another executable.
QString versaoMarcada(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Four parts of one to four digits, so the longest mark is 15 + 19 + 1 = 35 characters.
    static const QRegularExpression marca(QStringLiteral("@NOTIVO-VERSAO:([0-9]{1,4}(?:\\.[0-9]{1,4}){3})@"));
    QByteArray resto;
    while (!f.atEnd()) {
        const QByteArray bloco = resto + f.read(1 << 20);
        // Latin-1 turns each byte into one character, so arbitrary binary content cannot produce
        // decoding errors that would swallow the mark.
        const QRegularExpressionMatch m = marca.match(QString::fromLatin1(bloco));
        if (m.hasMatch())
            return m.captured(1);
        // Carries the tail into the next block, so a mark cut by the 1 MiB boundary is still seen
        // whole. The tail must stay at least 34 bytes, one less than the longest mark; 64 covers
        // that.
        resto = bloco.right(64);
    }
    return QString();
}

// The existing folder that names aPasta (under aRaiz) with each part compared without letter case.
QString pastaExistenteSemCaixa(const QString& aRaiz, const QString& aPasta)
{
    // Walks down from the root one path part at a time, taking the real name found on disk at each
    // level. A part with no match ends the search with an empty string, and so does a ".." part,
    // because the listing leaves the dot entries out.
    const QString raiz = QDir::cleanPath(aRaiz);
    const QString relativo = QDir(raiz).relativeFilePath(QDir::cleanPath(aPasta));
    QString atual = raiz;
    if (relativo == QLatin1String("."))
        return atual;
    for (const QString& parte : relativo.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString achado;
        // An exact match wins whatever the listing order: with "Report" and "report" on disk and
        // "report" asked for, the first hit is replaced by the exact one, and an exact hit is not
        // replaced by a later variant.
        for (const QString& d : QDir(atual).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (d.compare(parte, Qt::CaseInsensitive) == 0 && (achado.isEmpty() || d == parte))
                achado = d;
        if (achado.isEmpty())
            return QString();
        atual += QLatin1Char('/') + achado;
    }
    return atual;
}

QString ajusta13(const QString& aVersao) { return aVersao.left(13).leftJustified(13, QLatin1Char(' ')); }
} // namespace

TSistemaAtualizacao::TSistemaAtualizacao(TSistema aSistema)
    : FSistema(aSistema)
{
    // Both values are only starting points: the fields are public and can be pointed elsewhere
    // before the first check. Whatever replaces fPastaRaiz must keep the "/" at the end, since
    // Raiz joins names to it directly.
    fBaseServidor
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SERVIDOR_ATUALIZACAO")).trimmed();
    fPastaRaiz = THelperSystem::doDiretorioExecutavel();
}

std::unique_ptr<TSistemaAtualizacao> TSistemaAtualizacao::New(TSistema aSistema)
{
    return std::make_unique<TSistemaAtualizacao>(aSistema);
}

QString TSistemaAtualizacao::PastaProduto() const
{
    // An empty result means there is nowhere to download from, and BaixarIniServidor turns it into
    // an error.
    if (FSistema != TSistema::tsOsprey || fBaseServidor.isEmpty())
        return QString();
    QString base = fBaseServidor;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + Constantes::PASTA_ATUALIZACAO;
}

void TSistemaAtualizacao::Log(const QString& aTexto) const
{
    if (fEvLog)
        fEvLog(aTexto);
}

void TSistemaAtualizacao::Report(const QString& aTexto) const
{
    // Set before the callback is looked at, so an error counts even when nobody listens. The flag
    // is mutable because Report is const, and no later run clears it.
    if (aTexto.startsWith(SEPARADOR))
        fFalhou = true;
    if (fEvReport)
        fEvReport(aTexto);
}

QString TSistemaAtualizacao::LeServidor(const QString& aSecao, const QString& aChave) const
{
    return THelperIni::doLeString(aSecao, aChave, Constantes::ARQUIVO_VERSAO_SERVIDOR).trimmed();
}

QString TSistemaAtualizacao::LeLocal(const QString& aSecao, const QString& aChave, const QString& aPadrao) const
{
    return THelperIni::doLeString(aSecao, aChave, LOCAL, aPadrao).trimmed();
}

void TSistemaAtualizacao::GravaLocal(const QString& aSecao, const QString& aChave, const QString& aValor) const
{
    THelperIni::doGravaString(aSecao, aChave, LOCAL, aValor);
}

bool TSistemaAtualizacao::VersaoOnlineEhMaior(const QString& aLocal, const QString& aOnline)
{
    // The order of these two tests matters: an unknown local version is older than anything, so
    // two empty texts give true. NaoExisteVersaoNoBanco relies on this for a database with no
    // recorded version.
    if (aLocal.trimmed().isEmpty())
        return true;
    if (aOnline.trimmed().isEmpty())
        return false;
    auto numero = [](QString v, bool& ok) {
        v.remove(QLatin1Char(' ')).remove(QLatin1Char('.'));
        return v.toLongLong(&ok);
    };
    bool okLocal = false, okOnline = false;
    const qint64 local = numero(aLocal, okLocal);
    const qint64 online = numero(aOnline, okOnline);
    // A text that is not a version is never newer.
    return okLocal && okOnline && local < online;
}

QString TSistemaAtualizacao::LimparStrVersao(const QString& aLinha)
{
    QString s = aLinha.toLower();
    for (const char* prefixo : { "-- versão ", "--versão ", "-- versao ", "--versao " })
        s.remove(QString::fromUtf8(prefixo));
    s.remove(QLatin1Char(' '));
    return s.trimmed();
}

bool TSistemaAtualizacao::IsMarcadorVersao(const QString& aLinha)
{
    static const QRegularExpression versao(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return aLinha.contains(QLatin1String("--")) && versao.match(LimparStrVersao(aLinha)).hasMatch();
}

QString TSistemaAtualizacao::VersaoExecutavel(const QString& aArquivo) const
{
    const QString caminho = Raiz(aArquivo);
    const QFileInfo info(caminho);
    if (!info.isFile())
        return QString();
    // The running program answers from its own build information instead of having its file
    // scanned. Canonical paths make the comparison hold through symbolic links, and
    // applicationFilePath needs an application object, hence the first test.
    if (QCoreApplication::instance()
        && info.canonicalFilePath() == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return THelperSystem::doGetBuildInfo();
    return versaoMarcada(caminho);
}

void TSistemaAtualizacao::AnalisarScriptSQL()
{
    // Rebuilds all three lists from the script on disk, so results of an earlier analysis do not
    // linger when the file is absent. It reads FUltimaVersaoBanco and fNomeExecutavel, which must
    // be set by then.
    FScriptCompleto.clear();
    FScriptAtualizacao.clear();
    fSecoes.clear();
    const QString arquivo = Raiz(Constantes::ARQUIVO_SCRIPT_ATUALIZACAO);
    if (!QFileInfo::exists(arquivo))
        return;
    const QString texto = QString::fromUtf8(lerArquivo(arquivo));
    FScriptCompleto = texto.split(QLatin1Char('\n'));
    // Splitting on the line feed leaves a carriage return at the end of each line of a CRLF file;
    // it is removed so it does not reach the statements.
    for (QString& l : FScriptCompleto)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    const QString versaoExe = VersaoExecutavel(fNomeExecutavel);
    bool coletando = false;
    bool secaoAtiva = false;
    for (const QString& linha : std::as_const(FScriptCompleto)) {
        if (linha.contains(QLatin1String("--"))) {
            if (!IsMarcadorVersao(linha))
                continue; // a comment, or a statement line with "--" in it: dropped
            const QString versao = LimparStrVersao(linha);
            // Once on, collecting stays on to the end of the file, so the sections must be in
            // ascending order. An empty executable version starts it at the first marker.
            if (!coletando && VersaoOnlineEhMaior(versaoExe, versao))
                coletando = true;
            if (coletando) {
                // A version the database already has is not run again (another computer may have applied
                // it, or an earlier run stopped after it).
                secaoAtiva = FUltimaVersaoBanco.isEmpty() || VersaoOnlineEhMaior(FUltimaVersaoBanco, versao);
                if (secaoAtiva)
                    fSecoes << TSecaoScript { versao, {} };
            }
            continue;
        }
        if (coletando && secaoAtiva) {
            FScriptAtualizacao << linha;
            // last() has an element here: secaoAtiva becomes true only in the step that has just
            // appended a section.
            fSecoes.last().Linhas << linha;
        }
    }
    // Sections with nothing to run still count as versions to record; blank-only scripts do not pend.
    bool temInstrucao = false;
    for (const QString& l : std::as_const(FScriptAtualizacao))
        if (!l.trimmed().isEmpty())
            temInstrucao = true;
    // Both lists are emptied together, because ExisteAtualizacaoBanco decides by the lines while
    // AtualizarBanco walks the sections.
    if (!temInstrucao) {
        FScriptAtualizacao.clear();
        fSecoes.clear();
    }
}

bool TSistemaAtualizacao::NaoExisteVersaoNoBanco() const
{
    return VersaoOnlineEhMaior(FUltimaVersaoBanco, LeServidor(QStringLiteral("Atualizacao"), QStringLiteral("Versao")));
}

bool TSistemaAtualizacao::ExisteAtualizacaoExecutavel() const
{
    const QString servidor = LeServidor(QStringLiteral("Atualizacao"), QStringLiteral("Versao"));
    const QString local = VersaoExecutavel(fNomeExecutavel);
    // Tested ahead of the force flags: with no server version, or no readable version in the local
    // executable, even a forced update does not offer the executable.
    if (servidor.isEmpty() || local.isEmpty())
        return false;
    // Either force switch wins over the version comparison and over ATUALIZAR=0; without them both
    // the newer version and ATUALIZAR=1 are required.
    return FForcarAtualizacao
        || LeLocal(QStringLiteral("Atualizacao"), QStringLiteral("FORCAR_ATUALIZACAO"), QStringLiteral("0"))
        == QLatin1String("1")
        || (VersaoOnlineEhMaior(local, servidor)
            && LeLocal(QStringLiteral("Atualizacao"), QStringLiteral("ATUALIZAR"), QStringLiteral("1"))
                == QLatin1String("1"));
}

bool TSistemaAtualizacao::ExisteAtualizacaoComponente(const QString& aSecao) const
{
    const QString servidor = LeServidor(aSecao, QStringLiteral("VERSAO"));
    if (servidor.isEmpty())
        return false;
    const QString padrao = aSecao == QLatin1String("DLL") ? QString() : QStringLiteral("0.0.0.0");
    return FForcarAtualizacao
        || LeLocal(aSecao, QStringLiteral("FORCAR_ATUALIZACAO"), QStringLiteral("0")) == QLatin1String("1")
        || (VersaoOnlineEhMaior(LeLocal(aSecao, QStringLiteral("VERSAO"), padrao), servidor)
            && LeLocal(aSecao, QStringLiteral("ATUALIZAR"), QStringLiteral("1")) == QLatin1String("1"));
}

bool TSistemaAtualizacao::ExisteAtualizacaoBanco()
{
    // Cleared before the early return, so a "no" does not leave sections of a previous check
    // behind for SecoesPendentes.
    FScriptAtualizacao.clear();
    fSecoes.clear();
    if (LeLocal(QStringLiteral("SQL"), QStringLiteral("ATUALIZAR"), QStringLiteral("1")) != QLatin1String("1")
        || !NaoExisteVersaoNoBanco())
        return false;
    // The check itself downloads the script, because only its content tells whether statements are
    // pending. A failed download or a wrong hash throws out of here, and the public methods catch
    // and report it.
    BaixarPacote(LeServidor(QStringLiteral("SQL"), QStringLiteral("URL")), Raiz(Constantes::ARQUIVO_SCRIPT_ATUALIZACAO),
        LeServidor(QStringLiteral("SQL"), QStringLiteral("SHA256")));
    AnalisarScriptSQL();
    return !FScriptAtualizacao.isEmpty();
}

void TSistemaAtualizacao::BaixarPacote(const QString& aUrl, const QString& aArquivo, const QString& aSha256)
{
    try {
        if (!aUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            throw EErro(QStringLiteral("endereço sem HTTPS recusado."));
        THttpCurl::Baixar(aUrl, aArquivo, fTempoLimiteMs);
        // The inner handler removes a file that failed its hash, so a rejected download does not
        // stay under its final name; the outer one then adds the URL to the message. A failure in
        // the download itself goes straight to the outer one.
        try {
            TVerificacaoAtualizacao::doVerificarSha256(aArquivo, aSha256);
        } catch (...) {
            QFile::remove(aArquivo);
            throw;
        }
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[BaixarPacote URL: ") + aUrl + QStringLiteral("] ") + MensagemDe(e));
    }
}

bool TSistemaAtualizacao::BaixarIniServidor()
{
    const QString pasta = PastaProduto();
    if (pasta.isEmpty())
        throw EErro(QStringLiteral("Servidor de atualização não configurado (PARAMETROS/SERVIDOR_ATUALIZACAO)."));
    const QString ini = QDir::current().filePath(Constantes::ARQUIVO_VERSAO_SERVIDOR);
    // Both files arrive under temporary names and take the place of the current pair only after
    // the signature matches the content.
    const QString novo = ini + QStringLiteral(".novo");
    const QString novaSig = sigDe(ini) + QStringLiteral(".novo");
    QFile::remove(novo);
    QFile::remove(novaSig);
    try {
        THttpCurl::Baixar(pasta + Constantes::ARQUIVO_VERSAO_SERVIDOR, novo, 15000);
        THttpCurl::Baixar(pasta + Constantes::ARQUIVO_VERSAO_SERVIDOR + QStringLiteral(".sig"), novaSig, 15000);
        TVerificacaoAtualizacao::doVerificarAssinatura(lerArquivo(novo), lerArquivo(novaSig));
        // The old pair has to go first: QFile::rename does not overwrite an existing file and
        // would return false.
        QFile::remove(ini);
        QFile::remove(sigDe(ini));
        if (!QFile::rename(novo, ini) || !QFile::rename(novaSig, sigDe(ini)))
            throw EErro(QStringLiteral("Não foi possível gravar %1.").arg(ini));
    } catch (...) {
        // A refused or incomplete file is not kept, nor an older one: nothing is pending until a good file
        // comes.
        for (const QString& a : { novo, novaSig, ini, sigDe(ini) })
            QFile::remove(a);
        throw;
    }
    return true;
}

bool TSistemaAtualizacao::IniServidorValido()
{
    const QString ini = QDir::current().filePath(Constantes::ARQUIVO_VERSAO_SERVIDOR);
    // Only a missing file gives false. A signature that does not match is expected to arrive as an
    // exception, which the callers report as an error rather than as "nothing pending".
    if (!QFileInfo::exists(ini))
        return false;
    // The local copy is checked again at every use: it may have been changed since it was downloaded.
    TVerificacaoAtualizacao::doVerificarAssinatura(lerArquivo(ini), lerArquivo(sigDe(ini)));
    return true;
}

bool TSistemaAtualizacao::ExistemAtualizacoesPendentes(bool aBaixarIni)
{
    FPossuiAtualizacao = false;
    try {
        Log(QStringLiteral("Verificando Internet ..."));
        if (!THelperSystem::IsPossuiInternet())
            return false;
        if (aBaixarIni) {
            Log(QStringLiteral("Baixando INI do Servidor ..."));
            BaixarIniServidor();
        }
        if (!IniServidorValido())
            return false;
        // The script check goes first because it fills fSecoes. In the lines below the check
        // stands left of the "||", so it runs even when an earlier one has already found
        // something.
        bool pendente = ExisteAtualizacaoBanco();
        pendente = ExisteAtualizacaoExecutavel() || pendente;
        for (const char* secao : { "SCHEMAS", "DANFE", "IMAGEM", "DLL" })
            pendente = ExisteAtualizacaoComponente(QLatin1String(secao)) || pendente;
        FPossuiAtualizacao = pendente;
        return pendente;
    } catch (const std::exception& e) {
        Report(SEPARADOR + MensagemDe(e));
        return false;
    }
}

void TSistemaAtualizacao::RelatorioAtualizacaoPendente(bool aBaixarIni)
{
    try {
        Log(QStringLiteral("Verificando Internet ..."));
        if (!THelperSystem::IsPossuiInternet())
            return;
        if (aBaixarIni) {
            Log(QStringLiteral("Baixando INI do Servidor ..."));
            BaixarIniServidor();
        }
        if (!IniServidorValido())
            return;
        // Counts the parts reported, not the SQL lines: a script of 40 lines adds one. Zero at the
        // end selects the "nothing pending" message.
        int linhas = 0;
        if (ExisteAtualizacaoBanco()) {
            Report(QStringLiteral("Instruções SQL      : Existem instruções pendentes (%1 linhas)")
                       .arg(FScriptAtualizacao.size()));
            ++linhas;
        }
        auto item = [&](const QString& aRotulo, const QString& aLocal, const QString& aServidor) {
            Report(aRotulo + QStringLiteral(": Local = v") + ajusta13(aLocal) + QStringLiteral("-> Servidor = v")
                + ajusta13(aServidor));
            ++linhas;
        };
        if (ExisteAtualizacaoExecutavel())
            item(QStringLiteral("Executável Principal"), VersaoExecutavel(fNomeExecutavel),
                LeServidor(QStringLiteral("Atualizacao"), QStringLiteral("Versao")));
        const QList<QPair<QString, QString>> componentes
            = { { QStringLiteral("SCHEMAS"), QStringLiteral("Schemas DF-e        ") },
                  { QStringLiteral("DANFE"), QStringLiteral("Layout DANFE        ") },
                  { QStringLiteral("IMAGEM"), QStringLiteral("Imagens do Sistema  ") },
                  { QStringLiteral("DLL"), QStringLiteral("DLLs do Sistema     ") } };
        for (const auto& [secao, rotulo] : componentes)
            if (ExisteAtualizacaoComponente(secao))
                item(rotulo,
                    LeLocal(secao, QStringLiteral("VERSAO"),
                        secao == QLatin1String("DLL") ? QString() : QStringLiteral("0.0.0.0")),
                    LeServidor(secao, QStringLiteral("VERSAO")));
        if (linhas == 0)
            Report(QStringLiteral("Não existem atualizações pendentes !"));
        FPossuiAtualizacao = linhas > 0;
    } catch (const std::exception& e) {
        Report(SEPARADOR + MensagemDe(e));
    }
}

QString TSistemaAtualizacao::DestinoSecao(const QString& aSecao) const
{
    const QString destino = LeServidor(aSecao, QStringLiteral("DESTINO"));
    // No DESTINO means the program's folder itself, which already ends in "/".
    if (destino.isEmpty())
        return fPastaRaiz;
    // The destination comes from the signed file, yet it still has to stay under the program's folder.
    const QString motivo = TArquivoZip::doMotivoNomeInseguro(destino);
    if (!motivo.isEmpty())
        throw EErro(QStringLiteral("Destino \"%1\" de [%2] recusado: %3.").arg(destino, aSecao, motivo));
    // cleanPath drops a trailing slash, so one is put back for callers that append a file name:
    // root "/opt/app/" with "reports/" gives "/opt/app/reports/".
    return QDir::cleanPath(fPastaRaiz + destino) + QLatin1Char('/');
}

namespace {

// One cap for the whole update, whatever the packages declare and whatever they really expand to.
TArquivoZip::TLimites LimitesPacotes(qint64 aLimiteBytes)
{
    TArquivoZip::TLimites limites;
    limites.TotalBytes = aLimiteBytes;
    // Lowers the limit per entry when the total is smaller, so a single entry cannot be allowed
    // more than the whole update; a larger total leaves the default in force.
    limites.EntradaBytes = std::min(limites.EntradaBytes, aLimiteBytes);
    return limites;
}

constexpr qint64 MiB = qint64(1) << 20;

} // namespace

// The packages the server offers, downloaded and checked; aTotal is what they unpack to.
QList<TSistemaAtualizacao::TPacote> TSistemaAtualizacao::BaixarPacotes(QStringList& aBaixados, qint64& aTotal)
{
    QList<TPacote> pacotes = {
        { QStringLiteral("SCHEMAS"), QStringLiteral("Schemas.zip"), QStringLiteral("Baixando Schemas ... "),
            QStringLiteral("[AtualizarSchemas] ") },
        { QStringLiteral("DANFE"), QStringLiteral("Report.zip"), QStringLiteral("Baixando Layout DANFE ... "),
            QStringLiteral("[AtualizarLayoutDANFE] ") },
        { QStringLiteral("IMAGEM"), QStringLiteral("Imagens.zip"), QStringLiteral("Baixando Imagens ... "),
            QStringLiteral("[AtualizarImagens] ") },
        { QStringLiteral("DLL"), QStringLiteral("DLLs_temp.zip"), QStringLiteral("Baixando DLLs ... "),
            QStringLiteral("[DescompactarDLLs] ") },
    };
    const TArquivoZip::TLimites limites = LimitesPacotes(fLimiteDescompactadoBytes);
    // Sections that are not pending stay in the list with Pendente false: the later stages skip
    // them, and the final cleanup goes over the whole list.
    for (TPacote& p : pacotes) {
        p.Pendente = ExisteAtualizacaoComponente(p.Secao);
        if (!p.Pendente)
            continue;
        Log(p.Texto + LeServidor(p.Secao, QStringLiteral("VERSAO")));
        // Noted before the download starts, so that the caller's handler also deletes a file left
        // half written.
        aBaixados << Raiz(p.Arquivo);
        try {
            // Called only for its exception: a refused destination stops the update before the
            // package is fetched. PrepararPacotes asks for the path again when it uses it.
            DestinoSecao(p.Secao);
            BaixarPacote(LeServidor(p.Secao, QStringLiteral("URL")), Raiz(p.Arquivo),
                LeServidor(p.Secao, QStringLiteral("SHA256")));
            // Adds to the caller's total, which therefore has to start at zero. The limits here
            // apply to one package at a time; ConferirEspaco checks the sum, so two packages of
            // 200 MiB each pass here and are refused there under the 256 MiB default.
            aTotal += TArquivoZip::doVerificar(Raiz(p.Arquivo), limites);
        } catch (const std::exception& e) {
            throw EErro(p.Prefixo + MensagemDe(e));
        }
    }
    return pacotes;
}

// The packages within the update's cap and room on the disk for them and the executable.
void TSistemaAtualizacao::ConferirEspaco(qint64 aTotal, qint64 aExecutavelBytes) const
{
    // The message rounds the total up, so one byte over 256 MiB reads as 257 and not as equal to
    // the limit.
    if (aTotal > fLimiteDescompactadoBytes)
        throw EErro(QStringLiteral("Atualização recusada: os pacotes somam %1 MiB descompactados (o limite é %2 "
                                   "MiB). Nada foi instalado.")
                        .arg((aTotal + MiB - 1) / MiB)
                        .arg(fLimiteDescompactadoBytes / MiB));
    const QStorageInfo disco(fPastaRaiz);
    // Keeps 16 MiB in reserve: 100 MiB of packages and a 20 MiB executable require 136 MiB free.
    // When the volume cannot be queried, the test below is skipped rather than stopping the
    // update.
    const qint64 necessario = aTotal + aExecutavelBytes + 16 * MiB;
    if (disco.isValid() && disco.bytesAvailable() >= 0 && disco.bytesAvailable() < necessario)
        throw EErro(QStringLiteral("Espaço insuficiente em disco para a atualização: são necessários %1 MiB "
                                   "e há %2 MiB livres em %3. Nada foi instalado.")
                        .arg(necessario / MiB)
                        .arg(disco.bytesAvailable() / MiB)
                        .arg(QDir::toNativeSeparators(fPastaRaiz)));
}

// Every file staged and checked against the installation before anything changes; the sections whose
// versions are to be recorded.
QStringList TSistemaAtualizacao::PrepararPacotes(
    TInstalacaoAtualizacao& aInstalacao, const QList<TPacote>& aPacotes) const
{
    const TArquivoZip::TLimites limites = LimitesPacotes(fLimiteDescompactadoBytes);
    QStringList secoesGravar;
    for (const TPacote& p : aPacotes) {
        if (!p.Pendente)
            continue;
        try {
            const QString zip = Raiz(p.Arquivo);
            QString destino = DestinoSecao(p.Secao);
            // Libraries are staged into DLLs_temp instead of their destination, and the section is
            // left out of secoesGravar: CopiarDLLsParaDestino records that version once the files
            // have really been moved.
            if (p.Secao == QLatin1String("DLL")) {
                destino = Raiz(QStringLiteral("DLLs_temp"));
            } else {
                secoesGravar << p.Secao;
                // Layouts go only into a folder that exists (names compared without letter case).
                if (p.Secao == QLatin1String("DANFE"))
                    destino = pastaExistenteSemCaixa(fPastaRaiz, destino);
            }
            // Empty only for DANFE when its folder does not exist here. Nothing is unpacked then,
            // but the section is already in secoesGravar, so its version is recorded and it is not
            // offered again on each check.
            if (!destino.isEmpty())
                aInstalacao.doPrepararPacote(zip, destino, limites);
        } catch (const std::exception& e) {
            throw EErro(p.Prefixo + MensagemDe(e));
        }
    }

    return secoesGravar;
}

// The database first: when its script fails nothing else is installed, so the files never run ahead of the
// schema they expect.
void TSistemaAtualizacao::AtualizarBanco(const QString& aVersaoServidor)
{
    Log(QStringLiteral("Atualizando Banco de Dados ..."));
    // Needs fEvUpdateBD set, which the caller tests. Sections run in script order and the first
    // failure ends the loop, since later versions build on earlier ones.
    for (const TSecaoScript& s : std::as_const(fSecoes))
        if (!fEvUpdateBD(s.Linhas, s.Versao)) {
            fFalhouBanco = true;
            break;
        }
    if (!fFalhouBanco)
        fFalhouBanco = !fEvUpdateBD(QStringList(), aVersaoServidor);
    if (fFalhouBanco)
        throw EErro(QStringLiteral(
            "Atualização não instalada: o banco de dados não foi atualizado; nenhum arquivo foi alterado."));
}

// The new executable in place of the old (and in its subfolder when the server names one); where it now is.
QString TSistemaAtualizacao::TrocarExecutavel(TInstalacaoAtualizacao& aInstalacao, const QString& aExeTmp)
{
    QString exeFinal = Raiz(fNomeExecutavel);
    const QString exe = Raiz(fNomeExecutavel);
    // The copy kept from the update before comes back too when this one is undone.
    const QString backup = TTrocaExecutavel::NomeBackup(exe);
    const QString backupAnterior = aInstalacao.PastaPreparacao() + QStringLiteral("/executavel-backup");
    // The older backup moves out of the way before the swap makes its own. The undo functions in
    // this method capture by value, because doReverter may be called after the method has returned
    // and its locals are gone; the actions can use references.
    if (QFileInfo::exists(backup))
        aInstalacao.doExecutar(
            [&] {
                if (!QFile::rename(backup, backupAnterior))
                    throw EErro(QStringLiteral("Não foi possível guardar ") + backup);
            },
            [backup, backupAnterior] { QFile::rename(backupAnterior, backup); });
    aInstalacao.doExecutar([&] { TTrocaExecutavel::doTrocar(exe, aExeTmp); },
        [exe, backup] {
            TTrocaExecutavel::doRestaurar(exe);
            // Frees the backup name, since the rename that brings the older copy back would fail
            // on an existing file.
            QFile::remove(backup);
        });
    const QString destino = DestinoSecao(QStringLiteral("Atualizacao"));
    // Absolute paths from QDir ignore the trailing slash, so "/opt/app" and "/opt/app/" count as
    // the same folder and no move is made.
    if (QDir(destino).absolutePath() != QDir(fPastaRaiz).absolutePath()) {
        // The executable moves to its subfolder (the one there before is kept until the end).
        exeFinal = destino + fNomeExecutavel;
        // The copy is made in the staging folder first, so a copy that breaks off leaves the
        // destination untouched; the step below then only renames files.
        const QString copia = aInstalacao.PastaPreparacao() + QStringLiteral("/executavel");
        // QFile::copy refuses an existing target, so a leftover from before would make it fail.
        QFile::remove(copia);
        if (!QFile::copy(exe, copia))
            throw EErro(QStringLiteral("Não foi possível copiar o executável para ") + destino);
        QFile::setPermissions(copia, QFile(exe).permissions());
        const QString guardado = aInstalacao.PastaPreparacao() + QStringLiteral("/executavel-anterior");
        aInstalacao.doExecutar(
            [&] {
                QDir().mkpath(destino);
                // The executable already in the subfolder is set aside, not deleted, so the undo
                // can bring it back; on a first installation there is none and the undo only
                // removes the new one.
                if (QFileInfo::exists(exeFinal) && !QFile::rename(exeFinal, guardado))
                    throw EErro(QStringLiteral("Não foi possível substituir ") + exeFinal);
                if (!QFile::rename(copia, exeFinal))
                    throw EErro(QStringLiteral("Não foi possível copiar o executável para ") + destino);
            },
            [exeFinal, guardado] {
                QFile::remove(exeFinal);
                if (QFileInfo::exists(guardado))
                    QFile::rename(guardado, exeFinal);
            });
        // Comes after the move, so the root file is dropped only once the subfolder holds the new
        // executable.
        QFile::remove(exe);
    }
    return exeFinal;
}

// The versions of what was installed, put back with everything else.
void TSistemaAtualizacao::GravarVersoes(TInstalacaoAtualizacao& aInstalacao, const QStringList& aSecoes)
{
    // The whole local INI is kept in memory before the first write, so the undo restores it byte
    // for byte, or deletes it when there was none. The executable has no entry to record here: its
    // version is read from the file itself.
    const QString arquivoLocal = THelperIni::doCaminhoArquivo(LOCAL, LOCAL);
    const bool haviaLocal = QFileInfo::exists(arquivoLocal);
    const QByteArray local = lerArquivo(arquivoLocal);
    aInstalacao.doExecutar(
        [&] {
            for (const QString& secao : aSecoes)
                GravaLocal(secao, QStringLiteral("VERSAO"), LeServidor(secao, QStringLiteral("VERSAO")));
        },
        [arquivoLocal, haviaLocal, local] {
            QFile f(arquivoLocal);
            if (!haviaLocal)
                f.remove();
            else if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(local);
        });
}

bool TSistemaAtualizacao::ExecutarAtualizacaoComIni(bool aBaixarIni)
{
    fFalhouBanco = false;
    // Declared outside the try so the handler can delete whatever was downloaded up to the
    // failure.
    QStringList baixados;
    try {
        Log(QStringLiteral("Verificando Internet ..."));
        if (!THelperSystem::IsPossuiInternet())
            return false;
        if (aBaixarIni) {
            Log(QStringLiteral("Baixando INI do Servidor ..."));
            BaixarIniServidor();
        }
        if (!IniServidorValido())
            return false;

        // Everything is downloaded and checked first: one refused file and nothing is installed.
        Log(QStringLiteral("Baixando Script SQL ..."));
        const bool banco = ExisteAtualizacaoBanco();
        const bool executavel = ExisteAtualizacaoExecutavel();
        const QString versaoServidor = LeServidor(QStringLiteral("Atualizacao"), QStringLiteral("Versao"));
        const QString exeTmp = Raiz(TTrocaExecutavel::NomeTemporario(fNomeExecutavel));
        if (executavel) {
            Log(QStringLiteral("Baixando Executável ... ") + versaoServidor);
            baixados << exeTmp;
            BaixarPacote(LeServidor(QStringLiteral("Atualizacao"), QStringLiteral("URL")), exeTmp,
                LeServidor(QStringLiteral("Atualizacao"), QStringLiteral("SHA256")));
        }
        qint64 total = 0;
        QList<TPacote> pacotes = BaixarPacotes(baixados, total);
        ConferirEspaco(total, executavel ? QFileInfo(exeTmp).size() : 0);

        // Lives inside the try, so on an exception it is destroyed before the handler below
        // deletes the downloads and reports.
        TInstalacaoAtualizacao instalacao(fPastaRaiz);
        const QStringList secoesGravar = PrepararPacotes(instalacao, pacotes);

        // Runs after every package is staged and before any file moves in. Without a callback the
        // step is skipped, and the later messages do not mention the database.
        if (banco && fEvUpdateBD)
            AtualizarBanco(versaoServidor);
        // Move in; from here any failure puts every file back.
        const QString aviso = banco && fEvUpdateBD
            ? QStringLiteral(" O banco de dados já foi atualizado para a versão %1.").arg(versaoServidor)
            : QString();
        // Only rewords the error: the user learns that the previous files remain and, when the
        // script has run, that the database is already at the new version.
        try {
            instalacao.doInstalar();
        } catch (const std::exception& e) {
            throw EErro(MensagemDe(e) + QStringLiteral(" Os arquivos da versão anterior foram mantidos.") + aviso);
        }
        const QString exeFinal = executavel ? TrocarExecutavel(instalacao, exeTmp) : Raiz(fNomeExecutavel);
        GravarVersoes(instalacao, secoesGravar);
        // A new executable must start before anything stays: the window restarts into it, the command line
        // starts it only to see that it starts.
        Log(QStringLiteral("Atualização finalizada, sistema será reiniciado !"));
        // fReiniciar is called even when only packages were installed. Without it, an update that
        // brings no executable counts as started at once, and otherwise the new one has
        // fEsperaInicioMs to confirm.
        const bool iniciou = fReiniciar ? fReiniciar(exeFinal)
                                        : !executavel || TTrocaExecutavel::doVerificarInicio(exeFinal, fEsperaInicioMs);
        if (!iniciou) {
            // Takes back files, executable and recorded versions, but not the schema, which is why
            // the message ends with aviso.
            instalacao.doReverter();
            for (const TPacote& p : std::as_const(pacotes))
                QFile::remove(Raiz(p.Arquivo));
            Report(SEPARADOR
                + QStringLiteral("A nova versão não iniciou: a versão anterior do executável foi restaurada.")
                + (instalacao.QuantidadeArquivos() > 0 ? QStringLiteral(" Os arquivos da atualização foram desfeitos.")
                                                       : QString())
                + aviso);
            return false;
        }
        // Comes only after the start is confirmed, because until then doReverter may still be
        // needed.
        instalacao.doConfirmar();
        for (const TPacote& p : std::as_const(pacotes))
            QFile::remove(Raiz(p.Arquivo));
        THelperIni::doGravaString(
            QStringLiteral("GERAL"), QStringLiteral("DESLIGOU_NORMAL"), CONFIG, QStringLiteral("true"));
        // On the command line, an update of packages or schema alone also returns false, so false
        // by itself is no error; Falhou() and FalhouBanco() tell the difference.
        return fReiniciar ? true : executavel; // restarted (the caller ends), or executable replaced
    } catch (const std::exception& e) {
        // Removing a file that was not created or has been moved has no effect, so the list needs
        // no checking.
        for (const QString& a : std::as_const(baixados))
            QFile::remove(a);
        Report(SEPARADOR + MensagemDe(e));
        return false;
    }
}

void TSistemaAtualizacao::CopiarDLLsParaDestino()
{
    try {
        const QDir temp(Raiz(QStringLiteral("DLLs_temp")));
        // No folder means no libraries are waiting, which is the normal case and not an error.
        if (!temp.exists())
            return;
        for (const QFileInfo& f : temp.entryInfoList(QDir::Files | QDir::Hidden)) {
            const QString alvo = Raiz(f.fileName());
            // QFile::rename does not replace an existing file, so the old library is deleted
            // first.
            QFile::remove(alvo);
            if (!QFile::rename(f.filePath(), alvo))
                throw EErro(QStringLiteral("Não foi possível mover %1").arg(f.fileName()));
        }
        // Reached only when every listed file was moved. After a failure the folder and its
        // remaining files stay and the version is not recorded, so the next call continues with
        // what is left.
        QDir(temp).removeRecursively();
        GravaLocal(QStringLiteral("DLL"), QStringLiteral("VERSAO"),
            LeServidor(QStringLiteral("DLL"), QStringLiteral("VERSAO")));
    } catch (const std::exception& e) {
        Report(SEPARADOR + MensagemDe(e));
    }
}
