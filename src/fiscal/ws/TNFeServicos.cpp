/*
 * Parses the INI address table and finds the URL, version, namespace and action of a web service.
 * Obter loads a table through DeTexto and caches it for the process; Localizar then walks its
 * sections, using LerChave for the version choice and Usar to move to another section. Section and
 * key names are lowered both when stored and when looked up, so lookups ignore case. Callers share
 * tables as const.
 */
#include "TNFeServicos.h"

#include "fiscal/EFiscalNFe.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <map>
#include <mutex>

namespace {

QString Aspas(const QString& aTexto) { return QStringLiteral("\"") + aTexto + QStringLiteral("\""); }

} // namespace

std::shared_ptr<const TNFeServicos> TNFeServicos::DeTexto(const QByteArray& aTexto, const QString& aNome)
{
    auto tabela = std::make_shared<TNFeServicos>();
    tabela->fNome = aNome;
    QString secao;
    for (const QByteArray& bruta : aTexto.split('\n')) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString linha = QString::fromUtf8(bruta).trimmed();
        if (linha.isEmpty() || linha.startsWith(QLatin1Char(';')) || linha.startsWith(QLatin1Char('#')))
            continue;
        if (linha.startsWith(QLatin1Char('[')) && linha.endsWith(QLatin1Char(']'))) {
            secao = linha.mid(1, linha.size() - 2).trimmed().toLower();
            // Creates the section even if no key follows, so TemSecao finds it and Localizar
            // reports a missing service, not a missing section.
            tabela->fSecoes[secao];
            continue;
        }
        // Only the first "=" separates key from value, so a URL with "=" in its query stays whole.
        // Lines without a key, or before the first section, are skipped; a repeated key takes the
        // last value.
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        if (igual <= 0 || secao.isEmpty())
            continue;
        tabela->fSecoes[secao].insert(linha.left(igual).trimmed().toLower(), linha.mid(igual + 1).trimmed());
    }
    return tabela;
}

std::shared_ptr<const TNFeServicos> TNFeServicos::Obter(const QString& aArquivoIni)
{
    // One lock covers lookup, reading and storing, so concurrent callers do not parse the same
    // file twice or touch the map together.
    static std::mutex trava;
    static std::map<QString, std::pair<QDateTime, std::shared_ptr<const TNFeServicos>>> cache;

    const bool recurso = aArquivoIni.isEmpty();
    const QString caminho = recurso ? QStringLiteral(":/") + QLatin1String(NOME_RECURSO) : aArquivoIni;
    // The time is taken before the file is read: if the file changes in between, the older time is
    // stored and the next call loads it again. The resource has a null time, which compares equal
    // on each call, so it is parsed once.
    const QDateTime alterado = recurso ? QDateTime() : QFileInfo(caminho).lastModified();
    std::lock_guard<std::mutex> guarda(trava);
    auto it = cache.find(caminho);
    if (it != cache.end() && it->second.first == alterado)
        return it->second.second;
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalNFe(recurso ? QStringLiteral("Recurso \"%1\" não encontrado no programa").arg(NOME_RECURSO)
                                 : QStringLiteral("Arquivo de serviços não encontrado: ") + caminho);
    auto tabela = DeTexto(f.readAll(), recurso ? QString::fromLatin1(NOME_RECURSO) : caminho);
    // Replacing the entry does not disturb callers that still hold the previous table, as their
    // shared_ptr keeps it alive.
    cache[caminho] = { alterado, tabela };
    return tabela;
}

bool TNFeServicos::TemSecao(const QString& aSecao) const { return fSecoes.contains(aSecao.toLower()); }

// A missing section, a missing key and an empty value all give an empty string.
QString TNFeServicos::Valor(const QString& aSecao, const QString& aChave) const
{
    auto s = fSecoes.constFind(aSecao.toLower());
    if (s == fSecoes.constEnd())
        return {};
    return s->value(aChave.toLower());
}

// Two fixed decimals, as in the table's keys: 4 becomes "4.00" and 3.1 becomes "3.10".
QString TNFeServicos::FormatarVersao(double aVersao) { return QString::number(aVersao, 'f', 2); }

QString TNFeServicos::NomeSecao(const QString& aModelo, const QString& aUF, bool aProducao)
{
    return aModelo + QLatin1Char('_') + aUF + QLatin1Char('_') + (aProducao ? QLatin1Char('P') : QLatin1Char('H'));
}

bool TNFeServicos::LerChave(const QString& aSecao, const QString& aServico, double& aVersao, QString& aValor) const
{
    auto s = fSecoes.constFind(aSecao.toLower());
    if (s == fSecoes.constEnd())
        return false;
    const QString servico = aServico.toLower();
    const QString exata = servico + QLatin1Char('_') + FormatarVersao(aVersao);
    if (s->contains(exata)) {
        aValor = s->value(exata);
        return true;
    }
    const QString prefixo = servico + QLatin1Char('_');
    double melhor = -1;
    for (auto k = s->constBegin(); k != s->constEnd(); ++k) {
        if (!k.key().startsWith(prefixo))
            continue;
        bool ok = false;
        // A key whose remainder is not a number belongs to another service name that shares the
        // prefix, and is passed over.
        const double v = k.key().mid(prefixo.size()).toDouble(&ok);
        // For a request of 4.00 with keys for 2.00 and 3.10, 3.10 wins; a 5.00 key is ignored. The
        // small tolerance absorbs rounding of doubles.
        if (ok && v <= aVersao + 1e-9 && v > melhor) {
            melhor = v;
            aValor = k.value();
        }
    }
    if (melhor >= 0) {
        aVersao = melhor;
        return true;
    }
    // A key without version leaves aVersao as requested.
    if (s->contains(servico)) {
        aValor = s->value(servico);
        return true;
    }
    return false;
}

TNFeServicos::TEndereco TNFeServicos::Localizar(const QString& aSecao, const QString& aServico, double aVersao) const
{
    TEndereco r;
    QString secao = aSecao;
    QSet<QString> vistas;
    for (;;) {
        if (!TemSecao(secao))
            throw EFiscalNFe(QStringLiteral("Sessão ") + Aspas(secao) + QStringLiteral(", não encontrada no arquivo ")
                + Aspas(fNome));
        // With A using B and B using A, the third round meets A again and raises instead of
        // looping forever.
        if (vistas.contains(secao.toLower()))
            throw EFiscalNFe(QStringLiteral("Redirecionamento circular detectado: Sessão ") + Aspas(secao)
                + QStringLiteral(" no arquivo ") + Aspas(fNome));
        vistas.insert(secao.toLower());

        // A fresh copy for each section, since LerChave may lower it and the next section must be
        // searched with the requested version.
        double versao = aVersao;
        QString url;
        // An empty URL counts as not listed, so the search goes on to Usar.
        if (LerChave(secao, aServico, versao, url) && !url.isEmpty()) {
            r.URL = url;
            r.Versao = versao;
            // Both names come from the section that supplied the URL, which after a redirection is
            // not the one asked for.
            const QString secWsdl = Valor(secao, QStringLiteral("WSDL"));
            const QString secAction = Valor(secao, QStringLiteral("SoapAction"));
            double v = aVersao;
            if (!secWsdl.isEmpty())
                LerChave(secWsdl, aServico, v, r.Servico);
            // Reset because the WSDL lookup may have changed v; the action is matched against the
            // requested version on its own.
            v = aVersao;
            if (!secAction.isEmpty())
                LerChave(secAction, aServico, v, r.SoapAction);
            return r;
        }
        const QString usar = Valor(secao, QStringLiteral("Usar"));
        if (usar.isEmpty())
            throw EFiscalNFe(QStringLiteral("URL para o serviço ") + Aspas(aServico)
                + QStringLiteral(" não encontrada na sessão ") + Aspas(secao) + QStringLiteral(" no arquivo ")
                + Aspas(fNome));
        secao = usar;
    }
}
