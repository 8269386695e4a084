// The NF-e entry window and its item window driven as a user drives them, headless, on a fresh SQLite
// database: the header checks (first failure wins, nothing written), an item typed through the product
// search, the totals and the save; the item window's tabs by regime, the groups by CSOSN, a return NF-e's
// first codes, a complementary item of quantity 0, the cClassTrib picker without a CST; read-only opening.

#include "../registries/BancoTeste.h"
#include "nfe/TCalculoImpostoItem.h"
#include "nfe/TServiceNfeCadastro.h"
#include "nfe/forms/TCampoLista.h"
#include "nfe/forms/TCampoNumerico.h"
#include "nfe/forms/TPesquisaRapida.h"
#include "nfe/forms/TfrmMemoriaCalculo.h"
#include "nfe/forms/TfrmNfeCadastro.h"
#include "nfe/forms/TfrmNfeCadastroProduto.h"
#include "registries/forms/TGrupoOpcoes.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

const QString SIMPLES_OBS = QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL");

// Every text a user reads in aJanela, on every tab page, that does not fit its control (too narrow or squeezed): "name:
// text" (a picture of each page goes to the folder NOTIVO_CAPTURAS names, if any).
QStringList TextosCortados(QWidget* aJanela)
{
    QStringList cortados;
    const auto verifica = [&] {
        for (QLineEdit* e : aJanela->findChildren<QLineEdit*>()) {
            if (!e->isVisible() || e->displayText().isEmpty())
                continue;
            QStyleOptionFrame op;
            op.initFrom(e);
            op.rect = e->rect();
            op.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &op, e) : 0;
            const QMargins m = e->textMargins();
            // QLineEdit keeps 2 px each side of the text inside its contents
            const int livre
                = e->style()->subElementRect(QStyle::SE_LineEditContents, &op, e).width() - m.left() - m.right() - 4;
            if (e->fontMetrics().horizontalAdvance(e->displayText()) > livre
                || e->height() < e->minimumSizeHint().height())
                cortados << e->objectName() + QStringLiteral(": ") + e->displayText();
        }
        for (QComboBox* c : aJanela->findChildren<QComboBox*>()) {
            if (!c->isVisible() || c->isEditable() || c->currentText().isEmpty())
                continue;
            QStyleOptionComboBox op;
            op.initFrom(c);
            const QRect campo = c->style()->subControlRect(QStyle::CC_ComboBox, &op, QStyle::SC_ComboBoxEditField, c);
            // a description longer than any box may be cut short when its tool tip shows it whole
            if (c->fontMetrics().horizontalAdvance(c->currentText()) > campo.width()
                && c->toolTip() != c->currentText())
                cortados << c->objectName() + QStringLiteral(": ") + c->currentText();
        }
        for (QLabel* l : aJanela->findChildren<QLabel*>())
            if (l->isVisible() && !l->wordWrap() && !l->text().isEmpty() && l->textFormat() != Qt::RichText
                && l->sizeHint().width() > l->width())
                cortados << QStringLiteral("rótulo: ") + l->text();
    };
    const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS");
    const auto captura = [&](int aAba) {
        if (!pasta.isEmpty())
            aJanela->grab().save(
                QDir(pasta).filePath(QStringLiteral("%1-%2.png").arg(aJanela->objectName()).arg(aAba)));
    };
    verifica();
    captura(0);
    for (QTabWidget* abas : aJanela->findChildren<QTabWidget*>()) {
        const int atual = abas->currentIndex();
        for (int i = 0; i < abas->count(); ++i)
            if (abas->isTabVisible(i) && i != atual) {
                abas->setCurrentIndex(i);
                verifica();
                captura(i);
            }
        abas->setCurrentIndex(atual);
    }
    cortados.removeDuplicates();
    return cortados;
}

class JanelasNfe : public BancoTeste
{
public:
    // An emitter of regime aCrt in SP (credit rate 2.5 %), a client in SP, the product "A1" (price 10,50, CSOSN
    // aCst or CST 00 with 18 % ICMS, sale CFOP 5102/6102, return CFOP 1202/2202, IBS/CBS CST 000 and cClassTrib
    // 000001), a nature of operation.
    void Emissor(int aCrt, const char* aCst = "102")
    {
        Executa(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS, SERIE, "
                               "SERIE_INICIAL, NUMERO_NOTA, WS_TIPO_AMBIENTE, ALIQUOTA_SN) VALUES (1, 'LOJA', "
                               "'11222333000181', %1, 'SP', 'ATIVO', 1, 1, 0, 'H', 2.5)")
                    .arg(aCrt));
        Executa("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, UF) VALUES (7, 1, 'MARIA DA SILVA', "
                "'52998224725', 'SP')");
        const bool simples = aCrt == 1;
        Executa(
            QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, NCM, VL_UNITARIO, "
                           "UND, ORIGEM, CST, ICMS_ALIQUOTA, ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, VENDA_CFOP_DENTRO, "
                           "VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, DEVOL_CFOP_FORA, REF_CST, REF_CCLASSTRIB) VALUES (11, "
                           "1, 'A1', 'CERVEJA LATA', '22030000', 10.5, 'UN', 0, '%1', %2, '49', '49', '53', 5102, "
                           "6102, 1202, 2202, '000', '000001')")
                .arg(simples ? QLatin1String(aCst) : QStringLiteral("00"))
                .arg(simples ? 0 : 18));
        Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA DE MERCADORIA')");
        fDm->fIdEmpresaEmissora = 1;
        TServiceNfeCadastro::doEstrutura(fCabecalho);
        NovoCabecalho();
    }

    // A new NF-e header of the emitter as the database has it now.
    void NovoCabecalho()
    {
        fDm->doCarregaEmissores();
        fDm->doLocalizaEmissor();
        if (fCabecalho.State() != TDataSetState::dsBrowse)
            fCabecalho.Cancel();
        fCabecalho.Append();
        TServiceNfeCadastro::doNovoRegistro(fCabecalho, fDm->cdsEmissores);
    }

    // Chooses the first row the search finds for aTexto, as Enter in its grid does.
    static void Escolher(TPesquisaRapida* aPesquisa, const QString& aTexto)
    {
        aPesquisa->doPesquisar(aTexto);
        QTableView* grade = aPesquisa->Grade();
        ASSERT_GT(grade->model()->rowCount(), 0) << qPrintable(aTexto);
        grade->setCurrentIndex(grade->model()->index(0, 0));
        QTest::keyClick(grade, Qt::Key_Return);
    }

    static void Opcao(TGrupoOpcoes* aGrupo, const QVariant& aValor) { aGrupo->SetValor(aValor); }

    // The header a user types for a normal sale to the client (a Simples emitter adds its required text).
    void CabecalhoValido(TfrmNfeCadastro& f)
    {
        f.NATUREZA_OPERACAO->SetValor(1);
        Escolher(f.PesquisaCliente(), QStringLiteral("MARIA"));
        f.MEIO_PAGAMENTO->SetValor(QStringLiteral("01"));
        f.INFO_COMPLEMENTAR->setPlainText(SIMPLES_OBS);
    }

    // Types one item of aQuantidade of the product in the item window when the entry window opens it.
    void ItemAoAbrir(TfrmNfeCadastro& f, double aQuantidade)
    {
        f.fExecutarItem = [aQuantidade](TfrmNfeCadastroProduto& i) {
            i.show();
            Escolher(i.PesquisaProduto(), QStringLiteral("CERVEJA"));
            i.QUANTIDADE->setFocus();
            i.QUANTIDADE->SetNumero(aQuantidade);
            i.doSaiuDoCampo(i.QUANTIDADE);
            i.sSpeedButton1Click();
            return i.result();
        };
    }

    qint64 Nfes() { return Conta("SELECT COUNT(*) FROM TB_NFE"); }

    TClientDataSet fCabecalho;
};

} // namespace

TEST_F(JanelasNfe, TheEntryWindowRefusesWithTheFirstFailingCheckAndWritesNothing)
{
    Emissor(1);
    struct TCaso
    {
        const char* Nome;
        std::function<void(JanelasNfe&, TfrmNfeCadastro&)> Muda;
        QString Mensagem;
        const char* Foco;
    };
    const TCaso casos[] = {
        { "nada digitado", [](JanelasNfe&, TfrmNfeCadastro&) {}, QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !"),
            "NATUREZA_OPERACAO" },
        { "sem cliente",
            [](JanelasNfe&, TfrmNfeCadastro& f) {
                f.NATUREZA_OPERACAO->SetValor(1);
                f.MEIO_PAGAMENTO->SetValor(QStringLiteral("01"));
            },
            QStringLiteral("Informe a RAZÃO SOCIAL do cliente !"), "CLIENTE" },
        { "sem meio de pagamento",
            [](JanelasNfe& t, TfrmNfeCadastro& f) {
                t.CabecalhoValido(f);
                f.MEIO_PAGAMENTO->setCurrentIndex(-1);
            },
            QStringLiteral("Informe o MEIO DE PAGAMENTO !"), "MEIO_PAGAMENTO" },
        { "Simples sem informação complementar",
            [](JanelasNfe& t, TfrmNfeCadastro& f) {
                t.CabecalhoValido(f);
                f.INFO_COMPLEMENTAR->clear();
            },
            QStringLiteral("Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"), "INFO_COMPLEMENTAR" },
        { "devolução sem notas",
            [](JanelasNfe& t, TfrmNfeCadastro& f) {
                t.CabecalhoValido(f);
                Opcao(f.FINALIDADE, 4);
            },
            QStringLiteral("Informe as NOTAS REFERENCIADAS para devolução !"), "NOTAS_REFERENCIADAS" },
        { "nome digitado sem escolher o cliente",
            [](JanelasNfe& t, TfrmNfeCadastro& f) {
                t.CabecalhoValido(f);
                f.CLIENTE->setFocus();
                QTest::keyClicks(f.CLIENTE, QStringLiteral("X"));
            },
            QStringLiteral("Selecione o CLIENTE na lista da pesquisa !"), "CLIENTE" },
    };
    for (const TCaso& c : casos) {
        fAlertas->Dialogos.clear();
        NovoCabecalho();
        TfrmNfeCadastro f(fCabecalho);
        f.fInserindo = true;
        f.show();
        c.Muda(*this, f);
        f.sSpeedButton1Click();
        EXPECT_EQ(UltimaMensagem(), c.Mensagem) << c.Nome;
        EXPECT_EQ(UltimoTitulo(), QStringLiteral("ERRO")) << c.Nome;
        ASSERT_NE(f.focusWidget(), nullptr) << c.Nome;
        EXPECT_EQ(f.focusWidget()->objectName(), QLatin1String(c.Foco)) << c.Nome;
        EXPECT_TRUE(f.isVisible()) << c.Nome;
        f.done(QDialog::Rejected);
    }
    EXPECT_EQ(Nfes(), 0);
}

TEST_F(JanelasNfe, AnItemTypedThroughTheProductSearchIsSavedWithTheHeaderAndItsTotals)
{
    Emissor(3);
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    CabecalhoValido(f);
    // the interstate client of the search decides the destination; here both are in SP
    EXPECT_EQ(f.DESTINO_OPERACAO->ItemIndex(), 0);
    ItemAoAbrir(f, 3);
    f.sSpeedButton4Click();
    ItemAoAbrir(f, 2);
    f.sSpeedButton4Click();
    ASSERT_EQ(f.cdsItem.RecordCount(), 2) << qPrintable(UltimaMensagem());
    // 5 × 10,50 with 18 % ICMS inside the state (a price with cents is kept as a number)
    EXPECT_EQ(f.lblTotalNfe->text().contains(QStringLiteral("52,50")), true) << qPrintable(f.lblTotalNfe->text());
    f.sSpeedButton1Click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted)) << qPrintable(UltimaMensagem());
    EXPECT_EQ(Nfes(), 1);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'A' AND NUMERO = 1 AND ID_PESSOA = 7"), 1);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE NUMERO = 1 AND CFOP = 5102 AND VL_UNITARIO = 10.5"), 2);
    EXPECT_EQ(
        Conta("SELECT COUNT(*) FROM TB_NFE WHERE VL_TOTAL_NF = 52.5 AND VL_ICMS = 9.45 AND VL_PRODUTOS = 52.5"), 1);

    // opened again by its key it shows its items; a processed one opens only to be looked at
    Executa("UPDATE TB_NFE SET SITUACAO = 'E'");
    QTimer::singleShot(0, [] {
        auto* j = qobject_cast<TfrmNfeCadastro*>(QApplication::activeModalWidget());
        ASSERT_NE(j, nullptr);
        EXPECT_TRUE(j->IsSomenteLeitura());
        EXPECT_EQ(j->cdsItem.RecordCount(), 2);
        EXPECT_FALSE(j->findChild<QPushButton*>(QStringLiteral("sSpeedButton1"))->isVisible());
        EXPECT_TRUE(j->CLIENTE->isReadOnly());
        j->sSpeedButton4Click(); // adds nothing
        EXPECT_EQ(j->cdsItem.RecordCount(), 2);
        j->reject();
    });
    EXPECT_FALSE(TfrmNfeCadastro::doAbrirNfe(1, 1, QStringLiteral("H"), nullptr));
    EXPECT_THROW(TfrmNfeCadastro::doAbrirNfe(99, 1, QStringLiteral("H"), nullptr), EErro);
}

TEST_F(JanelasNfe, TheItemWindowShowsTheTabsOfTheRegimeAndTheGroupsOfTheCsosn)
{
    Emissor(1, "201");
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    CabecalhoValido(f);
    bool visto = false;
    f.fExecutarItem = [&](TfrmNfeCadastroProduto& i) {
        i.show();
        const QTabWidget* abas = i.pgcImpostos;
        EXPECT_TRUE(abas->isTabVisible(abas->indexOf(i.tabSimplesNacional)));
        EXPECT_FALSE(abas->isTabVisible(abas->indexOf(i.tabRegimeNormal)));
        EXPECT_FALSE(abas->isTabVisible(abas->indexOf(i.tabPartilha)));
        Escolher(i.PesquisaProduto(), QStringLiteral("CERVEJA"));
        // CSOSN 201 of the product: credit with the emitter's rate, and ST
        EXPECT_TRUE(i.Grupos().Credito);
        EXPECT_TRUE(i.Grupos().ST);
        EXPECT_DOUBLE_EQ(f.cdsItem.FieldByName("SN_ALIQCREDITO").AsFloat(), 2.5);
        // CSOSN 102 hides both
        i.CSOSN->SetValor(QStringLiteral("102"));
        i.doAjustaGrupos();
        EXPECT_FALSE(i.Grupos().Credito);
        EXPECT_FALSE(i.Grupos().ST);
        // the cClassTrib picker asks for the CST first and opens nothing
        fAlertas->Dialogos.clear();
        i.IBSCBS_CST->clear();
        i.doPickCClassTrib();
        EXPECT_EQ(UltimaMensagem(), QStringLiteral("Informe primeiro o CST."));
        EXPECT_EQ(UltimoTitulo(), QStringLiteral("ALERTA !"));
        visto = true;
        return int(QDialog::Rejected);
    };
    f.sSpeedButton4Click();
    EXPECT_TRUE(visto);
    EXPECT_EQ(f.cdsItem.RecordCount(), 0); // cancelled: nothing kept
}

TEST_F(JanelasNfe, AReturnItemStartsWithItsCodeAndAComplementaryOneNeedsNoQuantity)
{
    Emissor(3);
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    CabecalhoValido(f);
    Opcao(f.TIPO_OPERACAO, 0);
    Opcao(f.FINALIDADE, 4);
    f.fExecutarItem = [&f](TfrmNfeCadastroProduto& i) {
        i.show();
        EXPECT_FALSE(i.pgcImpostos->isTabVisible(i.pgcImpostos->indexOf(i.tabSimplesNacional)));
        EXPECT_EQ(f.cdsItem.FieldByName("CST").AsString(), QStringLiteral("90"));
        Escolher(i.PesquisaProduto(), QStringLiteral("CERVEJA"));
        EXPECT_EQ(f.cdsItem.FieldByName("CFOP").AsInteger(), 1202);
        EXPECT_DOUBLE_EQ(f.cdsItem.FieldByName("ICMS_ALIQUOTA").AsFloat(), 0.0); // the product's 18 % not copied
        return int(QDialog::Rejected);
    };
    f.sSpeedButton4Click();

    Opcao(f.TIPO_OPERACAO, 1);
    for (const int finalidade : { 1, 2 }) {
        Opcao(f.FINALIDADE, finalidade);
        ItemAoAbrir(f, 0);
        fAlertas->Dialogos.clear();
        const int antes = f.cdsItem.RecordCount();
        f.sSpeedButton4Click();
        // a normal NF-e refuses the item; a complementary one keeps it
        EXPECT_EQ(f.cdsItem.RecordCount(), antes + (finalidade == 2 ? 1 : 0)) << finalidade;
        if (finalidade == 1) {
            EXPECT_EQ(UltimaMensagem(), QStringLiteral("Preencha o campo QUANTIDADE !"));
        }
    }
}

// Both windows at their opening size, the header and an item filled in: no text is cut.
TEST_F(JanelasNfe, NoTextOfEitherWindowIsClippedAtItsOpeningSize)
{
    // normal regime (CST 00), and Simples with CSOSN 900: every ICMS group of the Simples tab shown
    Emissor(3);
    for (const bool simples : { false, true }) {
        SCOPED_TRACE(simples ? "Simples" : "normal");
        if (simples) {
            Executa("UPDATE TB_EMPRESA SET CRT = 1");
            Executa("UPDATE TB_PRODUTO SET CST = '900'");
            NovoCabecalho();
        }
        TfrmNfeCadastro f(fCabecalho);
        f.fInserindo = true;
        f.show();
        CabecalhoValido(f);
        QStringList cortadosItem;
        f.fExecutarItem = [&](TfrmNfeCadastroProduto& i) {
            i.show();
            Escolher(i.PesquisaProduto(), QStringLiteral("CERVEJA"));
            i.QUANTIDADE->SetNumero(1234.5);
            i.doSaiuDoCampo(i.QUANTIDADE);
            QApplication::processEvents();
            cortadosItem = TextosCortados(&i);
            return int(QDialog::Rejected);
        };
        f.sSpeedButton4Click();
        QApplication::processEvents();
        EXPECT_EQ(TextosCortados(&f).join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(cortadosItem.join(QLatin1Char('\n')).toStdString(), "");
    }
}

// The IBS/CBS base is the item value as it stands: a quantity typed before the classification is chosen,
// "RECALCULAR IBS/CBS", then a discount, each with the keyboard (100 × 2,50 at 0,88 % CBS gives 2,20). An
// item left without its classification is refused by the product's name.
TEST_F(JanelasNfe, TheIbsCbsBaseFollowsQuantityPriceAndDiscountInWhateverOrderTheyAreTyped)
{
    Emissor(3);
    Executa("UPDATE TB_PRODUTO SET VL_UNITARIO = 2.5, REF_CST = NULL, REF_CCLASSTRIB = NULL");
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    CabecalhoValido(f);
    bool visto = false;
    f.fExecutarItem = [&](TfrmNfeCadastroProduto& i) {
        i.show();
        i.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&i));
        Escolher(i.PesquisaProduto(), QStringLiteral("CERVEJA"));
        const auto digita = [](QWidget* aCampo, const QString& aTexto) {
            aCampo->setFocus();
            QTest::keyClick(aCampo, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(aCampo, aTexto);
            QTest::keyClick(aCampo, Qt::Key_Tab);
        };
        const auto valor = [&f](const char* aCampo) { return f.cdsItem.FieldByName(QLatin1String(aCampo)).AsFloat(); };
        digita(i.QUANTIDADE, QStringLiteral("100"));
        EXPECT_DOUBLE_EQ(valor("VL_TOTAL"), 250.0);
        // no classification yet: no base taken at the price of one unit
        EXPECT_DOUBLE_EQ(valor("IBSCBS_V_BC"), 0.0);
        i.IBSCBS_CST->setText(QStringLiteral("000"));
        i.CCLASSTRIB->setText(QStringLiteral("000001"));
        digita(i.findChild<QLineEdit*>(QStringLiteral("IBSCBS_P_FED")), QStringLiteral("0,88"));
        QTest::mouseClick(i.findChild<QPushButton*>(QStringLiteral("btnRecalcularIbsCbs")), Qt::LeftButton);
        EXPECT_DOUBLE_EQ(valor("IBSCBS_V_BC"), 250.0);
        EXPECT_DOUBLE_EQ(valor("IBSCBS_V_FED"), 2.2);
        digita(i.VL_DESCONTO, QStringLiteral("50"));
        EXPECT_DOUBLE_EQ(valor("IBSCBS_V_BC"), 200.0);
        EXPECT_DOUBLE_EQ(valor("IBSCBS_V_FED"), 1.76);
        // without its classification the item is refused naming the product, the cursor on the CST
        i.IBSCBS_CST->clear();
        i.CCLASSTRIB->clear();
        fAlertas->Dialogos.clear();
        i.sSpeedButton1Click();
        EXPECT_TRUE(i.isVisible());
        EXPECT_TRUE(
            UltimaMensagem().startsWith(QStringLiteral("O produto \"CERVEJA LATA\" está sem o CST e a cClassTrib")))
            << qPrintable(UltimaMensagem());
        EXPECT_EQ(i.focusWidget(), i.IBSCBS_CST);
        visto = true;
        return int(QDialog::Rejected);
    };
    f.sSpeedButton4Click();
    EXPECT_TRUE(visto);
}

// The search boxes of both windows find what is typed in lower case, without accents or with the document's
// punctuation, typed key by key.
TEST_F(JanelasNfe, TheSearchBoxesFindLowerCaseUnaccentedAndPunctuatedTyping)
{
    Emissor(3);
    Executa("UPDATE TB_PESSOA SET NOME = 'JOSÉ CARIOCA'");
    Executa("UPDATE TB_PRODUTO SET DESCRICAO = 'CANETA ESFEROGRÁFICA'");
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const auto digita = [](QLineEdit* aCaixa, const QString& aTexto) {
        aCaixa->setFocus();
        aCaixa->clear();
        QTest::keyClicks(aCaixa, aTexto);
    };
    for (const QString& termo : { QStringLiteral("carioca"), QStringLiteral("jose"), QStringLiteral("529.982") }) {
        digita(f.CLIENTE, termo);
        QTableView* grade = f.PesquisaCliente()->Grade();
        EXPECT_TRUE(grade->isVisible()) << qPrintable(termo);
        EXPECT_EQ(grade->model()->rowCount(), 1) << qPrintable(termo);
    }
    // the one found is taken with Enter, Enter
    QTest::keyClick(f.CLIENTE, Qt::Key_Return);
    QTest::keyClick(f.PesquisaCliente()->Grade(), Qt::Key_Return);
    EXPECT_EQ(fCabecalho.FieldByName("ID_PESSOA").AsInteger(), 7);
    f.NATUREZA_OPERACAO->SetValor(1);
    f.MEIO_PAGAMENTO->SetValor(QStringLiteral("01"));
    bool visto = false;
    f.fExecutarItem = [&](TfrmNfeCadastroProduto& i) {
        i.show();
        QApplication::setActiveWindow(&i);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&i));
        for (const QString& termo : { QStringLiteral("esferografica"), QStringLiteral("caneta esf") }) {
            digita(i.DESCRICAO, termo);
            EXPECT_TRUE(i.PesquisaProduto()->Grade()->isVisible()) << qPrintable(termo);
            EXPECT_EQ(i.PesquisaProduto()->Grade()->model()->rowCount(), 1) << qPrintable(termo);
        }
        visto = true;
        return int(QDialog::Rejected);
    };
    f.sSpeedButton4Click();
    EXPECT_TRUE(visto);
}

TEST_F(JanelasNfe, TheProductSearchBringsAPageThenTheNextOnPageDownOrEndAtItsLastRow)
{
    Emissor(3);
    // 45 more beers, "CERVEJA 001" .. "CERVEJA 045", before "CERVEJA LATA" in the order of descriptions.
    Executa("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 45) "
            "INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, NCM, VL_UNITARIO, UND) "
            "SELECT 100 + I, 1, 'C' || I, 'CERVEJA ' || SUBSTR('00' || I, -3), '22030000', 5, 'UN' FROM N");
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    CabecalhoValido(f);
    bool visto = false;
    f.fExecutarItem = [&](TfrmNfeCadastroProduto& i) {
        i.show();
        QApplication::setActiveWindow(&i);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&i));
        TPesquisaRapida* pesquisa = i.PesquisaProduto();
        QTableView* grade = pesquisa->Grade();
        const auto descricao = [grade](int aLinha) { return grade->model()->index(aLinha, 1).data().toString(); };
        const int pagina = TPesquisaRapida::PAGINA;
        i.DESCRICAO->setFocus();
        QTest::keyClicks(i.DESCRICAO, "cerveja");
        EXPECT_EQ(grade->model()->rowCount(), pagina);
        EXPECT_TRUE(pesquisa->IsHaMais());
        EXPECT_EQ(descricao(0), "CERVEJA 001");

        grade->setFocus();
        grade->setCurrentIndex(grade->model()->index(pagina - 1, 0));
        QTest::keyClick(grade, Qt::Key_PageDown);
        EXPECT_EQ(grade->model()->rowCount(), 2 * pagina);
        EXPECT_EQ(descricao(pagina), QStringLiteral("CERVEJA %1").arg(pagina + 1, 3, 10, QLatin1Char('0')));
        EXPECT_GT(grade->currentIndex().row(), pagina - 1);

        grade->setCurrentIndex(grade->model()->index(2 * pagina - 1, 0));
        QTest::keyClick(grade, Qt::Key_End);
        EXPECT_EQ(grade->model()->rowCount(), 46);
        EXPECT_FALSE(pesquisa->IsHaMais());
        EXPECT_EQ(grade->currentIndex().row(), 45);
        EXPECT_EQ(descricao(45), "CERVEJA LATA");

        // a row of a later page is the one chosen
        grade->setCurrentIndex(grade->model()->index(30, 0));
        QTest::keyClick(grade, Qt::Key_Return);
        EXPECT_EQ(i.DESCRICAO->text(), "CERVEJA 031");

        // fewer matches than a page: all of them, nothing more to bring
        i.DESCRICAO->setFocus();
        i.DESCRICAO->clear();
        QTest::keyClicks(i.DESCRICAO, "lata");
        EXPECT_EQ(grade->model()->rowCount(), 1);
        EXPECT_FALSE(pesquisa->IsHaMais());
        visto = true;
        return int(QDialog::Rejected);
    };
    f.sSpeedButton4Click();
    EXPECT_TRUE(visto);
}

// A fresh database has no nature of operation: the box and the refusal say where they are registered.
TEST_F(JanelasNfe, WithoutAnyNatureTheWindowSaysWhereToRegisterOne)
{
    Emissor(3);
    Executa("DELETE FROM TB_NATOPERACAO");
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    EXPECT_TRUE(f.NATUREZA_OPERACAO->placeholderText().contains(QStringLiteral("Natureza da Operação")));
    // the emitter is in homologation: the title bar says so
    auto* ambiente = f.findChild<QLabel*>(QStringLiteral("lblAmbiente"));
    ASSERT_NE(ambiente, nullptr);
    EXPECT_TRUE(ambiente->isVisible());
    EXPECT_EQ(ambiente->text(), QStringLiteral("HOMOLOGAÇÃO – SEM VALOR FISCAL"));
    f.sSpeedButton1Click();
    EXPECT_TRUE(UltimaMensagem().startsWith(QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !")));
    EXPECT_TRUE(UltimaMensagem().contains(QStringLiteral("Cadastros Auxiliares > Natureza da Operação")))
        << qPrintable(UltimaMensagem());
    EXPECT_EQ(f.focusWidget(), f.NATUREZA_OPERACAO);
    EXPECT_EQ(Nfes(), 0);
}

// The calculation trace opens wide and tall enough for its lines (within the screen): none is cut.
TEST(JanelaMemoria, TheTraceWindowFitsItsLongestLine)
{
    TItemCalculo item;
    item.QUANTIDADE = 3;
    item.VL_UNITARIO = 3.335;
    item.VL_FRETE = 1.5;
    item.ICMS_ALIQUOTA = 18;
    item.PIS_ALIQUOTA = 1.65;
    item.COFINS_ALIQUOTA = 7.6;
    TProdutoCalculo produto;
    TNfeCalculo nfe;
    nfe.CRT = 3;
    TMemoriaCalculo memoria;
    TCalculoImpostoItem(item, produto, nfe).Memoria(&memoria).doCalculaValorProduto();
    TfrmMemoriaCalculo frm(memoria, QString());
    frm.show();
    auto* texto = frm.findChild<QPlainTextEdit*>(QStringLiteral("memMemoria"));
    ASSERT_NE(texto, nullptr);
    int maior = 0;
    for (const QString& l : texto->toPlainText().split(QLatin1Char('\n')))
        maior = std::max(maior, texto->fontMetrics().horizontalAdvance(l));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(texto->viewport()->width(), std::min(maior, area.width() - 160));
    EXPECT_LE(frm.height(), area.height());
}

// At 1366 x 768 (a taskbar leaves 728 px) the entry window and the item window fit, GRAVAR in sight.
TEST_F(JanelasNfe, EntradaEItemCabemEm1366x768)
{
    Emissor(3);
    const QRect tela(0, 0, 1366, 728);
    auto cabe = [&tela](QDialog& aJanela) {
        const QSize natural = aJanela.sizeHint().expandedTo(aJanela.minimumSizeHint());
        EXPECT_TRUE(natural.width() <= tela.width() && natural.height() <= tela.height())
            << qPrintable(aJanela.objectName()) << " " << natural.width() << "x" << natural.height();
        EXPECT_LE(aJanela.height(), tela.height()) << qPrintable(aJanela.objectName());
        for (QPushButton* b : aJanela.findChildren<QPushButton*>(QStringLiteral("sSpeedButton1")))
            EXPECT_TRUE(aJanela.rect().contains(QRect(b->mapTo(&aJanela, QPoint()), b->size())))
                << qPrintable(aJanela.objectName());
    };
    TfrmNfeCadastro f(fCabecalho);
    f.fInserindo = true;
    f.show();
    cabe(f);
    CabecalhoValido(f);
    bool item = false;
    f.fExecutarItem = [&](TfrmNfeCadastroProduto& i) {
        i.show();
        item = true;
        cabe(i);
        return int(QDialog::Rejected);
    };
    f.sSpeedButton4Click();
    EXPECT_TRUE(item);
}
