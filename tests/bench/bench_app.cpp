// Start-up of the program and the keystroke search of the registries, on an embedded Firebird database
// holding every municipality and 20 000 IBPT rows, with 10 000 carriers, 5 emitters and 50 000 products of
// the first; then those products to an .xlsx spreadsheet and their reform columns updated from one.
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
#include "registries/TPlanilha.h"
#include "registries/TServicePlanilhaProduto.h"
#include "registries/TServiceProduto.h"
#include "registries/TServiceTransportadora.h"
#include "registries/forms/TfrmProdutoConsulta.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {
// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3. The vector must not be empty.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

// Builds and fills the database first, outside the measured part, then times start-up, the
// searches and the spreadsheets in one process. The later stages use the data module and emitter
// that start-up left in place, so their order matters.
int main(int argc, char** argv)
{
    // Runs from the beginning of main, so the setup time printed later covers creating and filling
    // the database.
    QElapsedTimer processo;
    processo.start();
    // Qt reads the platform when QApplication is built, so it is set before that, and a platform
    // chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const bool sqlite = app.arguments().contains(QStringLiteral("--sqlite"));
    // Alerts go to a recorder that also writes them to the console; a real dialog would stop the
    // run until somebody answered it.
    auto gravador = std::make_shared<TAlertaGravador>();
    gravador->EscreverNoConsole = true;
    TfrmWindowsAlert::doInstalaBackend(gravador);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    // Set before the settings are written, so that they and the program's files stay in the
    // temporary folder.
    THelperSystem::doDefineDiretorioBase(dir.path());
    TParametrosBanco p;
    p.Tipo = sqlite ? tbSQLite : tbFirebird;
    p.Banco = dir.filePath(sqlite ? QStringLiteral("notivo.db") : QStringLiteral("NOTIVO.FDB"));
    p.Usuario = QStringLiteral("SYSDBA");
    TCriadorBanco::Criar(p, QStringLiteral(NOTIVO_SOURCE_DIR "/db"), QStringLiteral(NOTIVO_REFERENCE_DIR));
    // TdmDados is built below without a connection, so the database to open has to come from these
    // settings.
    THelperIni::doGravaInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_BANCO"), QString(), p.Tipo);
    THelperIni::doGravaString(QStringLiteral("CONEXAO"), QStringLiteral("Database"), QString(), p.Banco);
    THelperIni::doGravaString(QStringLiteral("CONEXAO"), QStringLiteral("User_name"), QString(), p.Usuario);
    {
        // The loading module lives only in this block. Its connection is gone before start-up is
        // timed with a module of its own.
        TdmDados carga;
        // Gives each INSERT a new dataset on the loading connection, so all of them belong to the
        // transaction opened below.
        auto ds = [&] {
            auto d = TFactoryDataset::New();
            d->Connection(carga.fConexao);
            return d;
        };
        // The rows are built in memory first and sent in batches. The values in each list follow
        // the order of the placeholders in its INSERT.
        QList<QVariantList> ibpt, transportadoras, emissores, produtos;
        for (int i = 0; i < 20000; ++i)
            ibpt << QVariantList { QStringLiteral("%1").arg(10000000 + i), QString(), 0,
                QStringLiteral("PRODUTO DE TESTE %1").arg(i), 13.45, 18.2, 17.0, 0.0, QStringLiteral("25.1.A") };
        for (int i = 1; i <= 10000; ++i)
            transportadoras << QVariantList { i, QStringLiteral("TRANSPORTADORA %1 LTDA").arg(i),
                QStringLiteral("%1").arg(11222333000000LL + i), QStringLiteral("01001000"), 3550308,
                QStringLiteral("frete%1@exemplo.com.br").arg(i) };
        const char* const cnpjs[]
            = { "11222333000181", "12345678000195", "06990590000123", "33000167000101", "00000000000191" };
        // Only the first of the five is marked as the default emitter, and it is the one that owns
        // the products.
        for (int i = 0; i < 5; ++i)
            emissores << QVariantList { i + 1, QStringLiteral("EMISSOR %1 LTDA").arg(i + 1), QLatin1String(cnpjs[i]), 3,
                QStringLiteral("SP"), 3550308, QStringLiteral("ATIVO"), i == 0 ? 1 : 0 };
        // Codes are padded to six digits, P000001 to P050000, so the term P0123 used below begins
        // the hundred codes P012300 to P012399. Prices repeat from 10 to 109.
        for (int i = 1; i <= 50000; ++i)
            produtos << QVariantList { i, 1, QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0')),
                QStringLiteral("PRODUTO %1 DESCRICAO DE TAMANHO MEDIO").arg(i), QStringLiteral("96081000"),
                QStringLiteral("00"), 10.0 + i % 100 };
        // One transaction for all the batches, because a commit for every row would make the setup
        // far slower. Emitters go in before products, which carry ID_EMPRESA 1.
        carga.fConexao->AbrirTransacao();
        ds()->Sql(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, CIDADE, STATUS, "
                                 "EMISSOR_PADRAO) VALUES (:A, :B, :C, :D, :E, :F, :G, :H)"))
            .ExecSQLLote(emissores);
        ds()->Sql(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, NCM, CST, "
                                 "VL_UNITARIO) VALUES (:A, :B, :C, :D, :E, :F, :G)"))
            .ExecSQLLote(produtos);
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
        << "10000 carriers, 5 emitters, 50000 products of the first (setup " << processo.elapsed() << " ms)"
        << Qt::endl;

    // Start-up as the program runs it: data module, schema additions, the numbered steps, main window shown.
    QElapsedTimer inicio;
    // Started only after loading, so start-up is measured against a full database but without the
    // cost of filling it.
    inicio.start();
    TAplicacao::doInstalaTraducoes();
    TAplicacao::doRegistraFormularios();
    TdmDados dm;
    Tdm::doAtualizacaoVersao3000();
    // When start-up refuses to go on there is no point in measuring the rest; the run ends with
    // code 1.
    if (!TAplicacao::doIniciar()) {
        out << "start-up stopped" << Qt::endl;
        return 1;
    }
    // Taken before the window is built, so it also counts the translations, form registration and
    // data module, and the difference to the total is the window alone.
    const qint64 passos = inicio.elapsed();
    TfrmPrincipal principal;
    principal.show();
    // Lets the first layout and paint happen, so that they count as part of showing the window.
    QApplication::processEvents();
    const qint64 total = inicio.elapsed();
    out << "start-up to main window shown: " << total << " ms (numbered steps " << passos
        << " ms, of which about 480 ms are the fixed pauses between steps); IBPT rows in memory: "
        << dm.cdsIBPT.RecordCount() << Qt::endl;

    // If start-up left no emitter in use, the first is taken, since it owns all the products
    // searched and exported below.
    if (dm.fIdEmpresaEmissora <= 0)
        dm.fIdEmpresaEmissora = 1;

    // One keystroke in a list window: query + grid refresh, and the query alone (the page a window asks for);
    // then the empty term.
    auto teclas = [&out](TfrmPadraoConsulta& aLista, const char* aNome, const QStringList& aTermos,
                      const std::function<void(const QString&, TClientDataSet&)>& aConsulta) {
        aLista.resize(1366, 700);
        aLista.show();
        auto* pesquisa = aLista.findChild<QLineEdit*>(QStringLiteral("edtPesquisa"));
        std::vector<double> janela, servico, vazio;
        // Five rounds over five terms give 25 samples for the window and 25 for the service,
        // against 5 for the empty term.
        for (int rodada = 0; rodada < 5; ++rodada) {
            for (const QString& termo : aTermos) {
                // Everything but the last character is put in before the clock starts, so only one
                // keystroke is timed. A term of one letter starts from an empty field.
                pesquisa->setText(termo.left(termo.size() - 1));
                QElapsedTimer t;
                t.start();
                QTest::keyClick(pesquisa, termo.back().toLatin1());
                // Still inside the timing: the repaint of the grid is part of what the user waits
                // for.
                QApplication::processEvents();
                janela.push_back(t.nsecsElapsed() / 1e6);
                // A new dataset for each sample, so that none gains from or pays for rows left by
                // the one before.
                TClientDataSet cds;
                t.restart();
                aConsulta(termo, cds);
                servico.push_back(t.nsecsElapsed() / 1e6);
            }
            TClientDataSet cds;
            QElapsedTimer t;
            t.start();
            aConsulta(QString(), cds);
            vazio.push_back(t.nsecsElapsed() / 1e6);
        }
        out << aNome << " list keystroke (query + grid), median of " << janela.size() << ": " << mediana(janela)
            << " ms, worst " << *std::max_element(janela.begin(), janela.end()) << " ms" << Qt::endl;
        out << aNome << " search service alone, median: " << mediana(servico) << " ms; empty term: " << mediana(vazio)
            << " ms" << Qt::endl;
    };
    {
        TfrmTransportadoraConsulta lista;
        // The terms go from one letter to a longer name, then the start of a number and a text
        // with an apostrophe. The digits 1122233300 begin the CNPJ of the first 9999 carriers; the
        // last one ends in 010000.
        teclas(lista, "carrier",
            { QStringLiteral("T"), QStringLiteral("TRANSPORTADORA 5"), QStringLiteral("TRANSPORTADORA 99"),
                QStringLiteral("1122233300"), QStringLiteral("X'Y") },
            [](const QString& aTermo, TClientDataSet& aCds) {
                // Asks for as many rows as a list window does, so this time can be compared with
                // that of the keystroke.
                TServiceTransportadora::doConsultar(aTermo, aCds, TfrmPadraoConsulta::PAGINA + 1);
            });
    }
    {
        TfrmProdutoConsulta lista;
        teclas(lista, "product",
            { QStringLiteral("P"), QStringLiteral("PRODUTO 4"), QStringLiteral("PRODUTO 4999"), QStringLiteral("P0123"),
                QStringLiteral("X'Y") },
            [](const QString& aTermo, TClientDataSet& aCds) {
                TServiceProduto::doConsultar(aTermo, aCds, TfrmPadraoConsulta::PAGINA + 1);
            });
    }

    // The whole product registry to a spreadsheet and its reform columns back from one (one run each).
    const QString exportada = dir.filePath(QStringLiteral("produtos.xlsx"));
    QElapsedTimer t;
    t.start();
    TClientDataSet todos;
    // Without a row limit, unlike the searches above, because the export needs the whole registry.
    TServiceProduto::doConsultar(QString(), todos);
    // The clock is not restarted here, so the export time printed below includes this search.
    const qint64 consulta = t.elapsed();
    TServicePlanilhaProduto::doExportar(todos, exportada);
    out << "export of " << todos.RecordCount() << " products: " << t.elapsed() << " ms (search " << consulta << " ms), "
        << QFileInfo(exportada).size() / 1024 << " KiB" << Qt::endl;
    const QString entrada = dir.filePath(QStringLiteral("reforma.xlsx"));
    QVector<QVector<QVariant>> linhas;
    // One row for each product loaded above, with its ID_PRODUTO in column 3. Of the 21 cells only
    // five are filled, and the two rates are texts with a decimal comma.
    for (int i = 1; i <= 50000; ++i) {
        QVector<QVariant> l(21);
        l[3] = i;
        l[12] = QStringLiteral("000");
        l[13] = QStringLiteral("000001");
        l[15] = QStringLiteral("0,1");
        l[16] = QStringLiteral("0,9");
        linhas << l;
    }
    TPlanilha::doGravarXlsx(entrada, QStringLiteral("Produtos"), TServicePlanilhaProduto::Titulos(), linhas);
    // Restarted after the sheet is written, so that making the input is not counted.
    t.restart();
    // The first row holds the titles and is not a product, hence the 1 taken off.
    const int lidas = static_cast<int>(TPlanilha::doLerPrimeiraPlanilha(entrada).size()) - 1;
    const qint64 leitura = t.elapsed();
    t.restart();
    // Receives the path and not the rows just read, so this time includes reading the sheet again;
    // the separate reading time shows how much of it that is.
    const int atualizados = TServicePlanilhaProduto::doAtualizarPlanilha(entrada);
    out << "update from a sheet of " << lidas << " rows: " << t.elapsed() << " ms for " << atualizados
        << " products (reading the sheet alone: " << leitura << " ms)" << Qt::endl;
    // Alerts raised while the windows and the data module are destroyed go to a new recorder,
    // whose EscreverNoConsole keeps its default.
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
    return 0;
}
