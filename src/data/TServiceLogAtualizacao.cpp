#include "TServiceLogAtualizacao.h"

#include "TFactoryConexao.h"
#include "TFactoryDataset.h"
#include "TServiceGeral.h"
#include "TdmDados.h"

QString TServiceLogAtualizacao::UltimaVersaoNoBanco()
{
    return TdmDados::NovoDataset()
        ->Sql(QStringLiteral("SELECT COALESCE(VERSAO, '') FROM TB_LOG_VERSAO ORDER BY DATA_ATUALIZACAO DESC"))
        .ToResultString();
}

bool TServiceLogAtualizacao::IsVersaoExiste(const QString& aVersao)
{
    if (aVersao.isEmpty())
        return false;
    return TdmDados::NovoDataset()
               ->Sql(QStringLiteral("SELECT VERSAO FROM TB_LOG_VERSAO WHERE VERSAO = :VERSAO"))
               .ParamString(QStringLiteral("VERSAO"), aVersao)
               .ToCount()
        > 0;
}

void TServiceLogAtualizacao::doInsert(const QString& aVersao)
{
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("INSERT INTO TB_LOG_VERSAO (VERSAO, DATA_LANCAMENTO, DATA_ATUALIZACAO) "
                             "VALUES (:VERSAO, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"))
        .ParamString(QStringLiteral("VERSAO"), aVersao)
        .ExecSQL();
}

bool TServiceLogAtualizacao::IsTabelaExiste(const QString& aTabela)
{
    if (TFactoryConexao::TipoBancoAtual() != tbFirebird)
        return TServiceGeral::IsTabelaExiste(aTabela);
    return TdmDados::NovoDataset()
               ->Sql(
                   QStringLiteral(" SELECT RDB$RELATION_NAME    FROM RDB$RELATIONS          WHERE RDB$VIEW_BLR IS NULL "
                                  "   AND RDB$RELATION_NAME = :TABELA"))
               .ParamString(QStringLiteral("TABELA"), aTabela.toUpper())
               .ToCount()
        > 0;
}

void TServiceLogAtualizacao::doCriaTabelaLog()
{
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral(" CREATE TABLE TB_LOG_VERSAO(   versao varchar(50),          data_lancamento timestamp,   "
                             "data_atualizacao timestamp );"))
        .ExecSQL();
}
