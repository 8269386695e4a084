#include "TServiceMensagemRodape.h"

#include "TServiceCadastro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

void TServiceMensagemRodape::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_MENSAGEM_ADICIONAL"));
    if (!aTermo.isEmpty())
        ds->Where(THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO")))
            .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doContem(aTermo));
    ds->OrderAsc(QStringLiteral("DESCRICAO")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_MENSAGEM"));
}

void TServiceMensagemRodape::doExcluir(int aId)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("DELETE FROM TB_MENSAGEM_ADICIONAL WHERE ID_MENSAGEM = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}

QString TServiceMensagemRodape::doMensagemPadrao(int aIdExceto)
{
    // The first in the order of the descriptions, as the NF-e entry takes it.
    const auto linhas = TFactoryDataset::New()
                            ->Connection(TdmDados::Conexao())
                            .Sql(QStringLiteral("SELECT DESCRICAO FROM TB_MENSAGEM_ADICIONAL WHERE MENSAGEM_PADRAO = 1 "
                                                "AND ID_MENSAGEM <> :ID ORDER BY DESCRICAO"))
                            .ParamInteger(QStringLiteral("ID"), aIdExceto)
                            .OpenSQLToCDS();
    if (!linhas || linhas->IsEmpty())
        return QString();
    linhas->First();
    return linhas->FieldByName(QStringLiteral("DESCRICAO")).AsString();
}

void TServiceMensagemRodape::doDefinePadrao(int aId)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("UPDATE TB_MENSAGEM_ADICIONAL SET MENSAGEM_PADRAO = CASE WHEN ID_MENSAGEM = :ID THEN 1 "
                            "ELSE 0 END WHERE MENSAGEM_PADRAO = 1 OR ID_MENSAGEM = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}
