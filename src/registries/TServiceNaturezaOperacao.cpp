#include "TServiceNaturezaOperacao.h"

#include "TServiceCadastro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

void TServiceNaturezaOperacao::doConsultar(const QString& aTermo, TClientDataSet& aCDS)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_NATOPERACAO"));
    if (!aTermo.isEmpty())
        ds->Where(THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO")))
            .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doContem(aTermo));
    ds->OrderAsc(QStringLiteral("DESCRICAO")).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_NATOPERACAO"));
}

void TServiceNaturezaOperacao::doExcluir(int aId)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("DELETE FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}
