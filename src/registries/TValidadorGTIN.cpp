#include "TValidadorGTIN.h"

#include "core/EErro.h"
#include "data/TCriadorBanco.h"
#include "data/TDadosReferencia.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <bitset>

namespace {
// The 3-digit prefixes covered by the list (a range of a longer prefix covers its first three digits).
const std::bitset<1000>& prefixos()
{
    static QMutex mutex;
    static std::bitset<1000> lidos;
    static bool carregado = false;
    QMutexLocker trava(&mutex);
    if (carregado)
        return lidos;
    const QList<QStringList> linhas = TDadosReferencia::LerArquivoCsv(TValidadorGTIN::ArquivoPrefixos());
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QStringList& l = linhas.at(i);
        if (l.size() < 4)
            continue;
        const QString uso = l.at(3).toLower();
        // Not assigned to anyone: never a valid prefix.
        if (uso.startsWith(QLatin1String("unused")) || uso.contains(QLatin1String("future")))
            continue;
        const int tamanho = l.at(0).toInt();
        const QString de = l.at(1).trimmed(), ate = l.at(2).trimmed();
        for (int p = 0; p < 1000; ++p) {
            const QString s = QStringLiteral("%1").arg(p, 3, 10, QLatin1Char('0'));
            const bool coberto = tamanho >= 3 ? (s >= de.left(3) && s <= ate.left(3))
                                              : (s.left(tamanho) >= de && s.left(tamanho) <= ate);
            if (coberto)
                lidos.set(static_cast<size_t>(p));
        }
    }
    carregado = true;
    return lidos;
}

bool soDigitos(const QString& aTexto)
{
    for (const QChar c : aTexto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !aTexto.isEmpty();
}
} // namespace

QString TValidadorGTIN::ArquivoPrefixos()
{
    const QString arquivo
        = QDir(TCriadorBanco::DirReferenciaPadrao()).filePath(QStringLiteral("codes/gs1/gs1_prefix_ranges.csv"));
    if (!QFileInfo::exists(arquivo))
        throw EErro(QStringLiteral("Lista de prefixos GS1 não encontrada: %1").arg(arquivo));
    return arquivo;
}

bool TValidadorGTIN::IsDigitoValido(const QString& aGTIN)
{
    const QString g = aGTIN.trimmed();
    if (!(g.size() == 8 || g.size() == 12 || g.size() == 13 || g.size() == 14) || !soDigitos(g))
        return false;
    int soma = 0;
    int peso = 3;
    for (qsizetype i = g.size() - 2; i >= 0; --i, peso = peso == 3 ? 1 : 3)
        soma += g.at(i).digitValue() * peso;
    return (10 - soma % 10) % 10 == g.back().digitValue();
}

bool TValidadorGTIN::IsPrefixoValido(const QString& aGTIN)
{
    const QString g = aGTIN.trimmed().rightJustified(14, QLatin1Char('0'));
    const QString prefixo = g.startsWith(QLatin1String("000000")) ? g.mid(6, 3) : g.mid(1, 3);
    return soDigitos(prefixo) && prefixos().test(static_cast<size_t>(prefixo.toInt()));
}

bool TValidadorGTIN::IsGTINValido(const QString& aGTIN) { return IsDigitoValido(aGTIN) && IsPrefixoValido(aGTIN); }
