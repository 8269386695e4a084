// Searches without regard to case, accents and punctuation give the same rows on every database kind this
// machine reaches: embedded Firebird and SQLite always, PostgreSQL when NOTIVO_TEST_PG_PORTA names a server.
#include "core/TfrmWindowsAlert.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"
#include "registries/TServiceCfop.h"
#include "registries/TServiceNaturezaOperacao.h"
#include "registries/TServiceTransportadora.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {
TParametrosBanco parametros(TTipoBanco aTipo)
{
    static QTemporaryDir dir;
    TParametrosBanco p;
    p.Tipo = aTipo;
    if (aTipo == tbPostgreSQL) {
        p.Banco = QStringLiteral("notivo_pesquisa_%1").arg(::getpid());
        p.Servidor = qEnvironmentVariable("NOTIVO_TEST_PG_SERVIDOR", "127.0.0.1");
        p.Porta = qEnvironmentVariable("NOTIVO_TEST_PG_PORTA");
        p.Usuario = qEnvironmentVariable("NOTIVO_TEST_PG_USUARIO", "postgres");
        p.Senha = qEnvironmentVariable("NOTIVO_TEST_PG_SENHA");
    } else {
        p.Banco = dir.filePath(aTipo == tbFirebird ? "pesquisa.fdb" : "pesquisa.db");
        p.Usuario = aTipo == tbFirebird ? "SYSDBA" : "";
    }
    return p;
}

// One database per kind for the whole run; closed before Qt SQL's own globals go away.
std::map<TTipoBanco, iConexaoPtr>& criados()
{
    static std::map<TTipoBanco, iConexaoPtr> mapa;
    return mapa;
}

iConexaoPtr conectar(const TParametrosBanco& p, const QString& aBanco)
{
    iConexaoPtr c = TFactoryConexao::New(p.Tipo, 0);
    c->DataBase(aBanco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver("").LerParametros();
    return c;
}

class PesquisaBancos : public ::testing::TestWithParam<TTipoBanco>
{
protected:
    void SetUp() override
    {
        if (GetParam() == tbPostgreSQL && qEnvironmentVariable("NOTIVO_TEST_PG_PORTA").isEmpty())
            GTEST_SKIP() << "sem servidor PostgreSQL (NOTIVO_TEST_PG_PORTA)";
        TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
        const TParametrosBanco p = parametros(GetParam());
        if (!criados().count(GetParam())) {
            TCriadorBanco::Criar(p, NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
            criados()[GetParam()] = conectar(p, p.Banco);
        }
        TFactoryConexao::DefinirAtuais(GetParam(), 0);
        fDm = std::make_unique<TdmDados>(criados()[GetParam()]);
        Executa("DELETE FROM TB_NATOPERACAO");
        Executa("DELETE FROM TB_TRANSPORTADORA");
    }
    void TearDown() override { fDm.reset(); }
    static void Executa(const QString& aSql)
    {
        TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ExecSQL();
    }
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
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (4, 'VENDA D''AGUA 50%')");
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
        esperado.sort();
        EXPECT_EQ(Coluna(cds, "DESCRICAO"), esperado) << c.termo;
    }
}

TEST_P(PesquisaBancos, DocumentoComOuSemMascaraECfopPorPalavra)
{
    Executa("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF) VALUES "
            "(1, 'RÁPIDO SUL', '11222333000181')");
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
    EXPECT_GT(cds.RecordCount(), 10);
    for (const QString& d : Coluna(cds, "DESCRICAO"))
        EXPECT_TRUE(THelperPesquisa::doNormaliza(d).contains("DEVOLUCAO")) << d.toStdString();
    TServiceCfop::doConsultarCfop("5.102", cds);
    EXPECT_TRUE(Coluna(cds, "CFOP").contains("5102"));

    // Equality on the folded column (the uniqueness checks of the edit windows).
    const qint64 n = TFactoryDataset::New()
                         ->Connection(TdmDados::Conexao())
                         .Sql("SELECT COUNT(*) FROM TB_CIDADE WHERE " + THelperPesquisa::doExpressao("DESCRICAO")
                             + " = :D AND ID_UF = 'SP'")
                         .ParamString("D", THelperPesquisa::doNormaliza("sao paulo"))
                         .ToResultInteger();
    EXPECT_EQ(n, 1);
}

INSTANTIATE_TEST_SUITE_P(Tipos,
    PesquisaBancos,
    ::testing::Values(tbFirebird, tbSQLite, tbPostgreSQL),
    [](const ::testing::TestParamInfo<TTipoBanco>& i) {
        return std::string(i.param == tbFirebird ? "Firebird" : i.param == tbSQLite ? "SQLite" : "PostgreSQL");
    });

namespace {
// Closes the databases and drops the PostgreSQL one of this run.
class Limpeza : public ::testing::Environment
{
public:
    void TearDown() override
    {
        criados().clear();
        if (qEnvironmentVariable("NOTIVO_TEST_PG_PORTA").isEmpty())
            return;
        const TParametrosBanco p = parametros(tbPostgreSQL);
        try {
            conectar(p, "postgres")->ExecuteSQLDireto("DROP DATABASE IF EXISTS " + p.Banco + " WITH (FORCE)");
        } catch (...) {
        }
    }
};
const auto* limpeza = ::testing::AddGlobalTestEnvironment(new Limpeza);
} // namespace
