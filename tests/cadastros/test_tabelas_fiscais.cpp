/*
 * Tests two loaders of fiscal reference data: one merges a JSON answer into
 * TB_REF_CCLASSTRIB_IBS_CBS by code, the other replaces the contents of TB_IBPT with those of a
 * parsed file. Inputs are built in memory by the two helpers below, then damaged in one chosen
 * spot. A refusal is observed as the text MensagemDaAcao returns, and table queries afterwards
 * show whether the earlier rows survived. The parameterised tests work on the fixture's
 * connection, while the parser checks at the end are a plain test.
 */
#include "../comum/MensagemDaAcao.h"
#include "BancosTeste.h"
#include "TSimuladorFabricante.h"
#include "core/EErro.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceIbpt.h"

#include <thread>

namespace {

// The format name selects the encoding or a deliberate defect: the tests below also pass "utf8",
// "utf16", "layout" and "truncado". Tests that expect a successful read ask for at least 1000
// rows, because 999 are refused.
QByteArray tabela(int aLinhas, const char* aFormato = "latin1")
{
    return TSimuladorFabricante::TabelaIbpt(QStringLiteral("SP"), aLinhas, QLatin1String(aFormato));
}

// Builds one element of the "result" array. Numbers come both bare and quoted on purpose (pRedIBS
// "60.00" beside pRedCBS 60, indNFe 1 beside indNFCe "1"), so the loader has to accept both forms.
// The code and name are pasted in without JSON escaping, so they must not contain quotes or
// backslashes.
QByteArray elemento(const char* aCodigo, const char* aNome, bool aComVigencia = true)
{
    QByteArray e = QByteArray("{\"cst\":\"990\",\"descricao_cst\":\"Teste\",\"cclass_trib\":\"") + aCodigo
        + "\",\"nome_cclasstrib\":\"" + aNome
        + "\",\"descricao_cclass_trib\":\"Descrição\",\"status\":1,\"lc_artigo\":null,\"lc_redacao\":\"Art. 1\","
          "\"tipo_aliquota\":\"Padrão\",\"pRedIBS\":\"60.00\",\"pRedCBS\":60,\"ind_RedutorBC\":0,\"ind_gTribRegular\":"
          "0,"
          "\"ind_gCredPresOperacao\":0,\"ind_gMonoPadrao\":0,\"ind_gMonoRetencao\":0,\"ind_gMonoRetido\":0,"
          "\"ind_gMonoDif\":0,\"ind_gEstornoCred\":0,\"indNFe\":1,\"indNFCe\":\"1\",\"indNFeABI\":0,\"anexo\":null,"
          "\"credito_para\":\"\",\"ind_gDif\":0,\"ind_gRed\":1,\"ind_gIbsCbs\":1";
    // The comma belongs to this optional field, so leaving the field out still gives valid JSON
    // and the refusal comes from the absent validity, not from a syntax error.
    if (aComVigencia)
        e += ",\"data_ini_vigencia\":\"2026-01-01T00:00:00\"";
    return e + "}";
}

} // namespace

using TabelaCClassTrib = BancosTeste;
using TabelaIbpt = BancosTeste;
// Both aliases are the same fixture class; they only give the two groups of tests separate suite
// names.
NOTIVO_BANCOS_TESTE(TabelaCClassTrib);
NOTIVO_BANCOS_TESTE(TabelaIbpt);

TEST_P(TabelaCClassTrib, RenovacaoAosTrintaDiasInteiros)
{
    // Every row gets the same timestamp, so the answer cannot depend on which row the service
    // looks at.
    const QDateTime gravado(QDate(2026, 3, 1), QTime(10, 0));
    auto d = TFactoryDataset::New();
    d->Connection(TdmDados::Conexao())
        .Sql("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET DATA_ATUALIZACAO = :D")
        .ParamDateTime("D", gravado)
        .ExecSQL();
    // This is 31 March 09:00, one hour short of thirty full days. The calendar dates are already
    // thirty days apart, so comparing dates without the time would wrongly allow the update.
    EXPECT_FALSE(TServiceCstCClassTrib::PodeAtualizar(gravado.addDays(29).addSecs(23 * 3600)));
    EXPECT_TRUE(TServiceCstCClassTrib::PodeAtualizar(gravado.addDays(30)));
    // The delete is only for the next check; the rollback restores the rows, and the last count
    // confirms it.
    fConexao->AbrirTransacao();
    Executa("DELETE FROM TB_REF_CCLASSTRIB_IBS_CBS");
    EXPECT_TRUE(TServiceCstCClassTrib::PodeAtualizar(gravado)); // an empty table
    fConexao->CancelarTransacao();
    EXPECT_GT(Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS"), 100);
}

TEST_P(TabelaCClassTrib, UpsertPorCClassTribLinhaALinha)
{
    // Two distinct moments make it possible to tell which of the two calls last wrote a row.
    const QDateTime primeira(QDate(2026, 1, 10), QTime(8, 0)), segunda(QDate(2026, 2, 20), QTime(9, 30));
    EXPECT_EQ(
        TServiceCstCClassTrib::doAtualizarTabela("{\"result\":[" + elemento("990001", "PRIMEIRO") + "]}", primeira), 1);
    // The result counts updated and inserted elements together: 990001 already exists and 990002
    // is new, giving 2.
    EXPECT_EQ(TServiceCstCClassTrib::doAtualizarTabela(
                  "{\"result\":[" + elemento("990001", "ALTERADO") + "," + elemento("990002", "NOVO") + "]}", segunda),
        2);
    // Two rows rather than three show that the second 990001 changed the existing row instead of
    // adding another.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB LIKE '9900%'"), 2);
    EXPECT_EQ(Texto("SELECT NOME_CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '990001'"), "ALTERADO");
    TClientDataSet cds;
    TServiceCstCClassTrib::doConsultarCClasstrib(QStringLiteral("990001"), cds);
    // An update also renews the timestamp. The checks after it cover conversion: the text "60.00"
    // becomes 60.0, the text "1" becomes 1, and the date with time is reduced to its date.
    EXPECT_EQ(cds.FieldByName("DATA_ATUALIZACAO").AsDateTime(), segunda);
    EXPECT_DOUBLE_EQ(cds.FieldByName("P_RED_IBS").AsFloat(), 60.0);
    EXPECT_EQ(cds.FieldByName("IND_NFCE").AsInteger(), 1);
    EXPECT_EQ(cds.FieldByName("DATA_INI_VIGENCIA").AsDate(), QDate(2026, 1, 1));

    // An empty list changes nothing; an element without its validity refuses the whole answer: nothing of it
    // is written, not even the elements before it.
    EXPECT_EQ(TServiceCstCClassTrib::doAtualizarTabela("{\"result\":[]}"), 0);
    const QString m = MensagemDaAcao([] {
        TServiceCstCClassTrib::doAtualizarTabela("{\"result\":[" + elemento("990003", "ANTES") + ","
            + elemento("990004", "SEM DATA", false) + "," + elemento("990005", "DEPOIS") + "]}");
    });
    // The message opens with the code of the element that failed, not with that of the first in
    // the answer.
    EXPECT_TRUE(m.startsWith("ERRO - CCLASSTRIB: 990004\r\n")) << m.toStdString();
    EXPECT_EQ(
        Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB IN ('990003', '990004', '990005')"), 0);
    // hostile numbers in the reductions (percentages) and a bad code after a good change: refused, the row
    // changed by the good element is back as it was
    for (const char* ruim : { "\"nan\"", "\"inf\"", "1e308", "\"-1\"", "150", "\"12abc\"" }) {
        // The text to replace must match what elemento writes, byte for byte; otherwise replace
        // changes nothing and the element stays valid. The values carry their own quotes because
        // JSON has no bare nan or inf, while 1e308 is a legal number that only a range check can
        // refuse.
        QByteArray e = elemento("990006", "RUIM");
        e.replace("\"pRedIBS\":\"60.00\"", QByteArray("\"pRedIBS\":") + ruim);
        const QString r = MensagemDaAcao([&] {
            TServiceCstCClassTrib::doAtualizarTabela(
                "{\"result\":[" + elemento("990001", "NAO GRAVA") + "," + e + "]}");
        });
        EXPECT_TRUE(r.contains("pRedIBS")) << ruim << " " << r.toStdString();
        EXPECT_LT(r.size(), 200) << r.toStdString(); // 1e308 is 309 digits: quoted, not copied whole
    }
    // The code here has five digits instead of six, and again a valid change to 990001 precedes
    // it.
    EXPECT_FALSE(MensagemDaAcao([] {
        TServiceCstCClassTrib::doAtualizarTabela(
            "{\"result\":[" + elemento("990001", "NAO GRAVA") + "," + elemento("99000", "CURTO") + "]}");
    }).isEmpty());
    // Each refused answer with a good first element tried to rename 990001 to "NAO GRAVA", so the
    // old name proves that the change was undone.
    EXPECT_EQ(Texto("SELECT NOME_CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '990001'"), "ALTERADO");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '990006'"), 0);
    // Three different failures: text that does not parse, a "result" that is an object instead of
    // a list, and a top level that is a list instead of an object.
    for (const char* ruim : { "não é json", "{\"result\": {}}", "[1, 2]" })
        EXPECT_FALSE(MensagemDaAcao([&] { TServiceCstCClassTrib::doAtualizarTabela(ruim); }).isEmpty()) << ruim;
}

TEST_P(TabelaCClassTrib, ConsultasDoProdutoEDaBuscaRapida)
{
    // These lookups rely on rows already present in the table, not on elements made by this test.
    // An unknown CST yields an empty text rather than an error.
    EXPECT_EQ(TServiceCstCClassTrib::ProcurarDescricaoCST(QStringLiteral("000")), "Tributação integral");
    EXPECT_TRUE(TServiceCstCClassTrib::ProcurarDescricaoCST(QStringLiteral("999")).isEmpty());
    QString descricao, redacao, nome;
    EXPECT_TRUE(TServiceCstCClassTrib::ProcurarCClasstrib("000", "000001", descricao, redacao, nome));
    EXPECT_FALSE(nome.isEmpty());
    EXPECT_FALSE(TServiceCstCClassTrib::ProcurarCClasstrib("000", "000002", descricao, redacao, nome)); // not for NF-e

    // Two filled boxes: only NF-e rows that satisfy both.
    TClientDataSet cds;
    TServiceCstCClassTrib::doConsultaFull(QStringLiteral("20"), QString(), cds, QStringLiteral("ALIMENT"), QString());
    // Stops here on an empty result, since the loop below would otherwise pass without checking a
    // single row.
    ASSERT_GT(cds.RecordCount(), 0);
    for (cds.First(); !cds.Eof(); cds.Next()) {
        EXPECT_TRUE(cds.FieldByName("CST").AsString().contains("20"));
        EXPECT_TRUE(cds.FieldByName("NOME_CCLASSTRIB").AsString().toUpper().contains("ALIMENT"));
        EXPECT_EQ(cds.FieldByName("IND_NFE").AsInteger(), 1);
    }
    // Empty boxes do not restrict the search, so the code alone decides and finds its single row.
    TServiceCstCClassTrib::doConsultaFull(QString(), QString(), cds, QString(), QStringLiteral("000001"));
    EXPECT_EQ(cds.RecordCount(), 1);
    TServiceCstCClassTrib::doConsultar(QStringLiteral("integral"), cds); // the term is compared in upper case
    EXPECT_GT(cds.RecordCount(), 0);
    // Compared for equality rather than as a bit test, so a further flag on the field would also
    // fail.
    EXPECT_EQ(cds.FieldByName("CCLASSTRIB").ProviderFlags, static_cast<unsigned>(pfInKey));
}

TEST_P(TabelaIbpt, CargaNumaTransacaoComExVazioComoTextoVazio)
{
    const TArquivoIbpt t = TServiceIbpt::doLerArquivo(tabela(1200));
    ASSERT_EQ(t.Registros.size(), 1200);
    EXPECT_EQ(t.Versao, "26.1.A");
    EXPECT_EQ(t.Inicio, QDate(2026, 1, 1));
    QList<int> feitas;
    // The callback runs once per record, and returning true lets the load go on.
    TServiceIbpt::doCarregar(t, fConexao, [&](int n) {
        feitas << n;
        return true;
    });
    EXPECT_EQ(feitas.size(), 1200);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1200);
    // In SQL, a comparison with '' does not match NULL, so this count and the next together prove
    // that a missing ex is stored as empty text.
    EXPECT_GT(Conta("SELECT COUNT(*) FROM TB_IBPT WHERE EXTIPI = ''"), 1000);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT WHERE EXTIPI IS NULL"), 0);
    // The same NCM with and without an ex enters twice; the quoted "Ex" of a description survives.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT WHERE ID_CODIGO = '01012156'"), 2);
    EXPECT_EQ(
        Texto("SELECT DESCRICAO FROM TB_IBPT WHERE ID_CODIGO = '01012149'"), "Outros \"Ex\" 01 - partes de máquinas");
    EXPECT_EQ(Texto("SELECT VERSAO FROM TB_IBPT WHERE ID_CODIGO = '01012100'"), "26.1.A");

    TClientDataSet cds;
    TServiceIbpt::doConsultar(QStringLiteral("0101210"), cds); // codes and descriptions containing the digits
    // The expected count looks at codes alone although the search also covers descriptions; it
    // holds as long as no generated description contains these digits.
    EXPECT_EQ(cds.RecordCount(), Conta("SELECT COUNT(*) FROM TB_IBPT WHERE ID_CODIGO LIKE '%0101210%'"));
    TServiceIbpt::doConsultar(QStringLiteral("ANIMAIS"), cds);
    EXPECT_GT(cds.RecordCount(), 0);

    // A repeated row (same code, ex and kind) is refused by the key and the previous table stays whole.
    TArquivoIbpt repetida = TServiceIbpt::doLerArquivo(tabela(1100));
    // The copy of record 5 goes to the end, after 1100 good records. The differing sizes, 1100
    // against 1200, show which table remains.
    repetida.Registros << repetida.Registros.at(5);
    EXPECT_FALSE(MensagemDaAcao([&] { TServiceIbpt::doCarregar(repetida, fConexao); }).isEmpty());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1200);
    // The failed load must also end its transaction, because the connection is shared with later
    // work.
    EXPECT_FALSE(fConexao->isTransacaoAberta());
}

TEST_P(TabelaIbpt, CancelarNoMeioMantemATabelaAnterior)
{
    TServiceIbpt::doCarregar(TServiceIbpt::doLerArquivo(tabela(1000)), fConexao);
    const TArquivoIbpt nova = TServiceIbpt::doLerArquivo(tabela(1500));
    try {
        // Returning false stops the load, which is reported as EAbort; another kind of exception
        // is not caught here and fails the test.
        TServiceIbpt::doCarregar(nova, fConexao, [](int n) { return n < 700; });
        ADD_FAILURE() << "not cancelled";
    } catch (const EAbort&) {
    }
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1000);
    // The task's own connection, made in another thread with the shared one's settings, loads the same table.
    const auto fabrica = TServiceIbpt::doFabricaConexao(fConexao);
    // Checked before the thread starts, because an exception escaping a std::thread function
    // terminates the program.
    ASSERT_TRUE(fabrica);
    // The factory is called inside the lambda so that the connection is created in the thread that
    // uses it. The captures are references, which is valid because the join comes before they go
    // out of scope.
    std::thread outra([&] { TServiceIbpt::doCarregar(nova, fabrica()); });
    outra.join();
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_IBPT"), 1500);
}

// File checks need no database: every refusal names its line.
TEST(ArquivoIbpt, RecusadoComONumeroDaLinha)
{
    QByteArray misturado = tabela(1200, "utf8");
    misturado.append(
        QStringLiteral("99999999;;0;\"Ração animal\";1.00;1.00;1.00;0.00;01/01/2026;30/06/2026;A;26.1.A;IBPT\n")
            .toLatin1());
    QByteArray percentual = tabela(1200, "utf8");
    percentual.replace(";4.20;", ";4,2x;");
    // the rates of line 2 (4.20 national) replaced by what no rate can be
    const auto nacional
        = [](const char* aTexto) { return tabela(1200, "utf8").replace(";4.20;", QByteArray(";") + aTexto + ";"); };
    const struct
    {
        const char* Regra;
        QByteArray Arquivo;
        // Only the beginning of the message is compared. For the truncated file the number is left
        // open on purpose: "(linha 8" accepts 8, 80 to 89 or 800 to 899.
        QString Inicio;
    } casos[] = {
        { "UTF-16", tabela(1200, "utf16"), "Arquivo de tabela IBPT inválido (linha 1): codificação UTF-16" },
        { "outro layout", tabela(1200, "layout"), "Arquivo de tabela IBPT inválido (linha 1): o cabeçalho" },
        { "cortado no meio de uma linha", tabela(1200, "truncado"), "Arquivo de tabela IBPT inválido (linha 8" },
        { "codificações misturadas", misturado, "Arquivo de tabela IBPT inválido (linha 1202): codificação misturada" },
        { "percentual que não é número", percentual, "Arquivo de tabela IBPT inválido (linha 2): percentual nacional" },
        { "nan", nacional("nan"), "Arquivo de tabela IBPT inválido (linha 2): percentual nacional \"nan\"" },
        { "inf", nacional("inf"), "Arquivo de tabela IBPT inválido (linha 2): percentual nacional \"inf\"" },
        { "1e308", nacional("1e308"), "Arquivo de tabela IBPT inválido (linha 2): percentual nacional \"1e308\"" },
        { "negativo", nacional("-0.01"), "Arquivo de tabela IBPT inválido (linha 2): percentual nacional" },
        { "acima de 100", nacional("100.01"), "Arquivo de tabela IBPT inválido (linha 2): percentual nacional" },
        { "hexadecimal", nacional("0x10"), "Arquivo de tabela IBPT inválido (linha 2): percentual nacional" },
        { "linha sem fim", tabela(1200, "utf8").insert(300, QByteArray(5000, 'x')),
            "Arquivo de tabela IBPT inválido (linha 3): a linha passa de 4096 bytes" },
        { "999 registros", tabela(999), "Não existem registros de baixados !" },
        { "vazio", QByteArray("\r\n"), "Arquivo de tabela IBPT não pode ser aberto!" },
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Regra);
        const QString m = MensagemDaAcao([&] { TServiceIbpt::doLerArquivo(caso.Arquivo); });
        EXPECT_TRUE(m.startsWith(caso.Inicio)) << m.toStdString();
    }
    // From a file: a line longer than any of the layout is refused without reading it whole (a 64 MB line
    // here), and a normal file reads as the same bytes would.
    QTemporaryDir dir;
    const QString longa = QDir(dir.path()).filePath(QStringLiteral("longa.csv"));
    {
        // The inner scope closes the file when it ends, flushing its data before the reader opens
        // it.
        QFile f(longa);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tabela(2, "utf8"));
        const QByteArray bloco(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            f.write(bloco);
    }
    // The argument type selects the source: a QString is a path to open, whereas a QByteArray is
    // the content itself.
    const QString m = MensagemDaAcao([&] { TServiceIbpt::doLerArquivo(longa); });
    EXPECT_TRUE(m.startsWith("Arquivo de tabela IBPT inválido (linha 4): a linha passa de 4096 bytes"))
        << m.toStdString();
    const QString normal = QDir(dir.path()).filePath(QStringLiteral("normal.csv"));
    {
        QFile f(normal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tabela(1000));
    }
    // Exactly 1000 records is the smallest accepted size, next to the refusal of 999 above.
    EXPECT_EQ(TServiceIbpt::doLerArquivo(normal).Registros.size(), 1000);
    // Latin-1 (as published) and UTF-8 read alike.
    EXPECT_EQ(TServiceIbpt::doLerArquivo(tabela(1000)).Registros.at(0).Descricao,
        TServiceIbpt::doLerArquivo(tabela(1000, "utf8")).Registros.at(0).Descricao);
    // The state is put in upper case and placed before the extension; without a state the name
    // loses the "ax" as well, not just the two letters.
    EXPECT_EQ(TServiceIbpt::NomeArquivo(QStringLiteral("sp")), "TabelaIBPTaxSP.csv");
    EXPECT_EQ(TServiceIbpt::NomeArquivo(QString()), "TabelaIBPT.csv");
}
