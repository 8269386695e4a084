#include "TServiceMensagemRodape.h"

#include "TServiceCadastro.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

void TServiceMensagemRodape::doConsultar(const QString& aTermo, TClientDataSet& aCDS)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_MENSAGEM_ADICIONAL"));
    if (!aTermo.isEmpty())
        ds->Where(QStringLiteral("DESCRICAO LIKE :DESCRICAO"))
            .ParamString(QStringLiteral("DESCRICAO"), TServiceCadastro::doContem(aTermo));
    ds->OrderAsc(QStringLiteral("DESCRICAO")).OpenSQL(&aCDS);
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
