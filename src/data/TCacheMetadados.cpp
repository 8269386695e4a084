#include "TCacheMetadados.h"

#include <QMutex>
#include <QRegularExpression>
#include <atomic>

namespace {
std::atomic<quint64> gGeracao { 1 };
QMutex gTrava;
// Entries of the current generation only; a new generation starts empty.
QHash<QString, std::shared_ptr<const void>> gValores;
quint64 gGeracaoValores = 1;
// More entries than a program has statements means texts made on the fly: start again rather than grow.
constexpr int kMaximoEntradas = 2000;
} // namespace

quint64 TCacheMetadados::Geracao() { return gGeracao.load(); }

void TCacheMetadados::doInvalidar()
{
    QMutexLocker trava(&gTrava);
    gGeracao.fetch_add(1);
    gValores.clear();
    gGeracaoValores = gGeracao.load();
}

bool TCacheMetadados::IsInstrucaoDeEstrutura(const QString& aSql)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(CREATE|ALTER|DROP|RECREATE|COMMENT|RENAME|TRUNCATE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(aSql).hasMatch();
}

void TCacheMetadados::doNotar(const QString& aSql)
{
    if (IsInstrucaoDeEstrutura(aSql))
        doInvalidar();
}

std::shared_ptr<const void> TCacheMetadados::Buscar(const QString& aChave)
{
    QMutexLocker trava(&gTrava);
    if (gGeracaoValores != gGeracao.load())
        return nullptr;
    return gValores.value(aChave);
}

void TCacheMetadados::Guardar(const QString& aChave, std::shared_ptr<const void> aValor, quint64 aGeracao)
{
    QMutexLocker trava(&gTrava);
    // Learned before a change of structure: not kept.
    if (aGeracao != gGeracao.load())
        return;
    if (gGeracaoValores != aGeracao) {
        gValores.clear();
        gGeracaoValores = aGeracao;
    }
    if (gValores.size() >= kMaximoEntradas)
        gValores.clear();
    gValores.insert(aChave, std::move(aValor));
}
