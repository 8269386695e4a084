/*
 * Exercises an in-memory dataset through its cursor, edit states, change log, search, filter and
 * aggregates, and then through a Qt item model placed on top of it. Each test owns its dataset, so
 * no state passes between tests, but inside a test the steps build on the cursor position and
 * edits left by earlier ones. Fields are declared first, CreateDataSet follows, and values go in
 * between Append or Edit and Post. Expected counts and sums come from four fixture rows, except in
 * the test that starts from an empty dataset.
 */
#include "core/EErro.h"
#include "data/TClientDataSet.h"
#include "data/TClientDataSetModel.h"

#include <gtest/gtest.h>

namespace {
void montar(TClientDataSet& cds)
{
    cds.AddField("ID", TFieldType::ftInteger);
    cds.AddField("NOME", TFieldType::ftString, 60);
    cds.AddField("TIPO", TFieldType::ftString, 1);
    cds.AddField("VALOR", TFieldType::ftFloat).DisplayFormat = "#,##0.00";
    cds.AddField("DATA", TFieldType::ftDate);
    cds.CreateDataSet();
    const struct
    {
        int id;
        const char* nome;
        const char* tipo;
        // A QVariant rather than a double, so that row 3 can carry a null; the null searches,
        // filters and aggregates depend on it.
        QVariant valor;
    } linhas[] = { { 1, "Caneta", "S", 10.5 }, { 2, "caderno", "E", 20.0 }, { 3, "Cadeira", "S", QVariant() },
        { 4, "Mesa", "S", 300.25 } };
    for (const auto& l : linhas) {
        cds.Append();
        cds.FieldByName("ID").SetAsInteger(l.id);
        cds.FieldByName("NOME").SetAsString(l.nome);
        cds.FieldByName("TIPO").SetAsString(l.tipo);
        cds.FieldByName("VALOR").SetValue(l.valor);
        cds.Post();
    }
    // Makes the loaded rows the baseline. Without it the four appends would still be pending, and
    // the later checks of ChangeCount and OldValue would not measure the test's own edits alone.
    cds.MergeChangeLog();
}
} // namespace

TEST(ClientDataSet, CursorStatesAndEditing)
{
    TClientDataSet cds;
    montar(cds);
    EXPECT_EQ(cds.RecordCount(), 4);
    cds.First();
    EXPECT_TRUE(cds.Bof());
    EXPECT_EQ(cds.FieldByName("nome").AsString(), "Caneta"); // names match in any case
    cds.Next();
    cds.Next();
    cds.Next();
    EXPECT_FALSE(cds.Eof());
    // Eof turns true only when a move is tried beyond the last row; the cursor then stays on row
    // 4, so its fields remain readable.
    cds.Next();
    EXPECT_TRUE(cds.Eof());
    EXPECT_EQ(cds.FieldByName("ID").AsInteger(), 4);

    EXPECT_THROW(cds.FieldByName("NOME").SetAsString("x"), EErro); // not in edit state
    cds.Edit();
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    cds.FieldByName("NOME").SetAsString("Mesa grande");
    cds.Cancel();
    EXPECT_EQ(cds.FieldByName("NOME").AsString(), "Mesa");

    cds.Edit();
    cds.FieldByName("VALOR").SetAsString("1.234,56"); // typed with the decimal comma
    cds.Next(); // moving posts the edit
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    cds.Last();
    EXPECT_DOUBLE_EQ(cds.FieldByName("VALOR").AsFloat(), 1234.56);
    EXPECT_EQ(cds.FieldByName("VALOR").DisplayText(), "1.234,56");
    EXPECT_EQ(cds.ChangeCount(), 1);

    cds.First();
    // The cursor lands on the row that followed the deleted one, here ID 2.
    cds.Delete();
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.FieldByName("ID").AsInteger(), 2);
    EXPECT_THROW(cds.FieldByName("NAO_EXISTE"), EErro);
    cds.Edit();
    // Edit comes first so that the exception can only come from converting the text, not from the
    // browse state.
    EXPECT_THROW(cds.FieldByName("ID").SetAsString("abc"), EErro);
}

TEST(ClientDataSet, OldAndNewValuesOfARow)
{
    TClientDataSet cds;
    montar(cds);
    cds.Locate("ID", 1);
    EXPECT_FALSE(cds.FieldByName("NOME").NewValue().isValid()); // nothing assigned yet
    cds.Edit();
    cds.FieldByName("NOME").SetAsString("Lápis");
    cds.FieldByName("VALOR").Clear();
    cds.Post();
    EXPECT_EQ(cds.FieldByName("NOME").OldValue().toString(), "Caneta");
    EXPECT_EQ(cds.FieldByName("NOME").NewValue().toString(), "Lápis");
    EXPECT_TRUE(cds.FieldByName("VALOR").NewValue().isValid()); // assigned ...
    EXPECT_TRUE(cds.FieldByName("VALOR").NewValue().isNull()); // ... as null
    EXPECT_FALSE(cds.FieldByName("TIPO").NewValue().isValid());
    // Merging turns the current values into the old ones, so "Lápis" replaces "Caneta" as OldValue
    // and no changes stay pending.
    cds.MergeChangeLog();
    EXPECT_EQ(cds.FieldByName("NOME").OldValue().toString(), "Lápis");
    EXPECT_EQ(cds.ChangeCount(), 0);
}

TEST(ClientDataSet, NewRecordHandlerInsertAndEditOfEmpty)
{
    TClientDataSet cds;
    cds.AddField("ID", TFieldType::ftInteger);
    cds.AddField("STATUS", TFieldType::ftString, 10).Required = true;
    cds.CreateDataSet();
    // Must be set before Edit, because the handler runs while the new record is being started.
    cds.OnNewRecord = [](TClientDataSet& d) { d.FieldByName("STATUS").SetAsString("ATIVO"); };
    cds.Edit(); // editing an empty dataset appends
    EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(cds.FieldByName("STATUS").AsString(), "ATIVO");
    cds.FieldByName("STATUS").Clear();
    EXPECT_THROW(cds.Post(), EErro); // required
    // The refused Post leaves the record in its insert state, so the value can be corrected and
    // posted again.
    cds.FieldByName("STATUS").SetAsString("INATIVO");
    cds.Post();
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_TRUE(cds.FieldByName("ID").IsNull());
    EXPECT_FALSE(cds.FieldByName("STATUS").OldValue().isValid() && !cds.FieldByName("STATUS").OldValue().isNull());
}

TEST(ClientDataSet, LocateOptions)
{
    TClientDataSet cds;
    montar(cds);
    EXPECT_FALSE(cds.Locate("NOME", "CADERNO"));
    EXPECT_TRUE(cds.Locate("NOME", "CADERNO", loCaseInsensitive));
    EXPECT_EQ(cds.FieldByName("ID").AsInteger(), 2);
    // Partial matching still respects case: "caderno" in row 2 is passed over and "Cadeira" in row
    // 3 is found.
    EXPECT_TRUE(cds.Locate("NOME", "Cade", loPartialKey));
    EXPECT_EQ(cds.FieldByName("ID").AsInteger(), 3);
    EXPECT_TRUE(cds.Locate("TIPO;ID", { "S", 4 }));
    EXPECT_EQ(cds.FieldByName("NOME").AsString(), "Mesa");
    // Also moves the cursor to row 2, so finding ID 3 next proves that the null search really
    // moved it.
    EXPECT_TRUE(cds.Locate("ID", "2")); // converted to the field's type
    EXPECT_TRUE(cds.Locate("VALOR", QVariant()));
    EXPECT_EQ(cds.FieldByName("ID").AsInteger(), 3);
}

TEST(ClientDataSet, FilterExpressions)
{
    const struct
    {
        const char* filtro;
        int linhas;
    } casos[] = {
        { "TIPO = 'S'", 3 },
        { "TIPO = 'S' AND VALOR > 100", 1 },
        { "TIPO = 'E' OR (ID >= 3 AND NOT NOME = 'Mesa')", 2 },
        { "VALOR IS NULL", 1 },
        { "VALOR IS NOT NULL AND VALOR <> 20", 2 },
        { "NOME LIKE 'Ca%'", 2 },
        { "NOME = 'O''Brien'", 0 },
        { "", 4 },
    };
    TClientDataSet cds;
    montar(cds);
    // With filtering already on, each SetFilter takes effect at once. For example, LIKE 'Ca%'
    // keeps Caneta and Cadeira but not the lower-case caderno.
    cds.SetFiltered(true);
    for (const auto& c : casos) {
        cds.SetFilter(c.filtro);
        EXPECT_EQ(cds.RecordCount(), c.linhas) << c.filtro;
    }
    EXPECT_THROW(cds.SetFilter("TIPO = "), EErro);
    EXPECT_THROW(cds.SetFilter("CAMPO_X = 1"), EErro);

    // A row edited out of the filter leaves the view; aggregates follow the visible rows.
    cds.SetFilter("TIPO = 'S'");
    // Rows 1, 3 and 4 are visible: 10.5 + null + 300.25 = 310.75, the null adding nothing.
    EXPECT_DOUBLE_EQ(cds.Soma("VALOR").toDouble(), 310.75);
    cds.First();
    cds.Edit();
    cds.FieldByName("TIPO").SetAsString("E");
    cds.Post();
    EXPECT_EQ(cds.RecordCount(), 2);
    cds.SetFiltered(false);
    EXPECT_EQ(cds.RecordCount(), 4);
}

TEST(ClientDataSet, Aggregates)
{
    TClientDataSet cds;
    montar(cds);
    EXPECT_DOUBLE_EQ(cds.Soma("VALOR").toDouble(), 330.75);
    EXPECT_DOUBLE_EQ(cds.Maximo("VALOR").toDouble(), 300.25);
    EXPECT_EQ(cds.Contagem("VALOR").toInt(), 3); // nulls are not counted
    // The divisor is the count of non-null values: 330.75 / 3 = 110.25, not 330.75 / 4.
    EXPECT_DOUBLE_EQ(cds.Media("VALOR").toDouble(), 110.25);
    cds.EmptyDataSet();
    // A sum over no rows is null, not zero.
    EXPECT_TRUE(cds.Soma("VALOR").isNull());
}

TEST(ClientDataSet, ItemModelFollowsTheDataset)
{
    TClientDataSet cds;
    montar(cds);
    cds.FieldByName("NOME").DisplayLabel = "Descrição";
    cds.FieldByName("DATA").Visible = false;
    TClientDataSetModel modelo(cds);
    EXPECT_EQ(modelo.rowCount(), 4);
    // Five fields less the hidden DATA leave four columns, so column 3 is VALOR.
    EXPECT_EQ(modelo.columnCount(), 4);
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), "Descrição");
    EXPECT_EQ(modelo.data(modelo.index(3, 3)).toString(), "300,25");
    EXPECT_EQ(modelo.data(modelo.index(2, 3)).toString(), "");

    int resets = 0, alteracoes = 0;
    QObject::connect(&modelo, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&modelo, &QAbstractItemModel::dataChanged, [&] { ++alteracoes; });
    cds.Locate("ID", 2);
    cds.Edit();
    cds.FieldByName("NOME").SetAsString("Agenda");
    cds.Post();
    EXPECT_EQ(alteracoes, 1);
    EXPECT_EQ(modelo.data(modelo.index(1, 1)).toString(), "Agenda");
    cds.Append();
    cds.FieldByName("ID").SetAsInteger(5);
    cds.Post();
    EXPECT_EQ(modelo.rowCount(), 5);
    cds.SetFiltered(true);
    cds.SetFilter("ID > 3");
    // Rows 4 and 5 pass the filter, the second being the one just appended.
    EXPECT_EQ(modelo.rowCount(), 2);
    // A lower bound, so the test does not depend on exactly how many resets the append and the
    // filter calls cause.
    EXPECT_GE(resets, 2);
    EXPECT_FALSE(modelo.flags(modelo.index(0, 0)) & Qt::ItemIsEditable); // grids are read-only by default
}
