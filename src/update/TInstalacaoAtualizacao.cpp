#include "TInstalacaoAtualizacao.h"

#include "core/EErro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
QByteArray nomeNativo(const QString& a) { return QFile::encodeName(a); }

QString erroDoSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString pastaDe(const QString& aCaminho) { return QFileInfo(aCaminho).absolutePath(); }
} // namespace

TInstalacaoAtualizacao::TInstalacaoAtualizacao(const QString& aPastaRaiz)
    : fRaiz(QDir::cleanPath(QDir(aPastaRaiz).absolutePath()))
{
    if (!QDir().mkpath(fRaiz))
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1").arg(fRaiz));
    fPreparo = std::make_unique<QTemporaryDir>(fRaiz + QStringLiteral("/.notivo-atualizacao-XXXXXX"));
    if (!fPreparo->isValid())
        throw EErro(QStringLiteral("Não foi possível criar a pasta de preparação da atualização em %1: %2")
                        .arg(fRaiz, fPreparo->errorString()));
}

TInstalacaoAtualizacao::~TInstalacaoAtualizacao()
{
    if (!fConfirmado)
        doReverter();
}

void TInstalacaoAtualizacao::doPrepararPacote(
    const QString& aZip, const QString& aDestino, const TArquivoZip::TLimites& aLimites)
{
    const QString destino = QDir::cleanPath(QDir(aDestino).absolutePath());
    const QString pasta = fPreparo->path() + QStringLiteral("/pacote-%1").arg(++fPacotes);
    const QStringList nomes = TArquivoZip::doDescompactar(aZip, pasta, aLimites);
    auto recusa = [&](const QString& aNome, const QString& aMotivo, const QString& aCaminho) {
        const QString relativo = QDir(fRaiz).relativeFilePath(aCaminho);
        return EErro(QStringLiteral("Pacote recusado: a entrada \"%1\" %2 \"%3\".")
                         .arg(aNome.left(200), aMotivo, relativo.left(200)));
    };
    QList<TArquivo> novos;
    QSet<QString> alvosNovos;
    for (const QString& nome : nomes) {
        const bool ehPasta = nome.endsWith(QLatin1Char('/'));
        const QString relativo = ehPasta ? nome.chopped(1) : nome;
        const QString alvo = QDir::cleanPath(destino + QLatin1Char('/') + relativo);
        // Every folder on the way below the destination must be a folder (or not exist yet).
        for (QString p = pastaDe(alvo); p.size() > destino.size(); p = pastaDe(p)) {
            const QFileInfo i(p);
            if (i.isSymLink())
                throw recusa(nome, QStringLiteral("passaria pelo link"), p);
            if (i.exists() && !i.isDir())
                throw recusa(nome, QStringLiteral("colide com o arquivo"), p);
            if (fAlvos.contains(p) || alvosNovos.contains(p))
                throw recusa(nome, QStringLiteral("colide com um arquivo de outro pacote da atualização,"), p);
        }
        const QFileInfo i(alvo);
        if (ehPasta) {
            if (i.exists() && !i.isDir() && !i.isSymLink())
                throw recusa(nome, QStringLiteral("colide com o arquivo"), alvo);
        } else {
            if (i.isDir() && !i.isSymLink())
                throw recusa(nome, QStringLiteral("colide com a pasta"), alvo);
            if (fAlvos.contains(alvo))
                throw recusa(nome, QStringLiteral("colide com um arquivo de outro pacote da atualização,"), alvo);
            for (const QString& a : std::as_const(fAlvos))
                if (a.startsWith(alvo + QLatin1Char('/')))
                    throw recusa(nome, QStringLiteral("colide com uma pasta de outro pacote da atualização,"), alvo);
            alvosNovos.insert(alvo);
        }
        novos << TArquivo { pasta + QLatin1Char('/') + relativo, alvo, ehPasta };
    }
    fAlvos.unite(alvosNovos);
    fArquivos << novos;
}

void TInstalacaoAtualizacao::doInstalar()
{
    const QString guardados = fPreparo->path() + QStringLiteral("/anteriores");
    // The missing folders of aPasta are created top-down; each one goes again on undo when left empty.
    auto criarPastas = [&](const QString& aPasta) {
        QStringList faltam;
        for (QString p = aPasta; !QFileInfo(p).isSymLink() && !QFileInfo::exists(p); p = pastaDe(p))
            faltam.prepend(p);
        for (const QString& p : std::as_const(faltam)) {
            if (!QDir().mkdir(p))
                throw EErro(QStringLiteral("Não foi possível criar a pasta %1").arg(p));
            fDesfazer << [p] { return QDir().rmdir(p) || !QFileInfo::exists(p); };
        }
    };
    // The file (or link) in the way goes aside, to come back on undo.
    auto guardar = [&](const QString& aAlvo) {
        const QFileInfo i(aAlvo);
        if (!i.exists() && !i.isSymLink())
            return;
        if (!QDir().mkpath(guardados))
            throw EErro(QStringLiteral("Não foi possível criar a pasta %1").arg(guardados));
        const QString guardado = guardados + QStringLiteral("/%1").arg(++fGuardados);
        if (::rename(nomeNativo(aAlvo).constData(), nomeNativo(guardado).constData()) != 0)
            throw EErro(QStringLiteral("Não foi possível guardar a versão anterior de %1: %2")
                            .arg(QDir(fRaiz).relativeFilePath(aAlvo), erroDoSistema()));
        fDesfazer << [aAlvo, guardado] {
            return ::rename(nomeNativo(guardado).constData(), nomeNativo(aAlvo).constData()) == 0;
        };
    };
    try {
        for (const TArquivo& f : std::as_const(fArquivos)) {
            if (f.Pasta) {
                if (QFileInfo(f.Alvo).isSymLink())
                    guardar(f.Alvo);
                criarPastas(f.Alvo);
                continue;
            }
            criarPastas(pastaDe(f.Alvo));
            guardar(f.Alvo);
            if (::rename(nomeNativo(f.Preparado).constData(), nomeNativo(f.Alvo).constData()) != 0)
                throw EErro(QStringLiteral("Não foi possível instalar %1: %2")
                                .arg(QDir(fRaiz).relativeFilePath(f.Alvo), erroDoSistema()));
            const QString alvo = f.Alvo;
            fDesfazer << [alvo] { return ::unlink(nomeNativo(alvo).constData()) == 0 || errno == ENOENT; };
        }
    } catch (...) {
        doReverter();
        throw;
    }
}

void TInstalacaoAtualizacao::doExecutar(const std::function<void()>& aFazer, std::function<void()> aDesfazer)
{
    aFazer();
    fDesfazer << [d = std::move(aDesfazer)] {
        try {
            d();
            return true;
        } catch (...) {
            return false;
        }
    };
}

bool TInstalacaoAtualizacao::doReverter()
{
    bool tudo = true;
    while (!fDesfazer.isEmpty()) {
        const std::function<bool()> passo = fDesfazer.takeLast();
        tudo = passo() && tudo;
    }
    return tudo;
}

void TInstalacaoAtualizacao::doConfirmar()
{
    fConfirmado = true;
    fDesfazer.clear();
    QDir(fPreparo->path() + QStringLiteral("/anteriores")).removeRecursively();
}
