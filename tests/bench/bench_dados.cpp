// Benchmark (not a test): per database kind, 20 000 IBPT-like rows inserted in one transaction with one
// prepared statement, and the newest 100 of 100 000 NF-e headers opened as the NF-e list opens them.
// Every access engine (TIPO_ENGINE 0 Qt SQL, 1 SOCI, 2 POCO Data) on every kind it opens, side by side.
// Usage: bench_dados [firebird] [sqlite] [postgresql]   (PostgreSQL reads NOTIVO_TEST_PG_* like the tests);
// BENCH_MOTORES=0,1 limits the engines.
// With BENCH_UMA_TRANSACAO set, the 21 list queries run inside one transaction instead of one each: the
// difference is the cost of a transaction per statement (on Firebird, a forced write at every commit).
#include "core/EErro.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <unistd.h>

namespace {
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void medir(TTipoBanco aTipo, int aMotor, const QString& aNome, QTextStream& out)
{
    QTemporaryDir dir;
    TParametrosBanco p;
    p.Tipo = aTipo;
    if (aTipo == tbPostgreSQL) {
        p.Banco = QStringLiteral("notivo_bench_%1_%2").arg(getpid()).arg(aMotor);
        p.Servidor = qEnvironmentVariable("NOTIVO_TEST_PG_SERVIDOR", "127.0.0.1");
        p.Porta = qEnvironmentVariable("NOTIVO_TEST_PG_PORTA");
        p.Usuario = qEnvironmentVariable("NOTIVO_TEST_PG_USUARIO", "postgres");
        p.Senha = qEnvironmentVariable("NOTIVO_TEST_PG_SENHA");
    } else {
        p.Banco = dir.path() + (aTipo == tbFirebird ? "/bench.fdb" : "/bench.db");
        p.Usuario = aTipo == tbFirebird ? "SYSDBA" : "";
    }
    TCriadorBanco::Criar(p, NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
    iConexaoPtr c = TFactoryConexao::New(aTipo, aMotor);
    c->DataBase(p.Banco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver("").LerParametros();
    TdmDados dm(c);
    auto ds = [&] {
        auto d = TFactoryDataset::New();
        d->Connection(c);
        return d;
    };
    ds()->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('BENCH', '12345678000195', 3)").ExecSQL();
    const int empresa = static_cast<int>(ds()->Sql("SELECT MAX(ID_EMPRESA) FROM TB_EMPRESA").ToResultInteger());

    QList<QVariantList> ibpt;
    for (int i = 0; i < 20000; ++i)
        ibpt << QVariantList { QStringLiteral("%1").arg(10000000 + i), QString(), 0,
            QStringLiteral("PRODUTO DE TESTE NUMERO %1 COM DESCRICAO MEDIA").arg(i), 13.45, 15.2, 18.0, 0.0,
            QDate(2026, 1, 1), QDate(2026, 6, 30), QStringLiteral("26.1.A") };
    QElapsedTimer t;
    t.start();
    c->AbrirTransacao();
    ds()->Sql("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, DESCRICAO, ALIQ_NACIONAL, ALIQ_IMPORTADO, ALIQ_ESTADUAL, "
              "ALIQ_MUNICIPAL, DATA_INICIO, DATA_FIM, VERSAO) VALUES (:A, :B, :C, :D, :E, :F, :G, :H, :I, :J, :K)")
        .ExecSQLLote(ibpt);
    c->FecharTransacao();
    const double msIbpt = t.nsecsElapsed() / 1e6;

    QList<QVariantList> notas;
    for (int i = 1; i <= 100000; ++i)
        notas << QVariantList { empresa, 1, i, QStringLiteral("H"), QStringLiteral("E"),
            QDateTime(QDate(2026, 1, 1).addDays(i % 300), QTime(10, 0)), 1234.56 };
    c->AbrirTransacao();
    ds()->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, DT_EMISSAO, VL_TOTAL_NF) "
              "VALUES (:A, :B, :C, :D, :E, :F, :G)")
        .ExecSQLLote(notas);
    c->FecharTransacao();

    // A server keeps its statistics current after bulk loads (autovacuum); do the same here so the list
    // query is planned as it would be in use.
    if (aTipo == tbPostgreSQL)
        c->ExecuteSQLDireto("ANALYZE TB_NFE");
    std::vector<double> tempos;
    int linhas = 0;
    c->Conectar();
    const bool umaTransacao = qEnvironmentVariableIsSet("BENCH_UMA_TRANSACAO");
    if (umaTransacao)
        c->AbrirTransacao();
    for (int r = 0; r < 21; ++r) {
        TClientDataSet cds;
        t.restart();
        auto d = ds();
        d->Select("N.*").From("TB_NFE N").Where("N.ID_EMPRESA = :ID").OrderDesc("N.NUMERO").Limit(100);
        d->ParamInteger("ID", empresa).OpenSQL(&cds);
        tempos.push_back(t.nsecsElapsed() / 1e6);
        linhas = cds.RecordCount();
    }
    out << QStringLiteral("motor %1 ").arg(aMotor)
        << QStringLiteral("%1: 20000 linhas IBPT em uma transação: %2 ms (%3 linhas/s); 100 NF-e mais novas de "
                          "100000: %4 ms (mediana de 21, %5 linhas%6)")
               .arg(aNome)
               .arg(msIbpt, 0, 'f', 0)
               .arg(20000.0 / (msIbpt / 1000.0), 0, 'f', 0)
               .arg(mediana(tempos), 0, 'f', 2)
               .arg(linhas)
               .arg(umaTransacao ? QStringLiteral(", numa transação") : QString())
        << Qt::endl;
    c->CancelarTransacao();
    c->Desconectar();
    if (aTipo == tbPostgreSQL) {
        iConexaoPtr m = TFactoryConexao::New(tbPostgreSQL, 0);
        m->DataBase("postgres")
            .User(p.Usuario)
            .Password(p.Senha)
            .Porta(p.Porta)
            .Server(p.Servidor)
            .Driver("")
            .LerParametros();
        m->ExecuteSQLDireto("DROP DATABASE IF EXISTS " + p.Banco + " WITH (FORCE)");
    }
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList tipos = app.arguments().mid(1);
    if (tipos.isEmpty())
        tipos = { "firebird", "sqlite", "postgresql" };
    QList<int> motores { 0, 1, 2 };
    if (qEnvironmentVariableIsSet("BENCH_MOTORES")) {
        motores.clear();
        for (const QString& m : qEnvironmentVariable("BENCH_MOTORES").split(QLatin1Char(',')))
            motores << m.toInt();
    }
    try {
        for (const QString& t : tipos) {
            for (int motor : motores) {
                if (t == "firebird" && motor == 0) // only engine 0 opens Firebird (see TConexaoSoci, TConexaoPoco)
                    medir(tbFirebird, motor, "Firebird embarcado", out);
                else if (t == "sqlite")
                    medir(tbSQLite, motor, "SQLite", out);
                else if (t == "postgresql" && !qEnvironmentVariable("NOTIVO_TEST_PG_PORTA").isEmpty())
                    medir(tbPostgreSQL, motor, "PostgreSQL", out);
            }
        }
    } catch (const std::exception& e) {
        out << "erro: " << MensagemDe(e) << Qt::endl;
        return 1;
    }
    return 0;
}
