#pragma once

#include "core/TArquivoZip.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Installs the files of an update all or nothing. Every package is first unpacked into a staging folder
// inside the program's folder (so the final moves are renames on one file system) and checked there
// against the installation and the other packages; then everything is moved in, each replaced file kept
// aside, and on any failure all of it is put back. Further steps (the executable swap) join the same
// undo list. The staging folder, with the kept files, goes away on every outcome; an installation that
// was not confirmed is undone when the object goes.
class TInstalacaoAtualizacao
{
public:
    explicit TInstalacaoAtualizacao(const QString& aPastaRaiz);
    ~TInstalacaoAtualizacao();
    TInstalacaoAtualizacao(const TInstalacaoAtualizacao&) = delete;
    TInstalacaoAtualizacao& operator=(const TInstalacaoAtualizacao&) = delete;

    // Unpacks aZip into the staging folder for the folder aDestino (under the program's folder). Raises
    // EErro when an entry is refused or would clash with the installation (a file where a folder is, a
    // folder where a file is, a link on the way) or with a file of another package.
    void doPrepararPacote(const QString& aZip, const QString& aDestino, const TArquivoZip::TLimites& aLimites);
    // Moves every staged file in. On failure what was moved is put back and EErro is raised.
    void doInstalar();
    // Runs a further step of the installation now; aDesfazer joins the undo list once aFazer succeeded.
    void doExecutar(const std::function<void()>& aFazer, std::function<void()> aDesfazer);
    // Puts back everything installed so far, in reverse order. Never raises; false when a step could not be
    // undone.
    bool doReverter();
    // The installation stays: the kept files are dropped.
    void doConfirmar();

    int QuantidadeArquivos() const { return fArquivos.size(); }
    QString PastaPreparacao() const { return fPreparo ? fPreparo->path() : QString(); }

private:
    struct TArquivo
    {
        QString Preparado; // in the staging folder
        QString Alvo; // in the installation
        bool Pasta = false;
    };
    QString fRaiz;
    std::unique_ptr<QTemporaryDir> fPreparo;
    QList<TArquivo> fArquivos;
    QSet<QString> fAlvos;
    QList<std::function<bool()>> fDesfazer;
    int fPacotes = 0;
    int fGuardados = 0;
    bool fConfirmado = false;
};
