/*
 * Reads, checks, unpacks and writes zip archives through libzip, reporting failures as EErro. Both
 * ways of unpacking, and the check alone, go through conferir, which judges the whole directory of
 * the archive before a byte is written. The sizes it sees are only declared ones, so ler and
 * gravarEntradas count the real bytes again while expanding. doDescompactar writes straight into
 * the folder, while doExtrair unpacks into a temporary folder and then moves the files in.
 * doCompactar builds the new archive under a temporary name and renames it at the end.
 */
#include "TArquivoZip.h"

#include "EErro.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace {

// Discarding closes the archive without writing changes. That suits archives opened for reading,
// and it drops a half-built one when an exception leaves doCompactar.
struct TFechaZip
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, TFechaZip>;

ZipPtr abrir(const QString& aArquivo)
{
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(aArquivo).constData(), ZIP_RDONLY, &erro);
    if (!z) {
        // zip_open has no archive to ask for a message when it fails, only a code, so a temporary
        // error object turns the code into text. The text is copied before zip_error_fini releases
        // it.
        zip_error_t e;
        zip_error_init_with_code(&e, erro);
        const QString motivo = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw EErro(QStringLiteral("Não foi possível abrir o arquivo compactado %1: %2")
                        .arg(QFileInfo(aArquivo).fileName(), motivo));
    }
    return ZipPtr(z);
}

struct TEntrada
{
    // Position in the archive. ler opens the entry by it, so the data read belongs to the very
    // entry that was checked, not to another found by name.
    zip_uint64_t Indice = 0;
    QString Nome;
    qint64 Tamanho = 0;
    bool Pasta = false;
};

QString recusa(const QString& aNome, const QString& aMotivo)
{
    // The name comes from the package and can be very long, so the message quotes at most 200
    // characters.
    return QStringLiteral("Pacote recusado: a entrada \"%1\" %2.").arg(aNome.left(200), aMotivo);
}

// Reads an entry through aGravar, never more than aMaximo bytes whatever the directory claims.
void ler(zip_t* aZip,
    zip_uint64_t aIndice,
    const QString& aNome,
    qint64 aMaximo,
    const std::function<void(const char*, qint64)>& aGravar)
{
    zip_file_t* f = zip_fopen_index(aZip, aIndice, 0);
    if (!f)
        throw EErro(QStringLiteral("Não foi possível ler a entrada \"%1\": %2")
                        .arg(aNome, QString::fromUtf8(zip_strerror(aZip))));
    char buffer[65536];
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            const QString motivo = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw EErro(QStringLiteral("Não foi possível ler a entrada \"%1\": %2").arg(aNome, motivo));
        }
        if (n == 0)
            break;
        total += n;
        // Counted before delivery, so aGravar never receives a chunk that crosses the limit. With
        // aMaximo at 100000 and full buffers, the first 65536 bytes pass and the second chunk
        // brings the total to 131072 and is refused. Exactly aMaximo bytes are accepted.
        if (total > aMaximo) {
            zip_fclose(f);
            throw EErro(recusa(aNome, QStringLiteral("expande além do tamanho permitido")));
        }
        aGravar(buffer, n);
    }
    zip_fclose(f);
}

} // namespace

// Answers the reason for refusing a name, worded to follow "a entrada X" in recusa, or an empty
// string when the name is accepted.
QString TArquivoZip::doMotivoNomeInseguro(const QString& aNome)
{
    if (aNome.isEmpty())
        return QStringLiteral("não tem nome");
    for (const QChar c : aNome)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("tem caracteres de controle no nome");
    // A colon in second place catches drive paths such as "C:\x" and "C:x"; it also refuses a
    // plain name like "a:b".
    if (aNome.startsWith(QLatin1Char('/')) || aNome.startsWith(QLatin1Char('\\'))
        || (aNome.size() >= 2 && aNome.at(1) == QLatin1Char(':')))
        return QStringLiteral("tem caminho absoluto");
    // Backslashes count as separators because some systems treat them so: "a\..\b" splits into
    // "a", ".." and "b" and is refused. Only a whole part equal to ".." matters, so "a..b" passes.
    const QStringList partes = QString(aNome).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& p : partes)
        if (p == QLatin1String(".."))
            return QStringLiteral("sairia da pasta de destino (\"..\")");
    return QString();
}

QStringList TArquivoZip::doListar(const QString& aArquivoZip)
{
    ZipPtr z = abrir(aArquivoZip);
    QStringList nomes;
    // Names come as stored and in archive order, without the limits or name checks of conferir.
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i)
        nomes << QString::fromUtf8(zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0));
    return nomes;
}

bool TArquivoZip::IsEntradaExiste(const QString& aArquivoZip, const QString& aNome)
{
    ZipPtr z = abrir(aArquivoZip);
    return zip_name_locate(z.get(), aNome.toUtf8().constData(), 0) >= 0;
}

QByteArray TArquivoZip::doLerEntrada(const QString& aArquivoZip, const QString& aNome, qint64 aMaximo)
{
    ZipPtr z = abrir(aArquivoZip);
    const zip_int64_t i = zip_name_locate(z.get(), aNome.toUtf8().constData(), 0);
    if (i < 0)
        throw EErro(
            QStringLiteral("Entrada \"%1\" não encontrada em %2.").arg(aNome, QFileInfo(aArquivoZip).fileName()));
    QByteArray dados;
    // aMaximo limits the expanded bytes, so a larger entry throws instead of returning truncated
    // data.
    ler(z.get(), static_cast<zip_uint64_t>(i), aNome, aMaximo,
        [&](const char* aDados, qint64 aTamanho) { dados.append(aDados, aTamanho); });
    return dados;
}

namespace {
// Names that would land on the same file: an entry twice, a name that is a file and a folder at once
// ("a" and "a/b"), or names that differ only in letter case (one file on the systems the packages are
// also made for).
void conferirNomes(const QList<TEntrada>& aEntradas)
{
    QHash<QString, QString> arquivos; // path -> entry name
    QHash<QString, QString> pastas; // path of every folder named or implied -> entry name
    QHash<QString, QString> semCaixa; // lower-case path -> path
    // Registering the same path again is fine; only a different spelling under the same lower-case
    // key is refused. "Docs/a.txt" followed by "docs/b.txt" fails at the parents: the key "docs"
    // already holds "Docs".
    auto registrarCaixa = [&](const QString& aCaminho, const QString& aNome) {
        const QString chave = aCaminho.toLower();
        const auto it = semCaixa.constFind(chave);
        if (it != semCaixa.constEnd() && *it != aCaminho)
            throw EErro(recusa(aNome,
                QStringLiteral("colide com \"%1\" (nomes que diferem só em maiúsculas e minúsculas)")
                    .arg(it->left(200))));
        semCaixa.insert(chave, aCaminho);
    };
    for (const TEntrada& e : aEntradas) {
        // Cleaning gives different spellings one key: "a//b", "a/./b" and "a/b/" all become "a/b".
        // An entry such as "./" names the destination itself and has nothing to collide with.
        const QString caminho = QDir::cleanPath(e.Nome);
        if (caminho == QLatin1String(".") || caminho.isEmpty())
            continue;
        if (e.Pasta) {
            pastas.insert(caminho, e.Nome);
        } else {
            if (arquivos.contains(caminho))
                throw EErro(recusa(e.Nome, QStringLiteral("aparece duas vezes no pacote")));
            arquivos.insert(caminho, e.Nome);
        }
        registrarCaixa(caminho, e.Nome);
        // Walks up the parents: "a/b/c.txt" records "a/b", then "a". It can stop at a known folder
        // because whichever entry recorded that folder also recorded the folders above it.
        for (int i = caminho.lastIndexOf(QLatin1Char('/')); i > 0; i = caminho.lastIndexOf(QLatin1Char('/'), i - 1)) {
            const QString pai = caminho.left(i);
            if (pastas.contains(pai))
                break;
            pastas.insert(pai, e.Nome);
            registrarCaixa(pai, e.Nome);
        }
    }
    // Done after all entries are read, since the file "a" may come before or after the "a/b" that
    // makes "a" a folder.
    for (auto it = arquivos.constBegin(); it != arquivos.constEnd(); ++it)
        if (pastas.contains(it.key()))
            throw EErro(recusa(*it, QStringLiteral("colide com a pasta de mesmo nome no pacote")));
}

// Checks the count, then each entry's name, kind and declared size, and finally the names against
// each other. The first failure throws, so a returned list means that every entry passed.
QList<TEntrada> conferir(zip_t* aZip, const TArquivoZip::TLimites& aLimites)
{
    const zip_int64_t n = zip_get_num_entries(aZip, 0);
    if (n > aLimites.Entradas)
        throw EErro(QStringLiteral("Pacote recusado: %1 entradas (o limite é %2).").arg(n).arg(aLimites.Entradas));

    // Every entry is checked before anything is written.
    QList<TEntrada> entradas;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto indice = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(aZip, indice, 0, &st) != 0)
            throw EErro(QStringLiteral("Pacote ilegível: %1").arg(QString::fromUtf8(zip_strerror(aZip))));
        TEntrada e;
        e.Indice = indice;
        e.Nome = QString::fromUtf8(st.name);
        const QString motivo = TArquivoZip::doMotivoNomeInseguro(e.Nome);
        if (!motivo.isEmpty())
            throw EErro(recusa(e.Nome, motivo));
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        // The upper 16 bits hold a Unix mode only when the entry says it was made on Unix; for
        // other systems they are not read. Attributes 0xA1FF0000 shift down to 0xA1FF, octal
        // 120777, which is a symbolic link.
        if (zip_file_get_external_attributes(aZip, indice, 0, &sistema, &atributos) == 0 && sistema == ZIP_OPSYS_UNIX) {
            const mode_t modo = static_cast<mode_t>(atributos >> 16);
            if (S_ISLNK(modo))
                throw EErro(recusa(e.Nome, QStringLiteral("é um link simbólico")));
            // Only the permission bits (no file type), as Python's zipfile.writestr writes them: a plain
            // file, or a folder when the name ends in "/".
            if ((modo & S_IFMT) != 0 && !S_ISREG(modo) && !S_ISDIR(modo))
                throw EErro(recusa(e.Nome, QStringLiteral("não é um arquivo comum")));
        }
        e.Pasta = e.Nome.endsWith(QLatin1Char('/'));
        e.Tamanho = static_cast<qint64>(st.size);
        if (!e.Pasta) {
            if (e.Tamanho > aLimites.EntradaBytes)
                throw EErro(recusa(e.Nome, QStringLiteral("expande além do tamanho permitido")));
            // At least 1, so that a declared compressed size of zero does not divide by zero. The
            // ratio is tested only above 1 MiB, as small repetitive files can compress very well.
            // An entry of 10485760 bytes stored in 10240 gives 1024, which is compared with
            // TaxaCompressao.
            const qint64 compactado = std::max<qint64>(1, static_cast<qint64>(st.comp_size));
            if (e.Tamanho > (qint64(1) << 20) && e.Tamanho / compactado > aLimites.TaxaCompressao)
                throw EErro(recusa(
                    e.Nome, QStringLiteral("tem taxa de compressão suspeita (%1 vezes)").arg(e.Tamanho / compactado)));
            // The sum is tested after each entry, so many entries that are acceptable alone can
            // still be refused together.
            total += e.Tamanho;
            if (total > aLimites.TotalBytes)
                throw EErro(QStringLiteral("Pacote recusado: o conteúdo expande além do tamanho permitido."));
        }
        entradas << e;
    }
    conferirNomes(entradas);
    return entradas;
}

// Sums the declared sizes, counting folders as zero like the total in conferir.
qint64 tamanhoTotal(const QList<TEntrada>& aEntradas)
{
    qint64 total = 0;
    for (const TEntrada& e : aEntradas)
        total += e.Pasta ? 0 : e.Tamanho;
    return total;
}

// Writes the checked entries into aPasta (which must exist); answers the names written, folders with "/".
QStringList gravarEntradas(
    zip_t* aZip, const QList<TEntrada>& aEntradas, const QString& aPasta, const TArquivoZip::TLimites& aLimites)
{
    const QDir raiz(QDir::cleanPath(QDir(aPasta).absolutePath()));
    QStringList gravados;
    qint64 escrito = 0;
    for (const TEntrada& e : aEntradas) {
        const QString caminho = QDir::cleanPath(raiz.filePath(e.Nome));
        // The slash added to the root matters: without it, "/tmp/pasta2/x" would pass as being
        // inside "/tmp/pasta".
        if (!caminho.startsWith(raiz.path() + QLatin1Char('/'))) {
            if (e.Pasta && caminho == raiz.path())
                continue; // "./": the folder itself
            throw EErro(recusa(e.Nome, QStringLiteral("sairia da pasta de destino")));
        }
        // Skips the root and its slash: "/tmp/p/a/b" under "/tmp/p" gives "a/b".
        const QString relativo = caminho.mid(raiz.path().size() + 1);
        if (e.Pasta) {
            QDir().mkpath(caminho);
            gravados << relativo + QLatin1Char('/');
            continue;
        }
        // A package may hold "a/b.txt" without an entry for "a/", so the parent is created here.
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        QFile saida(caminho);
        if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EErro(QStringLiteral("Não foi possível gravar %1: %2").arg(e.Nome, saida.errorString()));
        // The limit is the smaller of the entry limit and the declared size, so an entry that
        // expands past what it declared is refused. A 64-bit size that turned negative in the cast
        // is raised to 0, which lets no data through.
        ler(aZip, e.Indice, e.Nome, std::min(aLimites.EntradaBytes, std::max<qint64>(e.Tamanho, 0)),
            [&](const char* aDados, qint64 aTamanho) {
                // Runs across all entries, unlike the total inside ler, which starts again for
                // each one.
                escrito += aTamanho;
                if (escrito > aLimites.TotalBytes)
                    throw EErro(QStringLiteral("Pacote recusado: o conteúdo expande além do tamanho permitido."));
                if (saida.write(aDados, aTamanho) != aTamanho)
                    throw EErro(QStringLiteral("Não foi possível gravar %1: %2").arg(e.Nome, saida.errorString()));
            });
        // QFile buffers writes, so a full disk may show up only here; the destructor would close
        // the file without reporting it.
        if (!saida.flush())
            throw EErro(QStringLiteral("Não foi possível gravar %1: %2").arg(e.Nome, saida.errorString()));
        gravados << relativo;
    }
    return gravados;
}
} // namespace

// Checks a package without writing anything and answers the total size its files declare, in
// bytes.
qint64 TArquivoZip::doVerificar(const QString& aArquivoZip, const TLimites& aLimites)
{
    ZipPtr z = abrir(aArquivoZip);
    return tamanhoTotal(conferir(z.get(), aLimites));
}

QStringList TArquivoZip::doDescompactar(const QString& aArquivoZip, const QString& aPasta, const TLimites& aLimites)
{
    ZipPtr z = abrir(aArquivoZip);
    // Checked before the folder is created, so a refused package leaves no trace. An error while
    // writing leaves the files written up to then.
    const QList<TEntrada> entradas = conferir(z.get(), aLimites);
    if (!QDir().mkpath(aPasta))
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1").arg(aPasta));
    return gravarEntradas(z.get(), entradas, aPasta, aLimites);
}

void TArquivoZip::doExtrair(const QString& aArquivoZip, const QString& aDestino, const TLimites& aLimites)
{
    ZipPtr z = abrir(aArquivoZip);
    const QList<TEntrada> entradas = conferir(z.get(), aLimites);

    // Unpacked beside the destination first (same file system), then moved in.
    const QString destino = QDir::cleanPath(QDir(aDestino).absolutePath());
    const QString pai = QFileInfo(destino).absolutePath();
    if (!QDir().mkpath(pai))
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1").arg(pai));
    // Removes itself with whatever it still holds when the method ends, by return or by exception.
    // An entry that fails to expand therefore leaves the destination's files as they were.
    QTemporaryDir temporaria(pai + QStringLiteral("/.notivo-pacote-XXXXXX"));
    if (!temporaria.isValid())
        throw EErro(QStringLiteral("Não foi possível criar uma pasta temporária em %1").arg(pai));
    const QDir raiz(temporaria.path());
    gravarEntradas(z.get(), entradas, raiz.path(), aLimites);

    // Move in: a file of the destination that is a link is replaced, never followed.
    if (!QDir().mkpath(destino))
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1").arg(destino));
    // Each file is moved by its own rename; if one fails, those moved before it stay in place.
    for (const TEntrada& e : std::as_const(entradas)) {
        const QString alvo = QDir::cleanPath(destino + QLatin1Char('/') + e.Nome);
        if (e.Pasta) {
            // mkpath would accept a link to a folder as the folder itself, so the link is removed
            // first and a real folder takes its place.
            if (QFileInfo(alvo).isSymLink())
                QFile::remove(alvo);
            QDir().mkpath(alvo);
            continue;
        }
        const QString pastaAlvo = QFileInfo(alvo).absolutePath();
        // Looks at each folder between the file and the destination: for "/d/a/b/c.txt" under "/d"
        // it tests "/d/a/b" and "/d/a". The destination itself is not tested, so it may be a link.
        // This must come before mkpath, which would follow a link and create folders beyond it.
        for (QString p = pastaAlvo; p.size() > destino.size(); p = QFileInfo(p).absolutePath())
            if (QFileInfo(p).isSymLink())
                throw EErro(recusa(e.Nome, QStringLiteral("passaria por um link da pasta de destino")));
        QDir().mkpath(pastaAlvo);
        const QString origem = QDir::cleanPath(raiz.filePath(e.Nome));
        if (::rename(QFile::encodeName(origem).constData(), QFile::encodeName(alvo).constData()) != 0)
            throw EErro(QStringLiteral("Não foi possível instalar %1 em %2").arg(e.Nome, destino));
    }
}

void TArquivoZip::doCompactar(
    const QString& aArquivoZip, const QStringList& aArquivos, const std::function<void(const QString&)>& aProgresso)
{
    const QFileInfo destino(aArquivoZip);
    // Written beside the target under a temporary name, then moved over it in one step.
    const QString temporario = destino.absolutePath() + QStringLiteral("/.") + destino.fileName()
        + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    QFile::remove(temporario);
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(temporario).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!z)
        throw EErro(QStringLiteral("Não foi possível criar o arquivo compactado %1").arg(destino.fileName()));
    ZipPtr zip(z);
    for (const QString& arquivo : aArquivos) {
        const QFileInfo info(arquivo);
        if (aProgresso)
            aProgresso(info.fileName());
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw EErro(QStringLiteral("Não foi possível ler %1: %2").arg(info.fileName(), f.errorString()));
        // libzip reads the sources when the archive closes: hand it a copy it owns.
        const QByteArray dados = f.readAll();
        // malloc(0) may return null, which would look like lack of memory for an empty file, so at
        // least one byte is requested.
        void* copia = std::malloc(static_cast<size_t>(std::max<qsizetype>(dados.size(), 1)));
        if (!copia)
            throw EErro(QStringLiteral("Memória insuficiente para compactar %1").arg(info.fileName()));
        std::memcpy(copia, dados.constData(), static_cast<size_t>(dados.size()));
        // The final 1 hands the buffer to libzip, which releases it with free, so it has to come
        // from malloc. If the call fails, the buffer is still ours to free.
        zip_source_t* fonte = zip_source_buffer(zip.get(), copia, static_cast<zip_uint64_t>(dados.size()), 1);
        if (!fonte) {
            std::free(copia);
            throw EErro(QStringLiteral("Não foi possível compactar %1").arg(info.fileName()));
        }
        // Entries carry the bare file name without folders, so "x/a.xml" and "y/a.xml" share one
        // entry and the later file replaces the earlier. Once added, the source belongs to the
        // archive; until then it must be freed by hand, as below.
        const zip_int64_t indice
            = zip_file_add(zip.get(), info.fileName().toUtf8().constData(), fonte, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (indice < 0) {
            zip_source_free(fonte);
            throw EErro(QStringLiteral("Não foi possível compactar %1: %2")
                            .arg(info.fileName(), QString::fromUtf8(zip_strerror(zip.get()))));
        }
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(indice),
            static_cast<time_t>(info.lastModified().toSecsSinceEpoch()), 0);
    }
    // zip_close frees the archive when it succeeds, so ZipPtr must give it up first or it would be
    // released twice. On failure the archive remains allocated, and the reason is read before
    // zip_discard destroys it.
    zip_t* aberto = zip.release();
    if (zip_close(aberto) != 0) {
        const QString motivo = QString::fromUtf8(zip_strerror(aberto));
        zip_discard(aberto);
        QFile::remove(temporario);
        throw EErro(
            QStringLiteral("Não foi possível gravar o arquivo compactado %1: %2").arg(destino.fileName(), motivo));
    }
    // An archive with no entry is not written by libzip at all: write the bare end-of-directory record.
    if (aArquivos.isEmpty()) {
        // Without this file the rename below would have nothing to move. The 4 signature bytes and
        // 18 zeros make the 22 bytes that write must report.
        QFile vazio(temporario);
        if (!vazio.open(QIODevice::WriteOnly) || vazio.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) != 22
            || !vazio.flush())
            throw EErro(QStringLiteral("Não foi possível gravar o arquivo compactado %1").arg(destino.fileName()));
    }
    // Until this succeeds, an earlier archive under the final name stays untouched; on failure
    // only the temporary is removed.
    if (::rename(QFile::encodeName(temporario).constData(), QFile::encodeName(destino.absoluteFilePath()).constData())
        != 0) {
        QFile::remove(temporario);
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo compactado %1").arg(destino.fileName()));
    }
}
