/*
 * Searches and deletes the operation codes of TB_CFOP; a searched dataset leaves with its key
 * marked, ready for TServiceCadastro to save.
 */
#include "TServiceCfop.h"

#include "TServiceCadastro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

void TServiceCfop::doConsultarCfop(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_CFOP"));
    if (!aTermo.isEmpty()) {
        // "5.102" is the code 5102; words are compared without regard to accents and punctuation.
        bool ok = false;
        const qint64 codigo = THelperPesquisa::doNormaliza(aTermo).trimmed().toLongLong(&ok);
        // The parentheses keep the two alternatives together as one condition. For "venda" the
        // conversion fails and 0 is bound for the code, so the match rests on the description; for
        // "5.102" the code 5102 is bound.
        ds->Where(QStringLiteral("(CFOP = :CFOP OR ")
              + THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO"))
              + QLatin1Char(')'))
            .ParamInteger(QStringLiteral("CFOP"), ok ? codigo : 0)
            .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doContem(aTermo));
    }
    ds->OrderAsc(QStringLiteral("CFOP")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("CFOP"));
}

void TServiceCfop::doExcluiCfop(int aCfop)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("DELETE FROM TB_CFOP WHERE CFOP = :CFOP"))
        .ParamInteger(QStringLiteral("CFOP"), aCfop)
        .ExecSQL();
}
