#include "core/EErro.h"
#include "data/TDatasetQtSql.h"
#include "data/TExecDDLScript.h"
#include "data/TFactoryConexao.h"
#include "data/THelperDataSet.h"
#include "data/TSqlPosicional.h"

#include <gtest/gtest.h>

TEST(SqlPosicional, PlaceholdersBecomePositionalInOrderOfFirstAppearance)
{
    const struct
    {
        const char* sql;
        const char* texto;
        QStringList distintos;
        QList<int> ocorrencias;
    } casos[] = {
        { "SELECT * FROM T WHERE A = :A AND B = :B", "SELECT * FROM T WHERE A = ? AND B = ?", { "A", "B" }, { 0, 1 } },
        { "WHERE A = :X OR B = :Y OR C = :x", "WHERE A = ? OR B = ? OR C = ?", { "X", "Y" }, { 0, 1, 0 } },
        { "SELECT ':A', \":B\" FROM T -- :C\nWHERE D = :D", "SELECT ':A', \":B\" FROM T -- :C\nWHERE D = ?", { "D" },
            { 0 } },
        { "SELECT '10'::int /* :E */ FROM T WHERE F=:F_1", "SELECT '10'::int /* :E */ FROM T WHERE F=?", { "F_1" },
            { 0 } },
        { "SELECT 'it''s :G' FROM T", "SELECT 'it''s :G' FROM T", {}, {} },
    };
    for (const auto& c : casos) {
        const TSqlPosicional r = TSqlPosicional::Converter(c.sql);
        EXPECT_EQ(r.Texto, c.texto);
        EXPECT_EQ(r.Distintos, c.distintos) << c.sql;
        EXPECT_EQ(r.Ocorrencias, c.ocorrencias) << c.sql;
    }
}

TEST(ExecDDL, ScriptSplitsOnTerminatorOutsideQuotesAndComments)
{
    const QString script = "CREATE TABLE A (X INTEGER); -- a comment; with a semicolon\n"
                           "INSERT INTO A VALUES (1);\n"
                           "INSERT INTO B VALUES ('a;b', 'it''s');\n"
                           "/* block; comment */ COMMIT WORK;\n"
                           "SET TERM ^ ;\n"
                           "CREATE TRIGGER T FOR A BEFORE INSERT AS BEGIN NEW.X = 1; END^\n"
                           "SET TERM ; ^\n"
                           "UPDATE A SET X = 2";
    EXPECT_EQ(TExecDDLScript::doDividirScript(script),
        QStringList({ "CREATE TABLE A (X INTEGER)", "INSERT INTO A VALUES (1)", "INSERT INTO B VALUES ('a;b', 'it''s')",
            "CREATE TRIGGER T FOR A BEFORE INSERT AS BEGIN NEW.X = 1; END", "UPDATE A SET X = 2" }));
}

namespace {
void registroUnidade(TClientDataSet& cds)
{
    cds.AddField("ID", TFieldType::ftInteger).ProviderFlags = pfInKey;
    cds.AddField("NOME", TFieldType::ftString, 60);
    cds.AddField("VALOR", TFieldType::ftFloat);
    cds.AddField("DESCRICAO_JOIN", TFieldType::ftString, 60).ProviderFlags = 0;
    cds.AddField("OBS", TFieldType::ftMemo);
    cds.CreateDataSet();
    cds.AppendRegistroCarregado({ 7, "Caixa", 1.5, "junta", "antiga" });
    cds.First();
}
} // namespace

TEST(HelperDataSet, InsertWritesNonNullDataFieldsOnly)
{
    TClientDataSet cds;
    registroUnidade(cds);
    cds.Append();
    cds.FieldByName("ID").SetAsInteger(8);
    cds.FieldByName("NOME").SetAsString("Pacote");
    cds.FieldByName("DESCRICAO_JOIN").SetAsString("ignorado");
    // The key stays out until the service gives it the data flags again.
    EXPECT_EQ(THelperDataSet::doMontaSQLInsert("TB_X", cds), "INSERT INTO TB_X(NOME)VALUES(:NOME)");
    cds.FieldByName("ID").ProviderFlags = pfInUpdate | pfInWhere;
    EXPECT_EQ(THelperDataSet::doMontaSQLInsert("TB_X", cds), "INSERT INTO TB_X(ID, NOME)VALUES(:ID, :NOME)");
    TParametros p;
    THelperDataSet::doMontaParametrosInsert(p, cds);
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].Nome, "ID");
    EXPECT_EQ(p[0].Tipo, TTipoParametro::tpInteger);
    EXPECT_EQ(p[1].Valor.toString(), "Pacote");

    TClientDataSet vazio;
    vazio.AddField("A", TFieldType::ftString);
    vazio.AddField("B", TFieldType::ftInteger).ProviderFlags = pfInKey;
    vazio.CreateDataSet();
    vazio.Append();
    vazio.FieldByName("B").SetAsInteger(1);
    EXPECT_EQ(THelperDataSet::doMontaSQLInsert("T", vazio), "");
}

TEST(HelperDataSet, UpdateSetsChangedFieldsTagOneAndNullsKeyedByKeys)
{
    TClientDataSet cds;
    registroUnidade(cds);
    cds.Edit();
    EXPECT_EQ(THelperDataSet::doMontaSQLUpdate("TB_X", cds), ""); // nothing changed

    cds.Edit();
    cds.FieldByName("NOME").SetAsString("Caixa"); // same value: not rewritten
    cds.FieldByName("VALOR").SetAsFloat(2.5);
    cds.FieldByName("OBS").Clear(); // cleared to null: written as NULL
    EXPECT_EQ(
        THelperDataSet::doMontaSQLUpdate("TB_X", cds), "UPDATE TB_X SET VALOR = :VALOR, OBS = :OBS WHERE ID = :ID");
    TParametros p;
    THelperDataSet::doMontaParametrosUpdate(p, cds);
    ASSERT_EQ(p.size(), 3);
    EXPECT_DOUBLE_EQ(p[0].Valor.toDouble(), 2.5);
    EXPECT_TRUE(p[1].Valor.isNull());
    EXPECT_EQ(p[2].Nome, "ID");
    EXPECT_EQ(p[2].Valor.toInt(), 7);

    cds.MergeChangeLog();
    cds.FieldByName("NOME").Tag = 1; // always rewritten
    EXPECT_EQ(THelperDataSet::doMontaSQLUpdate("TB_X", cds), "UPDATE TB_X SET NOME = :NOME WHERE ID = :ID");

    cds.FieldByName("ID").ProviderFlags = pfInUpdate | pfInWhere;
    cds.FieldByName("ID").Tag = 0;
    try {
        THelperDataSet::doMontaSQLUpdate("TB_X", cds);
        FAIL() << "UPDATE sem chave";
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(), "Erro [ESCRITA SQL UPDATE]: Instrução UPDATE sem cláusula WHERE !");
    }
}

TEST(HelperDataSet, AggregateAndCopy)
{
    TClientDataSet cds;
    registroUnidade(cds);
    cds.AppendRegistroCarregado({ 9, "Saco", 2.0, QVariant(), QVariant() });
    EXPECT_DOUBLE_EQ(THelperDataSet::doRetornaValorAgreggate(cds, "VALOR", TAggregateRetorne::tarSomar), 3.5);
    EXPECT_DOUBLE_EQ(THelperDataSet::doRetornaValorAgreggate(cds, "VALOR", TAggregateRetorne::tarMedia), 1.75);
    EXPECT_DOUBLE_EQ(
        THelperDataSet::doRetornaValorAgreggate(cds, "NOME", TAggregateRetorne::tarSomar), 0); // not numbers

    TClientDataSet copia;
    cds.First();
    THelperDataSet::doCopyDataToClientDataSet(cds, copia);
    EXPECT_EQ(copia.RecordCount(), 2);
    EXPECT_EQ(copia.FieldByName("NOME").AsString(), "Caixa");
}

TEST(DatasetBuilder, LimitConcatAndUpsertByDatabaseKind)
{
    const struct
    {
        TTipoBanco tipo;
        const char* limite;
        const char* concat;
        const char* upsert;
    } casos[] = {
        { tbFirebird, "SELECT FIRST 10  ID\nFROM T\n", "(A||B) AS X\n",
            "UPDATE OR INSERT INTO T (K, V) VALUES (:K, :V) MATCHING (K)" },
        { tbPostgreSQL, "SELECT  ID\nFROM T\n LIMIT 10\n", "CONCAT(A,B) AS X\n",
            "INSERT INTO T (K, V) VALUES (:K, :V) ON CONFLICT (K) DO UPDATE SET V = EXCLUDED.V" },
        { tbSQLite, "SELECT  ID\nFROM T\n LIMIT 10\n", "(A||B) AS X\n",
            "INSERT INTO T (K, V) VALUES (:K, :V) ON CONFLICT (K) DO UPDATE SET V = EXCLUDED.V" },
        { tbSQLServer, "SELECT TOP 10  ID\nFROM T\n", "CONCAT(A,B) AS X\n",
            "MERGE INTO T AS T USING (SELECT :K AS K, :V AS V) AS S ON T.K = S.K WHEN MATCHED THEN UPDATE SET T.V = "
            "S.V "
            "WHEN NOT MATCHED THEN INSERT (K, V) VALUES (S.K, S.V);" },
        { tbMySQL, "SELECT  ID\nFROM T\n LIMIT 10\n", "CONCAT(A,B) AS X\n",
            "INSERT INTO T (K, V) VALUES (:K, :V) ON DUPLICATE KEY UPDATE V = VALUES(V)" },
    };
    for (const auto& c : casos) {
        TFactoryConexao::DefinirAtuais(c.tipo, 0);
        TDatasetQtSql ds;
        ds.Select("ID").From("T").Where("   ").Limit(10).Limit(0);
        EXPECT_EQ(ds.TextoSQL(), c.limite) << c.tipo;
        ds.Sql("").Concatenar({ "A", "B" }, "X");
        EXPECT_EQ(ds.TextoSQL(), c.concat) << c.tipo;
        EXPECT_EQ(THelperDataSet::doMontaSQLUpsert("T", { "K", "V" }, { "K" }), c.upsert) << c.tipo;
    }
    TFactoryConexao::DefinirAtuais(tbFirebird, 0);
}
