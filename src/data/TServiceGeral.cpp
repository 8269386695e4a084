#include "TServiceGeral.h"

#include "TFactoryConexao.h"
#include "TFactoryDataset.h"
#include "TdmDados.h"
#include "core/EErro.h"

void TServiceGeral::doExecSQL(const QString& aSql) { TdmDados::NovoDataset()->Sql(aSql).ExecSQL(); }

void TServiceGeral::doCriaCampoTabela(const QString& aSql) { TdmDados::NovoDataset()->Sql(aSql).ExecSQL(); }

void TServiceGeral::doOpenConsulta(const QString& aSql, TClientDataSet& aDataSet)
{
    TdmDados::NovoDataset()->Sql(aSql).OpenSQL(&aDataSet);
}

qint64 TServiceGeral::doMaiorValorCampoInteiro(const QString& aTabela, const QString& aCampo)
{
    return TdmDados::NovoDataset()
        ->Select(QStringLiteral("COALESCE(MAX(") + aCampo + QStringLiteral("), 0)"))
        .From(aTabela)
        .ToResultInteger();
}

bool TServiceGeral::IsTabelaExiste(const QString& aTabela)
{
    QString sql;
    switch (TFactoryConexao::TipoBancoAtual()) {
    case tbFirebird:
        sql = QStringLiteral(
            "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$FLAGS=1 and RDB$RELATION_NAME = :TABELA");
        break;
    case tbSQLite:
        sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND UPPER(name) = :TABELA");
        break;
    case tbPostgreSQL:
        sql = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                             "AND UPPER(table_name) = :TABELA");
        break;
    case tbMySQL:
        sql = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() "
                             "AND UPPER(table_name) = :TABELA");
        break;
    case tbSQLServer:
        sql = QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE UPPER(TABLE_NAME) = :TABELA");
        break;
    }
    return TdmDados::NovoDataset()->Sql(sql).ParamString(QStringLiteral("TABELA"), aTabela.toUpper()).ToCount() > 0;
}

bool TServiceGeral::IsCampoExisteNaTabela(const QString& aTabela, const QString& aCampo)
{
    QString sql;
    switch (TFactoryConexao::TipoBancoAtual()) {
    case tbFirebird:
        sql = QStringLiteral("select rdb$relation_name from rdb$relation_fields where rdb$relation_name = :TABELA AND "
                             "rdb$field_name = :CAMPO");
        break;
    case tbSQLite:
        sql = QStringLiteral("SELECT m.name FROM sqlite_master m JOIN pragma_table_info(m.name) p "
                             "WHERE m.type = 'table' AND UPPER(m.name) = :TABELA AND UPPER(p.name) = :CAMPO");
        break;
    case tbPostgreSQL:
        sql = QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
                             "AND UPPER(table_name) = :TABELA AND UPPER(column_name) = :CAMPO");
        break;
    case tbMySQL:
        sql = QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() "
                             "AND UPPER(table_name) = :TABELA AND UPPER(column_name) = :CAMPO");
        break;
    case tbSQLServer:
        sql = QStringLiteral("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE UPPER(TABLE_NAME) = :TABELA "
                             "AND UPPER(COLUMN_NAME) = :CAMPO");
        break;
    }
    return TdmDados::NovoDataset()
               ->Sql(sql)
               .ParamString(QStringLiteral("TABELA"), aTabela.toUpper())
               .ParamString(QStringLiteral("CAMPO"), aCampo.toUpper())
               .ToCount()
        > 0;
}

bool TServiceGeral::IsEmpresaSimplesNacional(int aIdEmpresa)
{
    try {
        auto ds = TdmDados::NovoDataset();
        TClientDataSet cds;
        ds->Sql(QStringLiteral("SELECT CRT FROM TB_EMPRESA WHERE ID_EMPRESA = :ID"))
            .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
            .OpenSQL(&cds);
        if (cds.IsEmpty())
            return false;
        const int crt = cds.Fields(0).AsInteger();
        return crt == 1 || crt == 4;
    } catch (const std::exception& e) {
        throw EErro(MensagemDe(e));
    }
}

void TServiceGeral::doClonarRegistro(TClientDataSet& aOrigem, TClientDataSet& aDestino)
{
    aDestino.Append();
    for (int i = 0; i < aOrigem.FieldCount(); ++i) {
        const TField& o = aOrigem.Fields(i);
        if (TField* d = aDestino.FindField(o.FieldName))
            d->SetValue(o.Value());
    }
}
