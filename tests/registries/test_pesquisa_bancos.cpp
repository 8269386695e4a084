// Searches without regard to case, accents and punctuation give the same rows on every database kind this
// machine reaches: embedded Firebird and SQLite always, PostgreSQL and MariaDB when their servers are named
// (see tests/comum/TiposBancoTeste.h).
#include "../comum/TiposBancoTeste.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"
#include "registries/TServiceCfop.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceEmissor.h"
#include "registries/TServiceNaturezaOperacao.h"
#include "registries/TServiceProduto.h"
#include "registries/TServiceTransportadora.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {
using tipos_teste::Tipo;

// Gives the connection settings of the test database for one kind. Repeated calls must describe
// the same database, since SetUp asks again for every test.
TParametrosBanco parametros(TTipoBanco aTipo)
{
    // Static, so the folder lasts for the whole run; a new folder on each call would point away
    // from the database created earlier. It is removed when the program ends.
    static QTemporaryDir dir;
    return tipos_teste::Parametros(Tipo(aTipo), QStringLiteral("notivo_pesquisa"), dir.path());
}

// One database per kind for the whole run; closed before Qt SQL's own globals go away.
std::map<TTipoBanco, iConexaoPtr>& criados()
{
    // SetUp adds to this map and Limpeza empties it, which is why the function returns a
    // reference.
    static std::map<TTipoBanco, iConexaoPtr> mapa;
    return mapa;
}

// Opens nothing by itself in the map: the caller stores the result. The values are all set before
// LerParametros, the last call of the chain.
iConexaoPtr conectar(const TParametrosBanco& p, const QString& aBanco)
{
    iConexaoPtr c = TFactoryConexao::New(p.Tipo, 0);
    c->DataBase(aBanco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver("").LerParametros();
    return c;
}

// Runs each test once per database kind, with one database per kind shared by all the tests and a
// new TdmDados for each test.
class PesquisaBancos : public ::testing::TestWithParam<TTipoBanco>
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp here, so the test body does not run and fDm stays empty.
        if (!tipos_teste::Disponivel(Tipo(GetParam())))
            GTEST_SKIP() << tipos_teste::MotivoIndisponivel(Tipo(GetParam()));
        TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
        const TParametrosBanco p = parametros(GetParam());
        // Creation happens once per kind. If Criar throws, no entry has been stored, and the next
        // test of that kind tries again.
        if (!criados().count(GetParam())) {
            TCriadorBanco::Criar(p, NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
            criados()[GetParam()] = conectar(p, p.Banco);
        }
        // TFactoryDataset::New() takes no kind, so the current one must be set before the first
        // statement runs.
        TFactoryConexao::DefinirAtuais(GetParam(), 0);
        fDm = std::make_unique<TdmDados>(criados()[GetParam()]);
        // The database outlives each test, so rows left in these two tables by an earlier one
        // would spoil the exact comparisons.
        Executa("DELETE FROM TB_NATOPERACAO");
        Executa("DELETE FROM TB_TRANSPORTADORA");
    }
    // Also runs after a skipped SetUp, when there is nothing to release.
    void TearDown() override { fDm.reset(); }
    // Uses the connection of TdmDados, so it can be called only after SetUp has built fDm.
    static void Executa(const QString& aSql)
    {
        TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ExecSQL();
    }
    // Returns one column as sorted, trimmed text, so neither the order of the rows nor padding by
    // an engine affects a comparison. No rows give an empty list.
    static QStringList Coluna(TClientDataSet& aCds, const QString& aCampo)
    {
        QStringList r;
        for (int i = 0; i < aCds.RecordCount(); ++i)
            r << aCds.Valor(i, aCds.FieldByName(aCampo).Index()).toString().trimmed();
        r.sort();
        return r;
    }
    std::unique_ptr<TdmDados> fDm;
};
} // namespace

TEST_P(PesquisaBancos, AcentosCaixaEPontuacaoNaoImportam)
{
    // Stored as typed by other programs too: lower case, accents, punctuation.
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'DEVOLUÇÃO DE COMPRA')");
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (2, 'remessa p/ conserto - água')");
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (3, 'VENDA')");
    // The doubled quote is SQL for a single one, so the stored text is VENDA D'AGUA 50%.
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (4, 'VENDA D''AGUA 50%')");
    // "P CONSERTO" finds "p/ conserto" because the slash is dropped from the stored side as well.
    // "_" folds to nothing, so it finds all four rows instead of acting as a wildcard. "compra
    // venda" finds none, because the term is searched as one piece and not word by word.
    struct
    {
        const char* termo;
        QStringList achados;
    } casos[] = {
        { "devolucao", { "DEVOLUÇÃO DE COMPRA" } },
        { "DEVOLUÇÃO", { "DEVOLUÇÃO DE COMPRA" } },
        { "AGUA", { "VENDA D'AGUA 50%", "remessa p/ conserto - água" } },
        { "P CONSERTO", { "remessa p/ conserto - água" } },
        { "d'agua", { "VENDA D'AGUA 50%" } },
        { "50%", { "VENDA D'AGUA 50%" } },
        { "_", { "DEVOLUÇÃO DE COMPRA", "VENDA", "VENDA D'AGUA 50%", "remessa p/ conserto - água" } },
        { "compra venda", {} },
    };
    TClientDataSet cds;
    for (const auto& c : casos) {
        TServiceNaturezaOperacao::doConsultar(QString::fromUtf8(c.termo), cds);
        QStringList esperado = c.achados;
        // Coluna sorts its result, so the expected rows need the same order.
        esperado.sort();
        EXPECT_EQ(Coluna(cds, "DESCRICAO"), esperado) << c.termo;
    }
}

TEST_P(PesquisaBancos, DocumentoComOuSemMascaraECfopPorPalavra)
{
    Executa("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF) VALUES "
            "(1, 'RÁPIDO SUL', '11222333000181')");
    // Stored with its mask, unlike the row above, so the folding of the column is tested as well
    // as that of the term.
    Executa("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF) VALUES "
            "(2, 'LENTO NORTE', '123.456.789-09')");
    TClientDataSet cds;
    for (const char* termo : { "11.222.333/0001-81", "11222333", "rapido" }) {
        TServiceTransportadora::doConsultar(termo, cds);
        EXPECT_EQ(Coluna(cds, "RAZAO_SOCIAL"), QStringList { "RÁPIDO SUL" }) << termo;
    }
    TServiceTransportadora::doConsultar("12345678909", cds);
    EXPECT_EQ(Coluna(cds, "RAZAO_SOCIAL"), QStringList { "LENTO NORTE" });

    // The published CFOP descriptions carry accents; a plain word finds them, and "5.102" is the code.
    TServiceCfop::doConsultarCfop("devolucao", cds);
    // Guards the loop below, which would pass without checking anything if the search came back
    // empty.
    EXPECT_GT(cds.RecordCount(), 10);
    for (const QString& d : Coluna(cds, "DESCRICAO"))
        EXPECT_TRUE(THelperPesquisa::doNormaliza(d).contains("DEVOLUCAO")) << d.toStdString();
    // Folds to 5102. Only the presence of that code is required, since the search may return other
    // rows too.
    TServiceCfop::doConsultarCfop("5.102", cds);
    EXPECT_TRUE(Coluna(cds, "CFOP").contains("5102"));

    // Equality on the folded column (the uniqueness checks of the edit windows).
    const qint64 n = TFactoryDataset::New()
                         ->Connection(TdmDados::Conexao())
                         .Sql("SELECT COUNT(*) FROM TB_CIDADE WHERE " + THelperPesquisa::doExpressao("DESCRICAO")
                             + " = :D AND ID_UF = 'SP'")
                         .ParamString("D", THelperPesquisa::doNormaliza("sao paulo"))
                         .ToResultInteger();
    // Both sides are folded and compared whole, so "sao paulo" matches the accented city name but
    // no longer name containing it.
    EXPECT_EQ(n, 1);
}

// The emitter, client and product searches (the lists and the NF-e's search boxes) fold as the others do.
TEST_P(PesquisaBancos, EmissorClienteEProdutoSemCaixaAcentoOuPontuacao)
{
    // Products and people carry the company's key, so they are deleted before the company they
    // refer to.
    Executa("DELETE FROM TB_PRODUTO WHERE ID_EMPRESA = 901");
    Executa("DELETE FROM TB_PESSOA WHERE ID_EMPRESA = 901");
    Executa("DELETE FROM TB_EMPRESA WHERE ID_EMPRESA = 901");
    Executa("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS) VALUES (901, 'PAPELARIA "
            "CARIOCA LTDA', '11222333000181', 1, 'RJ', 'ATIVO')");
    Executa("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, UF, ATIVO) VALUES (9011, 901, 'JOSÉ "
            "CARIOCA', '11222333000181', 'RJ', 'S')");
    // The code is stored with a dash, so the term "c10" below can match it only after folding.
    Executa("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN) VALUES (9012, 901, 'C-10', "
            "'CANETA ESFEROGRÁFICA AZUL', 'SEM GTIN')");
    // The client and product searches work for the current emitter, so it must be the company that
    // owns the rows just inserted.
    fDm->fIdEmpresaEmissora = 901;
    TClientDataSet cds;
    for (const char* termo : { "carioca", "11.222.333", "11222333/0001-81" }) {
        TServiceEmissor::doConsultar(termo, cds);
        // Checks for presence only, because the emitter search is not limited to company 901; the
        // client searches can demand an exact list.
        EXPECT_TRUE(Coluna(cds, "RAZAO_SOCIAL").contains("PAPELARIA CARIOCA LTDA")) << termo;
        TServiceCliente::doConsultarClientes(termo, cds);
        EXPECT_EQ(Coluna(cds, "NOME"), QStringList { "JOSÉ CARIOCA" }) << termo;
        TServiceCliente::doPesquisaAutoComplete(termo, cds);
        EXPECT_EQ(Coluna(cds, "NOME"), QStringList { "JOSÉ CARIOCA" }) << termo;
    }
    TServiceCliente::doPesquisaAutoComplete("jose", cds);
    EXPECT_EQ(Coluna(cds, "NOME"), QStringList { "JOSÉ CARIOCA" });
    for (const char* termo : { "esferografica", "Caneta Esferográfica", "c10" }) {
        TServiceProduto::doPesquisaAutoComplete(termo, cds);
        EXPECT_EQ(Coluna(cds, "DESCRICAO"), QStringList { "CANETA ESFEROGRÁFICA AZUL" }) << termo;
    }
    fDm->fIdEmpresaEmissora = 0;

    // the reform's classification codes by their published (accented) texts
    TServiceCstCClassTrib::doConsultar("tributacao integral", cds);
    EXPECT_TRUE(Coluna(cds, "CCLASSTRIB").contains("000001"));
    TServiceCstCClassTrib::doConsultaFull("000", "tributacao integral", cds, QString(), QString());
    EXPECT_TRUE(Coluna(cds, "CCLASSTRIB").contains("000001"));
}

// Compares each limited search with the start of the full one. A limit applied before sorting
// would return the right number of rows but the wrong ones.
TEST_P(PesquisaBancos, UmaPaginaSaoAsPrimeirasLinhasDaPesquisaInteiraNaMesmaOrdem)
{
    // Products of an emitter found by a folded term, joined to their classification: a limited search gives
    // exactly the first rows of the unlimited one, in its order, on every kind.
    Executa("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS) VALUES (902, 'LOJA', "
            "'11222333000181', 1, 'RJ', 'ATIVO')");
    // Every third product gets an accented, capital name with a falling number: i = 3 gives "LÁPIS
    // Nº 10" and i = 12 gives "LÁPIS Nº 1", while i = 4 gives "lapis-4". All twelve match the
    // folded term, and their names do not follow the order of their keys.
    for (int i = 1; i <= 12; ++i)
        Executa(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, REF_CST, "
                               "REF_CCLASSTRIB) VALUES (%1, 902, 'K%1', '%2', '000', '000001')")
                    .arg(9100 + i)
                    .arg(i % 3 == 0 ? QStringLiteral("LÁPIS Nº %1").arg(13 - i) : QStringLiteral("lapis-%1").arg(i)));
    fDm->fIdEmpresaEmissora = 902;
    // Keeps the rows in the order received, unlike Coluna, since the order is what this test is
    // about.
    auto ordem = [](TClientDataSet& aCds) {
        QStringList r;
        for (int i = 0; i < aCds.RecordCount(); ++i)
            r << aCds.Valor(i, aCds.FieldByName("ID_PRODUTO").Index()).toString();
        return r;
    };
    TClientDataSet todos, pagina;
    TServiceProduto::doConsultar("lapis", todos);
    // Stops here on a wrong total, because every later comparison uses this list as its reference.
    ASSERT_EQ(todos.RecordCount(), 12);
    // Covers one row, part of the rows, exactly all of them and one too many; with 13, both sides
    // hold the 12 rows that exist.
    for (int limite : { 1, 5, 12, 13 }) {
        TServiceProduto::doConsultar("lapis", pagina, limite);
        EXPECT_EQ(ordem(pagina), ordem(todos).mid(0, limite)) << limite;
        // This text comes from the joined classification, so the limited query must keep the join.
        EXPECT_FALSE(pagina.FieldByName("DESCRICAO_CST").AsString().isEmpty()) << limite;
    }
    // The suggestions while typing must follow the same order as the list.
    TServiceProduto::doPesquisaAutoComplete("lapis", pagina, 4);
    EXPECT_EQ(ordem(pagina), ordem(todos).mid(0, 4));
    fDm->fIdEmpresaEmissora = 0;
}

// Names each run after its database kind, so a failure shows which engine it came from.
INSTANTIATE_TEST_SUITE_P(Tipos,
    PesquisaBancos,
    ::testing::Values(tbFirebird, tbSQLite, tbPostgreSQL, tbMySQL),
    [](const ::testing::TestParamInfo<TTipoBanco>& i) { return tipos_teste::Nome(Tipo(i.param)); });

namespace {
// Closes the databases and drops the server ones of this run.
class Limpeza : public ::testing::Environment
{
public:
    // Runs after the last test. The connections are closed first, since a server may refuse to
    // drop a database still in use. The file-based kinds need no drop, as their files lie in the
    // temporary folder.
    void TearDown() override
    {
        criados().clear();
        for (TTipoBanco t : { tbPostgreSQL, tbMySQL })
            tipos_teste::Descartar(Tipo(t), QStringLiteral("notivo_pesquisa"));
    }
};
// The variable exists only to make this call while the program starts, before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* limpeza = ::testing::AddGlobalTestEnvironment(new Limpeza);
} // namespace
