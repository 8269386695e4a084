#include "TConfiguracoesNFe.h"

#include "TCodigosUF.h"
#include "core/TTexto.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/evento/TTipoEventoNFe.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString SoLetrasEDigitos(const QString& aTexto)
{
    QString r;
    for (QChar c : aTexto)
        if (c.isLetterOrNumber())
            r += c;
    return r;
}

QString PastaPrograma()
{
    const QString pasta = QCoreApplication::applicationDirPath();
    return pasta.isEmpty() ? QDir::currentPath() : pasta;
}

} // namespace

int TWebServicesConfNFe::UFCodigo() const { return TCodigosUF::Codigo(UF); }

QString TArquivosConfNFe::PathSalvarEfetivo() const
{
    if (!PathSalvar.trimmed().isEmpty())
        return PathSalvar;
    return QDir(PastaPrograma()).filePath(QStringLiteral("Docs"));
}

QString TArquivosConfNFe::Montar(
    QString aBase, const QString& aCNPJ, const QString& aIE, const QDate& aData, const QString& aLiteral) const
{
    if (aBase.trimmed().isEmpty())
        aBase = PathSalvarEfetivo();
    QDir dir(aBase);
    QString caminho = dir.path();
    auto juntar = [&](const QString& aParte) {
        if (!aParte.isEmpty())
            caminho = QDir(caminho).filePath(aParte);
    };
    if (SepararPorCNPJ)
        juntar(TTexto::Digitos(aCNPJ));
    if (SepararPorIE)
        juntar(SoLetrasEDigitos(aIE));
    if (SepararPorModelo)
        juntar(QStringLiteral("NFe"));
    if (SepararPorAno || SepararPorMes || SepararPorDia) {
        if (SepararPorAno)
            juntar(aData.toString(QStringLiteral("yyyy")));
        if (SepararPorMes)
            juntar(SepararPorAno ? aData.toString(QStringLiteral("MM")) : aData.toString(QStringLiteral("yyyyMM")));
        if (SepararPorDia && SepararPorMes)
            juntar(aData.toString(QStringLiteral("dd")));
    }
    if (AdicionarLiteral && !aLiteral.isEmpty()
        && !QDir::cleanPath(caminho).endsWith(QLatin1Char('/') + aLiteral, Qt::CaseInsensitive))
        juntar(aLiteral);
    caminho = QDir::cleanPath(caminho);
    if (!QDir().mkpath(caminho))
        throw EFiscalNFe(QStringLiteral("Não foi possível criar a pasta: ") + caminho);
    return caminho + QLatin1Char('/');
}

QString TArquivosConfNFe::GetPathNFe(const QDateTime& aEmissao, const QString& aCNPJ, const QString& aIE) const
{
    const QDateTime agora = Relogio ? Relogio() : QDateTime::currentDateTime();
    const QDate data = EmissaoPathNFe && aEmissao.isValid() ? aEmissao.date() : agora.date();
    return Montar(PathNFe, aCNPJ, aIE, data, QStringLiteral("NFe"));
}

QString TArquivosConfNFe::GetPathEvento(TTipoEventoNFe aTipo, const QString& aCNPJ, const QString& aIE) const
{
    const QDateTime agora = Relogio ? Relogio() : QDateTime::currentDateTime();
    QString pasta = Montar(PathEvento, aCNPJ, aIE, agora.date(), QStringLiteral("Evento"));
    if (AdicionarLiteral) {
        const QString tipo = TDadosTipoEvento::Pasta(aTipo);
        if (!tipo.isEmpty()) {
            pasta = QDir(pasta).filePath(tipo);
            if (!QDir().mkpath(pasta))
                throw EFiscalNFe(QStringLiteral("Não foi possível criar a pasta: ") + pasta);
            pasta += QLatin1Char('/');
        }
    }
    return pasta;
}

QString TArquivosConfNFe::GetPathInu(const QString& aCNPJ, const QString& aIE) const
{
    const QDateTime agora = Relogio ? Relogio() : QDateTime::currentDateTime();
    return Montar(PathInu, aCNPJ, aIE, agora.date(), QStringLiteral("Inu"));
}
