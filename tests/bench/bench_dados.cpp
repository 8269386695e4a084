// Benchmark (not a test): per database kind, 20 000 IBPT-like rows inserted in one transaction with one
// prepared statement, and the newest 100 of 100 000 NF-e headers opened as the NF-e list opens them.
// Every access engine (TIPO_ENGINE 0 Qt SQL, 1 SOCI, 2 POCO Data) on every kind it opens, side by side.
// Usage: bench_dados [Firebird] [FirebirdServidor] [SQLite] [PostgreSQL] [MariaDB]   (the servers are the
// tests' own: NOTIVO_TEST_PG_*, NOTIVO_TEST_MYSQL_*, NOTIVO_TEST_FBSRV_*); BENCH_MOTORES=0,1 limits the engines.
// With BENCH_UMA_TRANSACAO set, the 21 list queries run inside one transaction instead of one each: the
// difference is the cost of a transaction per statement (on Firebird, a forced write at every commit).
#include "../comum/TiposBancoTeste.h"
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

void medir(tipos_teste::TTipoTeste aTipoTeste, int aMotor, QTextStream& out)
{
    QTemporaryDir dir;
    const QString nome = QStringLiteral("bench_%1").arg(aMotor);
    const TParametrosBanco p = tipos_teste::Parametros(aTipoTeste, nome, dir.path());
    const TTipoBanco tipo = p.Tipo;
    tipos_teste::Conectar(p, aMotor); // an engine refusing the kind raises here, before any creation
    TCriadorBanco::Criar(p, NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
    iConexaoPtr c = tipos_teste::Conectar(p, aMotor);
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
    if (tipo == tbPostgreSQL)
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
    out << QStringLiteral("motor %1 ").arg(aMotor) << QString::fromStdString(tipos_teste::Nome(aTipoTeste))
        << QStringLiteral(": 20000 linhas IBPT em uma transação: %1 ms (%2 linhas/s); 100 NF-e mais novas de "
                          "100000: %3 ms (mediana de 21, %4 linhas%5)")
               .arg(msIbpt, 0, 'f', 0)
               .arg(20000.0 / (msIbpt / 1000.0), 0, 'f', 0)
               .arg(mediana(tempos), 0, 'f', 2)
               .arg(linhas)
               .arg(umaTransacao ? QStringLiteral(", numa transação") : QString())
        << Qt::endl;
    c->CancelarTransacao();
    c->Desconectar();
    tipos_teste::Descartar(aTipoTeste, nome);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList pedidos = app.arguments().mid(1);
    QList<int> motores { 0, 1, 2 };
    if (qEnvironmentVariableIsSet("BENCH_MOTORES")) {
        motores.clear();
        for (const QString& m : qEnvironmentVariable("BENCH_MOTORES").split(QLatin1Char(',')))
            motores << m.toInt();
    }
    try {
        for (auto tipo : tipos_teste::Todos()) {
            const QString nome = QString::fromStdString(tipos_teste::Nome(tipo));
            if ((!pedidos.isEmpty() && !pedidos.contains(nome, Qt::CaseInsensitive)) || !tipos_teste::Disponivel(tipo))
                continue;
            for (int motor : motores) {
                // POCO's MySQL connector crashes reading a LONGBLOB column; an engine refusing a kind is reported.
                if (motor == 2 && tipo == tipos_teste::TTipoTeste::MariaDB)
                    continue;
                try {
                    medir(tipo, motor, out);
                } catch (const EErro& e) {
                    out << QStringLiteral("motor %1 %2: %3").arg(motor).arg(nome, e.Mensagem()) << Qt::endl;
                }
            }
        }
    } catch (const std::exception& e) {
        out << "erro: " << MensagemDe(e) << Qt::endl;
        return 1;
    }
    return 0;
}
