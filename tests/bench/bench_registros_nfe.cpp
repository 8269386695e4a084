// Benchmark (not a test): per database kind, an NF-e of 990 items (the layout's maximum) saved through
// TServiceNfe::doGravarNfe (header and items in one transaction) and read back as the entry window reads it
// (doConsultarNfe + TServiceNfeItem::doConsultarItemNfe). Five rounds, medians in milliseconds.
// Usage: bench_registros_nfe [firebird] [sqlite] [postgresql]   (PostgreSQL reads NOTIVO_TEST_PG_*)
#include "core/EErro.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TServiceNfeItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <unistd.h>

namespace {

constexpr int ITENS = 990;
constexpr int RODADAS = 5;

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

iDatasetPtr Ds()
{
    iDatasetPtr d = TFactoryDataset::New();
    d->Connection(TdmDados::Conexao());
    return d;
}

// An item as the item window leaves it: every tax column filled.
void PreencherItem(TClientDataSet& aItens, int aItem, int aProduto)
{
    aItens.Append();
    for (int i = 0; i < aItens.FieldCount(); ++i) {
        TField& f = aItens.Fields(i);
        if (f.ProviderFlags == 0 || f.IsNull() == false)
            continue;
        const QString& n = f.FieldName;
        if (n.startsWith(QLatin1String("VL_")) || n.contains(QLatin1String("_V")) || n.startsWith(QLatin1String("V_")))
            f.SetValue(12.34 + aItem);
        else if (n.contains(QLatin1String("ALIQ")) || n.startsWith(QLatin1String("P_"))
            || n.contains(QLatin1String("_P_")))
            f.SetValue(18.0);
    }
    aItens.FieldByName("ITEM").SetValue(aItem);
    aItens.FieldByName("ID_PRODUTO").SetValue(aProduto);
    aItens.FieldByName("CFOP").SetValue(5102);
    aItens.FieldByName("NCM").SetValue(QStringLiteral("22030000"));
    aItens.FieldByName("UND").SetValue(QStringLiteral("UN"));
    aItens.FieldByName("QUANTIDADE").SetValue(3);
    aItens.FieldByName("VL_UNITARIO").SetValue(33.335);
    aItens.FieldByName("CST").SetValue(QStringLiteral("00"));
    aItens.FieldByName("PIS_CST").SetValue(QStringLiteral("01"));
    aItens.FieldByName("COFINS_CST").SetValue(QStringLiteral("01"));
    aItens.FieldByName("IPI_CST").SetValue(QStringLiteral("50"));
    aItens.FieldByName("INF_ADICIONAL").SetValue(QStringLiteral("ITEM %1 COM INFORMACAO ADICIONAL").arg(aItem));
    aItens.FieldByName("STATUS").SetValue(QStringLiteral("I"));
    aItens.Post();
}

void Medir(TTipoBanco aTipo, const QString& aNome, QTextStream& out)
{
    QTemporaryDir dir;
    TParametrosBanco p;
    p.Tipo = aTipo;
    if (aTipo == tbPostgreSQL) {
        p.Banco = QStringLiteral("notivo_bench_nfe_%1").arg(getpid());
        p.Servidor = qEnvironmentVariable("NOTIVO_TEST_PG_SERVIDOR", "127.0.0.1");
        p.Porta = qEnvironmentVariable("NOTIVO_TEST_PG_PORTA");
        p.Usuario = qEnvironmentVariable("NOTIVO_TEST_PG_USUARIO", "postgres");
        p.Senha = qEnvironmentVariable("NOTIVO_TEST_PG_SENHA");
    } else {
        p.Banco = dir.path() + (aTipo == tbFirebird ? "/bench.fdb" : "/bench.db");
        p.Usuario = aTipo == tbFirebird ? "SYSDBA" : "";
    }
    TCriadorBanco::Criar(p, NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
    TFactoryConexao::DefinirAtuais(aTipo, 0);
    iConexaoPtr c = TFactoryConexao::New(aTipo, 0);
    c->DataBase(p.Banco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver("").LerParametros();
    {
        TdmDados dm(c);
        Ds()->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('BENCH', '12345678000195', 3)").ExecSQL();
        dm.fIdEmpresaEmissora = int(Ds()->Sql("SELECT MAX(ID_EMPRESA) FROM TB_EMPRESA").ToResultInteger());
        Ds()->Sql("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, :E, 'CLIENTE')")
            .ParamInteger("E", dm.fIdEmpresaEmissora)
            .ExecSQL();
        Ds()->Sql("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO) VALUES (1, :E, 'PRODUTO')")
            .ParamInteger("E", dm.fIdEmpresaEmissora)
            .ExecSQL();

        std::vector<double> gravar, ler;
        int numero = 0;
        for (int r = 0; r < RODADAS; ++r) {
            TClientDataSet cab, itens;
            TServiceNfe::doConsultar(QString(), cab, 1);
            cab.Append();
            cab.FieldByName("SERIE").SetValue(1);
            cab.FieldByName("AMBIENTE").SetValue(QStringLiteral("H"));
            cab.FieldByName("ID_PESSOA").SetValue(1);
            cab.FieldByName("VL_TOTAL_NF").SetValue(123456.78);
            TServiceNfeItem::doConsultarItemNfe(0, 0, itens, QStringLiteral("-"), 0);
            for (int i = 1; i <= ITENS; ++i)
                PreencherItem(itens, i, 1);
            QElapsedTimer t;
            t.start();
            numero = TServiceNfe::doGravarNfe(cab, itens);
            gravar.push_back(t.nsecsElapsed() / 1e6);

            t.restart();
            TClientDataSet lidoCab, lidoItens;
            TServiceNfe::doConsultarNfe(numero, 1, lidoCab, QStringLiteral("H"));
            TServiceNfeItem::doConsultarItemNfe(numero, 1, lidoItens, QStringLiteral("H"), dm.fIdEmpresaEmissora);
            ler.push_back(t.nsecsElapsed() / 1e6);
            if (lidoItens.RecordCount() != ITENS)
                throw EErro(QStringLiteral("lidos %1 itens").arg(lidoItens.RecordCount()));
        }
        out << aNome << ": gravar NF-e de " << ITENS << " itens " << QString::number(Mediana(gravar), 'f', 1)
            << " ms, ler de volta " << QString::number(Mediana(ler), 'f', 1) << " ms (medianas de " << RODADAS << ")"
            << Qt::endl;
    }
    if (aTipo == tbPostgreSQL) {
        iConexaoPtr adm = TFactoryConexao::New(aTipo, 0);
        adm->DataBase("postgres")
            .User(p.Usuario)
            .Password(p.Senha)
            .Porta(p.Porta)
            .Server(p.Servidor)
            .Driver("")
            .LerParametros();
        adm->ExecuteSQLDireto("DROP DATABASE IF EXISTS " + p.Banco + " WITH (FORCE)");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList tipos = app.arguments().mid(1);
    if (tipos.isEmpty())
        tipos = { "firebird", "sqlite", "postgresql" };
    try {
        for (const QString& t : tipos) {
            if (t == "postgresql" && qEnvironmentVariable("NOTIVO_TEST_PG_PORTA").isEmpty()) {
                out << "postgresql: sem servidor (NOTIVO_TEST_PG_PORTA)" << Qt::endl;
                continue;
            }
            Medir(t == "firebird" ? tbFirebird : t == "sqlite" ? tbSQLite : tbPostgreSQL, t, out);
        }
    } catch (const std::exception& e) {
        out << "ERRO: " << MensagemDe(e) << Qt::endl;
        return 1;
    }
    return 0;
}
