// NF-e typing without windows: the header checks, which tax groups an item shows, the discount spread and the
// totals; and NF-e drafts imported from JSON on every database kind (a good draft, each kind of bad draft, a
// batch with a bad draft in the middle, return and complementary NF-e).

#include "BancoNfe.h"
#include "core/EErro.h"
#include "core/ERecusaCampo.h"
#include "core/THelperIni.h"
#include "fiscal/xml/TChaveNFe.h"
#include "nfe/TImportadorRascunhoNfe.h"
#include "nfe/TServiceNfeCadastro.h"
#include "nfe/TServiceNfeCadastroProduto.h"
#include "nfe/TServiceNfeItem.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>

using namespace banco_nfe;

namespace {

// Runs the action and turns its outcome into text to compare: the message of the EErro it threw,
// or a null string when it returned normally. Comparing the result with QString() therefore
// asserts acceptance. An exception of another type is not caught here and fails the calling test.
QString Recusa(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const EErro& e) {
        return e.Mensagem();
    }
    return QString();
}

// Builds a 44-digit access key that differs only by aNumero: a 26-digit prefix, the number padded
// to 8 digits and a 1 padded to 9 make 43 digits, and the computed check digit closes it.
// ChaveValida(5) has 00000005 000000001 after the prefix.
QString ChaveValida(int aNumero)
{
    const QString base = QStringLiteral("35250311222333000181550010%1%2")
                             .arg(aNumero, 8, 10, QLatin1Char('0'))
                             .arg(1, 9, 10, QLatin1Char('0'));
    // Has no effect for numbers of up to 8 digits; a longer one would lengthen the base, and the
    // cut keeps the check digit in position 44.
    const QString chave43 = base.left(43);
    return chave43 + QString::number(TChaveNFe::CalcularDV(chave43));
}

} // namespace

// ---- header checks -------------------------------------------------------------------------------------

TEST(ValidacaoNfe, TheFirstFailingCheckIsTheOneReported)
{
    // The baseline must pass by itself, which is asserted first. The cases below start from copies
    // of it, so a refusal can only come from what the case changed.
    TValidacaoNfe boa;
    boa.IdNatOperacao = 1;
    boa.Cliente = QStringLiteral("CLIENTE");
    boa.IdPessoa = 7;
    boa.MeioPagamento = QStringLiteral("01");
    boa.Observacao = QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL");
    boa.EmpresaSimples = true;
    boa.Emissao = QDate(2025, 3, 10);
    EXPECT_EQ(Recusa([&] { TServiceNfeCadastro::doValidarPreenchimento(boa); }), QString());

    struct TCaso
    {
        const char* Nome;
        std::function<void(TValidacaoNfe&)> Muda;
        QString Mensagem;
        QString Campo;
    };
    // The first two cases break several fields at once and expect only the earliest complaint,
    // which pins the order of the checks: operation nature, then client, then payment. Moving a
    // check in doValidarPreenchimento can break them even if its message stays the same.
    const TCaso casos[] = {
        { "sem natureza (e sem nada mais)",
            [](TValidacaoNfe& v) {
                v.IdNatOperacao = 0;
                v.Cliente.clear();
                v.MeioPagamento.clear();
            },
            QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !"), QStringLiteral("ID_NATOPERACAO") },
        { "sem cliente nem pagamento",
            [](TValidacaoNfe& v) {
                // Blanks alone count as an empty client name.
                v.Cliente = QStringLiteral("  ");
                v.MeioPagamento.clear();
            },
            QStringLiteral("Informe a RAZÃO SOCIAL do cliente !"), QStringLiteral("NOME") },
        { "sem meio de pagamento", [](TValidacaoNfe& v) { v.MeioPagamento.clear(); },
            QStringLiteral("Informe o MEIO DE PAGAMENTO !"), QStringLiteral("MEIO_PAGAMENTO") },
        { "Simples sem informação complementar", [](TValidacaoNfe& v) { v.Observacao.clear(); },
            QStringLiteral("Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"),
            QStringLiteral("OBSERVACAO") },
        { "devolução sem notas referenciadas", [](TValidacaoNfe& v) { v.Finalidade = 3; },
            QStringLiteral("Informe as NOTAS REFERENCIADAS para devolução !"), QStringLiteral("NFE_REFERENCIADA") },
        { "devolução com pagamento",
            [](TValidacaoNfe& v) {
                // Finalidade counts from 0 here, so 3 is the return that a JSON draft writes as 4.
                // The valid referenced key gets the case past the missing-key check, which comes
                // earlier, and the baseline's payment "01" is then what gets refused.
                v.Finalidade = 3;
                v.NfeReferenciada = ChaveValida(5);
            },
            QStringLiteral("MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"),
            QStringLiteral("MEIO_PAGAMENTO") },
        { "nome digitado sem escolher o cliente", [](TValidacaoNfe& v) { v.IdPessoa = QVariant(); },
            QStringLiteral("Selecione o CLIENTE na lista da pesquisa !"), QStringLiteral("NOME") },
        { "chave referenciada com dígito errado",
            [](TValidacaoNfe& v) {
                // Raises only the last digit by one, with 9 wrapping to 0, so the key keeps its 44
                // digits and fails on the check digit alone.
                QString chave = ChaveValida(5);
                chave[43] = QChar(u'0' + (chave.at(43).digitValue() + 1) % 10);
                // The valid key comes first, so the check has to go through the whole list and not
                // stop at the first key.
                v.NfeReferenciada = ChaveValida(4) + QStringLiteral(", ") + chave;
            },
            QStringLiteral("Chave de acesso referenciada inválida: %1 !"), QStringLiteral("NFE_REFERENCIADA") },
        { "previsão de entrega antes da emissão", [](TValidacaoNfe& v) { v.PrevisaoEntrega = QDate(2025, 3, 9); },
            QStringLiteral("A DATA PREVISÃO DE ENTREGA deve ser maior ou igual à data de emissão !"),
            QStringLiteral("D_PREV_ENTREGA") },
    };
    for (const TCaso& c : casos) {
        // A fresh copy keeps the changes of one case from leaking into the next.
        TValidacaoNfe v = boa;
        c.Muda(v);
        // Recusa is not used here because the field that should receive the focus is checked too,
        // and only ERecusaCampo carries it.
        try {
            TServiceNfeCadastro::doValidarPreenchimento(v);
            ADD_FAILURE() << c.Nome << ": aceito";
        } catch (const ERecusaCampo& e) {
            // Compares only the text before "%1", so the key quoted in the message is not checked.
            // A message without the placeholder is used whole, still as a prefix.
            EXPECT_TRUE(e.Mensagem().startsWith(c.Mensagem.section(QStringLiteral("%1"), 0, 0))) << c.Nome;
            EXPECT_EQ(e.Campo, c.Campo) << c.Nome;
        }
    }
    // the complementary text is a Simples emitter's duty on a normal exit only
    TValidacaoNfe normal = boa;
    normal.Observacao.clear();
    normal.EmpresaSimples = false;
    EXPECT_EQ(Recusa([&] { TServiceNfeCadastro::doValidarPreenchimento(normal); }), QString());
    normal.EmpresaSimples = true;
    // Type 0 is an entry NF-e. The emitter is Simples again and the text is still empty, so the
    // type alone is what lifts the duty.
    normal.TipoNfe = 0;
    EXPECT_EQ(Recusa([&] { TServiceNfeCadastro::doValidarPreenchimento(normal); }), QString());
}

TEST(ValidacaoNfe, ReferencedKeysSplitAtCommasSemicolonsAndLineBreaks)
{
    // The sample has blanks around the keys, a semicolon followed directly by a line break, and
    // two commas in a row: keys come back trimmed, in their order, and empty pieces are dropped.
    EXPECT_EQ(TServiceNfeCadastro::doChavesReferenciadas(QStringLiteral(" A,B;\nC ,, ")),
        (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
}

// ---- item groups, CFOP list and the return NF-e ----------------------------------------------------------

TEST(GruposItem, EachRegimeShowsItsOwnGroupsForTheSituationCode)
{
    TContextoItemNfe simples;
    simples.CRT = 1;
    TContextoItemNfe normal;
    normal.CRT = 3;
    struct TCaso
    {
        // Points at one of the two contexts above, which must outlive the table.
        const TContextoItemNfe* Contexto;
        const char* Cst;
        bool Credito, IcmsProprio, ST, Csosn900, IpiDevolucao;
    };
    // Each case starts from these default groups, not from the result of the previous one, so the
    // outcome depends only on the code and the regime.
    const TGruposItem inicio;
    const TCaso casos[] = {
        { &simples, "102", false, true, false, false, false },
        { &simples, "101", true, true, false, false, false },
        { &simples, "201", true, true, true, false, false },
        { &simples, "202", false, true, true, false, false },
        { &simples, "900", true, true, true, true, true },
        { &normal, "00", false, true, false, false, false },
        { &normal, "10", false, true, true, false, false },
        { &normal, "40", false, false, false, false, false },
        { &normal, "60", false, false, false, false, false },
        { &normal, "90", false, true, true, false, true },
    };
    for (const TCaso& c : casos) {
        const TGruposItem g = TServiceNfeCadastroProduto::doGrupos(inicio, QLatin1String(c.Cst), *c.Contexto);
        const QString nome = QStringLiteral("CRT %1 CST %2").arg(c.Contexto->CRT).arg(QLatin1String(c.Cst));
        EXPECT_EQ(g.Credito, c.Credito) << qPrintable(nome);
        EXPECT_EQ(g.ST, c.ST) << qPrintable(nome);
        EXPECT_EQ(g.Csosn900, c.Csosn900) << qPrintable(nome);
        EXPECT_EQ(g.IpiDevolucao, c.IpiDevolucao) << qPrintable(nome);
        if (!c.Contexto->IsSimples()) {
            EXPECT_EQ(g.IcmsProprio, c.IcmsProprio) << qPrintable(nome);
        }
    }
    // no code yet: nothing changes; a normal NF-e keeps the values closed to typing
    TGruposItem atual;
    // ST is switched on as a marker: if an empty code reset the groups instead of keeping the
    // current ones, it would come back false.
    atual.ST = true;
    EXPECT_TRUE(TServiceNfeCadastroProduto::doGrupos(atual, QString(), normal).ST);
    EXPECT_TRUE(TServiceNfeCadastroProduto::doGrupos(atual, QString(), normal).ValoresSomenteLeitura);
    TContextoItemNfe complementar = normal;
    // With this purpose counted from 0, 1 is the complementary NF-e, whose values are typed by
    // hand and so must be open.
    complementar.Finalidade = 1;
    EXPECT_FALSE(TServiceNfeCadastroProduto::doGrupos(atual, QString(), complementar).ValoresSomenteLeitura);
}

TEST(GruposItem, CfopListByTypeAndDestinationAndTheReturnCode)
{
    TContextoItemNfe c;
    // Type 1 gives TIPO 'S' and type 0 gives 'E'; destinations 0, 1 and 2 give OPERACAO 'D', 'F'
    // and 'E'. The letter E thus appears in both columns with separate meanings.
    c.TipoNfe = 1;
    c.Destino = 0;
    EXPECT_EQ(TServiceNfeCadastroProduto::doFiltroCfop(c), QStringLiteral("TIPO = 'S' AND OPERACAO = 'D'"));
    c.TipoNfe = 0;
    c.Destino = 1;
    EXPECT_EQ(TServiceNfeCadastroProduto::doFiltroCfop(c), QStringLiteral("TIPO = 'E' AND OPERACAO = 'F'"));
    c.Destino = 2;
    EXPECT_EQ(TServiceNfeCadastroProduto::doFiltroCfop(c), QStringLiteral("TIPO = 'E' AND OPERACAO = 'E'"));
    // The return code follows the regime: CRT 1 uses the three-digit "900", CRT 3 the two-digit
    // "90".
    c.CRT = 1;
    EXPECT_EQ(TServiceNfeCadastroProduto::doCstDevolucao(c), QStringLiteral("900"));
    c.CRT = 3;
    EXPECT_EQ(TServiceNfeCadastroProduto::doCstDevolucao(c), QStringLiteral("90"));
    // complementary and adjustment NF-e need no quantity nor total
    for (int f : { 1, 2 }) {
        c.Finalidade = f;
        EXPECT_FALSE(c.IsExigeValores());
    }
}

// ---- discount spread and totals ------------------------------------------------------------------------

namespace {

// An item dataset with the columns of the NF-e items and the given product values.
void Itens(TClientDataSet& aItens, std::initializer_list<double> aValores)
{
    // Closing and clearing the fields first lets the same dataset be filled again with another
    // layout or set of rows.
    aItens.Close();
    aItens.ClearFields();
    aItens.AddField("ITEM", TFieldType::ftInteger);
    for (const char* c : { "SUB_TOTAL", "VL_TOTAL", "VL_DESCONTO" })
        aItens.AddField(QLatin1String(c), TFieldType::ftFloat);
    aItens.CreateDataSet();
    int n = 0;
    for (double v : aValores) {
        aItens.Append();
        aItens.FieldByName("ITEM").SetValue(++n);
        aItens.FieldByName("SUB_TOTAL").SetValue(v);
        // With no discount yet, the total equals the product value. The spread and the zeroing
        // both start from this consistent state.
        aItens.FieldByName("VL_TOTAL").SetValue(v);
        aItens.FieldByName("VL_DESCONTO").SetValue(0);
        aItens.Post();
    }
}

// Adds a column over the rows by index; a dataset without rows gives 0.
double Soma(TClientDataSet& aCds, const char* aCampo)
{
    double s = 0;
    for (int i = 0; i < aCds.RecordCount(); ++i)
        s += aCds.Valor(i, aCds.FieldByName(aCampo).Index()).toDouble();
    return s;
}

} // namespace

TEST(RateioDesconto, SharesAddUpToTheDiscountToTheCentAndFollowTheValues)
{
    TClientDataSet itens;
    Itens(itens, { 10.0, 10.0, 10.0 });
    // An empty callback is accepted: the spread then works without recalculating the items. A
    // third of 1.00 rounds to 0.33, three of them make 0.99, and one cent remains to be placed.
    TServiceNfeCadastro::doRatearDesconto(itens, 1.00, {});
    EXPECT_NEAR(Soma(itens, "VL_DESCONTO"), 1.00, 1e-9);
    // 0.33 each and the cent left to one of them
    for (int i = 0; i < 3; ++i) {
        const double d = itens.Valor(i, itens.FieldByName("VL_DESCONTO").Index()).toDouble();
        // Either value is accepted, because which item takes the spare cent is not part of what
        // this test fixes.
        EXPECT_TRUE(std::fabs(d - 0.33) < 1e-9 || std::fabs(d - 0.34) < 1e-9) << d;
    }
    TClientDataSet desiguais;
    // The values add up to 1000.00, so a discount of 100.00 is 10%: 90.00, 9.999 and 0.001 before
    // rounding. The last item is too small to earn a cent, which exercises the rounding at its
    // edge.
    Itens(desiguais, { 900.0, 99.99, 0.01 });
    int recalculos = 0;
    TServiceNfeCadastro::doRatearDesconto(desiguais, 100.0, [&](TClientDataSet&) { ++recalculos; });
    EXPECT_NEAR(Soma(desiguais, "VL_DESCONTO"), 100.0, 1e-9);
    // The tolerance of just over one cent leaves room for the rounding difference to land on this
    // item.
    EXPECT_NEAR(desiguais.Valor(0, desiguais.FieldByName("VL_DESCONTO").Index()).toDouble(), 90.0, 0.011);
    // The callback ran three times for three items, although the last one's exact share is only a
    // tenth of a cent. Taxes that depend on the discount rely on this recalculation.
    EXPECT_EQ(recalculos, 3);
    // zeroing moves each discount back into the total
    TServiceNfeCadastro::doZerarDescontoItens(desiguais);
    EXPECT_NEAR(Soma(desiguais, "VL_DESCONTO"), 0.0, 1e-9);

    EXPECT_EQ(Recusa([&] { TServiceNfeCadastro::doRatearDesconto(itens, -1, {}); }),
        QStringLiteral("O DESCONTO não pode ser negativo !"));
    EXPECT_TRUE(Recusa([&] {
        // The products add up to 30.00, so this is one cent over the limit. The amount in the
        // message uses the Brazilian decimal comma.
        TServiceNfeCadastro::doRatearDesconto(itens, 30.01, {});
    }).startsWith(QStringLiteral("O DESCONTO (R$ 30,01) é maior que o valor dos produtos")));
    TClientDataSet vazio;
    // The columns exist but there are no rows. Their sum is 0, so a discount of 1 would also
    // exceed the products; expecting the message about missing products pins that check as the
    // earlier one.
    Itens(vazio, {});
    EXPECT_EQ(Recusa([&] { TServiceNfeCadastro::doRatearDesconto(vazio, 1, {}); }),
        QStringLiteral("Não existem produtos para ratear o desconto !"));
}

// ---- drafts on every database kind ---------------------------------------------------------------------

namespace {

// Ids that the draft tests need to write drafts and query what was saved: the emitter, its client
// in the same state and its client in another one.
struct TEmissorTeste
{
    int Id = 0;
    qint64 Cliente = 0, ClienteFora = 0;
};

// An emitter of regime aCrt in SP with a client in SP, one in RJ and two products (codes "A1" and "B2") with
// their fiscal defaults (IBS/CBS CST 000, cClassTrib 000001, no rate).
TEmissorTeste NovoEmissorFiscal(int aCrt)
{
    TEmissorTeste e;
    e.Id = NovoEmissor();
    Executa(QStringLiteral("UPDATE TB_EMPRESA SET CRT = %1, UF = 'SP', ALIQUOTA_SN = 2.5 WHERE ID_EMPRESA = %2")
                .arg(aCrt)
                .arg(e.Id));
    e.Cliente = ClienteDe(e.Id);
    // The client's state is set equal to the emitter's, so a plain draft is an operation inside
    // the state and takes the "DENTRO" CFOPs.
    Executa(
        QStringLiteral("UPDATE TB_PESSOA SET UF = 'SP', CNPJ_CPF = '52998224725' WHERE ID_PESSOA = %1").arg(e.Cliente));
    // The new id is the highest existing one plus 1. This holds because nothing else inserts
    // people between the query and the INSERT.
    e.ClienteFora = Inteiro(QStringLiteral("SELECT MAX(ID_PESSOA) FROM TB_PESSOA")) + 1;
    Executa(QStringLiteral("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, UF) VALUES (%1, %2, 'CLIENTE RJ', "
                           "'RJ')")
                .arg(e.ClienteFora)
                .arg(e.Id));
    const bool simples = aCrt == 1;
    const char* codigos[] = { "A1", "B2" };
    const double precos[] = { 10.0, 33.33 };
    // Each pass takes the lowest product that still has no code and gives it one, so the second
    // pass finds the next product. NovoEmissor must therefore leave the emitter at least two
    // products with a null CODIGO.
    for (int i = 0; i < 2; ++i) {
        const qint64 id
            = Inteiro(QStringLiteral("SELECT MIN(ID_PRODUTO) FROM TB_PRODUTO WHERE ID_EMPRESA = %1 AND CODIGO IS NULL")
                          .arg(e.Id));
        // The tax codes and rates follow the regime: Simples gets 102 with zero rates, the normal
        // one gets 00 with 18% ICMS, 1.65% PIS and 7.6% COFINS. The CSTPIS parameter fills both
        // the PIS and the COFINS code. Later expectations on CFOP and taxes rest on these values.
        Ds()->Sql("UPDATE TB_PRODUTO SET CODIGO = :C, VL_UNITARIO = :V, UND = 'UN', ORIGEM = 0, CST = :CST, "
                  "ICMS_ALIQUOTA = :ICMS, PIS_ALIQUOTA = :PIS, COFINS_ALIQUOTA = :COFINS, ID_CSTPIS = :CSTPIS, "
                  "ID_CSTCOFINS = :CSTPIS, ID_CSTIPI = '53', VENDA_CFOP_DENTRO = 5102, VENDA_CFOP_FORA = 6102, "
                  "DEVOL_CFOP_DENTRO = 1202, DEVOL_CFOP_FORA = 2202, REF_CST = '000', REF_CCLASSTRIB = '000001' "
                  "WHERE ID_PRODUTO = :ID")
            .ParamString("C", QLatin1String(codigos[i]))
            .ParamFloat("V", precos[i])
            .ParamString("CST", simples ? QStringLiteral("102") : QStringLiteral("00"))
            .ParamFloat("ICMS", simples ? 0.0 : 18.0)
            .ParamFloat("PIS", simples ? 0.0 : 1.65)
            .ParamFloat("COFINS", simples ? 0.0 : 7.6)
            .ParamString("CSTPIS", simples ? QStringLiteral("49") : QStringLiteral("01"))
            .ParamInteger("ID", id)
            .ExecSQL();
    }
    return e;
}

// Parses a literal of the tests. A syntax error is reported with the text but does not stop the
// test, which goes on with an empty object; a text that is not a JSON object also gives an empty
// one.
QJsonObject Json(const char* aTexto)
{
    QJsonParseError erro;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(aTexto), &erro);
    EXPECT_EQ(erro.error, QJsonParseError::NoError) << aTexto;
    return d.object();
}

// A good draft of two items for the emitter's client.
QJsonObject Rascunho(const TEmissorTeste& e)
{
    // Item A1 gives no price and takes the product's 10.00, while B2 replaces its 33.33 by 12.50.
    // The draft is therefore worth 3 × 10.00 + 2 × 12.50 = 55.00, the figure the tests below
    // expect.
    QJsonObject o = Json(R"({"natureza": "VENDA DE MERCADORIA", "MEIO_PAGAMENTO": "01",
        "OBSERVACAO": "DOCUMENTO EMITIDO POR ME OU EPP",
        "itens": [{"codigo": "A1", "QUANTIDADE": 3}, {"codigo": "B2", "QUANTIDADE": 2, "VL_UNITARIO": 12.5}]})");
    // The client goes in as its numeric id, so the draft always belongs to the emitter it was
    // built for.
    o.insert(QStringLiteral("cliente"), e.Cliente);
    return o;
}

} // namespace

class RascunhosNfe : public ::testing::TestWithParam<TTipoBanco>
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before the data module exists. The test body does not run, but
        // TearDown does, so it has to cope with a null fDm.
        if (GetParam() == tbPostgreSQL && !TemPostgres())
            GTEST_SKIP() << "sem servidor PostgreSQL (NOTIVO_TEST_PG_PORTA)";
        // Installed before the data module is created, so alerts raised from then on go to this
        // backend.
        TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
        fDm = std::make_unique<TdmDados>(Banco(GetParam()));
    }
    void TearDown() override
    {
        // A test that stops halfway may leave a transaction open. It is cancelled while the
        // connection still exists, before the data module is released.
        if (fDm && fDm->fConexao->isTransacaoAberta())
            fDm->fConexao->CancelarTransacao();
        fDm.reset();
    }
    // Counts only the given emitter's rows. Each test creates its own emitter, so NF-e saved by
    // other tests do not disturb the number.
    qint64 Nfes(int aEmpresa)
    {
        return Inteiro(QStringLiteral("SELECT COUNT(*) FROM TB_NFE WHERE ID_EMPRESA = %1").arg(aEmpresa));
    }
    qint64 ItensGravados(int aEmpresa)
    {
        return Inteiro(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE ID_EMPRESA = %1").arg(aEmpresa));
    }
    // Reads the first column of the query's result as a number, so the query should return a
    // single value, such as a SUM or a column of one NF-e.
    double Valor(const QString& aSql) { return Ds()->Sql(aSql).OpenSQLToCDS()->Fields(0).AsFloat(); }
    std::unique_ptr<TdmDados> fDm;
};

TEST_P(RascunhosNfe, AGoodDraftIsSavedInTypingWithTheEnginesTaxesAndTheirSums)
{
    const TEmissorTeste e = NovoEmissorFiscal(3);
    TImportadorRascunhoNfe importador(e.Id);
    QJsonObject o = Rascunho(e);
    // A header discount, which the importer has to spread over the items; the totals below check
    // that it reached both the items and the header.
    o.insert(QStringLiteral("desconto"), 5.0);
    const TResultadoRascunho r = importador.doImportar(o, 1);
    ASSERT_TRUE(r.Gravado) << qPrintable(r.Erro);
    EXPECT_EQ(r.Numero, 1);
    EXPECT_EQ(r.Itens, 2);
    // The tails of the queries are kept once, and each check puts its own SELECT list in front of
    // them.
    const QString nfe = QStringLiteral("FROM TB_NFE WHERE ID_EMPRESA = %1 AND NUMERO = %2").arg(e.Id).arg(r.Numero);
    const QString itens
        = QStringLiteral("FROM TB_NFE_ITEM WHERE ID_EMPRESA = %1 AND NUMERO = %2").arg(e.Id).arg(r.Numero);
    EXPECT_EQ(Ds()->Sql("SELECT SITUACAO " + nfe).ToResultString().trimmed(), QStringLiteral("A"));
    EXPECT_EQ(Inteiro("SELECT ID_PESSOA " + nfe), e.Cliente);
    // the product's defaults were copied: sale CFOP inside the state, its rates and codes
    EXPECT_EQ(Inteiro("SELECT MIN(CFOP) " + itens), 5102);
    EXPECT_EQ(Inteiro("SELECT MAX(CFOP) " + itens), 5102);
    EXPECT_NEAR(Valor("SELECT SUM(SUB_TOTAL) " + itens), 3 * 10.0 + 2 * 12.5, 1e-9);
    // every header total is the sum of the engine's item values; the discount spread reached them all
    const struct
    {
        const char* Cabecalho;
        const char* Item;
    } totais[] = { { "VL_PRODUTOS", "SUB_TOTAL" }, { "VL_DESCONTO", "VL_DESCONTO" }, { "VL_ICMS", "ICMS_VIMPOSTO" },
        { "VL_BASE_ICMS", "ICMS_VBASE" }, { "VL_PIS", "PIS_VIMPOSTO" }, { "VL_COFINS", "COFINS_VIMPOSTO" },
        { "VL_TOTAL_NF", "VL_TOTAL" } };
    // Half a cent of tolerance means the header and the sum of its items must agree to the cent.
    for (const auto& t : totais)
        EXPECT_NEAR(Valor(QStringLiteral("SELECT %1 ").arg(QLatin1String(t.Cabecalho)) + nfe),
            Valor(QStringLiteral("SELECT SUM(%1) ").arg(QLatin1String(t.Item)) + itens), 0.005)
            << t.Cabecalho;
    EXPECT_NEAR(Valor("SELECT VL_DESCONTO " + nfe), 5.0, 1e-9);
    EXPECT_NEAR(Valor("SELECT VL_TOTAL_NF " + nfe), 55.0 - 5.0, 1e-9);
    // ICMS 18% on the base after the discount
    EXPECT_NEAR(Valor("SELECT VL_ICMS " + nfe), 9.0, 0.011);
    EXPECT_GT(Valor("SELECT VL_PIS " + nfe), 0.0);

    // a client in another state makes it an interstate sale with the product's other CFOP
    o = Rascunho(e);
    o.insert(QStringLiteral("cliente"), e.ClienteFora);
    const TResultadoRascunho fora = importador.doImportar(o, 2);
    ASSERT_TRUE(fora.Gravado) << qPrintable(fora.Erro);
    EXPECT_EQ(fora.Numero, 2);
    EXPECT_EQ(
        Inteiro(QStringLiteral("SELECT DESTINO_OPERACAO FROM TB_NFE WHERE ID_EMPRESA = %1 AND NUMERO = 2").arg(e.Id)),
        1);
    EXPECT_EQ(
        Inteiro(QStringLiteral("SELECT MIN(CFOP) FROM TB_NFE_ITEM WHERE ID_EMPRESA = %1 AND NUMERO = 2").arg(e.Id)),
        6102);
}

TEST_P(RascunhosNfe, ABadDraftIsRefusedWithItsFirstFaultAndWritesNothing)
{
    const TEmissorTeste e = NovoEmissorFiscal(1);
    TImportadorRascunhoNfe importador(e.Id);
    struct TCaso
    {
        const char* Nome;
        std::function<void(QJsonObject&)> Muda;
        QString Inicio;
    };
    // Changes one field of the first item. Qt's JSON containers return copies, so the changed item
    // must go back into the array and the array back into the draft, or the change would be lost.
    const auto item = [](QJsonObject& o, const char* aCampo, const QJsonValue& aValor) {
        QJsonArray itens = o.value(QStringLiteral("itens")).toArray();
        QJsonObject primeiro = itens.at(0).toObject();
        if (aValor.isUndefined())
            primeiro.remove(QLatin1String(aCampo));
        else
            primeiro.insert(QLatin1String(aCampo), aValor);
        itens.replace(0, primeiro);
        o.insert(QStringLiteral("itens"), itens);
    };
    // The faults are measured against the good draft: item 1 is worth 3 × 10.00 = 30.00, so a
    // discount of 31 is too much; the emitter is Simples, so CST 00 is foreign to it; and the
    // draft is an exit inside the state, so the entry CFOP 1102 is refused.
    const TCaso casos[] = {
        { "campo desconhecido", [](QJsonObject& o) { o.insert(QStringLiteral("VALOR"), 1); },
            QStringLiteral("campo desconhecido: VALOR") },
        { "sem natureza", [](QJsonObject& o) { o.remove(QStringLiteral("natureza")); },
            QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !") },
        { "natureza que não existe", [](QJsonObject& o) { o.insert(QStringLiteral("natureza"), "DOAÇÃO"); },
            QStringLiteral("Natureza da operação \"DOAÇÃO\" não encontrada !") },
        { "cliente de outro documento",
            [](QJsonObject& o) { o.insert(QStringLiteral("cliente"), "11.222.333/0001-81"); },
            QStringLiteral("Cliente \"11.222.333/0001-81\" não encontrado neste emissor !") },
        { "sem meio de pagamento", [](QJsonObject& o) { o.remove(QStringLiteral("MEIO_PAGAMENTO")); },
            QStringLiteral("Informe o MEIO DE PAGAMENTO !") },
        { "meio de pagamento fora da lista", [](QJsonObject& o) { o.insert(QStringLiteral("MEIO_PAGAMENTO"), "77"); },
            QStringLiteral("MEIO DE PAGAMENTO \"77\" não existe") },
        { "código fora dos aceitos", [](QJsonObject& o) { o.insert(QStringLiteral("FINALIDADE"), 7); },
            QStringLiteral("FINALIDADE: 7 não é um dos valores aceitos (1, 2, 3, 4).") },
        { "texto onde vai número", [](QJsonObject& o) { o.insert(QStringLiteral("VOL_PESOBRUTO"), "1,5"); },
            QStringLiteral("VOL_PESOBRUTO: informe um número") },
        { "sem itens", [](QJsonObject& o) { o.insert(QStringLiteral("itens"), QJsonArray()); },
            QStringLiteral("Informe ao menos um item em \"itens\" !") },
        { "produto de código inexistente", [&](QJsonObject& o) { item(o, "codigo", "ZZ"); },
            QStringLiteral("Item 1: PRODUTO de código \"ZZ\" não encontrado !") },
        { "quantidade zero", [&](QJsonObject& o) { item(o, "QUANTIDADE", 0); },
            QStringLiteral("Item 1: Preencha o campo QUANTIDADE !") },
        { "quantidade negativa", [&](QJsonObject& o) { item(o, "QUANTIDADE", -2); },
            QStringLiteral("Item 1.QUANTIDADE: o valor não pode ser negativo.") },
        { "desconto acima do produto", [&](QJsonObject& o) { item(o, "VL_DESCONTO", 31); },
            QStringLiteral("Item 1: O DESCONTO não pode ser maior que o valor do produto !") },
        { "CFOP de entrada numa saída", [&](QJsonObject& o) { item(o, "CFOP", 1102); },
            QStringLiteral("Item 1: CFOP 1102 não serve para uma NF-e de saída dentro do estado !") },
        { "CST do regime normal num emitente do Simples", [&](QJsonObject& o) { item(o, "CST", "00"); },
            QStringLiteral("Item 1: CSOSN 00 não existe para o regime tributário do emitente !") },
        { "unidade fora da lista", [&](QJsonObject& o) { item(o, "UND", "XYZ"); },
            QStringLiteral("Item 1: UND \"XYZ\" não existe na lista !") },
        { "campo de item desconhecido", [&](QJsonObject& o) { item(o, "PRECO", 1); },
            QStringLiteral("Item 1: campo desconhecido: PRECO") },
    };
    for (const TCaso& c : casos) {
        QJsonObject o = Rascunho(e);
        c.Muda(o);
        const TResultadoRascunho r = importador.doImportar(o, 1);
        EXPECT_FALSE(r.Gravado) << c.Nome;
        // Only the beginning is compared, since some messages go on with further detail after the
        // part given in the table.
        EXPECT_TRUE(r.Erro.startsWith(c.Inicio)) << c.Nome << ": " << qPrintable(r.Erro);
    }
    // Checked once after all the cases, which share this emitter: a header or item left behind by
    // one of them would show up here.
    EXPECT_EQ(Nfes(e.Id), 0);
    EXPECT_EQ(ItensGravados(e.Id), 0);

    // Starts as true so that the later check proves the reader itself sets it to false for a
    // single object.
    bool lista = true;
    EXPECT_TRUE(Recusa([&] {
        TImportadorRascunhoNfe::doLerDocumento("{\"itens\": [", lista);
    }).startsWith(QStringLiteral("JSON inválido")));
    // A single object is returned as a list of one draft, so callers can treat both forms alike.
    EXPECT_EQ(TImportadorRascunhoNfe::doLerDocumento("{}", lista).size(), 1);
    EXPECT_FALSE(lista);
}

TEST_P(RascunhosNfe, ABatchSavesEachGoodDraftInItsOwnTransaction)
{
    const TEmissorTeste e = NovoEmissorFiscal(1);
    TImportadorRascunhoNfe importador(e.Id);
    QJsonObject ruim = Rascunho(e);
    QJsonArray itens = ruim.value(QStringLiteral("itens")).toArray();
    // The unknown product comes third, after two good items, so the refusal must also keep those
    // two out of the database.
    itens.append(Json(R"({"codigo": "NAO-EXISTE", "QUANTIDADE": 1})"));
    ruim.insert(QStringLiteral("itens"), itens);
    // The list mixes a good draft, one with a bad item, an entry that is not an object at all and
    // another good draft. The last one proves that the batch goes on after failures.
    const QList<TResultadoRascunho> r
        = importador.doImportarTodos(QJsonArray { Rascunho(e), ruim, QStringLiteral("texto"), Rascunho(e) });
    ASSERT_EQ(r.size(), 4);
    EXPECT_TRUE(r[0].Gravado);
    EXPECT_FALSE(r[1].Gravado);
    EXPECT_TRUE(r[1].Erro.startsWith(QStringLiteral("Item 3:"))) << qPrintable(r[1].Erro);
    EXPECT_FALSE(r[2].Gravado);
    EXPECT_TRUE(r[3].Gravado);
    // The index counts from 1 and includes the refused entries, so the fourth entry is 4 although
    // it is only the second one saved.
    EXPECT_EQ(r[3].Indice, 4);
    // Only growth is required, so a number skipped because of a refused draft would not fail the
    // test.
    EXPECT_GT(r[3].Numero, r[0].Numero);
    EXPECT_EQ(Nfes(e.Id), 2);
    // Two saved drafts of two items each; the good items of the refused draft are not among them.
    EXPECT_EQ(ItensGravados(e.Id), 4);
    EXPECT_TRUE(r[1].doTexto().startsWith(QStringLiteral("rascunho 2: ERRO: Item 3:")));
    EXPECT_EQ(
        r[0].doJson().value(QStringLiteral("totais")).toObject().value(QStringLiteral("VL_TOTAL_NF")).toDouble(), 55.0);
}

// With the reform groups on (normal regime), a product without its IBS/CBS classification is refused by name
// before the NF-e is saved; with the switch off the same draft is saved without any base (2,5 × 45,90).
TEST_P(RascunhosNfe, AProductWithoutItsIbsCbsClassificationIsRefusedByNameWhenTheReformIsOn)
{
    const TEmissorTeste e = NovoEmissorFiscal(3);
    // Takes the classification away from A1 only, and sets the price and description that the
    // messages and totals below depend on.
    Executa(QStringLiteral("UPDATE TB_PRODUTO SET REF_CST = NULL, REF_CCLASSTRIB = NULL, VL_UNITARIO = 45.9, "
                           "DESCRICAO = 'CANETA AZUL' WHERE ID_EMPRESA = %1 AND CODIGO = 'A1'")
                .arg(e.Id));
    QJsonObject o = Json(R"({"natureza": "VENDA DE MERCADORIA", "MEIO_PAGAMENTO": "01",
        "itens": [{"codigo": "A1", "QUANTIDADE": 2.5}]})");
    o.insert(QStringLiteral("cliente"), e.Cliente);
    TResultadoRascunho r = TImportadorRascunhoNfe(e.Id).doImportar(o, 1);
    EXPECT_FALSE(r.Gravado);
    EXPECT_TRUE(r.Erro.startsWith(QStringLiteral("Item 1: O produto \"CANETA AZUL\" está sem o CST e a cClassTrib")))
        << qPrintable(r.Erro);
    EXPECT_EQ(Nfes(e.Id), 0);

    // The setting is written while a temporary folder is the current one, so a file created
    // relative to it stays out of the real working folder and disappears with this object.
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    THelperIni::doGravaString(
        QStringLiteral("PARAMETROS"), QStringLiteral("RPA_REFORMA_TRIBUTARIA"), QString(), QStringLiteral("0"));
    // Has to run before the folder is restored, so that the import happens with the switch written
    // above in place.
    r = TImportadorRascunhoNfe(e.Id).doImportar(o, 1);
    // Restored before the ASSERT, because a fatal failure leaves the test at once and would keep
    // later tests in a folder that is about to be deleted.
    QDir::setCurrent(anterior);
    ASSERT_TRUE(r.Gravado) << qPrintable(r.Erro);
    EXPECT_DOUBLE_EQ(Valor(QStringLiteral("SELECT VL_TOTAL_NF FROM TB_NFE WHERE ID_EMPRESA = %1").arg(e.Id)), 114.75);
    // A null base and a base of zero are both accepted as having no base.
    EXPECT_DOUBLE_EQ(
        Valor(QStringLiteral("SELECT COALESCE(IBSCBS_V_BC, 0) FROM TB_NFE WHERE ID_EMPRESA = %1").arg(e.Id)), 0.0);
}

TEST_P(RascunhosNfe, AReturnTakesTheReturnCfopAndNoRateAndAComplementaryNeedsNoQuantity)
{
    const TEmissorTeste e = NovoEmissorFiscal(3);
    TImportadorRascunhoNfe importador(e.Id);
    QJsonObject devolucao = Rascunho(e);
    devolucao.insert(QStringLiteral("TIPO_NFE"), 0);
    devolucao.insert(QStringLiteral("FINALIDADE"), 4);
    // A return must be without payment, and "90" is the code for that; the draft's original "01"
    // would be refused.
    devolucao.insert(QStringLiteral("MEIO_PAGAMENTO"), "90");
    // The referenced keys go in as a JSON array; the key is a valid one, since its check digit is
    // verified.
    devolucao.insert(QStringLiteral("NFE_REFERENCIADA"), QJsonArray { ChaveValida(33) });
    const TResultadoRascunho r = importador.doImportar(devolucao, 1);
    ASSERT_TRUE(r.Gravado) << qPrintable(r.Erro);
    const QString itens
        = QStringLiteral("FROM TB_NFE_ITEM WHERE ID_EMPRESA = %1 AND NUMERO = %2").arg(e.Id).arg(r.Numero);
    // This is the product's return CFOP for inside the state, chosen because the client is in SP
    // like the emitter.
    EXPECT_EQ(Inteiro("SELECT MIN(CFOP) " + itens), 1202);
    EXPECT_EQ(Inteiro("SELECT MAX(CFOP) " + itens), 1202);
    // the product's 18 % ICMS and its PIS/COFINS rates are not copied into a return
    EXPECT_NEAR(Valor("SELECT MAX(ICMS_ALIQUOTA) " + itens), 0.0, 1e-9);
    EXPECT_NEAR(Valor("SELECT MAX(PIS_ALIQUOTA) " + itens), 0.0, 1e-9);
    // without the referenced key it is refused
    devolucao.remove(QStringLiteral("NFE_REFERENCIADA"));
    EXPECT_EQ(
        importador.doImportar(devolucao, 2).Erro, QStringLiteral("Informe as NOTAS REFERENCIADAS para devolução !"));

    QJsonObject complementar = Rascunho(e);
    complementar.insert(QStringLiteral("FINALIDADE"), 2);
    // Quantity and price are zero and only the ICMS amount is typed. The amount must survive the
    // import and reach the header total, instead of being recalculated to zero.
    complementar.insert(QStringLiteral("itens"),
        QJsonArray { Json(R"({"codigo": "A1", "QUANTIDADE": 0, "VL_UNITARIO": 0, "ICMS_VIMPOSTO": 3.2})") });
    const TResultadoRascunho c = importador.doImportar(complementar, 3);
    ASSERT_TRUE(c.Gravado) << qPrintable(c.Erro);
    EXPECT_NEAR(
        Valor(
            QStringLiteral("SELECT VL_ICMS FROM TB_NFE WHERE ID_EMPRESA = %1 AND NUMERO = %2").arg(e.Id).arg(c.Numero)),
        3.2, 1e-9);
    // the same item on a normal NF-e is refused
    complementar.remove(QStringLiteral("FINALIDADE"));
    EXPECT_EQ(importador.doImportar(complementar, 4).Erro, QStringLiteral("Item 1: Preencha o campo QUANTIDADE !"));
    // Only the return and the complementary NF-e were saved; the two refused drafts added nothing.
    EXPECT_EQ(Nfes(e.Id), 2);
}

// Runs each test of the fixture once per database kind. The function gives the readable suffix of
// the test names, which googletest requires to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Bancos,
    RascunhosNfe,
    ::testing::Values(tbFirebird, tbSQLite, tbPostgreSQL),
    [](const ::testing::TestParamInfo<TTipoBanco>& i) {
        // Whatever is neither Firebird nor SQLite is named PostgreSQL, so a fourth kind in the
        // list needs its own branch here to avoid a duplicate name.
        return i.param == tbFirebird ? "Firebird" : i.param == tbSQLite ? "SQLite" : "PostgreSQL";
    });

namespace {
// Closes the connections, ends the embedded Firebird engine and drops the PostgreSQL database of this run.
class Limpeza : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // The connections are closed first, because the embedded engine and the database they use
        // are taken down next.
        Fechar();
        tipos_teste::EncerrarFirebirdEmbutido();
        if (!TemPostgres())
            return;
        TParametrosBanco p = Parametros(tbPostgreSQL);
        // The name is kept before the parameters are pointed at the "postgres" database:
        // PostgreSQL cannot drop the database a session is connected to. FORCE ends the sessions
        // still open on it.
        const QString nome = p.Banco;
        p.Banco = QStringLiteral("postgres");
        // A failure to connect or drop is ignored, so cleaning up does not change the result of a
        // run whose tests have finished.
        try {
            Conectar(p)->ExecuteSQLDireto("DROP DATABASE IF EXISTS " + nome + " WITH (FORCE)");
        } catch (...) {
        }
    }
};
// The initialiser registers the environment before the tests run. Googletest takes ownership of
// the object and deletes it, so it must not be deleted here; the variable exists only to make the
// call happen.
const auto* gLimpeza = ::testing::AddGlobalTestEnvironment(new Limpeza);
} // namespace
