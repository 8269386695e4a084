/*
 * Writes a report file when the program crashes and later turns it into a support e-mail. Instalar
 * comes first: it fills the fixed buffers, then installs tratadorSinal for fatal signals and
 * tratadorTerminate for uncaught exceptions. Both handlers share gEmAndamento, so a process writes
 * at most one report, and both build it in the same order: header, stack, end of the log. The
 * Definir methods keep the header's context current while the program runs. Afterwards
 * RelatoriosPendentes lists the files, MontarMensagem builds the message and doArquivar takes a
 * file off the list.
 */
#include "TRelatorioFalha.h"

#include "EErro.h"
#include "NotivoVersao.h"
#include "TEmailSmtp.h"
#include "THelperLog.h"

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTextStream>
#include <atomic>
#include <boost/stacktrace.hpp>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <typeinfo>
#include <unistd.h>

namespace {

#define NOTIVO_TXT_(x) #x
// Two steps are needed: the outer macro expands the version macro to its number and the inner one
// quotes the result. With # alone the text would be the macro's name.
#define NOTIVO_TXT(x) NOTIVO_TXT_(x)

// Everything the handler writes is prepared beforehand in fixed buffers.
char gPasta[1024];
char gCabecalho[2048];
char gEmissor[256];
char gJanela[256];
char gComando[256];
char gCaminho[1200]; // the report being written
// Set by whichever handler comes first and never cleared: a crash while the report is being
// written goes straight to the default action instead of starting again.
std::atomic<bool> gEmAndamento { false };
const int SINAIS[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// Cuts the UTF-8 bytes to the size less one. Zeroing first keeps the last byte 0 throughout, so a
// handler that interrupts the copy still finds a terminated string.
void copiar(char* aDestino, size_t aTamanho, const QString& aTexto)
{
    const QByteArray b = aTexto.toUtf8().left(static_cast<qsizetype>(aTamanho) - 1);
    std::memset(aDestino, 0, aTamanho);
    std::memcpy(aDestino, b.constData(), static_cast<size_t>(b.size()));
}

// --- async-signal-safe helpers ---
void escrever(int aFd, const char* aTexto)
{
    size_t n = std::strlen(aTexto);
    // write() may take only part of the text, so the rest is sent again; an error ends the loop
    // quietly, as a crashing process can do nothing about it.
    while (n > 0) {
        const ssize_t w = ::write(aFd, aTexto, n);
        if (w <= 0)
            return;
        aTexto += w;
        n -= static_cast<size_t>(w);
    }
}

// Digits come out last first, are padded with zeros up to aMinimo and then reversed: 7 with a
// minimum of 2 is held as "7", "0" and read back as "07". aSaida needs room for 23 digits and the
// terminator.
void numero(char* aSaida, unsigned long long aValor, int aMinimo = 1)
{
    char tmp[24];
    int i = 0;
    do {
        tmp[i++] = static_cast<char>('0' + aValor % 10);
        aValor /= 10;
    } while (aValor > 0 && i < 23);
    while (i < aMinimo && i < 23)
        tmp[i++] = '0';
    int j = 0;
    while (i > 0)
        aSaida[j++] = tmp[--i];
    aSaida[j] = 0;
}

void escreverNumero(int aFd, unsigned long long aValor, int aMinimo = 1)
{
    char b[24];
    numero(b, aValor, aMinimo);
    escrever(aFd, b);
}

// UTC date and time from the epoch, by arithmetic only.
void escreverDataUtc(int aFd, time_t aAgora)
{
    long long dias = aAgora / 86400;
    long long seg = aAgora % 86400;
    // Counting from 1 March of year 0 puts the leap day at the end of a year; 719468 is the days
    // from there to 1970-01-01, and 146097 is the length of a 400-year cycle. For day 0: era 4,
    // doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1.
    dias += 719468;
    const long long era = (dias >= 0 ? dias : dias - 146096) / 146097;
    const long long doe = dias - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long ano = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long dia = doy - (153 * mp + 2) / 5 + 1;
    const long long mes = mp < 10 ? mp + 3 : mp - 9;
    // The year counted above starts in March, so January and February belong to the next civil
    // year: 1969 becomes 1970 for day 0.
    if (mes <= 2)
        ++ano;
    escreverNumero(aFd, static_cast<unsigned long long>(dia), 2);
    escrever(aFd, "/");
    escreverNumero(aFd, static_cast<unsigned long long>(mes), 2);
    escrever(aFd, "/");
    escreverNumero(aFd, static_cast<unsigned long long>(ano), 4);
    escrever(aFd, " ");
    escreverNumero(aFd, static_cast<unsigned long long>(seg / 3600), 2);
    escrever(aFd, ":");
    escreverNumero(aFd, static_cast<unsigned long long>(seg % 3600 / 60), 2);
    escrever(aFd, ":");
    escreverNumero(aFd, static_cast<unsigned long long>(seg % 60), 2);
    escrever(aFd, " UTC");
}

const char* nomeSinal(int aSinal)
{
    switch (aSinal) {
    case SIGSEGV:
        return "SIGSEGV (acesso inválido à memória)";
    case SIGBUS:
        return "SIGBUS (erro de barramento)";
    case SIGILL:
        return "SIGILL (instrução ilegal)";
    case SIGFPE:
        return "SIGFPE (erro aritmético)";
    case SIGABRT:
        return "SIGABRT (programa abortado)";
    default:
        return "sinal";
    }
}

// Opens a new report file: <folder>/RelatorioFalha_<epoch>_<pid>.txt
int abrirRelatorio(time_t aAgora)
{
    char* caminho = gCaminho;
    constexpr size_t TAM = sizeof gCaminho;
    caminho[0] = 0;
    // Each strncat gets the room left less one for the terminator, so a long folder cuts the name
    // instead of overrunning the buffer. The slash is already at the end of gPasta.
    std::strncat(caminho, gPasta, TAM - 1);
    std::strncat(caminho, "RelatorioFalha_", TAM - std::strlen(caminho) - 1);
    char n[24];
    numero(n, static_cast<unsigned long long>(aAgora));
    std::strncat(caminho, n, TAM - std::strlen(caminho) - 1);
    std::strncat(caminho, "_", TAM - std::strlen(caminho) - 1);
    numero(n, static_cast<unsigned long long>(::getpid()));
    std::strncat(caminho, n, TAM - std::strlen(caminho) - 1);
    std::strncat(caminho, ".txt", TAM - std::strlen(caminho) - 1);
    return ::open(caminho, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void escreverCabecalho(int aFd, time_t aAgora, const char* aMotivo)
{
    escrever(aFd, gCabecalho);
    escrever(aFd, "Data/hora: ");
    escreverDataUtc(aFd, aAgora);
    escrever(aFd, "\nThread: ");
    escreverNumero(aFd, static_cast<unsigned long long>(::syscall(SYS_gettid)));
    escrever(aFd, ::syscall(SYS_gettid) == ::getpid() ? " (principal)\n" : "\n");
    escrever(aFd, "Emissor em uso: ");
    escrever(aFd, gEmissor[0] ? gEmissor : "(nenhum)");
    if (!gComando[0] || gJanela[0]) { // the command-line program has no windows
        escrever(aFd, "\nJanela em uso: ");
        escrever(aFd, gJanela[0] ? gJanela : "(nenhuma)");
    }
    if (gComando[0]) {
        escrever(aFd, "\nComando: ");
        escrever(aFd, gComando);
    }
    escrever(aFd, "\nMotivo: ");
    escrever(aFd, aMotivo);
    escrever(aFd, "\n");
}

// The newest log file under the log folder, its last lines masked (outside the signal handler: in the
// forked copy or at terminate).
void escreverFimDoLog(int aFd)
{
    QString maisNovo;
    QDateTime quando;
    QDirIterator it(QString::fromUtf8(gPasta), { QStringLiteral("*.txt") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // Reports live under the same folder and would otherwise be taken for the newest log.
        if (f.fileName().startsWith(QLatin1String("RelatorioFalha_")))
            continue;
        if (maisNovo.isEmpty() || f.lastModified() > quando) {
            maisNovo = f.filePath();
            quando = f.lastModified();
        }
    }
    escrever(aFd, "\n--- Últimas linhas do log");
    if (maisNovo.isEmpty()) {
        escrever(aFd, " (nenhum log) ---\n");
        return;
    }
    escrever(aFd,
        (QStringLiteral(" (") + QDir(QString::fromUtf8(gPasta)).relativeFilePath(maisNovo) + QStringLiteral(") ---\n"))
            .toUtf8()
            .constData());
    QFile f(maisNovo);
    if (!f.open(QIODevice::ReadOnly))
        return;
    if (f.size() > 16384)
        f.seek(f.size() - 16384);
    QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (f.size() > 16384 && !linhas.isEmpty())
        linhas.removeFirst(); // cut in the middle
    linhas = linhas.mid(std::max<qsizetype>(0, linhas.size() - 30));
    // Inside a PEM block every line goes, whatever it looks like.
    bool emBloco = false;
    for (const QString& l : std::as_const(linhas)) {
        const QString t = l.trimmed();
        if (t.startsWith(QLatin1String("-----BEGIN")))
            emBloco = true;
        // Noted before the line is written but applied after it, so the END line itself is still
        // omitted.
        const bool fimBloco = t.startsWith(QLatin1String("-----END"));
        const QString m
            = emBloco ? QStringLiteral("[linha omitida: certificado ou chave]") : TRelatorioFalha::doMascarar(t);
        if (fimBloco)
            emBloco = false;
        if (!m.isEmpty())
            escrever(aFd, (m + QLatin1Char('\n')).toUtf8().constData());
    }
}

void escreverPilha(int aFd, const boost::stacktrace::stacktrace& aPilha)
{
    escrever(aFd, "\n--- Pilha de chamadas ---\n");
    escrever(aFd, boost::stacktrace::to_string(aPilha).c_str());
}

// The command-line program tells where the report is (async-signal-safe).
void avisarNoTerminal(const char* aMotivo)
{
    if (!gComando[0])
        return;
    escrever(STDERR_FILENO, "notivo-cli: falha interna em \"");
    escrever(STDERR_FILENO, gComando);
    escrever(STDERR_FILENO, "\": ");
    escrever(STDERR_FILENO, aMotivo);
    escrever(STDERR_FILENO, ". Relatório de falha gravado em ");
    escrever(STDERR_FILENO, gCaminho);
    escrever(STDERR_FILENO, " - envie-o ao suporte.\n");
}

// Header and raw addresses are written here with plain system calls; whatever needs the heap or Qt
// is left to a forked copy. If the file cannot be opened, the process still ends by the signal.
void tratadorSinal(int aSinal, siginfo_t*, void*)
{
    if (!gEmAndamento.exchange(true)) {
        const time_t agora = ::time(nullptr);
        const int fd = abrirRelatorio(agora);
        if (fd >= 0) {
            escreverCabecalho(fd, agora, nomeSinal(aSinal));
            // Raw frames first (safe); the symbolized stack and the log from a copy of the process.
            escrever(fd, "\n--- Endereços ---\n");
            void* quadros[64] = {};
            const std::size_t n = boost::stacktrace::safe_dump_to(0, quadros, sizeof quadros);
            for (std::size_t i = 0; i < n && i < 64 && quadros[i]; ++i) {
                char hex[20];
                auto v = reinterpret_cast<unsigned long long>(quadros[i]);
                // Hex digits are laid down from the right, before the line break at 18; 16 digits
                // end at index 2, leaving 1 and 0 for the "0x". The value 0xab fills 17 and 16,
                // and its text starts at k = 14.
                int k = 18;
                hex[19] = 0;
                hex[18] = '\n';
                do {
                    hex[--k] = "0123456789abcdef"[v & 15];
                    v >>= 4;
                } while (v && k > 2);
                hex[--k] = 'x';
                hex[--k] = '0';
                escrever(fd, hex + k);
            }
            // The copy shares the file offset, so its text follows the addresses, and what the
            // parent writes later follows the copy's.
            const pid_t filho = ::fork();
            if (filho == 0) {
                // A copy of the crashed process: its stack is the crash's; symbolizing here cannot harm the
                // original, and the parent stops this copy if it hangs.
                escreverPilha(fd, boost::stacktrace::stacktrace());
                escreverFimDoLog(fd);
                ::_exit(0);
            }
            if (filho > 0) {
                int estado = 0;
                // Polls every 100 ms for about 10 seconds; the last round kills the copy and
                // collects it, so a deadlock there cannot keep the crashed process alive.
                for (int i = 0; i < 100; ++i) {
                    if (::waitpid(filho, &estado, WNOHANG) == filho)
                        break;
                    const timespec t { 0, 100 * 1000 * 1000 };
                    ::nanosleep(&t, nullptr);
                    if (i == 99) {
                        ::kill(filho, SIGKILL);
                        ::waitpid(filho, &estado, 0);
                        escrever(fd, "\n(pilha simbólica não obtida a tempo)\n");
                    }
                }
            }
            ::close(fd);
            avisarNoTerminal(nomeSinal(aSinal));
        }
    }
    // Die of the same signal, as without the handler.
    struct sigaction padrao = {};
    // The signal is blocked while its handler runs, so the raise below takes effect on return,
    // with the default action already in place; whoever waits for this process then sees the real
    // signal.
    padrao.sa_handler = SIG_DFL;
    ::sigemptyset(&padrao.sa_mask);
    ::sigaction(aSinal, &padrao, nullptr);
    ::raise(aSinal);
}

// Called by the C++ runtime rather than as a signal handler, so the heap, Qt and the symbolized
// stack are used directly, with no fork.
void tratadorTerminate()
{
    if (!gEmAndamento.exchange(true)) {
        const time_t agora = ::time(nullptr);
        QByteArray motivo = "exceção não tratada";
        if (std::exception_ptr e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                motivo += QByteArray(" (") + typeid(ex).name()
                    + "): " + TRelatorioFalha::doMascarar(QString::fromUtf8(ex.what())).toUtf8();
            } catch (...) {
                motivo += " de tipo desconhecido";
            }
        }
        const int fd = abrirRelatorio(agora);
        if (fd >= 0) {
            escreverCabecalho(fd, agora, motivo.constData());
            escreverPilha(fd, boost::stacktrace::stacktrace());
            escreverFimDoLog(fd);
            ::close(fd);
            avisarNoTerminal("exceção não tratada");
        }
    }
    // Restored first so that abort() ends the process without entering tratadorSinal.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// An empty folder means THelperLog's default. abrirRelatorio relies on the slash at the end, as it
// joins the file name directly.
QString pastaPadrao(const QString& aPasta)
{
    QString p = aPasta.isEmpty() ? THelperLog::doPastaLog() : aPasta;
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

} // namespace

// Order matters: the folder, the header and the backtrace data are ready before the first handler
// is installed, because a signal handler cannot prepare them itself.
void TRelatorioFalha::Instalar(const QString& aPastaLog)
{
    const QString pasta = pastaPadrao(aPastaLog);
    QDir().mkpath(pasta);
    copiar(gPasta, sizeof gPasta, pasta);
    const QString cabecalho
        = QStringLiteral("RELATÓRIO DE FALHA - %1\n"
                         "Programa: Notivo %2\n"
                         "Sistema: %3 (%4, núcleo %5)\n"
                         "Processo: %6\n")
              .arg(TituloRastreador(),
                  QStringLiteral(NOTIVO_TXT(NOTIVO_VERSAO_MAJOR) "." NOTIVO_TXT(NOTIVO_VERSAO_MINOR) "." NOTIVO_TXT(
                      NOTIVO_VERSAO_RELEASE) "." NOTIVO_TXT(NOTIVO_VERSAO_BUILD)),
                  QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture(), QSysInfo::kernelVersion())
              .arg(::getpid());
    copiar(gCabecalho, sizeof gCabecalho, cabecalho);
    // Loads libbacktrace's data now, not first inside a handler.
    (void)boost::stacktrace::stacktrace();
    // The handler runs on its own stack, so a stack overflow is reported too.
    static char pilhaAlternativa[64 * 1024];
    // The memory is static because the handlers need it long after this call returns.
    stack_t ss = {};
    ss.ss_sp = pilhaAlternativa;
    ss.ss_size = sizeof pilhaAlternativa;
    ::sigaltstack(&ss, nullptr);
    for (int s : SINAIS) {
        struct sigaction sa = {};
        sa.sa_sigaction = tratadorSinal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&sa.sa_mask);
        ::sigaction(s, &sa, nullptr);
    }
    std::set_terminate(tratadorTerminate);
}

void TRelatorioFalha::DefinirEmissor(const QString& aEmissor) { copiar(gEmissor, sizeof gEmissor, aEmissor); }

void TRelatorioFalha::DefinirJanela(const QString& aJanela) { copiar(gJanela, sizeof gJanela, aJanela); }

void TRelatorioFalha::DefinirComando(const QString& aComando) { copiar(gComando, sizeof gComando, aComando); }

// Oldest first: Time sorts newest first and Reversed turns it round. Archived reports end in
// .visto and no longer match.
QStringList TRelatorioFalha::RelatoriosPendentes(const QString& aPastaLog)
{
    const QDir pasta(pastaPadrao(aPastaLog));
    QStringList r;
    for (const QFileInfo& f :
        pasta.entryInfoList({ QStringLiteral("RelatorioFalha_*.txt") }, QDir::Files, QDir::Time | QDir::Reversed))
        r << f.filePath();
    return r;
}

// Swaps the last 4 characters, ".txt", for ".visto", so the file stays on disk but is not listed
// again. The path must end in a 4-character extension.
void TRelatorioFalha::doArquivar(const QString& aRelatorio)
{
    QFile::rename(aRelatorio, aRelatorio.left(aRelatorio.size() - 4) + QStringLiteral(".visto"));
}

QString TRelatorioFalha::Assunto(const QString& aRazaoSocial)
{
    return QStringLiteral("ERRO OSPREY-NF CLIENTE: ") + aRazaoSocial;
}

QString TRelatorioFalha::TituloRastreador() { return QStringLiteral("SISTEMA OSPREY-NF"); }

QString TRelatorioFalha::SerialDisco()
{
    // The block device of the program's file system, then its serial from sysfs or udev.
    QString dispositivo = QString::fromUtf8(QStorageInfo(QDir::currentPath()).device());
    // Follows links, such as a /dev/mapper name to its /dev/dm-N; a file system without a device
    // node gives an empty name and so no serial.
    dispositivo = QFileInfo(dispositivo).canonicalFilePath();
    QString nome = QFileInfo(dispositivo).fileName();
    if (nome.isEmpty())
        return QString();
    // A partition's serial is its disk's.
    if (!QFileInfo::exists(QStringLiteral("/sys/block/") + nome)) {
        // sda1 is no entry of /sys/block but a folder inside /sys/block/sda, so the name becomes
        // sda.
        QDir bloco(QStringLiteral("/sys/block"));
        for (const QString& d : bloco.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(QStringLiteral("/sys/block/%1/%2").arg(d, nome)))
                nome = d;
    }
    // Tried in order until one is readable and not blank, as kinds of disk differ in what they
    // expose.
    for (const QString& arquivo : { QStringLiteral("/sys/block/%1/device/serial"),
             QStringLiteral("/sys/block/%1/serial"), QStringLiteral("/sys/block/%1/device/wwid") }) {
        QFile f(arquivo.arg(nome));
        if (f.open(QIODevice::ReadOnly)) {
            const QString s = QString::fromUtf8(f.readAll()).trimmed();
            if (!s.isEmpty())
                return s;
        }
    }
    return QString();
}

TMensagemEmail TRelatorioFalha::MontarMensagem(
    const QString& aRelatorio, const QString& aRazaoSocial, const QString& aSuporte)
{
    QFile f(aRelatorio);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Relatório de falha não encontrado: ") + aRelatorio);
    // A report is a few kilobytes; a larger file is not one of ours.
    const QByteArray texto = f.read(1 << 20);
    TMensagemEmail m;
    m.Para << aSuporte;
    m.Assunto = Assunto(aRazaoSocial);
    m.Corpo = TituloRastreador() + QStringLiteral("\r\n\r\n") + QString::fromUtf8(texto);
    // The attachment carries the bytes as read, while the body holds them decoded and under a
    // title.
    m.Anexos << TAnexoEmail { QFileInfo(aRelatorio).fileName(), texto, QStringLiteral("text/plain"), false };
    const QString serial = SerialDisco();
    m.Cabecalhos << qMakePair(QStringLiteral("HD"), serial.isEmpty() ? QStringLiteral("desconhecido") : serial);
    return m;
}

// The certificate test comes first and drops the whole line; only then is a secret's word looked
// for. A line made only of 40 or more base64 characters, or a run of 120 inside a longer one,
// counts as a key, so long encoded values go too.
QString TRelatorioFalha::doMascarar(const QString& aLinha)
{
    static const QRegularExpression segredo(
        QStringLiteral("(senha|password|passwd|secret|token|apikey|api_key|smtp_key|hash_crt|\\bpin\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression certificado(
        QStringLiteral("-----BEGIN|-----END|PRIVATE KEY|<X509Certificate>|^[A-Za-z0-9+/=]{40,}$|[A-Za-z0-9+/]{120,}"));
    if (certificado.match(aLinha).hasMatch())
        return QStringLiteral("[linha omitida: certificado ou chave]");
    const QRegularExpressionMatch m = segredo.match(aLinha);
    if (!m.hasMatch())
        return aLinha;
    // Keep what names the value, hide the value.
    qsizetype corte = aLinha.indexOf(QLatin1String("->"), m.capturedEnd());
    // The arrow is tried before "=" and ":" because the value may hold those: "PARAM [SENHA] ->
    // a=b" becomes "PARAM [SENHA] -> ******", where cutting at "=" would leave the "a" in sight.
    if (corte >= 0)
        ++corte; // keep the whole arrow
    else
        corte = aLinha.indexOf(QLatin1Char('='), m.capturedEnd());
    if (corte < 0)
        corte = aLinha.indexOf(QLatin1Char(':'), m.capturedEnd());
    // With no separator everything after the word goes: "senha abc" becomes "senha ******".
    if (corte < 0)
        corte = m.capturedEnd() - 1;
    return aLinha.left(corte + 1) + QStringLiteral(" ******");
}
