#include "TGeradorChave.h"

#include "TErroSql.h"
#include "TFactoryDataset.h"
#include "core/EErro.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
// Table and column names come from the program, never from input; still, only plain names reach the text.
const QString& exigirNome(const QString& aNome)
{
    static const QRegularExpression valido(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!valido.match(aNome).hasMatch())
        throw EErro(QStringLiteral("Nome inválido para a geração de chave: '%1'").arg(aNome));
    return aNome;
}

void executar(iConexaoPtr aConexao, const QString& aSql)
{
    TFactoryDataset::New()->Connection(aConexao).Sql(aSql).ExecSQL();
}
} // namespace

qint64 TGeradorChave::doMaiorValor(
    iConexaoPtr aConexao, const QString& aTabela, const QString& aCampo, const QList<TFiltro>& aEscopo)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(aConexao);
    QString sql = QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(exigirNome(aCampo), exigirNome(aTabela));
    for (int i = 0; i < aEscopo.size(); ++i)
        sql += (i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
            + QStringLiteral("%1 = :F%2").arg(exigirNome(aEscopo.at(i).Campo)).arg(i);
    ds->Sql(sql);
    for (int i = 0; i < aEscopo.size(); ++i) {
        const QVariant& v = aEscopo.at(i).Valor;
        const QString nome = QStringLiteral("F%1").arg(i);
        if (v.typeId() == QMetaType::QString)
            ds->ParamString(nome, v.toString());
        else
            ds->ParamInteger(nome, v.toLongLong());
    }
    return ds->ToResultInteger();
}

qint64 TGeradorChave::doInserirComChave(iConexaoPtr aConexao,
    const QString& aTabela,
    const QString& aCampo,
    const TInsercao& aInserir,
    const QList<TFiltro>& aEscopo,
    qint64 aMinimo)
{
    qint64 tentada = 0;
    for (int tentativa = 1;; ++tentativa) {
        // After a refusal the next value is at least one above the refused one: a transaction that reads a
        // snapshot (Firebird's default) does not see the row that took it.
        const qint64 chave = std::max({ doMaiorValor(aConexao, aTabela, aCampo, aEscopo) + 1, aMinimo, tentada + 1 });
        // PostgreSQL abandons a whole transaction at its first failed statement; a savepoint keeps it.
        const bool pontoDeSalvamento = aConexao->TipoBanco() == tbPostgreSQL && aConexao->isTransacaoAberta();
        if (pontoDeSalvamento)
            executar(aConexao, QStringLiteral("SAVEPOINT NOTIVO_CHAVE"));
        try {
            aInserir(chave);
            if (pontoDeSalvamento)
                executar(aConexao, QStringLiteral("RELEASE SAVEPOINT NOTIVO_CHAVE"));
            return chave;
        } catch (const EChaveDuplicada&) {
            if (pontoDeSalvamento)
                executar(aConexao, QStringLiteral("ROLLBACK TO SAVEPOINT NOTIVO_CHAVE"));
            if (tentativa >= TENTATIVAS)
                throw;
            tentada = chave;
        }
    }
}
