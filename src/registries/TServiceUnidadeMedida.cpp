#include "TServiceUnidadeMedida.h"

#include "TServiceCadastro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

void TServiceUnidadeMedida::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_UNIDADE"));
    if (!aTermo.isEmpty())
        ds->Where(QLatin1Char('(')
              + THelperPesquisa::doCondicaoContem(QStringLiteral("ID_UNIDADE"), QStringLiteral("SIGLA"))
              + QStringLiteral(" OR ")
              + THelperPesquisa::doCondicaoContem(QStringLiteral("UNIDADE"), QStringLiteral("UNIDADE"))
              + QLatin1Char(')'))
            .ParamString(
                QStringLiteral("SIGLA"), THelperPesquisa::doContem(THelperPesquisa::doNormaliza(aTermo).left(3)))
            .ParamString(QStringLiteral("UNIDADE"), THelperPesquisa::doContem(aTermo));
    ds->OrderAsc(QStringLiteral("UNIDADE")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_UNIDADE"));
}

void TServiceUnidadeMedida::doExcluir(const QString& aSigla)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("DELETE FROM TB_UNIDADE WHERE ID_UNIDADE = :SIGLA"))
        .ParamString(QStringLiteral("SIGLA"), aSigla)
        .ExecSQL();
}
