#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Sizes beyond which an archive is refused as a bomb.
struct TLimitesZip
{
    qint64 TotalBytes = qint64(1) << 30; // everything unpacked, at most 1 GiB
    qint64 EntradaBytes = qint64(512) << 20; // one entry
    int Entradas = 20000;
    // An entry that expands more than this many times its packed size (and beyond 1 MiB) is a bomb.
    int TaxaCompressao = 200;
};

// Zip archives over libzip: the update packages (unpacked into the program's folders) and the parts of an
// .xlsx workbook. Unpacking trusts nothing in the archive: every entry must stay inside the target folder
// (no absolute path, no "..", no link, no device name, no name twice or clashing with another) and the
// whole must stay within sane sizes, checked
// before anything is written and again while writing (sizes in the archive's directory can lie).
class TArquivoZip
{
public:
    using TLimites = TLimitesZip;

    // Unpacks every entry into aDestino (created when missing), replacing files of the same name. Nothing
    // is written when an entry is refused; a failure while writing leaves aDestino as it was (the entries
    // are unpacked beside it first, then moved in). Raises EErro with the reason.
    static void doExtrair(const QString& aArquivoZip, const QString& aDestino, const TLimites& aLimites = TLimites());

    // The checks of doExtrair without writing anything (raises the same refusals); answers the unpacked
    // size the archive declares.
    static qint64 doVerificar(const QString& aArquivoZip, const TLimites& aLimites = TLimites());

    // The checks of doExtrair, then every entry written into aPasta (created when missing) and nothing
    // moved: the caller stages packages this way. Answers the paths written relative to aPasta, in archive
    // order, folders ending in "/".
    static QStringList doDescompactar(
        const QString& aArquivoZip, const QString& aPasta, const TLimites& aLimites = TLimites());

    // Names of the entries, in archive order.
    static QStringList doListar(const QString& aArquivoZip);
    // One entry read into memory (at most aMaximo bytes); raises when it is missing or too large.
    static QByteArray doLerEntrada(
        const QString& aArquivoZip, const QString& aNome, qint64 aMaximo = qint64(256) << 20);
    static bool IsEntradaExiste(const QString& aArquivoZip, const QString& aNome);

    // Packs the files aArquivos (paths on disk) into a new archive aArquivoZip, each entry named by the file's
    // own name, deflated, with its modification time. An archive of that name is replaced only once the new
    // one is complete (a failure leaves the old one or none, never a half-written one). aProgresso gets each
    // file name before it is packed. Raises EErro naming the file that could not be read or written.
    static void doCompactar(const QString& aArquivoZip,
        const QStringList& aArquivos,
        const std::function<void(const QString&)>& aProgresso = {});

    // Why an entry name cannot be unpacked (empty when it can): absolute paths, drive letters, "..",
    // control characters.
    static QString doMotivoNomeInseguro(const QString& aNome);
};
