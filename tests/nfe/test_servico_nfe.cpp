// NF-e records on every database kind: numbering, saving header and items together, the list query,
// statuses and their table, clone, deletion, the authority's answers, counters; and two desks (two
// processes) on each database server: the numbering race, and an edit made on one desk read by the other.

#include "BancoNfe.h"
#include "core/EErro.h"
#include "nfe/TRegraCClassTribBanco.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TServiceNfeItem.h"
#include "nfe/TSituacaoNfe.h"
#include "registries/TServiceCadastro.h"
#include "registries/TServiceNaturezaOperacao.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

using namespace banco_nfe;

namespace {

// Saves, lists, clones, deletes and answers NF-e through TServiceNfe and its item service, then
// checks the rows left in the tables. RegistrosNfe repeats its tests for each database kind and
// gives each one a new emitter, so numbering starts at 1 and counts by emitter see no other test's
// rows. Preparar and Gravar go through the service, while Situacao and InserirDireto write rows
// behind its back to set a scene. The CorridaNfe tests are bodies for child processes:
// CorridaServidor starts this same executable with a filter and environment variables, and without
// those they skip.
const QString H = QStringLiteral("H");
const QString P = QStringLiteral("P");

// The header and items of one NF-e, filled by reference and kept by the caller, who can correct a
// line after a failed save and save the same pair again.
struct TNovaNfe
{
    TClientDataSet Cabecalho;
    TClientDataSet Itens;
};

// A new NF-e as the list and entry windows hold it: the header appended to the list dataset, the items
// appended to an item dataset with STATUS "I".
void Preparar(TNovaNfe& n, int aSerie, const QString& aAmbiente, int aNumero, int aItens)
{
    const int empresa = TdmDados::Instancia()->fIdEmpresaEmissora;
    // The query is there for its columns, so a limit of 1 is enough; the new header is appended to
    // whatever it returned.
    TServiceNfe::doConsultar(QString(), n.Cabecalho, 1);
    n.Cabecalho.Append();
    n.Cabecalho.FieldByName("SERIE").SetValue(aSerie);
    n.Cabecalho.FieldByName("AMBIENTE").SetValue(aAmbiente);
    // With no number given the field stays unset and the save picks one. A positive number stands
    // for one already shown on the user's screen.
    if (aNumero > 0)
        n.Cabecalho.FieldByName("NUMERO").SetValue(aNumero);
    n.Cabecalho.FieldByName("ID_PESSOA").SetValue(ClienteDe(empresa));
    n.Cabecalho.FieldByName("ID_NATOPERACAO").SetValue(1);
    n.Cabecalho.FieldByName("ID_TRANSPORTADORA").SetValue(1);
    n.Cabecalho.FieldByName("DT_EMISSAO").SetValue(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
    n.Cabecalho.FieldByName("FINALIDADE").SetValue(1);
    n.Cabecalho.FieldByName("OBSERVACAO").SetValue(QStringLiteral("PEDIDO 77"));
    n.Cabecalho.FieldByName("VL_TOTAL_NF").SetValue(aItens * 10.5);
    // Number 0, emitter 0 and environment "-" match no stored item, which yields an empty dataset
    // with the right columns.
    TServiceNfeItem::doConsultarItemNfe(0, 0, n.Itens, QStringLiteral("-"), 0);
    for (int i = 1; i <= aItens; ++i) {
        n.Itens.Append();
        n.Itens.FieldByName("ITEM").SetValue(i);
        n.Itens.FieldByName("ID_PRODUTO").SetValue(ProdutoDe(empresa));
        n.Itens.FieldByName("CFOP").SetValue(5102);
        n.Itens.FieldByName("QUANTIDADE").SetValue(i);
        n.Itens.FieldByName("VL_UNITARIO").SetValue(10.5);
        n.Itens.FieldByName("VL_TOTAL").SetValue(i * 10.5);
        // Deliberately different from the product's own CEST, so the assembly load test can tell
        // the two columns apart.
        n.Itens.FieldByName("CEST").SetValue(QStringLiteral("1234567"));
        // "I" marks a line still to be inserted; a successful save turns it into "E". Each item is
        // posted here, while the header stays in insert state for the service to post.
        n.Itens.FieldByName("STATUS").SetValue(QStringLiteral("I"));
        n.Itens.Post();
    }
}

// Saves a sample NF-e and returns the number it was really given, which can differ from the one
// asked for when that number is already taken.
int Gravar(int aSerie = 1, const QString& aAmbiente = H, int aNumero = 0, int aItens = 2)
{
    TNovaNfe n;
    Preparar(n, aSerie, aAmbiente, aNumero, aItens);
    return TServiceNfe::doGravarNfe(n.Cabecalho, n.Itens);
}

// Puts a status on a row directly, together with the fields of an authorized note, whatever the
// letter. The key is 25 fixed digits plus the number padded to 19, so 44 in all and different for
// each number; no check digit is worked out.
void Situacao(int aNumero, const QString& aLetra, const QString& aAmbiente = H, int aSerie = 1)
{
    Ds()->Sql("UPDATE TB_NFE SET SITUACAO = :S, CHAVE_ACESSO = :C, NPROT = '135', XMOTIVO = 'Autorizado', "
              "CSTAT = 100, XML = '<nfeProc/>', PROTOCOLO = 'P1', DHRECBTO = :D WHERE ID_EMPRESA = :E AND NUMERO = :N "
              "AND AMBIENTE = :A AND SERIE = :SERIE")
        .ParamString("S", aLetra)
        .ParamString("C", QStringLiteral("3525031234567800019555001%1").arg(aNumero, 19, 10, QLatin1Char('0')))
        .ParamDateTime("D", QDateTime(QDate(2025, 3, 10), QTime(10, 0)))
        .ParamInteger("E", TdmDados::Instancia()->fIdEmpresaEmissora)
        .ParamInteger("N", aNumero)
        .ParamString("A", aAmbiente)
        .ParamInteger("SERIE", aSerie)
        .ExecSQL();
}

// The value is trimmed because a fixed-width character column can come back padded with blanks,
// which would make a status "A" compare unequal.
QString Texto(const QString& aSql) { return Ds()->Sql(aSql).ToResultString().trimmed(); }

// Rows written straight into the tables, in one transaction (for the cases that are not about saving).
void EmLote(const std::function<void()>& aCorpo)
{
    // One commit for the whole batch instead of one for each row. If the body throws, the
    // transaction stays open and the fixture's TearDown rolls it back.
    TdmDados::Conexao()->AbrirTransacao();
    aCorpo();
    TdmDados::Conexao()->FecharTransacao();
}

// Writes a header with a chosen number and status and no items, skipping the service's numbering
// and rules. The fixed receipt of 10/03/2025 10:00 is what the period query test searches for.
void InserirDireto(int aNumero, const QString& aSituacao, const QString& aAmbiente = H, int aSerie = 1)
{
    const int empresa = TdmDados::Instancia()->fIdEmpresaEmissora;
    Ds()->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, ID_PESSOA, ID_NATOPERACAO, "
              "DHRECBTO, VL_TOTAL_NF) VALUES (:E, :S, :N, :A, :SIT, :P, 1, :D, 10)")
        .ParamInteger("E", empresa)
        .ParamInteger("S", aSerie)
        .ParamInteger("N", aNumero)
        .ParamString("A", aAmbiente)
        .ParamString("SIT", aSituacao)
        .ParamInteger("P", ClienteDe(empresa))
        .ParamDateTime("D", QDateTime(QDate(2025, 3, 10), QTime(10, 0)))
        .ExecSQL();
}

class RegistrosNfe : public ::testing::TestWithParam<TTipoTeste>
{
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at this point and the test body does not run, but TearDown still
        // does, with fDm null.
        if (!tipos_teste::Disponivel(GetParam()))
            GTEST_SKIP() << tipos_teste::MotivoIndisponivel(GetParam());
        // Alerts go to a recorder instead of a window, which would wait for a user.
        TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
        fDm = std::make_unique<TdmDados>(Banco(GetParam()));
        // Needs the data module opened just above. The new emitter also becomes the current one,
        // which the service and the helpers take from TdmDados.
        fEmpresa = NovoEmissor();
    }
    void TearDown() override
    {
        // A test that broke off inside a transaction must not leave it behind; it is rolled back
        // while the connection can still be reached through fDm.
        if (fDm && fDm->fConexao->isTransacaoAberta())
            fDm->fConexao->CancelarTransacao();
        fDm.reset();
    }
    // The text passed must start with the table and already contain a WHERE, since the emitter's
    // condition is joined on with AND; a bare table name would give invalid SQL.
    qint64 Conta(const QString& aWhere)
    {
        return Inteiro(QStringLiteral("SELECT COUNT(*) FROM %1 AND ID_EMPRESA = %2").arg(aWhere).arg(fEmpresa));
    }
    std::unique_ptr<TdmDados> fDm;
    int fEmpresa = 0;
};

} // namespace

// Letters are read in either case; an unknown letter, or a text of two such as "AE", gives
// tnfNone. The table then pairs a status and an event with the status that must follow.
TEST(SituacaoNfe, LettersCaptionsAndTheStateTable)
{
    EXPECT_EQ(TSituacaoNfe::doStatusNfe("e"), TStatusNfe::tnfAutorizada);
    EXPECT_EQ(TSituacaoNfe::doStatusNfe("X"), TStatusNfe::tnfNone);
    EXPECT_EQ(TSituacaoNfe::doStatusNfe("AE"), TStatusNfe::tnfNone);
    EXPECT_EQ(TSituacaoNfe::doLegenda("P"), "FILA DA SEFAZ");
    EXPECT_EQ(TSituacaoNfe::doLegenda("a"), "DIGITAÇÃO");
    EXPECT_EQ(TSituacaoNfe::doLetra(TStatusNfe::tnfDuplicada), "R");

    using S = TStatusNfe;
    using E = TEventoNfe;
    // CStat matters for authorization and query answers and is 0 elsewhere. From typing, 100 and
    // 150 authorize, 302 denies and 539 leaves the note in typing, which still counts as
    // permitted. A query answering 217 returns the note to typing, and 999 leaves it as it was.
    const struct
    {
        S De;
        E Evento;
        int CStat;
        bool Permitido;
        S Para;
    } tabela[] = {
        { S::tnfNone, E::teCriacao, 0, true, S::tnfEmDigitacao },
        { S::tnfEmDigitacao, E::teCriacao, 0, false, S::tnfNone },
        { S::tnfEmDigitacao, E::teAutorizacao, 100, true, S::tnfAutorizada },
        { S::tnfEmDigitacao, E::teAutorizacao, 150, true, S::tnfAutorizada },
        { S::tnfEmDigitacao, E::teAutorizacao, 302, true, S::tnfDenegada },
        { S::tnfEmDigitacao, E::teAutorizacao, 539, true, S::tnfEmDigitacao },
        { S::tnfEmDigitacao, E::teFalhaComunicacao, 0, true, S::tnfTimeout },
        { S::tnfEmDigitacao, E::teLoteEmProcessamento, 0, true, S::tnfProcessando },
        { S::tnfEmDigitacao, E::teConsumoIndevido, 0, true, S::tnfConsumoIndevido },
        { S::tnfEmDigitacao, E::teDuplicidade, 0, true, S::tnfDuplicada },
        { S::tnfTimeout, E::teConsulta, 100, true, S::tnfAutorizada },
        { S::tnfProcessando, E::teConsulta, 110, true, S::tnfDenegada },
        { S::tnfConsumoIndevido, E::teConsulta, 217, true, S::tnfEmDigitacao },
        { S::tnfDuplicada, E::teConsulta, 999, true, S::tnfDuplicada },
        { S::tnfEmDigitacao, E::teConsulta, 100, false, S::tnfNone },
        { S::tnfAutorizada, E::teCancelamento, 0, true, S::tnfCancelada },
        { S::tnfEmDigitacao, E::teCancelamento, 0, false, S::tnfNone },
        { S::tnfAutorizada, E::teAutorizacao, 100, false, S::tnfNone },
        { S::tnfCancelada, E::teConsulta, 100, false, S::tnfNone },
        { S::tnfDenegada, E::teFalhaComunicacao, 0, false, S::tnfNone },
    };
    for (const auto& t : tabela) {
        // Reset for each row. The refused rows expect tnfNone, so a refused transition must not
        // write anything to the output.
        S para = S::tnfNone;
        EXPECT_EQ(TSituacaoNfe::doTransicao(t.De, t.Evento, para, t.CStat), t.Permitido)
            << int(t.De) << " " << int(t.Evento) << " " << t.CStat;
        EXPECT_EQ(para, t.Para) << int(t.De) << " " << int(t.Evento) << " " << t.CStat;
    }
    S para = S::tnfNone;
    // An adjustment takes its target from the last argument and may even leave the cancelled
    // status, from which the table above refuses a query.
    EXPECT_TRUE(TSituacaoNfe::doTransicao(S::tnfCancelada, E::teAjuste, para, 0, S::tnfAutorizada));
    EXPECT_EQ(para, S::tnfAutorizada);
}

// Asking for the next number does not reserve it; saving does. Emitter, series and environment
// each have their own count, and NUMERO_NOTA acts as a floor: at 500 with 2 as the last number the
// next is 500, and after that the largest stored number plus one.
TEST_P(RegistrosNfe, NumbersCountPerEmitterSeriesAndEnvironmentFromTheNextNumberSetting)
{
    EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(fEmpresa, 1, H), 1);
    EXPECT_EQ(Gravar(1, H), 1);
    EXPECT_EQ(Gravar(1, H), 2);
    EXPECT_EQ(Gravar(1, P), 1) << "homologação não consome números de produção";
    EXPECT_EQ(Gravar(2, H), 1) << "cada série conta os seus";
    Executa(QStringLiteral("UPDATE TB_EMPRESA SET NUMERO_NOTA = 500 WHERE ID_EMPRESA = %1").arg(fEmpresa));
    EXPECT_EQ(Gravar(1, H), 500);
    EXPECT_EQ(Gravar(1, H), 501);
    // Deleting 501 leaves 500 as the largest stored number, so the next one is 501 again.
    TServiceNfe::doExcluir(501, 1, H, fEmpresa);
    EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(fEmpresa, 1, H), 501) << "o maior número excluído volta";
    // a number taken by another desk after it was shown: the save takes the next free one
    EXPECT_EQ(Gravar(1, H, 500), 501);
    // The items must follow the number the header ended up with, not the 500 that was asked for.
    EXPECT_EQ(Conta("TB_NFE_ITEM WHERE NUMERO = 501 AND SERIE = 1 AND AMBIENTE = 'H'"), 2);
    // voided ranges right after the last number (two touching ones) are skipped; one of another series or
    // environment is not
    for (const char* faixa : { "1, 502, 504, 'H'", "1, 505, 506, 'H'", "2, 507, 550, 'H'", "1, 507, 600, 'P'" })
        Executa(QStringLiteral("INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, ANO, SERIE, NUM_INICIAL, NUM_FINAL, "
                               "AMBIENTE, PROTOCOLO) VALUES (%1, 2026, %2, '135260000000001')")
                    .arg(fEmpresa)
                    .arg(QLatin1String(faixa)));
    // The last number is 501. The voided range 502 to 504 moves the next one to 505, and 505 to
    // 506 moves it to 507. Counting the range of series 2 would have given 551, and that of
    // production 601.
    EXPECT_EQ(TServiceNfe::doGeraNumeroNfe(fEmpresa, 1, H), 507);
}

// Checks the save from both sides: the datasets must come back carrying the number and a clean
// state, and a failure must leave the tables as they were while the datasets stay editable.
TEST_P(RegistrosNfe, HeaderAndItemsAreSavedTogetherOrNotAtAll)
{
    TNovaNfe n;
    Preparar(n, 1, H, 0, 3);
    const int numero = TServiceNfe::doGravarNfe(n.Cabecalho, n.Itens);
    EXPECT_EQ(n.Cabecalho.FieldByName("NUMERO").AsInteger(), numero);
    EXPECT_EQ(n.Cabecalho.State(), TDataSetState::dsBrowse);
    for (n.Itens.First(); !n.Itens.Eof(); n.Itens.Next()) {
        EXPECT_EQ(n.Itens.FieldByName("NUMERO").AsInteger(), numero);
        // On an item, STATUS "E" means the line is stored; it is unrelated to the letter E of an
        // authorized NF-e, and this note is still "A".
        EXPECT_EQ(n.Itens.FieldByName("STATUS").AsString(), "E");
    }
    EXPECT_EQ(Texto(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1 AND ID_EMPRESA = %2")
                        .arg(numero)
                        .arg(fEmpresa)),
        "A");
    TClientDataSet itens;
    TServiceNfeItem::doConsultarItemNfe(numero, 1, itens, H, fEmpresa);
    ASSERT_EQ(itens.RecordCount(), 3);
    itens.Last();
    EXPECT_EQ(itens.FieldByName("ITEM").AsInteger(), 3);
    // Three units at 10.5 on the third line make 31.5, read back from the table through a new
    // dataset.
    EXPECT_DOUBLE_EQ(itens.FieldByName("VL_TOTAL").AsFloat(), 31.5);
    EXPECT_EQ(itens.FieldByName("DESCRICAO").AsString(), "PRODUTO 1");
    EXPECT_EQ(itens.FieldByName("STATUS").AsString(), "E");
    // STATUS and ITEM show the two cases: a field with no flags is kept out of the statements
    // built for the table, and a key field locates the row.
    EXPECT_EQ(itens.FieldByName("STATUS").ProviderFlags, 0u);
    EXPECT_EQ(itens.FieldByName("ITEM").ProviderFlags, unsigned(pfInKey));

    // an item the database refuses (unknown product): neither header nor items stay, and the header is
    // still being inserted so the user can correct and save again
    TNovaNfe ruim;
    Preparar(ruim, 1, H, 0, 2);
    // The bad product is on the last line, so the header and the first item are there to be undone
    // when the save fails.
    ruim.Itens.Last();
    ruim.Itens.Edit();
    ruim.Itens.FieldByName("ID_PRODUTO").SetValue(987654);
    ruim.Itens.Post();
    EXPECT_THROW(TServiceNfe::doGravarNfe(ruim.Cabecalho, ruim.Itens), EErro);
    // numero + 1 is the number the failed save would have used.
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE WHERE NUMERO = %1").arg(numero + 1)), 0);
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE_ITEM WHERE NUMERO = %1").arg(numero + 1)), 0);
    EXPECT_EQ(ruim.Cabecalho.State(), TDataSetState::dsInsert);
    ruim.Itens.Edit();
    ruim.Itens.FieldByName("ID_PRODUTO").SetValue(ProdutoDe(fEmpresa));
    ruim.Itens.Post();
    // The corrected save gets numero + 1, so the failed attempt consumed no number.
    EXPECT_EQ(TServiceNfe::doGravarNfe(ruim.Cabecalho, ruim.Itens), numero + 1);
}

// An edited line, a new line and an edited header go in with one save. Once the stored note is
// authorized, the same datasets are turned away and the row keeps its earlier text.
TEST_P(RegistrosNfe, ChangesOfAnNfeInTypingAreSavedAndProcessedOnesAreRefused)
{
    const int numero = Gravar(1, H, 0, 2);
    TClientDataSet cab, itens;
    TServiceNfe::doConsultar(QString::number(numero), cab, 10);
    ASSERT_EQ(cab.RecordCount(), 1);
    TServiceNfeItem::doConsultarItemNfe(numero, 1, itens, H, fEmpresa);
    cab.Edit();
    cab.FieldByName("OBSERVACAO").SetValue(QStringLiteral("ALTERADA"));
    itens.First();
    itens.Edit();
    itens.FieldByName("QUANTIDADE").SetValue(7);
    itens.Post();
    itens.Append();
    // The appended line is given the header's key, so it joins the NF-e already stored.
    for (const char* c : { "ID_EMPRESA", "SERIE", "NUMERO", "AMBIENTE" })
        itens.FieldByName(c).SetValue(cab.FieldByName(c).Value());
    itens.FieldByName("ITEM").SetValue(3);
    itens.FieldByName("ID_PRODUTO").SetValue(ProdutoDe(fEmpresa));
    itens.FieldByName("STATUS").SetValue(QStringLiteral("I"));
    itens.Post();
    EXPECT_EQ(TServiceNfe::doGravarNfe(cab, itens), numero);
    EXPECT_EQ(Texto(QStringLiteral("SELECT OBSERVACAO FROM TB_NFE WHERE NUMERO = %1 AND ID_EMPRESA = %2")
                        .arg(numero)
                        .arg(fEmpresa)),
        "ALTERADA");
    // The first line had quantity 1 and now has 7. Together with the count of 3 below, this shows
    // that the edited line was updated in place and the new one was added once.
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE_ITEM WHERE NUMERO = %1 AND QUANTIDADE = 7").arg(numero)), 1);
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE_ITEM WHERE NUMERO = %1").arg(numero)), 3);

    // Changed behind the dataset, which still holds the status it was loaded with. The refusal
    // therefore has to come from the stored row.
    Situacao(numero, "E");
    cab.Edit();
    cab.FieldByName("OBSERVACAO").SetValue(QStringLiteral("DEPOIS DE AUTORIZADA"));
    try {
        TServiceNfe::doGravarNfe(cab, itens);
        FAIL() << "NF-e autorizada alterada";
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().contains("AUTORIZADA")) << qPrintable(e.Mensagem());
    }
    EXPECT_EQ(Texto(QStringLiteral("SELECT OBSERVACAO FROM TB_NFE WHERE NUMERO = %1 AND ID_EMPRESA = %2")
                        .arg(numero)
                        .arg(fEmpresa)),
        "ALTERADA");
}

// Builds 13 notes for one client whose name contains "12", which makes a match by number and a
// match by name easy to tell apart.
TEST_P(RegistrosNfe, TheListSearchesNumberOrClientNameNewestFirstWithinTheLimit)
{
    EmLote([] {
        for (int i = 1; i <= 13; ++i)
            InserirDireto(i, QStringLiteral("A"));
    });
    TClientDataSet cds;
    TServiceNfe::doConsultar(QString(), cds, 5);
    ASSERT_EQ(cds.RecordCount(), 5);
    // The limit is applied after sorting, so the five rows are 13 down to 9 and the largest number
    // comes first.
    EXPECT_EQ(cds.FieldByName("NUMERO").AsInteger(), 13);
    EXPECT_EQ(cds.FieldByName("NOME").AsString(), "CLIENTE 12 LTDA");
    // The address belongs to the client, not to the NF-e table, so it must carry no flag that
    // would put it in a save.
    EXPECT_EQ(cds.FieldByName("EMAIL").ProviderFlags, 0u);
    EXPECT_EQ(cds.FieldByName("NUMERO").ProviderFlags, unsigned(pfInKey));
    // The list leaves the document text out; it is read separately, by number or by key.
    EXPECT_EQ(cds.FindField("XML"), nullptr);

    // "12": NF-e 12 and every NF-e whose client name holds "12" (all of them here)
    TServiceNfe::doConsultar(QStringLiteral("12"), cds, 100);
    EXPECT_EQ(cds.RecordCount(), 13);
    // "abc": the number is compared with 0, the name does not match
    TServiceNfe::doConsultar(QStringLiteral("abc"), cds, 100);
    EXPECT_EQ(cds.RecordCount(), 0);
    TServiceNfe::doConsultar(QStringLiteral("7"), cds, 100);
    // The number must match exactly, and "CLIENTE 12 LTDA" contains no 7, so one row remains.
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("NUMERO").AsInteger(), 7);
    // a quote is a value, not SQL
    TServiceNfe::doConsultar(QStringLiteral("' OR 1=1 --"), cds, 100);
    EXPECT_EQ(cds.RecordCount(), 0);
    // another emitter sees none of them
    NovoEmissor();
    TServiceNfe::doConsultar(QString(), cds, 100);
    EXPECT_EQ(cds.RecordCount(), 0);
}

// Only what the user typed is carried over. The key, protocol and answer fields belong to the
// source's authorization and must start empty, and the emission date is the moment of cloning.
TEST_P(RegistrosNfe, ACloneIsANewNfeInTypingWithTheSameItems)
{
    const int origem = Gravar(1, H, 0, 3);
    Situacao(origem, "E");
    // The clock is a static member shared by the whole process, so it is fixed for this one call
    // and set back to the real time right after it.
    TServiceNfe::Relogio = [] { return QDateTime(QDate(2025, 4, 1), QTime(8, 0)); };
    const int clone = TServiceNfe::doClonarNFe(origem, 1, H);
    TServiceNfe::Relogio = [] { return QDateTime::currentDateTime(); };
    EXPECT_EQ(clone, origem + 1);
    TClientDataSet c;
    TServiceNfe::doConsultarNfe(clone, 1, c, H);
    ASSERT_EQ(c.RecordCount(), 1);
    EXPECT_EQ(c.FieldByName("SITUACAO").AsString().trimmed(), "A");
    for (const char* vazio : { "CHAVE_ACESSO", "XML", "PROTOCOLO", "NPROT", "XMOTIVO", "DHRECBTO" })
        EXPECT_TRUE(c.FieldByName(vazio).IsNull() || c.FieldByName(vazio).AsString().isEmpty()) << vazio;
    EXPECT_EQ(c.FieldByName("CSTAT").AsInteger(), 0);
    EXPECT_EQ(c.FieldByName("OBSERVACAO").AsString(), "PEDIDO 77");
    // The source was issued on 10/03/2025, so this date can only have come from the clock.
    EXPECT_EQ(c.FieldByName("DT_EMISSAO").AsDateTime(), QDateTime(QDate(2025, 4, 1), QTime(8, 0)));
    EXPECT_EQ(c.FieldByName("ID_TRANSPORTADORA").AsInteger(), 1);
    TClientDataSet itens;
    TServiceNfeItem::doConsultarItemNfe(clone, 1, itens, H, fEmpresa);
    ASSERT_EQ(itens.RecordCount(), 3);
    for (int i = 1; !itens.Eof(); itens.Next(), ++i) {
        // The quantity of each line equals its item number, as Preparar wrote it, so one loop
        // checks the order and the content of the copy.
        EXPECT_EQ(itens.FieldByName("ITEM").AsInteger(), i);
        EXPECT_DOUBLE_EQ(itens.FieldByName("QUANTIDADE").AsFloat(), i);
    }
    EXPECT_THROW(TServiceNfe::doClonarNFe(999, 1, H), EErro);
}

TEST_P(RegistrosNfe, OnlyAnNfeInTypingIsDeletedAndItsItemsGoWithIt)
{
    const int autorizada = Gravar();
    const int digitacao = Gravar();
    Situacao(autorizada, "E");
    // The three ways of deleting, the whole note, its items together and a single item, must each
    // look at the stored status. The count below shows that both items survived the attempts.
    EXPECT_THROW(TServiceNfe::doExcluir(autorizada, 1, H, fEmpresa), EErro);
    EXPECT_THROW(TServiceNfeItem::doExcluirItensNFe(autorizada, 1, H, fEmpresa), EErro);
    EXPECT_THROW(TServiceNfeItem::doExcluir(autorizada, 1, H, 1, fEmpresa), EErro);
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE_ITEM WHERE NUMERO = %1").arg(autorizada)), 2);

    // Removes item 2 alone; item 1 is left for the deletion of the note to take with it.
    TServiceNfeItem::doExcluir(digitacao, 1, H, 2, fEmpresa);
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE_ITEM WHERE NUMERO = %1").arg(digitacao)), 1);
    TServiceNfe::doExcluir(digitacao, 1, H, fEmpresa);
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE WHERE NUMERO = %1").arg(digitacao)), 0);
    EXPECT_EQ(Conta(QStringLiteral("TB_NFE_ITEM WHERE NUMERO = %1").arg(digitacao)), 0);
    TServiceNfe::doExcluir(digitacao, 1, H, fEmpresa); // already gone: nothing to do
}

// Follows one note through the signed XML, the authorization, two late writes that must be
// refused, the cancellation and a support adjustment, checking after each what the row holds.
TEST_P(RegistrosNfe, TheAuthoritysAnswersAreRecordedAndNeverOverwriteAProcessedNfe)
{
    const int numero = Gravar();
    const QString chave = QStringLiteral("35250312345678000195550010000000011000000010");
    const QDateTime recibo(QDate(2025, 3, 10), QTime(11, 12, 13));
    // The signed XML is stored with status "T" while no answer is known yet. The answer that
    // follows replaces both the text and the status.
    TServiceNfe::doGravaXMLNFe(numero, 1, QStringLiteral("<NFe>assinada</NFe>"), QStringLiteral("T"), H);
    TClientDataSet cds;
    TServiceNfe::doCapturaXMLNFePorNumero(numero, 1, cds, H);
    EXPECT_EQ(cds.Fields(0).AsString(), "<NFe>assinada</NFe>");
    TServiceNfe::doGravarStatus(QStringLiteral("E"), numero, QStringLiteral("Autorizado o uso da NF-e"), 100,
        QStringLiteral("<nfeProc>ok</nfeProc>"), recibo, QStringLiteral("135250000000001"), chave, H, 1);
    TServiceNfe::doConsultarNfe(numero, 1, cds, H);
    EXPECT_EQ(cds.FieldByName("SITUACAO").AsString().trimmed(), "E");
    EXPECT_EQ(cds.FieldByName("CSTAT").AsInteger(), 100);
    EXPECT_EQ(cds.FieldByName("NPROT").AsString(), "135250000000001");
    EXPECT_EQ(cds.FieldByName("DHRECBTO").AsDateTime(), recibo);
    EXPECT_EQ(TServiceNfe::doRetornaXMLNFePorChave(chave), "<nfeProc>ok</nfeProc>");

    // the authorized XML is never lost to a later write
    try {
        // This would put the note back in typing with an empty XML, so an error is needed here; a
        // silent return would hide the refusal from the caller.
        TServiceNfe::doGravaXMLNFe(numero, 1, QString(), QStringLiteral("A"), H);
        FAIL() << "NF-e autorizada voltou para digitação";
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().startsWith("[GRAVAR XML NF-E] ")) << qPrintable(e.Mensagem());
    }
    // A late write that reports no answer must not undo the authorization, and the XML read below
    // is still the authorized one.
    EXPECT_THROW(TServiceNfe::doGravarStatus(
                     QStringLiteral("T"), numero, QString(), 0, QString(), QDateTime(), QString(), chave, H, 1),
        EErro);
    EXPECT_EQ(TServiceNfe::doRetornaXMLNFePorChave(chave), "<nfeProc>ok</nfeProc>");

    TServiceNfe::doGravaCancelamento(numero, 1, H);
    EXPECT_EQ(Texto(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1 AND ID_EMPRESA = %2")
                        .arg(numero)
                        .arg(fEmpresa)),
        "C");
    // support adjustment: the row found by its old key takes the new key and letter
    const QString nova = QStringLiteral("35250312345678000195550010000000011000000029");
    // The adjustment moves the cancelled row back to "E" and gives it the new key, so the old key
    // then finds nothing.
    TServiceNfe::doGravaAjusteNFe(QStringLiteral("E"), chave, nova, QStringLiteral("<ajustada/>"), 100);
    EXPECT_EQ(TServiceNfe::doRetornaXMLNFePorChave(nova), "<ajustada/>");
    try {
        TServiceNfe::doRetornaXMLNFePorChave(chave);
        FAIL();
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(), "[CONSULTAR XML NF-E POR CHAVE] XML não encontrado !");
    }
    // no such NF-e: nothing happens
    TServiceNfe::doGravarStatus(
        QStringLiteral("E"), 9999, QString(), 100, QString(), recibo, QString(), QString(), H, 1);
    // Unlike the refused writes above, a missing row raises no error in these two calls.
    TServiceNfe::doGravaCancelamento(9999, 1, H);
}

// Uses one note saved with items, for the assembly load, and five bare rows added directly, for
// the counters.
TEST_P(RegistrosNfe, CountersPeriodQueryAndTheAssemblyLoad)
{
    const int a = Gravar();
    const int e1 = a + 1, e2 = a + 2;
    EmLote([&] {
        InserirDireto(e1, QStringLiteral("E"));
        InserirDireto(e2, QStringLiteral("E"));
        InserirDireto(a + 3, QStringLiteral("C"));
        InserirDireto(a + 4, QStringLiteral("D"));
        InserirDireto(a + 5, QStringLiteral("A"), P);
    });
    // Note a in homologation and a + 5 in production: this counter does not separate the
    // environments.
    EXPECT_EQ(TServiceNfe::doQtdeNfeEmDigitacao(), 2);
    EXPECT_EQ(TServiceNfe::doQtdeNfeAutorizada(), 2);
    EXPECT_EQ(TServiceNfe::doQtdeNfeCancelada(), 1);
    // Two authorized, one cancelled and one denied make 4; the notes in typing are left out.
    EXPECT_EQ(TServiceNfe::doQtdeNfeProcessada(fEmpresa), 4);

    // receipt on 10/03 10:00: the dates bound by day, both inclusive
    TClientDataSet cds;
    // The same day serves as both limits, and a receipt at 10:00 is still found, so the upper
    // limit has to cover the whole day and not stop at midnight.
    TServiceNfe::doConsultarNfeStatusPeriodo(QStringLiteral("E"), cds, QDate(2025, 3, 10), QDate(2025, 3, 10));
    ASSERT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.FieldByName("NUMERO").AsInteger(), e1);
    EXPECT_EQ(cds.FieldByName("NOME").AsString(), "CLIENTE 12 LTDA");
    TServiceNfe::doConsultarNfeStatusPeriodo(QStringLiteral("E"), cds, QDate(2025, 3, 11), QDate(2025, 3, 31));
    EXPECT_EQ(cds.RecordCount(), 0);

    TClientDataSet cab, cliente, transportadora, itens;
    // Fills the four datasets from which the document is assembled; the client's id is passed as
    // text.
    TServiceNfe::doCarregaDataSetNotaFiscal(
        a, 1, cab, cliente, transportadora, itens, H, QString::number(ClienteDe(fEmpresa)));
    ASSERT_EQ(cab.RecordCount(), 1);
    EXPECT_EQ(cab.FieldByName("NATUREZA_OPERACAO").AsString(), "VENDA DE MERCADORIA");
    EXPECT_EQ(cliente.FieldByName("NOME").AsString(), "CLIENTE 12 LTDA");
    ASSERT_EQ(transportadora.RecordCount(), 1);
    EXPECT_EQ(transportadora.FieldByName("UF").AsString(), "SP");
    ASSERT_EQ(itens.RecordCount(), 2);
    EXPECT_EQ(itens.FieldByName("CEST").AsString(), "1234567") << "a coluna do item";
    EXPECT_EQ(itens.FieldByName("CEST_1").AsString(), "0300100") << "a do produto";
}

// Three different codes are asked for in five calls, and the counter of queries shows which of
// them reached the database.
TEST_P(RegistrosNfe, TheCClassTribRuleIsReadOncePerCode)
{
    const QString codigo = Texto("SELECT MIN(CCLASSTRIB) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE IND_GIBS_CBS = 1");
    // The table depends on a reference file; without it there is no flagged code to ask for, so
    // the test is skipped instead of failing.
    if (codigo.isEmpty())
        GTEST_SKIP() << "tabela cClassTrib vazia (sem arquivo de referência)";
    TRegraCClassTribBanco regra;
    EXPECT_EQ(regra.doIndGIbsCbs(codigo), 1);
    EXPECT_EQ(regra.doIndGIbsCbs(codigo), 1);
    EXPECT_EQ(regra.doIndGIbsCbs(QStringLiteral("ZZZZZZ")), 0);
    EXPECT_EQ(regra.doIndGIbsCbs(QStringLiteral("ZZZZZZ")), 0);
    EXPECT_EQ(regra.doIndGIbsCbs(QString()), 0);
    // One query for the known code and one for "ZZZZZZ", whose absence is remembered as well. The
    // empty code gives 0 without a query.
    EXPECT_EQ(regra.Consultas(), 2);
}

// Creates the tests for each database kind, including those not available here, which skip with
// their reason. The generator puts the kind's name in the test name, so a failure shows its
// database.
INSTANTIATE_TEST_SUITE_P(
    Bancos, RegistrosNfe, ::testing::ValuesIn(tipos_teste::Todos()), [](const ::testing::TestParamInfo<TTipoTeste>& i) {
        return tipos_teste::Nome(i.param);
    });

// Two desks on a database server save new NF-e at the same moment, each on its own connection (its own
// process): every save succeeds and no number is given twice.
namespace {
// Used by the child that saves and by the parent that counts, so the totals expected below follow
// from it: two runners make 50 notes.
constexpr int NFE_POR_CORREDOR = 25;
}

// The body of one runner. In an ordinary run the variable is missing and the test skips; when
// started by the race it opens its own connection to the parent's database.
TEST(CorridaNfe, Corredor)
{
    const QString banco = qEnvironmentVariable("NOTIVO_CORRIDA_BANCO");
    if (banco.isEmpty())
        GTEST_SKIP() << "só roda chamado pela corrida";
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    const auto tipo = static_cast<TTipoTeste>(qEnvironmentVariableIntValue("NOTIVO_CORRIDA_TIPO"));
    TdmDados dm(Conectar(Parametros(tipo, banco)));
    // The parent has already created the emitter, so the runner adopts its id instead of making a
    // new one, and both runners compete for the same numbers.
    dm.fIdEmpresaEmissora = qEnvironmentVariableIntValue("NOTIVO_CORRIDA_EMPRESA");
    const qint64 largada = qEnvironmentVariable("NOTIVO_CORRIDA_LARGADA").toLongLong();
    // Both runners wait for the same moment, so their saves overlap. One that gets ready late
    // starts at once.
    while (QDateTime::currentMSecsSinceEpoch() < largada)
        QThread::msleep(1);
    for (int i = 0; i < NFE_POR_CORREDOR; ++i) {
        EXPECT_GT(Gravar(1, H, 0, 3), 0);
        // A registry row saved the way the registry windows save it: its key is the largest + 1.
        TClientDataSet natureza;
        TServiceNaturezaOperacao::doConsultar(QStringLiteral("NADA CONSTA"), natureza); // the empty list
        natureza.Append();
        // The process id and the round make the text different in each row, and the common
        // beginning lets the parent count the rows of both runners.
        natureza.FieldByName("DESCRICAO").SetValue(QStringLiteral("CORRIDA %1 %2").arg(::getpid()).arg(i));
        natureza.Post();
        TServiceCadastro::doGravarRegistro(natureza, "TB_NATOPERACAO", "ID_NATOPERACAO", true, true);
    }
}

// Has no SetUp of its own: each test checks that its server is available and opens its own data
// module, because it also has to hand the database's details to a child process.
class CorridaServidor : public ::testing::TestWithParam<TTipoTeste>
{
};

TEST_P(CorridaServidor, TwoDesksSavingAtOnceNeverShareANumber)
{
    if (!tipos_teste::Disponivel(GetParam()))
        GTEST_SKIP() << tipos_teste::MotivoIndisponivel(GetParam());
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    TdmDados dm(Banco(GetParam()));
    const int empresa = NovoEmissor();

    // On Linux this link leads to the running program, so the children are the same build as the
    // parent.
    const QString executavel = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert("NOTIVO_CORRIDA_BANCO", Parametros(GetParam()).Banco);
    ambiente.insert("NOTIVO_CORRIDA_TIPO", QString::number(static_cast<int>(GetParam())));
    ambiente.insert("NOTIVO_CORRIDA_EMPRESA", QString::number(empresa));
    // The start lies 1.5 seconds ahead, to give both processes time to load and connect before the
    // race begins.
    ambiente.insert("NOTIVO_CORRIDA_LARGADA", QString::number(QDateTime::currentMSecsSinceEpoch() + 1500));
    QProcess corredores[2];
    // Both are started before either is waited for; waiting inside this loop would run them one
    // after the other and there would be no race.
    for (QProcess& p : corredores) {
        p.setProcessEnvironment(ambiente);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(executavel, { QStringLiteral("--gtest_filter=CorridaNfe.Corredor") });
    }
    for (QProcess& p : corredores) {
        ASSERT_TRUE(p.waitForFinished(300000));
        // GoogleTest ends with a nonzero code when a check failed or an exception escaped, so this
        // covers the saves made in the child; its merged output explains a failure.
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    const QString porEmpresa = QStringLiteral(" FROM TB_NFE WHERE ID_EMPRESA = %1").arg(empresa);
    // With 50 rows, 50 different numbers and 50 as the largest, the numbers are exactly 1 to 50:
    // none was repeated, lost or skipped.
    EXPECT_EQ(Inteiro("SELECT COUNT(*)" + porEmpresa), 2 * NFE_POR_CORREDOR);
    EXPECT_EQ(Inteiro("SELECT COUNT(DISTINCT NUMERO)" + porEmpresa), 2 * NFE_POR_CORREDOR);
    EXPECT_EQ(Inteiro("SELECT MAX(NUMERO)" + porEmpresa), 2 * NFE_POR_CORREDOR);
    // Two runners with 25 notes of 3 items each make 150 rows.
    EXPECT_EQ(Inteiro(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE ID_EMPRESA = %1").arg(empresa)),
        3 * 2 * NFE_POR_CORREDOR);
    const QString naturezas = QStringLiteral(" FROM TB_NATOPERACAO WHERE DESCRICAO LIKE 'CORRIDA %'");
    EXPECT_EQ(Inteiro("SELECT COUNT(*)" + naturezas), 2 * NFE_POR_CORREDOR);
    // The registry key is the largest plus one, so it is open to the same race as the note's
    // number and must come out different in each row.
    EXPECT_EQ(Inteiro("SELECT COUNT(DISTINCT ID_NATOPERACAO)" + naturezas), 2 * NFE_POR_CORREDOR);
}

// The other desk: reads the NF-e's note through the service, then again each time a line arrives on its
// input, on the same connection it kept open.
TEST(CorridaNfe, Balcao)
{
    // Set by the two desks test for its child. Without it there is no note to read, so the test
    // skips.
    const QString banco = qEnvironmentVariable("NOTIVO_BALCAO_BANCO");
    if (banco.isEmpty())
        GTEST_SKIP() << "só roda chamado pelo teste das duas mesas";
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    const auto tipo = static_cast<TTipoTeste>(qEnvironmentVariableIntValue("NOTIVO_BALCAO_TIPO"));
    TdmDados dm(Conectar(Parametros(tipo, banco)));
    dm.fIdEmpresaEmissora = qEnvironmentVariableIntValue("NOTIVO_BALCAO_EMPRESA");
    const int numero = qEnvironmentVariableIntValue("NOTIVO_BALCAO_NUMERO");
    QFile entrada, saida;
    // The standard streams are opened as files: the parent writes to the first and reads the
    // answers from the second.
    ASSERT_TRUE(entrada.open(stdin, QIODevice::ReadOnly) && saida.open(stdout, QIODevice::WriteOnly));
    // Answers once before any input and then once for each line. A blank line still holds its line
    // break and keeps the loop going, while a closed input gives an empty read and ends it.
    do {
        TClientDataSet cds;
        TServiceNfe::doConsultarNfe(numero, 1, cds, H);
        saida.write(QStringLiteral("OBSERVACAO=%1\n").arg(cds.FieldByName("OBSERVACAO").AsString()).toUtf8());
        // Output to a pipe is buffered, so without the flush the parent would wait for an answer
        // still held in this process.
        saida.flush();
    } while (!entrada.readLine().isEmpty());
}

TEST_P(CorridaServidor, ARowEditedOnOneDeskIsSeenByTheOther)
{
    if (!tipos_teste::Disponivel(GetParam()))
        GTEST_SKIP() << tipos_teste::MotivoIndisponivel(GetParam());
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    TdmDados dm(Banco(GetParam()));
    const int empresa = NovoEmissor();
    // Saved before the other process starts, with the note "PEDIDO 77" that its first reading must
    // return.
    const int numero = Gravar();

    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert("NOTIVO_BALCAO_BANCO", Parametros(GetParam()).Banco);
    ambiente.insert("NOTIVO_BALCAO_TIPO", QString::number(static_cast<int>(GetParam())));
    ambiente.insert("NOTIVO_BALCAO_EMPRESA", QString::number(empresa));
    ambiente.insert("NOTIVO_BALCAO_NUMERO", QString::number(numero));
    QProcess outraMesa;
    outraMesa.setProcessEnvironment(ambiente);
    outraMesa.start(
        QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), { QStringLiteral("--gtest_filter=CorridaNfe.Balcao") });
    // The next answer of the other desk (GoogleTest's own lines skipped).
    auto leitura = [&outraMesa]() -> std::string {
        // Waits up to two minutes for more output. If none comes, or the process has ended, its
        // error output is returned in place of the answer, so the failed comparison shows the
        // cause.
        for (;;) {
            while (!outraMesa.canReadLine())
                if (!outraMesa.waitForReadyRead(120000))
                    return outraMesa.readAllStandardError().toStdString();
            const QString linha = QString::fromUtf8(outraMesa.readLine()).trimmed();
            if (linha.startsWith(QLatin1String("OBSERVACAO=")))
                return linha.toStdString();
        }
    };
    // The first reading matters: it makes the other desk use its connection before the edit. A
    // connection still holding that earlier view of the data would give the old text again below.
    EXPECT_EQ(leitura(), "OBSERVACAO=PEDIDO 77");

    // This desk edits the NF-e through the service and saves it.
    TClientDataSet cabecalho, itens;
    TServiceNfe::doConsultarNfe(numero, 1, cabecalho, H);
    TServiceNfeItem::doConsultarItemNfe(numero, 1, itens, H, empresa);
    cabecalho.Edit();
    cabecalho.FieldByName("OBSERVACAO").SetValue(QStringLiteral("PEDIDO 78, ENTREGAR À TARDE"));
    cabecalho.Post();
    TServiceNfe::doGravarNfe(cabecalho, itens);

    // One line break asks the other desk to read again, now that the save has returned.
    outraMesa.write("\n");
    // The accented text must also survive the save, the second connection and the pipe between the
    // processes.
    EXPECT_EQ(leitura(), "OBSERVACAO=PEDIDO 78, ENTREGAR À TARDE");
    // Ends the other desk's loop; with the channel left open it would go on waiting for a line and
    // would not finish.
    outraMesa.closeWriteChannel();
    ASSERT_TRUE(outraMesa.waitForFinished(120000));
    EXPECT_EQ(outraMesa.exitCode(), 0) << outraMesa.readAllStandardError().toStdString();
}

// Limited to the database servers, because these tests need two processes connected to one
// database at the same time.
INSTANTIATE_TEST_SUITE_P(Servidores,
    CorridaServidor,
    ::testing::Values(TTipoTeste::PostgreSQL, TTipoTeste::MariaDB, TTipoTeste::FirebirdServidor),
    [](const ::testing::TestParamInfo<TTipoTeste>& i) { return tipos_teste::Nome(i.param); });

namespace {
// Closes the connections and drops the server databases of this run.
class Limpeza : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // Connections are closed first, since a server can refuse to drop a database that is still
        // in use.
        Fechar();
        // A runner of the race goes through this teardown too. Dropping the databases there would
        // take them from the other runner and from the parent, which has yet to count the rows.
        if (!qEnvironmentVariable("NOTIVO_CORRIDA_BANCO").isEmpty())
            return;
        // Goes through each database kind with the name used by these tests, so nothing is left on
        // the servers for the next run.
        for (TTipoTeste t : tipos_teste::Todos())
            tipos_teste::Descartar(t, QStringLiteral("notivo_nfe"));
    }
};
const auto* limpeza = ::testing::AddGlobalTestEnvironment(new Limpeza);
} // namespace
