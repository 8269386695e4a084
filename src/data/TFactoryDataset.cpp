/*
 * Creates the dataset matching the engine number held by TFactoryConexao, not the one in the INI
 * file. Until a connection is created or DefinirAtuais is called, that number is 0 and gives
 * TDatasetQtSql.
 */
#include "TFactoryDataset.h"

#include "TDatasetPoco.h"
#include "TDatasetQtSql.h"
#include "TDatasetSoci.h"
#include "TFactoryConexao.h"
#include "core/EErro.h"

iDatasetPtr TFactoryDataset::New()
{
    switch (TFactoryConexao::TipoEngineAtual()) {
    case 0:
        return TDatasetQtSql::New();
    case 1:
        return TDatasetSoci::New();
    case 2:
        return TDatasetPoco::New();
    case 3:
    case 4:
        throw EErro(QStringLiteral("Componente de Acesso RDW não implementado !"));
    default:
        throw EErro(QStringLiteral("Componente de Acesso (TIPO_ENGINE %1) não disponível nesta versão !")
                        .arg(TFactoryConexao::TipoEngineAtual()));
    }
}
