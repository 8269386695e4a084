// Start-up of the program and the keystroke search of the registries, on an embedded Firebird database
// holding every municipality and 20 000 IBPT rows, with 10 000 carriers.
//   bench_app [--sqlite]
#include "app/TAplicacao.h"
#include "app/TfrmPrincipal.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"
#include "registries/TServiceTransportadora.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer processo;
    processo.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const bool sqlite = app.arguments().contains(QStringLiteral("--sqlite"));
    auto gravador = std::make_shared<TAlertaGravador>();
    gravador->EscreverNoConsole = true;
    TfrmWindowsAlert::doInstalaBackend(gravador);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    THelperSystem::doDefineDiretorioBase(dir.path());
    TParametrosBanco p;
    p.Tipo = sqlite ? tbSQLite : tbFirebird;
    p.Banco = dir.filePath(sqlite ? QStringLiteral("notivo.db") : QStringLiteral("NOTIVO.FDB"));
    p.Usuario = QStringLiteral("SYSDBA");
    TCriadorBanco::Criar(p, QStringLiteral(NOTIVO_SOURCE_DIR "/db"), QStringLiteral(NOTIVO_REFERENCE_DIR));
    THelperIni::doGravaInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_BANCO"), QString(), p.Tipo);
    THelperIni::doGravaString(QStringLiteral("CONEXAO"), QStringLiteral("Database"), QString(), p.Banco);
    THelperIni::doGravaString(QStringLiteral("CONEXAO"), QStringLiteral("User_name"), QString(), p.Usuario);
    {
        TdmDados carga;
        auto ds = [&] {
            auto d = TFactoryDataset::New();
            d->Connection(carga.fConexao);
            return d;
        };
        QList<QVariantList> ibpt, transportadoras;
        for (int i = 0; i < 20000; ++i)
            ibpt << QVariantList { QStringLiteral("%1").arg(10000000 + i), QString(), 0,
                QStringLiteral("PRODUTO DE TESTE %1").arg(i), 13.45, 18.2, 17.0, 0.0, QStringLiteral("25.1.A") };
        for (int i = 1; i <= 10000; ++i)
            transportadoras << QVariantList { i, QStringLiteral("TRANSPORTADORA %1 LTDA").arg(i),
                QStringLiteral("%1").arg(11222333000000LL + i), QStringLiteral("01001000"), 3550308,
                QStringLiteral("frete%1@exemplo.com.br").arg(i) };
        carga.fConexao->AbrirTransacao();
        ds()->Sql(QStringLiteral(
                      "INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, DESCRICAO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
                      "ALIQ_ESTADUAL, ALIQ_MUNICIPAL, VERSAO) VALUES (:A, :B, :C, :D, :E, :F, :G, :H, :I)"))
            .ExecSQLLote(ibpt);
        ds()->Sql(
                QStringLiteral("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF, CEP, CIDADE, "
                               "EMAIL) VALUES (:A, :B, :C, :D, :E, :F)"))
            .ExecSQLLote(transportadoras);
        carga.fConexao->FecharTransacao();
    }
    out << "database: " << (sqlite ? "SQLite" : "Firebird embedded") << ", 5571 municipalities, 20000 IBPT rows, "
        << "10000 carriers (setup " << processo.elapsed() << " ms)" << Qt::endl;

    // Start-up as the program runs it: data module, schema additions, the numbered steps, main window shown.
    QElapsedTimer inicio;
    inicio.start();
    TAplicacao::doInstalaTraducoes();
    TAplicacao::doRegistraFormularios();
    TdmDados dm;
    Tdm::doAtualizacaoVersao3000();
    if (!TAplicacao::doIniciar()) {
        out << "start-up stopped" << Qt::endl;
        return 1;
    }
    const qint64 passos = inicio.elapsed();
    TfrmPrincipal principal;
    principal.show();
    QApplication::processEvents();
    const qint64 total = inicio.elapsed();
    out << "start-up to main window shown: " << total << " ms (numbered steps " << passos
        << " ms, of which about 480 ms are the fixed pauses between steps); IBPT rows in memory: "
        << dm.cdsIBPT.RecordCount() << Qt::endl;

    // One keystroke in the carrier list: query + grid refresh, and the query alone.
    TfrmTransportadoraConsulta lista;
    lista.resize(1200, 700);
    lista.show();
    auto* pesquisa = lista.findChild<QLineEdit*>(QStringLiteral("edtPesquisa"));
    std::vector<double> janela, servico, vazio;
    const QStringList termos = { QStringLiteral("T"), QStringLiteral("TRANSPORTADORA 5"),
        QStringLiteral("TRANSPORTADORA 99"), QStringLiteral("1122233300"), QStringLiteral("X'Y") };
    for (int rodada = 0; rodada < 5; ++rodada) {
        for (const QString& termo : termos) {
            pesquisa->setText(termo.left(termo.size() - 1));
            QElapsedTimer t;
            t.start();
            QTest::keyClick(pesquisa, termo.back().toLatin1());
            QApplication::processEvents();
            janela.push_back(t.nsecsElapsed() / 1e6);
            TClientDataSet cds;
            t.restart();
            TServiceTransportadora::doConsultar(termo, cds);
            servico.push_back(t.nsecsElapsed() / 1e6);
        }
        TClientDataSet cds;
        QElapsedTimer t;
        t.start();
        TServiceTransportadora::doConsultar(QString(), cds);
        vazio.push_back(t.nsecsElapsed() / 1e6);
    }
    out << "carrier list keystroke (query + grid), median of " << janela.size() << ": " << mediana(janela)
        << " ms, worst " << *std::max_element(janela.begin(), janela.end()) << " ms" << Qt::endl;
    out << "carrier search service alone, median: " << mediana(servico)
        << " ms; empty term (all 10000 rows): " << mediana(vazio) << " ms" << Qt::endl;
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    return 0;
}
