// NF-e typing: opening the entry window on an NF-e of 990 items, adding one item to an NF-e of 500 (item
// window open -> saved -> totals shown), and importing 1 000 drafts of 10 items each, on one database kind.
//   bench_nfe_digitacao [--sqlite | --postgresql] [--rascunhos N]
// (embedded Firebird by default; PostgreSQL from NOTIVO_TEST_PG_SERVIDOR/PORTA/USUARIO/SENHA)
#include "BancoBench.h"
#include "core/TfrmWindowsAlert.h"
#include "nfe/TImportadorRascunhoNfe.h"
#include "nfe/TServiceNfeCadastro.h"
#include "nfe/forms/TCampoNumerico.h"
#include "nfe/forms/TPesquisaRapida.h"
#include "nfe/forms/TfrmNfeCadastro.h"
#include "nfe/forms/TfrmNfeCadastroProduto.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QJsonObject Rascunho(int aItens)
{
    QJsonArray itens;
    for (int i = 0; i < aItens; ++i)
        itens.append(
            QJsonObject { { QStringLiteral("produto"), 1 + i % 20 }, { QStringLiteral("QUANTIDADE"), 1 + i % 7 } });
    return QJsonObject { { QStringLiteral("cliente"), 1 }, { QStringLiteral("natureza"), 1 },
        { QStringLiteral("MEIO_PAGAMENTO"), QStringLiteral("01") }, { QStringLiteral("itens"), itens } };
}

int Importar(TImportadorRascunhoNfe& aImportador, int aItens)
{
    const TResultadoRascunho r = aImportador.doImportar(Rascunho(aItens), 1);
    if (!r.Gravado) {
        QTextStream(stderr) << r.Erro << Qt::endl;
        ::exit(2);
    }
    return r.Numero;
}

void Escolher(TPesquisaRapida* aPesquisa, const QString& aTexto)
{
    aPesquisa->doPesquisar(aTexto);
    QTableView* grade = aPesquisa->Grade();
    grade->setCurrentIndex(grade->model()->index(0, 0));
    QTest::keyClick(grade, Qt::Key_Return);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const int nRascunhos = TBancoBench::Numero(args, QStringLiteral("--rascunhos"), 1000);
    auto gravador = std::make_shared<TAlertaGravador>();
    gravador->EscreverNoConsole = true;
    TfrmWindowsAlert::doInstalaBackend(gravador);

    TBancoBench banco(args, QStringLiteral("notivo_bench_digitacao"));
    QDir::setCurrent(banco.Pasta());
    const QString nome = banco.Nome();
    {
        TdmDados& dm = banco.Dm();
        const auto sql = [&](const QString& aSql) { banco.Sql(aSql); };
        sql(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS, SERIE, "
                           "SERIE_INICIAL, NUMERO_NOTA, WS_TIPO_AMBIENTE) VALUES (1, 'EMPRESA', '11222333000181', 3, "
                           "'SP', 'ATIVO', 1, 1, 0, 'H')"));
        sql(QStringLiteral("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, UF) VALUES (1, 1, 'CLIENTE', 'SP')"));
        sql(QStringLiteral("DELETE FROM TB_NATOPERACAO"));
        sql(QStringLiteral("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA')"));
        for (int i = 1; i <= 20; ++i)
            sql(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, NCM, VL_UNITARIO, "
                               "UND, ORIGEM, CST, ICMS_ALIQUOTA, PIS_ALIQUOTA, COFINS_ALIQUOTA, ID_CSTPIS, "
                               "ID_CSTCOFINS, ID_CSTIPI, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, REF_CST, "
                               "REF_CCLASSTRIB, REF_ALIQ_CBS, REF_ALIQ_IBS_UF) VALUES (%1, 1, 'P%1', 'PRODUTO "
                               "%1', '22030000', %2, 'UN', 0, '00', 18, 1.65, 7.6, '01', '01', '53', 5102, 6102, "
                               "'000', '000001', 0.9, 0.1)")
                    .arg(i)
                    .arg(1.5 * i));
        dm.fIdEmpresaEmissora = 1;
        dm.doCarregaEmissores();
        dm.doLocalizaEmissor();
        TImportadorRascunhoNfe importador(1);

        // the entry window on an NF-e of 990 items: constructed, shown with its items and totals
        const int grande = Importar(importador, 990);
        std::vector<double> abrir;
        for (int i = 0; i < 5; ++i) {
            TClientDataSet cab;
            TServiceNfeCadastro::doCarregarNfe(grande, 1, QStringLiteral("H"), cab);
            cab.Edit();
            QElapsedTimer t;
            t.start();
            TfrmNfeCadastro frm(cab);
            frm.show();
            QApplication::processEvents();
            abrir.push_back(t.nsecsElapsed() / 1e6);
            if (frm.cdsItem.RecordCount() != 990)
                return 2;
            frm.done(QDialog::Rejected);
        }
        out << nome << ": janela da NF-e com 990 itens aberta em " << Mediana(abrir) << " ms (mediana de 5)"
            << Qt::endl;

        // one item added to an NF-e of 500: item window shown, product chosen, quantity left, GRAVAR, totals
        const int media = Importar(importador, 500);
        TClientDataSet cab;
        TServiceNfeCadastro::doCarregarNfe(media, 1, QStringLiteral("H"), cab);
        cab.Edit();
        TfrmNfeCadastro frm(cab);
        frm.show();
        QApplication::processEvents();
        frm.fExecutarItem = [](TfrmNfeCadastroProduto& i) {
            i.show();
            QApplication::processEvents();
            Escolher(i.PesquisaProduto(), QStringLiteral("PRODUTO 7"));
            i.QUANTIDADE->SetNumero(3);
            i.doSaiuDoCampo(i.QUANTIDADE);
            i.sSpeedButton1Click();
            return i.result();
        };
        std::vector<double> incluir;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer t;
            t.start();
            frm.sSpeedButton4Click();
            QApplication::processEvents();
            incluir.push_back(t.nsecsElapsed() / 1e6);
        }
        if (frm.cdsItem.RecordCount() != 507)
            return 2;
        out << nome << ": item incluído numa NF-e de 500 itens (janela do item -> gravado -> totais) em "
            << Mediana(incluir) << " ms (mediana de 7); total " << frm.lblTotalNfe->text() << Qt::endl;
        frm.done(QDialog::Rejected);

        // drafts of 10 items, each in its own transaction
        QJsonArray rascunhos;
        for (int i = 0; i < nRascunhos; ++i)
            rascunhos.append(Rascunho(10));
        QElapsedTimer t;
        t.start();
        const auto resultados = importador.doImportarTodos(rascunhos);
        const double ms = t.nsecsElapsed() / 1e6;
        const auto gravados
            = std::count_if(resultados.begin(), resultados.end(), [](const auto& r) { return r.Gravado; });
        out << nome << ": " << gravados << " de " << nRascunhos << " rascunhos de 10 itens importados em " << ms / 1000
            << " s (" << ms / std::max(1, nRascunhos) << " ms por NF-e)" << Qt::endl;
    }
    return 0;
}
