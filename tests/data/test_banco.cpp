// The same cases on every access engine and every database kind it opens that this machine can reach:
// embedded Firebird and SQLite always; PostgreSQL, MariaDB and a Firebird server when their variables name
// a server (tests/comum/TiposBancoTeste.h; the CI run starts them on loopback). The cells run as several
// ctest tests (in parallel), each cell with its own database.
#include "../comum/TiposBancoTeste.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperLog.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TConexaoQtSql.h"
#include "data/TConexaoSoci.h"
#include "data/TCriadorBanco.h"
#include "data/TErroSql.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TGeradorChave.h"
#include "data/THelperDataSet.h"
#include "data/TPoolConexoes.h"
#include "data/TServiceGeral.h"
#include "data/TServiceLogAtualizacao.h"
#include "data/TdmDados.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

QTemporaryDir& pastaTemporaria()
{
    static QTemporaryDir dir;
    return dir;
}

// One cell of the table: an access engine (TIPO_ENGINE) on a database kind.
struct TCelula
{
    int Motor;
    tipos_teste::TTipoTeste Tipo;
};

TParametrosBanco parametros(TCelula aCelula)
{
    return tipos_teste::Parametros(
        aCelula.Tipo, QStringLiteral("teste_%1").arg(aCelula.Motor), pastaTemporaria().path());
}

iConexaoPtr conectar(TCelula aCelula) { return tipos_teste::Conectar(parametros(aCelula), aCelula.Motor); }

// Each cell's database is created once per run, with the schema and all reference data.
std::map<std::pair<int, tipos_teste::TTipoTeste>, iConexaoPtr>& criados()
{
    static std::map<std::pair<int, tipos_teste::TTipoTeste>, iConexaoPtr> conexoes;
    return conexoes;
}

iConexaoPtr banco(TCelula aCelula)
{
    auto& criados = ::criados();
    const auto chave = std::make_pair(aCelula.Motor, aCelula.Tipo);
    auto it = criados.find(chave);
    if (it != criados.end()) {
        TFactoryConexao::DefinirAtuais(tipos_teste::TipoBanco(aCelula.Tipo), aCelula.Motor);
        return it->second;
    }
    TCriadorBanco::Criar(parametros(aCelula), NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
    iConexaoPtr c = conectar(aCelula);
    criados[chave] = c;
    return c;
}

class Banco : public ::testing::TestWithParam<TCelula>
{
protected:
    void SetUp() override
    {
        if (!tipos_teste::Disponivel(GetParam().Tipo))
            GTEST_SKIP() << tipos_teste::MotivoIndisponivel(GetParam().Tipo);
        gravador = std::make_shared<TAlertaGravador>();
        TfrmWindowsAlert::doInstalaBackend(gravador);
        conexao = banco(GetParam());
        dm = std::make_unique<TdmDados>(conexao);
    }
    void TearDown() override
    {
        if (conexao && conexao->isTransacaoAberta())
            conexao->CancelarTransacao();
        dm.reset();
    }
    iDatasetPtr ds()
    {
        auto d = TFactoryDataset::New();
        d->Connection(conexao);
        return d;
    }
    int novoEmissor(int aCrt, const QString& aStatus = "ATIVO")
    {
        ds()->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, STATUS) VALUES (:R, :C, :CRT, :S)")
            .ParamString("R", QStringLiteral("EMPRESA CRT %1").arg(aCrt))
            .ParamString("C", "12345678000195")
            .ParamInteger("CRT", aCrt)
            .ParamString("S", aStatus)
            .ExecSQL();
        return static_cast<int>(TServiceGeral::doMaiorValorCampoInteiro("TB_EMPRESA", "ID_EMPRESA"));
    }
    std::shared_ptr<TAlertaGravador> gravador;
    iConexaoPtr conexao;
    std::unique_ptr<TdmDados> dm;
};

} // namespace

TEST_P(Banco, ReferenceDataAndCityFilter)
{
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_CIDADE").ToResultInteger(), 5571);
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_CFOP").ToResultInteger(), 619);
    dm->doFiltraCidade("SP");
    EXPECT_EQ(dm->cdsCidade.RecordCount(), 645);
    EXPECT_EQ(dm->cdsCidade.FieldByName("DESCRICAO").AsString(), "Adamantina - SP");
    dm->doFiltraCidade("S'P"); // a quote is data, never SQL
    EXPECT_EQ(dm->cdsCidade.RecordCount(), 0);
    EXPECT_TRUE(gravador->Dialogos.empty());
    dm->doFiltraCidade("");
    EXPECT_EQ(dm->cdsCidade.RecordCount(), 5571);

    // CHAR(1) columns read as the one letter stored (Firebird pads them to the column's byte width), so the
    // item window's CFOP filter finds the outgoing in-state operations.
    TClientDataSet cfop;
    ds()->Sql("SELECT CFOP, TIPO, OPERACAO FROM TB_CFOP ORDER BY CFOP").OpenSQL(&cfop);
    cfop.SetFilter("TIPO = 'S' AND OPERACAO = 'D'");
    cfop.SetFiltered(true);
    EXPECT_GT(cfop.RecordCount(), 50);
    EXPECT_EQ(cfop.FieldByName("TIPO").AsString(), "S");
    EXPECT_TRUE(cfop.Locate("CFOP", 5102));
}

TEST_P(Banco, TransactionsCommitRollBackAndNest)
{
    conexao->Desconectar();
    conexao->FecharTransacao(); // no transaction: the connection stays as it was
    EXPECT_FALSE(conexao->isConectado());
    conexao->Conectar();
    conexao->CancelarTransacao();
    EXPECT_TRUE(conexao->isConectado());

    conexao->AbrirTransacao().AbrirTransacao(); // one transaction only
    EXPECT_TRUE(conexao->isTransacaoAberta());
    ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)")
        .ParamString("ID", "TX1")
        .ParamString("U", "T")
        .ExecSQL();
    EXPECT_TRUE(conexao->isTransacaoAberta()); // statements inside keep the connection open
    conexao->CancelarTransacao();
    EXPECT_FALSE(conexao->isConectado());
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'TX1'").ToResultInteger(), 0);

    conexao->AbrirTransacao();
    ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)")
        .ParamString("ID", "TX2")
        .ParamString("U", "T")
        .ExecSQL();
    conexao->FecharTransacao();
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'TX2'").ToResultInteger(), 1);
}

// Outside a transaction a statement that fails, or a batch stopped halfway, ends as one that succeeds: the
// next read sees what another desk saved meanwhile, and the other desk sees the rows the batch wrote.
TEST_P(Banco, AFailedStatementOutsideATransactionLeavesNothingOpen)
{
    auto dsOutra = [outra = conectar(GetParam())] {
        auto d = TFactoryDataset::New();
        d->Connection(outra);
        return d;
    };
    const QString inserir = "INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)";
    ds()->Sql(inserir).ParamString("ID", "FA1").ParamString("U", "F").ExecSQL();
    EXPECT_THROW(ds()->Sql(inserir).ParamString("ID", "FA1").ParamString("U", "F").ExecSQL(), EChaveDuplicada);
    dsOutra()->Sql(inserir).ParamString("ID", "FA2").ParamString("U", "F").ExecSQL();
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'FA2'").ToResultInteger(), 1);

    EXPECT_THROW(
        ds()->Sql(inserir).ExecSQLLote({ { "FA3", "F" }, { "FA4", "F" } }, [](int aFeitas) { return aFeitas < 1; }),
        EAbort);
    EXPECT_EQ(
        dsOutra()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE IN ('FA3', 'FA4')").ToResultInteger(), 1);
}

TEST_P(Banco, DatasetBindsByPositionAndRecoversFromErrors)
{
    auto d = ds();
    d->Sql("").OpenSQL(nullptr).ExecSQL(); // empty statement: nothing happens

    // Parameters bind by the order of their placeholders, not by name.
    const QString sql = "SELECT COUNT(*) FROM TB_CIDADE WHERE ID_UF = CAST(:UF AS VARCHAR(60)) AND DESCRICAO = "
                        "CAST(:NOME AS VARCHAR(60))";
    EXPECT_EQ(d->Sql(sql).ParamString("UF", "SP").ParamString("NOME", "Campinas").ToResultInteger(), 1);
    EXPECT_EQ(d->Sql(sql).ParamString("NOME", "Campinas").ParamString("UF", "SP").ToResultInteger(), 0);

    try {
        d->Sql("SELECT NAO_EXISTE FROM TB_CIDADE").ParamString("X", "y").OpenSQL(nullptr);
        FAIL();
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().startsWith("Erro [EXECUTAR CONSULTA]: ")) << e.Mensagem().toStdString();
    }
    try {
        d->Sql("UPDATE TB_NADA SET X = 1").ExecSQL();
        FAIL();
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().startsWith("Erro [EXECUTAR SQL]: "));
    }
    // Reusable afterwards, with no parameter left over.
    EXPECT_EQ(d->Sql("SELECT COUNT(*) FROM TB_ORIGEM").ToResultInteger(), 9);
    EXPECT_THROW(d->Sql("SELECT COUNT(*) FROM TB_ORIGEM").ParamInteger("A", 1).ToResultInteger(), EErro);

    // A plain statement outside a transaction closes the connection.
    conexao->Conectar();
    d->Sql("UPDATE TB_ORIGEM SET DESCRICAO = DESCRICAO WHERE ID_ORIGEM = -1").ExecSQL();
    EXPECT_FALSE(conexao->isConectado());

    TClientDataSet cds;
    d->Select("COD_IBGE, ")
        .Concatenar({ "DESCRICAO", "'/'", "ID_UF" }, "NOME")
        .From("TB_CIDADE")
        .Where("ID_UF = :UF")
        .OrderAsc("COD_IBGE")
        .Limit(3);
    d->ParamString("UF", "AC").OpenSQL(&cds);
    ASSERT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.FieldByName("NOME").AsString(), "Acrelândia/AC");
    EXPECT_EQ(d->Sql("SELECT ID_UF FROM TB_CIDADE WHERE COD_IBGE = -1").ToResultString(), "");
    EXPECT_EQ(d->Sql("SELECT COD_IBGE FROM TB_CIDADE WHERE COD_IBGE = -1").ToResultInteger(), 0);
}

// Values of every type come back as they went in: bytes of a binary column (zero and high bytes
// included), text with accents in a text blob, dates with their time, money, nulls; a batch runs every row.
TEST_P(Banco, ValuesOfEveryTypeRoundTripAndBatchesRunEveryRow)
{
    const int emissor = novoEmissor(3);
    const QByteArray certificado = QByteArray::fromHex("00ff30820a0d0a00c3") + QByteArray(3000, '\x7f');
    const QDateTime quando(QDate(2026, 12, 15), QTime(13, 45, 30));
    // Larger than a BLOB segment (64 KiB), as the XML of an NF-e with many items is.
    const QString xml = QStringLiteral("<NFe><xNome>AÇÚCAR & CIA</xNome>%1</NFe>").arg(QString(150000, 'x'));
    ds()->Sql("UPDATE TB_EMPRESA SET CERTIFICADO = :C, ALIQUOTA_SN = :A, NOME_FANTASIA = :F WHERE ID_EMPRESA = :ID")
        .ParamBloby("C", certificado)
        .ParamFloat("A", 2.75)
        .ParamString("F", QString())
        .ParamInteger("ID", emissor)
        .ExecSQL();
    ds()->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, DT_EMISSAO, D_PREV_ENTREGA, VL_TOTAL_NF, XML) "
              "VALUES (:E, 1, 1, 'H', :DT, :DP, :V, :X)")
        .ParamInteger("E", emissor)
        .ParamDateTime("DT", quando)
        .ParamDate("DP", quando.date())
        .ParamFloat("V", 1234.56)
        .ParamString("X", xml)
        .ExecSQL();
    TClientDataSet cds;
    ds()->Sql("SELECT CERTIFICADO, ALIQUOTA_SN, NOME_FANTASIA, RAZAO_SOCIAL FROM TB_EMPRESA WHERE ID_EMPRESA = :ID")
        .ParamInteger("ID", emissor)
        .OpenSQL(&cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("CERTIFICADO").AsBytes(), certificado);
    EXPECT_DOUBLE_EQ(cds.FieldByName("ALIQUOTA_SN").AsFloat(), 2.75);
    EXPECT_TRUE(cds.FieldByName("NOME_FANTASIA").IsNull());
    EXPECT_EQ(cds.FieldByName("RAZAO_SOCIAL").AsString(), "EMPRESA CRT 3");
    // A decimal column keeps the nearest value of its scale (4.35 is 434.999... hundredths as a double).
    ds()->Sql("UPDATE TB_EMPRESA SET ALIQUOTA_SN = :A WHERE ID_EMPRESA = :ID")
        .ParamFloat("A", 4.35)
        .ParamInteger("ID", emissor)
        .ExecSQL();
    EXPECT_DOUBLE_EQ(ds()->Sql("SELECT ALIQUOTA_SN FROM TB_EMPRESA WHERE ID_EMPRESA = :ID")
                         .ParamInteger("ID", emissor)
                         .ToResultDouble(),
        4.35);
    ds()->Sql("SELECT DT_EMISSAO, D_PREV_ENTREGA, VL_TOTAL_NF, XML FROM TB_NFE WHERE ID_EMPRESA = :E")
        .ParamInteger("E", emissor)
        .OpenSQL(&cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("DT_EMISSAO").AsDateTime(), quando);
    EXPECT_EQ(cds.FieldByName("D_PREV_ENTREGA").AsDate(), quando.date());
    EXPECT_DOUBLE_EQ(cds.FieldByName("VL_TOTAL_NF").AsFloat(), 1234.56);
    EXPECT_EQ(cds.FieldByName("XML").AsString(), xml);
    ds()->Sql("DELETE FROM TB_NFE WHERE ID_EMPRESA = :E").ParamInteger("E", emissor).ExecSQL();
    // An empty result still has its columns.
    ds()->Sql("SELECT ID_EMPRESA, RAZAO_SOCIAL FROM TB_EMPRESA WHERE ID_EMPRESA = -1").OpenSQL(&cds);
    EXPECT_EQ(cds.RecordCount(), 0);
    EXPECT_NE(cds.FindField("RAZAO_SOCIAL"), nullptr);

    const QList<QVariantList> linhas { { "LT1", "CAIXA ÁGUA" }, { "LT2", QVariant() }, { "LT3", "Ç" } };
    int vistas = 0;
    ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)").ExecSQLLote(linhas, [&](int aFeitas) {
        vistas = aFeitas;
        return true;
    });
    EXPECT_EQ(vistas, 3);
    EXPECT_EQ(ds()->Sql("SELECT UNIDADE FROM TB_UNIDADE WHERE ID_UNIDADE = 'LT1'").ToResultString(), "CAIXA ÁGUA");
    EXPECT_EQ(
        ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE LIKE 'LT%' AND UNIDADE IS NULL").ToResultInteger(),
        1);
    // Numbers given as text (cells of a spreadsheet) go to a numeric column, a longer one after a shorter.
    ds()->Sql("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (:ID, :D)")
        .ExecSQLLote({ { "-7", "LOTE" }, { "-900007", "LOTE" } });
    EXPECT_EQ(ds()->Sql("SELECT SUM(ID_NATOPERACAO) FROM TB_NATOPERACAO WHERE DESCRICAO = 'LOTE'").ToResultInteger(),
        -900014);
    ds()->Sql("DELETE FROM TB_NATOPERACAO WHERE DESCRICAO = 'LOTE'").ExecSQL();
    // A unique key refused inside a batch is reported with the statement's prefix.
    try {
        ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)").ExecSQLLote({ { "LT1", "X" } });
        FAIL();
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().startsWith("Erro [EXECUTAR SQL]: ")) << e.Mensagem().toStdString();
    }
    try {
        ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)")
            .ParamString("ID", "LT1")
            .ParamString("U", "X")
            .ExecSQL();
        FAIL();
    } catch (const EChaveDuplicada& e) {
        EXPECT_TRUE(e.Mensagem().startsWith("Erro [EXECUTAR SQL]: ")) << e.Mensagem().toStdString();
    }
}

TEST_P(Banco, InsertAndUpdateBuiltFromTheEditedRow)
{
    const qint64 id = TServiceGeral::doMaiorValorCampoInteiro("TB_TRANSPORTADORA", "ID_TRANSPORTADORA") + 1;
    TClientDataSet cds;
    ds()->Sql("SELECT * FROM TB_TRANSPORTADORA WHERE ID_TRANSPORTADORA = :ID").ParamInteger("ID", id).OpenSQL(&cds);
    cds.FieldByName("ID_TRANSPORTADORA").ProviderFlags = pfInUpdate | pfInWhere; // our own key
    cds.Append();
    cds.FieldByName("ID_TRANSPORTADORA").SetAsInteger(id);
    cds.FieldByName("RAZAO_SOCIAL").SetAsString("TRANSPORTES D'ÁGUA LTDA");
    cds.FieldByName("FONE").SetAsString("1133334444");
    TParametros p;
    const QString insert = THelperDataSet::doMontaSQLInsert("TB_TRANSPORTADORA", cds);
    THelperDataSet::doMontaParametrosInsert(p, cds);
    ds()->Sql(insert).SetParams(p).ExecSQL();

    ds()->Sql("SELECT * FROM TB_TRANSPORTADORA WHERE ID_TRANSPORTADORA = :ID").ParamInteger("ID", id).OpenSQL(&cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("RAZAO_SOCIAL").AsString(), "TRANSPORTES D'ÁGUA LTDA");
    cds.FieldByName("ID_TRANSPORTADORA").ProviderFlags = pfInKey;
    cds.Edit();
    cds.FieldByName("FONE").Clear();
    cds.FieldByName("RAZAO_SOCIAL").SetAsString("NOVA RAZAO");
    const QString update = THelperDataSet::doMontaSQLUpdate("TB_TRANSPORTADORA", cds);
    THelperDataSet::doMontaParametrosUpdate(p, cds);
    ds()->Sql(update).SetParams(p).ExecSQL();
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_TRANSPORTADORA WHERE FONE IS NULL AND RAZAO_SOCIAL = 'NOVA RAZAO'")
                  .ToResultInteger(),
        1);
}

TEST_P(Banco, CatalogueTestsMaxValueAndUpsert)
{
    EXPECT_TRUE(TServiceGeral::IsTabelaExiste("TB_NFE"));
    EXPECT_TRUE(TServiceGeral::IsTabelaExiste("tb_nfe_item"));
    EXPECT_FALSE(TServiceGeral::IsTabelaExiste("TB_NADA"));
    EXPECT_TRUE(TServiceGeral::IsCampoExisteNaTabela("TB_EMPRESA", "CERTIFICADO"));
    EXPECT_FALSE(TServiceGeral::IsCampoExisteNaTabela("TB_EMPRESA", "NADA"));
    EXPECT_FALSE(TServiceGeral::IsCampoExisteNaTabela("TB_NADA", "CERTIFICADO"));
    EXPECT_EQ(TServiceGeral::doMaiorValorCampoInteiro("TB_NFE", "NUMERO"), 0);

    const QString upsert
        = THelperDataSet::doMontaSQLUpsert("TB_UNIDADE", { "ID_UNIDADE", "UNIDADE" }, { "ID_UNIDADE" });
    ds()->Sql(upsert).ParamString("ID_UNIDADE", "UP1").ParamString("UNIDADE", "PRIMEIRA").ExecSQL();
    ds()->Sql(upsert).ParamString("ID_UNIDADE", "UP1").ParamString("UNIDADE", "SEGUNDA").ExecSQL();
    EXPECT_EQ(ds()->Sql("SELECT UNIDADE FROM TB_UNIDADE WHERE ID_UNIDADE = 'UP1'").ToResultString(), "SEGUNDA");
}

TEST_P(Banco, EmittersRegimeListsAndPermission)
{
    EXPECT_FALSE(TServiceGeral::IsEmpresaSimplesNacional(999999));
    const int normal = novoEmissor(3);
    const int simples = novoEmissor(1);
    const int mei = novoEmissor(4, "INATIVO");
    EXPECT_FALSE(TServiceGeral::IsEmpresaSimplesNacional(normal));
    EXPECT_TRUE(TServiceGeral::IsEmpresaSimplesNacional(simples));
    EXPECT_TRUE(TServiceGeral::IsEmpresaSimplesNacional(mei));

    dm->fIdEmpresaEmissora = 0;
    dm->doCarregaCodigosFiscais();
    EXPECT_FALSE(dm->cdsCstCsosn.Locate("ID_CST", "101")); // no emitter: normal regime
    EXPECT_TRUE(dm->cdsCstCsosn.Locate("ID_CST", "00"));
    // in code order: the list opens on 00, not on a code of both regimes (61)
    EXPECT_EQ(dm->cdsCstCsosn.Valor(0, dm->cdsCstCsosn.FieldByName("ID_CST").Index()).toString().trimmed(), "00");
    EXPECT_EQ(dm->cdsOrigem.FieldByName("ROTULO").AsString().left(4), "0 - ");
    dm->fIdEmpresaEmissora = simples;
    dm->doCarregaCodigosFiscais();
    EXPECT_TRUE(dm->cdsCstCsosn.Locate("ID_CST", "101"));
    EXPECT_FALSE(dm->cdsCstCsosn.Locate("ID_CST", "00"));
    EXPECT_EQ(dm->cdsCstCsosn.Valor(0, dm->cdsCstCsosn.FieldByName("ID_CST").Index()).toString().trimmed(), "101");
    EXPECT_TRUE(gravador->Dialogos.empty());

    dm->doLocalizaEmissor(); // empty list: nothing to do
    dm->doCarregaEmissores();
    EXPECT_GE(dm->cdsEmissores.RecordCount(), 3);
    EXPECT_EQ(dm->cdsEmissores.FieldByName("LABEL").AsString().right(17), " - 12345678000195");
    dm->fIdEmpresaEmissora = 0;
    EXPECT_THROW(dm->doLocalizaEmissor(), EErro);
    dm->fIdEmpresaEmissora = 999999;
    EXPECT_THROW(dm->doLocalizaEmissor(), EErro);
    dm->fIdEmpresaEmissora = normal;
    dm->doLocalizaEmissor();
    EXPECT_NO_THROW(Tdm::doVerificaPermissao());
    dm->fIdEmpresaEmissora = mei;
    dm->doLocalizaEmissor();
    EXPECT_THROW(Tdm::doVerificaPermissao(), EAbort);
    ASSERT_EQ(gravador->Dialogos.size(), 1u);
    EXPECT_EQ(gravador->Dialogos[0].Titulo, "ALERTA !");
    EXPECT_TRUE(gravador->Dialogos[0].Mensagem.startsWith("Emissor selecionado está INATIVO."));
}

TEST_P(Banco, CodeDrivenColumnsAndVersionLog)
{
    ds()->Sql("ALTER TABLE TB_PRODUTO DROP REDUCAO_BC_ICMS_ST").ExecSQL();
    EXPECT_FALSE(TServiceGeral::IsCampoExisteNaTabela("TB_PRODUTO", "REDUCAO_BC_ICMS_ST"));
    Tdm::doAtualizacaoVersao3000();
    EXPECT_TRUE(gravador->Dialogos.empty()) << gravador->Dialogos.front().Mensagem.toStdString();
    EXPECT_TRUE(TServiceGeral::IsCampoExisteNaTabela("TB_PRODUTO", "REDUCAO_BC_ICMS_ST"));

    EXPECT_TRUE(TServiceLogAtualizacao::IsTabelaExiste("TB_LOG_VERSAO"));
    EXPECT_FALSE(TServiceLogAtualizacao::IsVersaoExiste(""));
    EXPECT_TRUE(TServiceLogAtualizacao::IsVersaoExiste(THelperSystem::doGetBuildInfo())); // recorded by creation
    if (GetParam().Tipo == tipos_teste::TTipoTeste::SQLite)
        QThread::sleep(1); // its CURRENT_TIMESTAMP counts whole seconds
    TServiceLogAtualizacao::doInsert("3.0.1.0");
    EXPECT_TRUE(TServiceLogAtualizacao::IsVersaoExiste("3.0.1.0"));
    EXPECT_FALSE(TServiceLogAtualizacao::IsVersaoExiste("3.0.2.0"));
    EXPECT_EQ(TServiceLogAtualizacao::UltimaVersaoNoBanco(), "3.0.1.0");
}

// A statement run directly goes as written: in a Firebird block (an update script's), ":X" is the block's
// own variable, not a placeholder.
TEST_P(Banco, DirectStatementsRunAsWritten)
{
    if (conexao->TipoBanco() != tbFirebird)
        GTEST_SKIP() << "blocos de PSQL são do Firebird";
    conexao->ExecuteSQLDireto("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN SELECT COUNT(*) FROM TB_UNIDADE INTO :X; "
                              "IF (:X > 0) THEN INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES ('EB1', 'B'); END");
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'EB1'").ToResultInteger(), 1);
}

TEST_P(Banco, CreatingOverAnExistingDatabaseChangesNothing)
{
    try {
        TCriadorBanco::Criar(parametros(GetParam()), NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
        FAIL();
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().contains("já possui tabelas")) << e.Mensagem().toStdString();
    }
    conexao = banco(GetParam());
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_CIDADE").ToResultInteger(), 5571);
}

TEST_P(Banco, SqlAndFieldLogsWhenSwitchedOn)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    THelperSystem::doDefineDiretorioBase(dir.path());
    THelperIni::doGravaBoolean("PARAMETROS", "GRAVAR_LOG_SQL", "", true);
    THelperIni::doGravaBoolean("PARAMETROS", "GRAVAR_LOG_CAMPOS", "", true);
    ds()->Sql("SELECT COUNT(*) FROM TB_CIDADE WHERE ID_UF = :UF").ParamString("UF", "AC").ToResultInteger();
    TClientDataSet cds;
    cds.AddField("CERTIFICADO_SENHA", TFieldType::ftString, 50);
    cds.CreateDataSet();
    cds.Append();
    cds.FieldByName("CERTIFICADO_SENHA").SetAsString("segredo");
    THelperDataSet::doMontaSQLInsert("TB_X", cds);
    THelperSystem::doDefineDiretorioBase(QString());
    QDir::setCurrent(anterior);

    const QStringList arquivos = QDir(dir.path() + "/Log/SQL").entryList(QDir::Files);
    ASSERT_EQ(arquivos.size(), 1);
    EXPECT_TRUE(arquivos[0].startsWith("LogSQL_"));
    QFile sql(dir.path() + "/Log/SQL/" + arquivos[0]);
    sql.open(QIODevice::ReadOnly);
    const QString texto = QString::fromUtf8(sql.readAll());
    EXPECT_TRUE(texto.contains("WHERE ID_UF = :UF")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("PARAM [UF] -> AC"));
    QFile campos(dir.path() + "/Log/logSQL.txt");
    campos.open(QIODevice::ReadOnly);
    const QString linhas = QString::fromUtf8(campos.readAll());
    EXPECT_TRUE(linhas.contains("CAMPO [CERTIFICADO_SENHA] -> ********"));
    EXPECT_FALSE(linhas.contains("segredo"));
}

// A log that cannot be written never costs the statement: it runs, and the user hears of the log once.
TEST_P(Banco, StatementRunsWhenItsLogCannotBeWritten)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    THelperSystem::doDefineDiretorioBase(dir.path());
    THelperLog::doReiniciaEstado();
    THelperIni::doGravaBoolean("PARAMETROS", "GRAVAR_LOG_SQL", "", true);
    QFile bloqueio(dir.path() + "/Log");
    bloqueio.open(QIODevice::WriteOnly); // a file where the log folder should be
    bloqueio.close();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            ds()->Sql("SELECT COUNT(*) FROM TB_CIDADE WHERE ID_UF = :UF").ParamString("UF", "AC").ToResultInteger(),
            22);
    THelperSystem::doDefineDiretorioBase(QString());
    QDir::setCurrent(anterior);
    ASSERT_EQ(gravador->Dialogos.size(), 1u);
    EXPECT_EQ(gravador->Dialogos[0].Titulo, "ERRO");
    EXPECT_TRUE(gravador->Dialogos[0].Mensagem.contains("log")) << gravador->Dialogos[0].Mensagem.toStdString();
}

// Two desks saving new registry rows (or NF-e) at the same moment on one database: every save succeeds
// and the keys are still the largest + 1, with no gap and no repeat. Half the saves run inside a
// transaction, as multi-row saves do.
TEST_P(Banco, TwoDesksSavingAtOnceNeverGetTheSameKey)
{
    const qint64 antes = TServiceGeral::doMaiorValorCampoInteiro("TB_NATOPERACAO", "ID_NATOPERACAO");
    constexpr int porMesa = 30;
    std::latch largada(2);
    QStringList erros[2];
    auto mesa = [&](int aMesa) {
        iConexaoPtr c = conectar(GetParam()); // a connection belongs to the thread that made it
        largada.arrive_and_wait();
        for (int i = 0; i < porMesa; ++i) {
            try {
                const bool transacao = i % 2 == 1;
                if (transacao)
                    c->AbrirTransacao();
                TGeradorChave::doInserirComChave(c, "TB_NATOPERACAO", "ID_NATOPERACAO", [&](qint64 aChave) {
                    TFactoryDataset::New()
                        ->Connection(c)
                        .Sql("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (:ID, :D)")
                        .ParamInteger("ID", aChave)
                        .ParamString("D", QStringLiteral("MESA %1").arg(aMesa))
                        .ExecSQL();
                });
                if (transacao)
                    c->FecharTransacao();
            } catch (const std::exception& e) {
                c->CancelarTransacao();
                erros[aMesa] << MensagemDe(e);
            }
        }
    };
    std::thread a(mesa, 0), b(mesa, 1);
    a.join();
    b.join();
    EXPECT_TRUE(erros[0].isEmpty()) << erros[0].join("\n").toStdString();
    EXPECT_TRUE(erros[1].isEmpty()) << erros[1].join("\n").toStdString();
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_NATOPERACAO WHERE ID_NATOPERACAO > :A")
                  .ParamInteger("A", antes)
                  .ToResultInteger(),
        2 * porMesa);
    EXPECT_EQ(TServiceGeral::doMaiorValorCampoInteiro("TB_NATOPERACAO", "ID_NATOPERACAO"), antes + 2 * porMesa);
}

// NF-e numbers: the largest number of the emitter, series and environment + 1, never below the emitter's
// next-number setting; a number taken meanwhile by another desk is skipped.
TEST_P(Banco, ScopedKeysStartAtTheFloorAndSkipATakenNumber)
{
    const int emissor = novoEmissor(3);
    auto inserirNfe = [&](int aSerie, const QString& aAmbiente, qint64 aNumero) {
        ds()->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE) VALUES (:E, :S, :N, :A)")
            .ParamInteger("E", emissor)
            .ParamInteger("S", aSerie)
            .ParamInteger("N", aNumero)
            .ParamString("A", aAmbiente)
            .ExecSQL();
    };
    inserirNfe(1, "P", 500); // another environment does not count
    const QList<TGeradorChave::TFiltro> escopo { { "ID_EMPRESA", emissor }, { "SERIE", 1 }, { "AMBIENTE", "H" } };
    auto proximo = [&](qint64 aMinimo, const std::function<void()>& aAntes = {}) {
        return TGeradorChave::doInserirComChave(
            conexao, "TB_NFE", "NUMERO",
            [&](qint64 aNumero) {
                if (aAntes)
                    aAntes();
                inserirNfe(1, "H", aNumero);
            },
            escopo, aMinimo);
    };
    EXPECT_EQ(proximo(10), 10);
    EXPECT_EQ(proximo(1), 11);
    bool outraMesa = false;
    // Another desk saves number 12 between our reading and our insert.
    EXPECT_EQ(proximo(1,
                  [&] {
                      if (!std::exchange(outraMesa, true))
                          inserirNfe(1, "H", 12);
                  }),
        13);
    EXPECT_EQ(TGeradorChave::doMaiorValor(conexao, "TB_NFE", "NUMERO", escopo), 13);
}

// The physical connection behind the shared one, told by the database itself (SQLite has no connection
// number: a per-connection setting marked on it stands in).
qint64 conexaoFisica(const iConexaoPtr& aConexao, bool aMarcar = false)
{
    static int marca = 1000;
    auto d = TFactoryDataset::New();
    d->Connection(aConexao);
    switch (aConexao->TipoBanco()) {
    case tbSQLite:
        if (aMarcar)
            aConexao->ExecuteSQLDireto(QStringLiteral("PRAGMA cache_size = -%1").arg(++marca));
        return -d->Sql("PRAGMA cache_size").ToResultInteger();
    case tbPostgreSQL:
        return d->Sql("SELECT pg_backend_pid()").ToResultInteger();
    case tbMySQL:
        return d->Sql("SELECT CONNECTION_ID()").ToResultInteger();
    default:
        return d->Sql("SELECT CURRENT_CONNECTION FROM RDB$DATABASE").ToResultInteger();
    }
}

bool temPool(TCelula aCelula) { return aCelula.Motor != 1; }

TEST_P(Banco, ClosingHandsThePhysicalConnectionToThePoolAndTheNextOpeningTakesItBack)
{
    if (!temPool(GetParam()))
        GTEST_SKIP() << "o motor 1 fecha a conexão de fato";
    conexao->Desconectar();
    TConexaoBase::doLiberarConexoes();
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
    const qint64 fisica = conexaoFisica(conexao, true);

    // After a statement outside a transaction and after a committed transaction the caller sees a closed
    // connection, and the next statement runs on the same physical one.
    ds()->Sql("UPDATE TB_ORIGEM SET DESCRICAO = DESCRICAO WHERE ID_ORIGEM = -1").ExecSQL();
    EXPECT_FALSE(conexao->isConectado());
    EXPECT_EQ(TPoolConexoes::Ociosas(), 1);
    EXPECT_EQ(conexaoFisica(conexao), fisica);
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);

    conexao->AbrirTransacao();
    ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)")
        .ParamString("ID", "PL1")
        .ParamString("U", "P")
        .ExecSQL();
    conexao->FecharTransacao();
    EXPECT_FALSE(conexao->isConectado());
    EXPECT_EQ(TPoolConexoes::Ociosas(), 1);
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'PL1'").ToResultInteger(), 1);
    EXPECT_EQ(conexaoFisica(conexao), fisica);

    // Released for good: the next opening attaches anew.
    conexao->Desconectar();
    TConexaoBase::doLiberarConexoes();
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
    EXPECT_NE(conexaoFisica(conexao), fisica);
}

TEST_P(Banco, ATransactionInFlightNeverGoesToThePool)
{
    if (!temPool(GetParam()))
        GTEST_SKIP() << "o motor 1 fecha a conexão de fato";
    conexao->Desconectar();
    TConexaoBase::doLiberarConexoes();
    conexao->AbrirTransacao();
    const qint64 fisica = conexaoFisica(conexao, true);
    ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)")
        .ParamString("ID", "PL2")
        .ParamString("U", "P")
        .ExecSQL();
    // Closed in the middle of the transaction (or cancelled): rolled back and closed, not kept.
    conexao->Desconectar();
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'PL2'").ToResultInteger(), 0);
    EXPECT_NE(conexaoFisica(conexao), fisica);

    conexao->AbrirTransacao();
    ds()->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :U)")
        .ParamString("ID", "PL3")
        .ParamString("U", "P")
        .ExecSQL();
    conexao->CancelarTransacao();
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'PL3'").ToResultInteger(), 0);
}

TEST_P(Banco, ABrokenPooledConnectionIsReplaced)
{
    if (!temPool(GetParam()))
        GTEST_SKIP() << "o motor 1 fecha a conexão de fato";
    if (conexao->TipoBanco() == tbSQLite)
        GTEST_SKIP() << "uma conexão SQLite não se rompe por fora (arquivo do próprio processo)";
    conexao->Desconectar();
    TConexaoBase::doLiberarConexoes();
    const qint64 fisica = conexaoFisica(conexao);
    iConexaoPtr outra = conectar(GetParam());
    outra->Conectar(); // its own attachment: the pool is empty
    conexao->Desconectar();
    ASSERT_EQ(TPoolConexoes::Ociosas(), 1);
    // The server (or the engine) ends the idle connection behind the program's back.
    switch (conexao->TipoBanco()) {
    case tbPostgreSQL:
        outra->ExecuteSQLDireto(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(fisica));
        break;
    case tbMySQL:
        outra->ExecuteSQLDireto(QStringLiteral("KILL %1").arg(fisica));
        break;
    default:
        outra->ExecuteSQLDireto(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1").arg(fisica));
        break;
    }
    if (conexao->TipoBanco() == tbPostgreSQL)
        QThread::msleep(200); // the backend ends a moment after being told
    // The next statement works, on a new physical connection.
    EXPECT_EQ(ds()->Sql("SELECT COUNT(*) FROM TB_ORIGEM").ToResultInteger(), 9);
    EXPECT_NE(conexaoFisica(conexao), fisica);
    outra->Desconectar();
    TConexaoBase::doLiberarConexoes();
}

TEST_P(Banco, ASettingsChangeEmptiesThePool)
{
    if (!temPool(GetParam()))
        GTEST_SKIP() << "o motor 1 fecha a conexão de fato";
    conexao->Desconectar();
    iConexaoPtr outra = conectar(GetParam());
    auto d = TFactoryDataset::New();
    d->Connection(outra);
    EXPECT_EQ(d->Sql("SELECT COUNT(*) FROM TB_ORIGEM").ToResultInteger(), 9);
    outra->Desconectar();
    ASSERT_GE(TPoolConexoes::Ociosas(), 1);
    // The settings window applies other values to the connection.
    outra->DataBase(QStringLiteral("outro_banco")).LerParametros();
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
}

INSTANTIATE_TEST_SUITE_P(Celulas,
    Banco,
    ::testing::ValuesIn([] {
        using enum tipos_teste::TTipoTeste;
        return std::vector<TCelula> { { 0, Firebird }, { 0, SQLite }, { 0, PostgreSQL }, { 0, MariaDB },
            { 0, FirebirdServidor }, { 1, Firebird }, { 1, SQLite }, { 1, PostgreSQL }, { 1, MariaDB },
            { 1, FirebirdServidor }, { 2, SQLite }, { 2, PostgreSQL } };
        // Not {2, MariaDB}: POCO 1.11's MySQL connector crashes reading a LONGBLOB column (LOB::assignRaw).
    }()),
    [](const ::testing::TestParamInfo<TCelula>& i) {
        return "Motor" + std::to_string(i.param.Motor) + "_" + tipos_teste::Nome(i.param.Tipo);
    });

TEST(Conexao, FactoryDefaultsPortsAndRefusals)
{
    QTemporaryDir dir;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // No INI: a Firebird connection of engine 0 on port 3050 with empty settings.
    iConexaoPtr c = TFactoryConexao::New();
    auto* qt = dynamic_cast<TConexaoQtSql*>(c.get());
    ASSERT_NE(qt, nullptr);
    EXPECT_EQ(c->TipoBanco(), tbFirebird);
    EXPECT_EQ(qt->FPorta(), "3050");
    EXPECT_EQ(qt->FDriver(), "FB");
    EXPECT_EQ(qt->FDatabase(), "");
    c->Porta("8082");
    EXPECT_EQ(qt->FPorta(), "3050");
    auto pg = TFactoryConexao::New(tbPostgreSQL, 0);
    pg->Porta("8082");
    EXPECT_EQ(dynamic_cast<TConexaoQtSql*>(pg.get())->FPorta(), "8082");
    pg->Porta("");
    EXPECT_EQ(dynamic_cast<TConexaoQtSql*>(pg.get())->FPorta(), "5432");
    auto mssql = TFactoryConexao::New(tbSQLServer, 0);
    mssql->Porta("");
    EXPECT_EQ(dynamic_cast<TConexaoQtSql*>(mssql.get())->FPorta(), "1432");
    for (int engine : { 3, 4 }) {
        try {
            TFactoryConexao::New(tbFirebird, engine);
            FAIL();
        } catch (const EErro& e) {
            EXPECT_EQ(e.Mensagem(), "Componente de Acesso RESTDW não implementado !");
        }
    }
    // Every engine keeps the port rules and names its own default driver.
    auto soci = TFactoryConexao::New(tbPostgreSQL, 1);
    soci->Porta("8082").Driver("");
    EXPECT_EQ(dynamic_cast<TConexaoBase*>(soci.get())->FPorta(), "8082");
    EXPECT_EQ(dynamic_cast<TConexaoBase*>(soci.get())->FDriver(), "postgresql-9");
    // Firebird is opened by engines 0 and 1; POCO has no connector for it.
    try {
        TFactoryConexao::New(tbFirebird, 2);
        FAIL();
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().contains("não abre bancos Firebird")) << e.Mensagem().toStdString();
    }
    auto fb = TFactoryConexao::New(tbFirebird, 1);
    fb->DataBase("/dados/NOTIVO.FDB").Password("x y").Porta("").Driver("");
    auto* fbSoci = dynamic_cast<TConexaoSoci*>(fb.get());
    ASSERT_NE(fbSoci, nullptr);
    EXPECT_EQ(fbSoci->FDriver(), "firebird-2.5");
    // No server: the file itself, opened by the embedded engine; with one, host/port:file.
    fb->LerParametros();
    EXPECT_EQ(fbSoci->TextoConexao(), "service=/dados/NOTIVO.FDB user=SYSDBA password='x y' charset=UTF8");
    fb->Server("192.168.0.10").LerParametros();
    EXPECT_EQ(
        fbSoci->TextoConexao(), "service=192.168.0.10/3050:/dados/NOTIVO.FDB user=SYSDBA password='x y' charset=UTF8");
    // POCO's MySQL connector crashes on LONGBLOB columns: engine 2 refuses MySQL/MariaDB before connecting.
    try {
        TFactoryConexao::New(tbMySQL, 2);
        FAIL();
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(),
            "O componente de acesso POCO Data (TIPO_ENGINE 2) não abre bancos MySQL/MariaDB: use TIPO_ENGINE 0 ou 1.");
    }
    for (auto [tipo, driver] : { std::pair { tbPostgreSQL, "" }, std::pair { tbSQLite, "Sqlite" } }) {
        auto poco = TFactoryConexao::New(tipo, 2);
        poco->Driver("");
        EXPECT_EQ(dynamic_cast<TConexaoBase*>(poco.get())->FDriver(), driver);
    }
    EXPECT_THROW(TFactoryConexao::New(9, 0), EErro);
    TFactoryConexao::DefinirAtuais(tbFirebird, 3);
    EXPECT_THROW(TFactoryDataset::New(), EErro);
    TFactoryConexao::DefinirAtuais(tbFirebird, 0);
    QDir::setCurrent(anterior);
}

namespace {
// Drops the server test databases at the end of the run.
class Limpeza : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // Connections closed while the client libraries are still loaded (and the databases free to drop).
        for (auto& [celula, conexao] : criados())
            conexao->Desconectar();
        criados().clear();
        for (auto tipo : tipos_teste::Todos())
            for (int motor = 0; motor < 3; ++motor)
                tipos_teste::Descartar(tipo, QStringLiteral("teste_%1").arg(motor));
        tipos_teste::EncerrarFirebirdEmbutido();
    }
};
const auto* limpeza = ::testing::AddGlobalTestEnvironment(new Limpeza);
} // namespace
