// An NF-e typed as a user types it, with keys and clicks sent to the real windows (the entry window, its
// item window, the product and client searches), for a Simples emitter and for a normal-regime emitter with
// the IBS/CBS groups, and once with the keyboard alone as a bookkeeper types it; then authorized against the
// SEFAZ simulator and its stored document checked. The database is the program's default, embedded Firebird.

#include "../nfe/NfeSefazTeste.h"
#include "fiscal/ws/TWebServices.h"
#include "nfe/TServiceNfeCadastro.h"
#include "nfe/forms/TCampoLista.h"
#include "nfe/forms/TCampoNumerico.h"
#include "nfe/forms/TPesquisaRapida.h"
#include "nfe/forms/TfrmNfeCadastro.h"
#include "nfe/forms/TfrmNfeCadastroProduto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using namespace nfe_sefaz;

const auto* const gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbienteNfe);

// Waits (10 s at most) for a window of type T to be the active modal one.
template <typename T> T* Janela()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        if (auto* j = qobject_cast<T*>(QApplication::activeModalWidget()); j && j->isActiveWindow())
            return j;
        QTest::qWait(20);
    }
    return nullptr;
}

QWidget* Foco() { return QApplication::focusWidget(); }
void Digita(const QString& aTexto) { QTest::keyClicks(Foco(), aTexto); }
void Tecla(Qt::Key aTecla, Qt::KeyboardModifiers aMods = Qt::NoModifier) { QTest::keyClick(Foco(), aTecla, aMods); }
void Clica(QWidget* aWidget) { QTest::mouseClick(aWidget, Qt::LeftButton, {}, aWidget->rect().center()); }
QString NomeFoco() { return Foco() ? Foco()->objectName() : QStringLiteral("(nenhum)"); }

class DigitacaoAutorizacao : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fAlertas = std::make_shared<TAlertaGravador>();
        TfrmWindowsAlert::doInstalaBackend(fAlertas);
        TSimuladorTeste::Instancia().Controle(QString());
    }

    // A product with its fiscal defaults for the emitter's regime: Simples (CSOSN 102, PIS/COFINS 49) or
    // normal (CST 00 at 18 %, PIS/COFINS 01, IBS/CBS CST 000 / cClassTrib 000001).
    static void Produto(int aId, const QString& aDescricao, double aPreco, bool aSimples)
    {
        Executa(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, NCM, "
                               "VL_UNITARIO, UND, ORIGEM, CST, ICMS_ALIQUOTA, PIS_ALIQUOTA, COFINS_ALIQUOTA, "
                               "ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, REF_CST, "
                               "REF_CCLASSTRIB, REF_ALIQ_CBS, REF_ALIQ_IBS_UF) VALUES (%1, 1, 'T%1', 'SEM GTIN', "
                               "'%2', '40111000', %3, 'UN', 0, '%4', %5, %6, %7, '%8', '%8', '53', 5102, 6102, "
                               "'000', '000001', 0.9, 0.1)")
                    .arg(aId)
                    .arg(aDescricao)
                    .arg(aPreco)
                    .arg(aSimples ? QStringLiteral("102") : QStringLiteral("00"))
                    .arg(aSimples ? 0 : 18)
                    .arg(aSimples ? 0 : 1.65)
                    .arg(aSimples ? 0 : 7.6)
                    .arg(aSimples ? QStringLiteral("49") : QStringLiteral("01")));
    }

    // In the item window now open: the product found by aBusca, aQuantidade typed over the default, GRAVAR.
    void ItemDigitado(const QString& aBusca, const QString& aQuantidade)
    {
        auto* i = Janela<TfrmNfeCadastroProduto>();
        ASSERT_NE(i, nullptr);
        ASSERT_EQ(Foco(), i->DESCRICAO) << qPrintable(NomeFoco());
        Digita(aBusca);
        ASSERT_TRUE(i->PesquisaProduto()->Grade()->isVisible());
        Tecla(Qt::Key_Down);
        Tecla(Qt::Key_Return);
        // the product chosen, the cursor waits in the unit; the quantity is one click away
        EXPECT_EQ(Foco(), i->UND) << qPrintable(NomeFoco());
        Clica(i->QUANTIDADE);
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Digita(aQuantidade);
        Tecla(Qt::Key_Tab);
        fTotaisItem << i->VL_TOTAL->text();
        Clica(i->findChild<QPushButton*>(QStringLiteral("sSpeedButton1")));
        EXPECT_FALSE(i->isVisible()) << qPrintable(
            fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem);
    }

    // In the entry window now open: the first nature by Down, then Tab to the client box.
    void NaturezaEscolhida(TfrmNfeCadastro*& aJanela)
    {
        auto* f = Janela<TfrmNfeCadastro>();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(Foco(), f->NATUREZA_OPERACAO) << qPrintable(NomeFoco());
        Tecla(Qt::Key_Down);
        EXPECT_EQ(f->NATUREZA_OPERACAO->currentText(), QStringLiteral("VENDA DE MERCADORIA"));
        Tecla(Qt::Key_Tab);
        ASSERT_EQ(Foco(), f->CLIENTE) << qPrintable(NomeFoco());
        aJanela = f;
    }

    // The whole NF-e: nature, client, payment, two items, (Simples) the required text, F10.
    void NfeDigitada(bool aSimples)
    {
        TfrmNfeCadastro* f = nullptr;
        ASSERT_NO_FATAL_FAILURE(NaturezaEscolhida(f));
        Digita(QStringLiteral("12.520"));
        ASSERT_TRUE(f->PesquisaCliente()->Grade()->isVisible());
        Tecla(Qt::Key_Return);
        Tecla(Qt::Key_Return);
        ASSERT_EQ(Foco(), f->MEIO_PAGAMENTO) << qPrintable(NomeFoco());
        Digita(QStringLiteral("01"));
        EXPECT_EQ(f->MEIO_PAGAMENTO->Codigo(), QStringLiteral("01"));
        QTimer::singleShot(0, [this] { ItemDigitado(QStringLiteral("RADIAL ") + fRegime, QStringLiteral("2")); });
        Clica(f->findChild<QPushButton*>(QStringLiteral("sSpeedButton4")));
        // the window manager gives the activation back to the entry window; the offscreen platform has none
        f->activateWindow();
        ASSERT_EQ(Janela<TfrmNfeCadastro>(), f);
        QTimer::singleShot(
            0, [this] { ItemDigitado(QStringLiteral("CAMARA TESTE ") + fRegime, QStringLiteral("3,5")); });
        Tecla(Qt::Key_Insert);
        f->activateWindow();
        ASSERT_EQ(Janela<TfrmNfeCadastro>(), f);
        ASSERT_EQ(f->cdsItem.RecordCount(), 2)
            << qPrintable(fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem);
        if (aSimples && f->INFO_COMPLEMENTAR->toPlainText().trimmed().isEmpty()) {
            QTabBar* abas = f->pgcPaginas->tabBar();
            QTest::mouseClick(abas, Qt::LeftButton, {}, abas->tabRect(2).center());
            Clica(f->INFO_COMPLEMENTAR);
            Digita(QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL"));
        }
        fTotalNfe = f->lblTotalNfe->text();
        Tecla(Qt::Key_F10);
    }

    // Types the NF-e in the window the program opens, saves it and authorizes it; its number.
    int DigitaEAutoriza(bool aSimples)
    {
        Executa(QStringLiteral("UPDATE TB_EMPRESA SET CRT = %1, SERIE_INICIAL = 1 WHERE ID_EMPRESA = 1")
                    .arg(aSimples ? 1 : 3));
        // products of their own per regime (the searches below find exactly one each)
        const QString regime = aSimples ? QStringLiteral("SN") : QStringLiteral("RN");
        Produto(aSimples ? 11 : 13, QStringLiteral("PNEU RADIAL ") + regime, 250.0, aSimples);
        Produto(aSimples ? 12 : 14, QStringLiteral("CAMARA TESTE ") + regime, 32.9, aSimples);
        fRegime = regime;
        TdmDados::Instancia()->doCarregaEmissores();
        bool digitada = false;
        QTimer::singleShot(0, [&] {
            NfeDigitada(aSimples);
            digitada = true;
            // a refusal leaves the window open: close it so that the test goes on
            if (auto* f = qobject_cast<TfrmNfeCadastro*>(QApplication::activeModalWidget()))
                f->done(QDialog::Rejected);
        });
        const bool gravada = TfrmNfeCadastro::doNovaNfe(nullptr);
        EXPECT_TRUE(digitada);
        EXPECT_TRUE(gravada) << qPrintable(fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem);
        const int numero = int(Ds()->Sql("SELECT MAX(NUMERO) FROM TB_NFE WHERE ID_EMPRESA = 1").ToResultInteger());
        if (!gravada)
            return numero;
        EXPECT_EQ(Situacao(numero), QStringLiteral("A"));
        TInterfaceTeste tela;
        TdmNFe dm(&tela);
        dm.SenhaCertificadoPadrao = QStringLiteral("1234");
        dm.FiscalNFe.WebServices().Retorno.Aguardar = [](int) {};
        try {
            dm.doPreparaAutorizaNFe(numero, 1, H, QStringLiteral("1"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << qPrintable(MensagemDe(e));
        }
        EXPECT_EQ(Situacao(numero), QStringLiteral("E")) << qPrintable(dm.Resultado().XMotivo);
        return numero;
    }

    std::shared_ptr<TAlertaGravador> fAlertas;
    QStringList fTotaisItem;
    QString fRegime;
    QString fTotalNfe;
};

} // namespace

TEST_F(DigitacaoAutorizacao, SimplesEmitterTypesAndAuthorizesAnNfe)
{
    const int n = DigitaEAutoriza(true);
    // 2 × 250,00 + 3,5 × 32,90
    EXPECT_EQ(fTotaisItem, (QStringList { QStringLiteral("500,00"), QStringLiteral("115,15") }));
    EXPECT_EQ(fTotalNfe, QStringLiteral("R$ 615,15"));
    const QString xml = XmlGravado(n);
    EXPECT_TRUE(xml.contains(QStringLiteral("<CSOSN>102</CSOSN>"))) << qPrintable(xml.left(400));
    EXPECT_TRUE(xml.contains(QStringLiteral("<vNF>615.15</vNF>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("OPTANTE PELO SIMPLES NACIONAL")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<nProt>")));
}

TEST_F(DigitacaoAutorizacao, NormalRegimeEmitterTypesAndAuthorizesAnNfeWithIbsCbs)
{
    const int n = DigitaEAutoriza(false);
    EXPECT_EQ(fTotalNfe, QStringLiteral("R$ 615,15"));
    const QString xml = XmlGravado(n);
    EXPECT_TRUE(xml.contains(QStringLiteral("<CST>00</CST>"))) << qPrintable(xml.left(400));
    EXPECT_TRUE(xml.contains(QStringLiteral("<vICMS>110.73</vICMS>"))); // 18 % of 615,15
    EXPECT_TRUE(xml.contains(QStringLiteral("<IBSCBS>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<cClassTrib>000001</cClassTrib>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<nProt>")));
}

namespace {

// A bookkeeper's NF-e, keyboard only: lower-case searches without accents or punctuation find the client (by
// name and by CPF) and the products, a save refused for the missing payment puts the cursor on the payment
// (not back on the client), and the reform switch decides whether the IBS/CBS groups go out.
class DigitacaoSoTeclado : public DigitacaoAutorizacao, public ::testing::WithParamInterface<bool>
{
protected:
    void ItemPorTeclado(const QString& aBusca, const QString& aDescricao, const QString& aQuantidade)
    {
        auto* i = Janela<TfrmNfeCadastroProduto>();
        ASSERT_NE(i, nullptr);
        ASSERT_EQ(Foco(), i->DESCRICAO) << qPrintable(NomeFoco());
        Digita(aBusca);
        ASSERT_TRUE(i->PesquisaProduto()->Grade()->isVisible()) << qPrintable(aBusca);
        Tecla(Qt::Key_Down);
        Tecla(Qt::Key_Return);
        EXPECT_EQ(i->DESCRICAO->text(), aDescricao);
        // from the unit, Shift+Tab goes back to the quantity: typed over, Tab on to the price
        for (int n = 0; n < 6 && Foco() != i->QUANTIDADE; ++n)
            Tecla(Qt::Key_Backtab);
        ASSERT_EQ(Foco(), i->QUANTIDADE) << qPrintable(NomeFoco());
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Digita(aQuantidade);
        Tecla(Qt::Key_Tab);
        fTotaisItem << i->VL_TOTAL->text();
        Tecla(Qt::Key_F10);
        EXPECT_FALSE(i->isVisible()) << qPrintable(
            fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem);
    }

    void NfePorTeclado()
    {
        TfrmNfeCadastro* f = nullptr;
        ASSERT_NO_FATAL_FAILURE(NaturezaEscolhida(f));
        // the CPF typed with its punctuation and its leading zero finds the client
        Digita(QStringLiteral("012.345"));
        ASSERT_TRUE(f->PesquisaCliente()->Grade()->isVisible());
        Tecla(Qt::Key_Escape);
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Digita(QStringLiteral("joao d'avila"));
        ASSERT_TRUE(f->PesquisaCliente()->Grade()->isVisible());
        Tecla(Qt::Key_Return);
        Tecla(Qt::Key_Return);
        ASSERT_EQ(Foco(), f->MEIO_PAGAMENTO) << qPrintable(NomeFoco());
        EXPECT_EQ(f->CLIENTE->text(), QStringLiteral("JOÃO D'ÁVILA & FILHA"));
        // saved too early: refused naming the payment, and the cursor waits there
        const auto dialogos = fAlertas->Dialogos.size();
        Tecla(Qt::Key_F10);
        ASSERT_EQ(fAlertas->Dialogos.size(), dialogos + 1);
        EXPECT_EQ(fAlertas->Dialogos.back().Mensagem, QStringLiteral("Informe o MEIO DE PAGAMENTO !"));
        EXPECT_EQ(Foco(), f->MEIO_PAGAMENTO) << qPrintable(NomeFoco());
        Digita(QStringLiteral("01"));
        EXPECT_EQ(f->MEIO_PAGAMENTO->Codigo(), QStringLiteral("01"));
        QTimer::singleShot(0, [this] {
            ItemPorTeclado(QStringLiteral("acucar"), QStringLiteral("AÇÚCAR CRISTAL 5 KG"), QStringLiteral("4"));
        });
        Tecla(Qt::Key_Insert);
        f->activateWindow(); // the window manager's part; the offscreen platform has none
        ASSERT_EQ(Janela<TfrmNfeCadastro>(), f);
        QTimer::singleShot(0, [this] {
            ItemPorTeclado(
                QStringLiteral("lampada eletrica"), QStringLiteral("LÂMPADA ELÉTRICA LED 9W"), QStringLiteral("10"));
        });
        Tecla(Qt::Key_Insert);
        f->activateWindow();
        ASSERT_EQ(Janela<TfrmNfeCadastro>(), f);
        ASSERT_EQ(f->cdsItem.RecordCount(), 2)
            << qPrintable(fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem);
        fTotalNfe = f->lblTotalNfe->text();
        Tecla(Qt::Key_F10);
    }
};

} // namespace

TEST_P(DigitacaoSoTeclado, TheWholeNfeTypedByKeyboardOnEmbeddedFirebird)
{
    const bool reforma = GetParam();
    THelperIni::doGravaInteger("PARAMETROS", "RPA_REFORMA_TRIBUTARIA", QString(), reforma ? 1 : 0);
    Executa(QStringLiteral("UPDATE TB_EMPRESA SET CRT = 3, SERIE_INICIAL = 1 WHERE ID_EMPRESA = 1"));
    // the client and products of this road, once for the run's database
    if (Ds()->Sql("SELECT COUNT(*) FROM TB_PESSOA WHERE ID_PESSOA = 30").ToResultInteger() == 0) {
        Inserir("TB_PESSOA",
            { { "ID_PESSOA", 30 }, { "ID_EMPRESA", 1 }, { "NOME", "JOÃO D'ÁVILA & FILHA" }, { "TIPO_PESSOA", "F" },
                { "CONTRIBUINTE", "N" }, { "CONSUMIDOR_FINAL", 1 }, { "CNPJ_CPF", "01234567890" },
                { "CEP", "20040002" }, { "ENDERECO", "AVENIDA RIO BRANCO" }, { "NUMERO", "1" }, { "BAIRRO", "CENTRO" },
                { "CIDADE", 3304557 }, { "MUNICIPIO", "RIO DE JANEIRO" }, { "UF", "RJ" } });
        Produto(31, QStringLiteral("AÇÚCAR CRISTAL 5 KG"), 21.9, false);
        Produto(32, QStringLiteral("LÂMPADA ELÉTRICA LED 9W"), 12.5, false);
        Executa(QStringLiteral("UPDATE TB_PRODUTO SET NCM = '17019900' WHERE ID_PRODUTO = 31"));
        Executa(QStringLiteral("UPDATE TB_PRODUTO SET NCM = '85395200' WHERE ID_PRODUTO = 32"));
    }
    TdmDados::Instancia()->doCarregaEmissores();

    bool digitada = false;
    QTimer::singleShot(0, [&] {
        NfePorTeclado();
        digitada = true;
        if (auto* f = qobject_cast<TfrmNfeCadastro*>(QApplication::activeModalWidget()))
            f->done(QDialog::Rejected);
    });
    const bool gravada = TfrmNfeCadastro::doNovaNfe(nullptr);
    ASSERT_TRUE(digitada);
    ASSERT_TRUE(gravada) << qPrintable(fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem);
    // 4 × 21,90 + 10 × 12,50
    EXPECT_EQ(fTotaisItem, (QStringList { QStringLiteral("87,60"), QStringLiteral("125,00") }));
    EXPECT_EQ(fTotalNfe, QStringLiteral("R$ 212,60"));
    const int numero = int(Ds()->Sql("SELECT MAX(NUMERO) FROM TB_NFE WHERE ID_EMPRESA = 1").ToResultInteger());
    TInterfaceTeste tela;
    TdmNFe dm(&tela);
    dm.SenhaCertificadoPadrao = QStringLiteral("1234");
    dm.FiscalNFe.WebServices().Retorno.Aguardar = [](int) {};
    dm.doPreparaAutorizaNFe(numero, 1, H, QStringLiteral("30"));
    ASSERT_EQ(Situacao(numero), QStringLiteral("E")) << qPrintable(dm.Resultado().XMotivo);
    const QString xml = XmlGravado(numero);
    EXPECT_TRUE(xml.contains(QStringLiteral("<CPF>01234567890</CPF>"))) << qPrintable(xml.left(600));
    EXPECT_TRUE(xml.contains(QStringLiteral("<NCM>17019900</NCM>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<indFinal>1</indFinal>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<vNF>212.60</vNF>")));
    EXPECT_EQ(xml.contains(QStringLiteral("<IBSCBS>")), reforma);
    THelperIni::doGravaInteger("PARAMETROS", "RPA_REFORMA_TRIBUTARIA", QString(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reforma, DigitacaoSoTeclado, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool>& aInfo) {
        return aInfo.param ? "ReformaLigada" : "ReformaDesligada";
    });
