#include "TRegraCClassTribBanco.h"

#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

TRegraCClassTribBanco::TRegraCClassTribBanco(iConexaoPtr aConexao)
    : fConexao(std::move(aConexao))
{
}

int TRegraCClassTribBanco::doIndGIbsCbs(const QString& aCClassTrib)
{
    if (aCClassTrib.trimmed().isEmpty())
        return 0;
    auto it = fCache.constFind(aCClassTrib);
    if (it != fCache.cend())
        return *it;
    ++fConsultas;
    const qint64 indicador
        = TFactoryDataset::New()
              ->Connection(fConexao ? fConexao : TdmDados::Conexao())
              .Sql(QStringLiteral("SELECT COALESCE(MAX(IND_GIBS_CBS), 0) FROM TB_REF_CCLASSTRIB_IBS_CBS "
                                  "WHERE CCLASSTRIB = :CCLASSTRIB"))
              .ParamString(QStringLiteral("CCLASSTRIB"), aCClassTrib)
              .ToResultInteger();
    fCache.insert(aCClassTrib, int(indicador));
    return int(indicador);
}
