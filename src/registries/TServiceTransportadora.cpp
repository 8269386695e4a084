#include "TServiceTransportadora.h"

#include "TServiceCadastro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

void TServiceTransportadora::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao())
        .Select(QStringLiteral("T.*, C.DESCRICAO, C.ID_UF"))
        .From(QStringLiteral("TB_TRANSPORTADORA T"))
        .LeftJoin(QStringLiteral("TB_CIDADE C"), QStringLiteral("C.COD_IBGE"), QStringLiteral("T.CIDADE"));
    if (!aTermo.isEmpty())
        // A CNPJ typed with its mask ("11.222.333/0001-81") is its 14 characters once folded.
        ds->Where(QLatin1Char('(')
              + THelperPesquisa::doCondicaoContem(QStringLiteral("T.CNPJ_CPF"), QStringLiteral("CNPJ"))
              + QStringLiteral(" OR ")
              + THelperPesquisa::doCondicaoContem(QStringLiteral("T.RAZAO_SOCIAL"), QStringLiteral("RAZAO"))
              + QLatin1Char(')'))
            .ParamString(
                QStringLiteral("CNPJ"), THelperPesquisa::doContem(THelperPesquisa::doNormaliza(aTermo).left(14)))
            .ParamString(QStringLiteral("RAZAO"), THelperPesquisa::doContem(aTermo));
    ds->OrderAsc(QStringLiteral("T.RAZAO_SOCIAL")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_TRANSPORTADORA"));
    // The city's name and state come from the join: shown, never written back.
    TServiceCadastro::doLimpaFlags(aCDS, { QStringLiteral("DESCRICAO"), QStringLiteral("ID_UF") });
}

void TServiceTransportadora::doExcluir(int aId)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("DELETE FROM TB_TRANSPORTADORA WHERE ID_TRANSPORTADORA = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}
