/*
 * Swaps a program's executable on disk, starts the result as a detached process and learns through
 * a small file whether it came up. The starting side puts a unique path in the child's environment
 * and polls for that file; the started side, doConfirmaInicio, creates it. Swap and restore both
 * finish with a rename, so the executable's name passes from one complete file to another.
 * doReiniciar relies on doTrocar having run before it, because the backup it falls back on is made
 * there. Nothing is held in memory between calls: the files beside the executable carry the state.
 */
#include "TTrocaExecutavel.h"

#include "core/EErro.h"
#include "data/TConexaoBase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray nativo(const QString& a) { return QFile::encodeName(a); }

QString erroSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Signal 0 delivers nothing and only asks whether the pid can be signalled. The test for a
// positive number matters because kill takes 0 and negative values as process groups.
bool vivo(qint64 aPid) { return aPid > 0 && ::kill(static_cast<pid_t>(aPid), 0) == 0; }
} // namespace

void TTrocaExecutavel::doTrocar(const QString& aExecutavel, const QString& aNovo)
{
    if (!QFileInfo::exists(aNovo))
        throw EErro(QStringLiteral("Novo executável não encontrado: %1").arg(aNovo));
    // Done before the rename, so the executable's name never points to a file that cannot be run.
    if (::chmod(nativo(aNovo).constData(), 0755) != 0)
        throw EErro(QStringLiteral("Não foi possível marcar %1 como executável: %2").arg(aNovo, erroSistema()));
    const QString backup = NomeBackup(aExecutavel);
    // exists() follows links and reports false for a dangling one, hence the second test. link()
    // below refuses a name that is already taken.
    if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink())
        if (::unlink(nativo(backup).constData()) != 0)
            throw EErro(QStringLiteral("Não foi possível apagar %1: %2").arg(backup, erroSistema()));
    if (QFileInfo::exists(aExecutavel)) {
        // The old file under a second name; a copy where hard links are not possible.
        if (::link(nativo(aExecutavel).constData(), nativo(backup).constData()) != 0
            && !QFile::copy(aExecutavel, backup))
            throw EErro(QStringLiteral("Não foi possível guardar a versão anterior em %1").arg(backup));
    }
    ::sync();
    // Until this call aExecutavel has not been touched, so a throw from an earlier step leaves the
    // old program in place. rename works only within one filesystem, so aNovo must lie on the same
    // one.
    if (::rename(nativo(aNovo).constData(), nativo(aExecutavel).constData()) != 0)
        throw EErro(QStringLiteral("Não foi possível instalar o novo executável: %1").arg(erroSistema()));
}

void TTrocaExecutavel::doRestaurar(const QString& aExecutavel)
{
    const QString backup = NomeBackup(aExecutavel);
    if (!QFileInfo::exists(backup))
        throw EErro(QStringLiteral("Versão anterior não encontrada: %1").arg(backup));
    // A third name is renamed over the executable instead of the backup itself, so the backup is
    // still there after a restore.
    const QString copia = aExecutavel + QStringLiteral("_REST");
    ::unlink(nativo(copia).constData());
    if (::link(nativo(backup).constData(), nativo(copia).constData()) != 0 && !QFile::copy(backup, copia))
        throw EErro(QStringLiteral("Não foi possível restaurar a versão anterior."));
    if (::rename(nativo(copia).constData(), nativo(aExecutavel).constData()) != 0)
        throw EErro(QStringLiteral("Não foi possível restaurar a versão anterior: %1").arg(erroSistema()));
}

bool TTrocaExecutavel::doIniciarConfirmado(const QString& aExecutavel, int aEsperaMs)
{
    return iniciar(aExecutavel, aEsperaMs, false);
}

bool TTrocaExecutavel::doVerificarInicio(const QString& aExecutavel, int aEsperaMs)
{
    return iniciar(aExecutavel, aEsperaMs, true);
}

bool TTrocaExecutavel::iniciar(const QString& aExecutavel, int aEsperaMs, bool aSoVerificar)
{
    // The random part ties the file to this one start, so a confirmation left by another start is
    // not taken for it.
    const QString confirmacao = QFileInfo(aExecutavel).absolutePath() + QStringLiteral("/.notivo-inicio-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile::remove(confirmacao);
    // The new program opens the database: embedded Firebird lets one program at a time have the file, so no
    // idle connection of this one may keep it.
    TConexaoBase::doLiberarConexoes();
    QProcess p;
    p.setProgram(aExecutavel);
    p.setWorkingDirectory(QFileInfo(aExecutavel).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIVO_CONFIRMA_INICIO"), confirmacao);
    if (aSoVerificar) {
        env.insert(QStringLiteral("NOTIVO_VERIFICA_INICIO"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    p.setProcessEnvironment(env);
    qint64 pid = 0;
    if (!p.startDetached(&pid))
        return false;
    const QDeadlineTimer prazo(aEsperaMs);
    bool confirmado = false;
    // Ends in three ways: the file appears, the child is gone or a zombie, or the time runs out.
    // Only the first one counts as confirmed.
    while (!prazo.hasExpired()) {
        if (QFileInfo::exists(confirmacao)) {
            confirmado = true;
            break;
        }
        // A detached child that ended is reaped by nobody here; kill(0) still sees a zombie, so look at
        // its state too.
        QFile estado(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!vivo(pid) || (estado.open(QIODevice::ReadOnly) && estado.readAll().contains(") Z ")))
            break;
        // Keeps the caller's window alive during a wait that can last aEsperaMs.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    QFile::remove(confirmacao);
    // Started only to check: it ends by itself after confirming; a build that does not know the check
    // keeps running and is stopped after a moment.
    if (confirmado && aSoVerificar) {
        const QDeadlineTimer fim(5000);
        while (vivo(pid) && !fim.hasExpired()) {
            QFile estado(QStringLiteral("/proc/%1/stat").arg(pid));
            if (estado.open(QIODevice::ReadOnly) && estado.readAll().contains(") Z "))
                break;
            QThread::msleep(20);
        }
    }
    // A child that stayed silent is stopped in both modes; a confirmed one is stopped only after a
    // mere check, and otherwise goes on as the new program.
    if ((!confirmado || aSoVerificar) && vivo(pid))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    return confirmado;
}

bool TTrocaExecutavel::doReiniciar(const QString& aExecutavel, int aEsperaMs)
{
    if (doIniciarConfirmado(aExecutavel, aEsperaMs))
        return true;
    if (QFileInfo::exists(NomeBackup(aExecutavel)))
        doRestaurar(aExecutavel);
    return false;
}

void TTrocaExecutavel::doConfirmaInicio()
{
    const QByteArray arquivo = qgetenv("NOTIVO_CONFIRMA_INICIO");
    if (arquivo.isEmpty())
        return;
    // Cleared at once so that programs started later from this one do not inherit the request.
    qunsetenv("NOTIVO_CONFIRMA_INICIO");
    const bool soVerificar = qgetenv("NOTIVO_VERIFICA_INICIO") == "1";
    qunsetenv("NOTIVO_VERIFICA_INICIO");
    // O_EXCL makes the call fail on an existing name instead of writing into it. The starter tests
    // only that the file exists, so the pid inside is informative and a failed write changes
    // nothing.
    const int fd = ::open(arquivo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        [[maybe_unused]] const ssize_t n = ::write(fd, pid.constData(), static_cast<size_t>(pid.size()));
        ::close(fd);
    }
    if (soVerificar)
        ::_exit(0);
}
