/*
 * Gives the registry tests a fixture whose parameter is the database kind, with one cached
 * connection per kind shared by the whole run. SetUp gets or creates that connection through
 * Banco, builds the TdmDados that the SQL helpers reach through TdmDados::Conexao(), and empties
 * the tables; TearDown undoes this. A global environment drops the cached connections after the
 * last test and then discards the server databases. Since the databases are shared, a case must
 * not rely on rows left by another.
 */
#pragma once

// Registry services on every database kind this machine reaches: embedded Firebird and SQLite always,
// PostgreSQL and MariaDB when their servers are named (see tests/comum/TiposBancoTeste.h). Each kind's database is
// created once per run (the binary runs as a whole); every case starts from empty registries, in a temporary working
// folder with its own secret-protection key.

#include "../comum/TiposBancoTeste.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

class BancosTeste : public ::testing::TestWithParam<TTipoBanco>
{
public:
    static tipos_teste::TTipoTeste Tipo(TTipoBanco aTipo) { return tipos_teste::Tipo(aTipo); }
    static std::string Nome(const ::testing::TestParamInfo<TTipoBanco>& aInfo)
    {
        return tipos_teste::Nome(Tipo(aInfo.param));
    }
    static void FecharBancos() { Criados().clear(); }

protected:
    static QTemporaryDir& Pasta()
    {
        static QTemporaryDir dir;
        return dir;
    }

    static TParametrosBanco Parametros(TTipoBanco aTipo)
    {
        return tipos_teste::Parametros(Tipo(aTipo), QStringLiteral("notivo_cadastros"), Pasta().path());
    }

    static std::map<TTipoBanco, iConexaoPtr>& Criados()
    {
        static std::map<TTipoBanco, iConexaoPtr> criados;
        return criados;
    }

    static iConexaoPtr Banco(TTipoBanco aTipo)
    {
        std::map<TTipoBanco, iConexaoPtr>& criados = Criados();
        // Runs before the cache lookup, so a reused connection also makes its kind the current
        // one.
        TFactoryConexao::DefinirAtuais(aTipo, 0);
        auto it = criados.find(aTipo);
        if (it != criados.end())
            return it->second;
        const TParametrosBanco p = Parametros(aTipo);
        TCriadorBanco::Criar(p, QStringLiteral(NOTIVO_SOURCE_DIR "/db"), QStringLiteral(NOTIVO_REFERENCE_DIR));
        iConexaoPtr c = TFactoryConexao::New(aTipo, 0);
        c->DataBase(p.Banco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver(QString());
        c->LerParametros();
        // Stored last: when creation throws, nothing is cached and the next case tries again.
        criados[aTipo] = c;
        return c;
    }

    void SetUp() override
    {
        // A skip leaves SetUp here, with fConexao and fDm still null; TearDown runs all the same
        // and tests for that.
        if (!tipos_teste::Disponivel(Tipo(GetParam())))
            GTEST_SKIP() << tipos_teste::MotivoIndisponivel(Tipo(GetParam()));
        ASSERT_TRUE(fDir.isValid());
        fDirAnterior = QDir::currentPath();
        QDir::setCurrent(fDir.path());
        qputenv("NOTIVO_CHAVE_ARQUIVO", QDir(fDir.path()).filePath(QStringLiteral("notivo.chave")).toUtf8());
        fConexao = Banco(GetParam());
        fDm = std::make_unique<TdmDados>(fConexao);
        fAlertas = std::make_shared<TAlertaGravador>();
        TfrmWindowsAlert::doInstalaBackend(fAlertas);
        Limpar();
    }

    void TearDown() override
    {
        // A case that failed midway may leave a transaction open; it is cancelled before Limpar
        // runs its deletes.
        if (fConexao && fConexao->isTransacaoAberta())
            fConexao->CancelarTransacao();
        // Limpar goes through TdmDados::Conexao(), so it runs before fDm is released.
        if (fDm)
            Limpar();
        fDm.reset();
        // Leaves the temporary folder before fDir's destructor removes it.
        if (!fDirAnterior.isEmpty())
            QDir::setCurrent(fDirAnterior);
    }

    void Limpar()
    {
        // Children come before parents: items and events before TB_NFE, and TB_NFE before the
        // people and emitters it names.
        for (const char* t : { "TB_NFE_ITEM", "TB_NFE_EVENTO", "TB_NFE_INUTILIZACAO", "TB_NFE", "TB_PESSOA",
                 "TB_PRODUTO", "TB_EMPRESA", "TB_IBPT" })
            Executa(QStringLiteral("DELETE FROM ") + QLatin1String(t));
        // Only codes starting with 99 go; the other reference rows stay for later cases.
        Executa(QStringLiteral("DELETE FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB LIKE '99%'"));
    }

    static void Executa(const QString& aSql)
    {
        TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ExecSQL();
    }
    static qint64 Conta(const QString& aSql)
    {
        return TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ToResultInteger();
    }
    static QString Texto(const QString& aSql)
    {
        return TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ToResultString().trimmed();
    }

    QTemporaryDir fDir;
    QString fDirAnterior;
    iConexaoPtr fConexao;
    std::unique_ptr<TdmDados> fDm;
    std::shared_ptr<TAlertaGravador> fAlertas;
};

// The connections close before the program's static objects (the SQL drivers among them) go away.
class TFechaBancos : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // Closing comes first, so the cache holds no connection to a database about to be
        // discarded.
        BancosTeste::FecharBancos();
        for (TTipoBanco t : { tbPostgreSQL, tbMySQL })
            tipos_teste::Descartar(BancosTeste::Tipo(t), QStringLiteral("notivo_cadastros"));
    }
};
// googletest owns and deletes the environment; inline keeps it to one registration however many
// files include this header.
inline ::testing::Environment* const gFechaBancos = ::testing::AddGlobalTestEnvironment(new TFechaBancos);

#define NOTIVO_BANCOS_TESTE(Suite)                                                                                     \
    INSTANTIATE_TEST_SUITE_P(                                                                                          \
        Bancos, Suite, ::testing::Values(tbFirebird, tbSQLite, tbPostgreSQL, tbMySQL), BancosTeste::Nome)
