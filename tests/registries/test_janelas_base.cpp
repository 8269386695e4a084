// The base windows as a keyboard user meets them: focus, keys, masks, checks, questions before losing work.
#include "BancoTeste.h"
#include "JanelasTeste.h"
#include "registries/forms/TCampoCidade.h"
#include "registries/forms/TFiltroCombos.h"
#include "registries/forms/TGrupoOpcoes.h"
#include "registries/forms/TModeloConsulta.h"
#include "registries/forms/TfrmCfopConsulta.h"
#include "registries/forms/TfrmMensagemRodapeConsulta.h"
#include "registries/forms/TfrmNaturezaOperacaoConsulta.h"
#include "registries/forms/TfrmTransportadoraCadastro.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"
#include "registries/forms/TfrmUnidadeMedidaConsulta.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using JanelasBase = BancoTeste;

QString Foco(TfrmPadraoCadastro& aFrm) { return aFrm.focusWidget() ? aFrm.focusWidget()->objectName() : QString(); }

template <typename T> T* Filho(TfrmPadraoCadastro& aFrm, const char* aNome)
{
    T* w = aFrm.findChild<T*>(QLatin1String(aNome));
    EXPECT_NE(w, nullptr) << aNome;
    return w;
}

// A carrier that passes every check, field by field (city by its IBGE code).
void TransportadoraValida(TfrmPadraoCadastro& aFrm)
{
    Texto(aFrm, "edtRazaoSocial", "TRANSPORTES SE");
    Texto(aFrm, "edtCnpj", "11222333000181");
    Texto(aFrm, "edtCep", "01001000");
    Texto(aFrm, "edtRua", "PRACA DA SE");
    Texto(aFrm, "edtBairro", "SE");
    Filho<TCampoCidade>(aFrm, "cmbCidade")->SetValor(3550308);
}
} // namespace

TEST_F(JanelasBase, CadaCadastroComecaNoPrimeiroCampoEOEspacoNaoFecha)
{
    struct
    {
        const char* nome;
        std::function<TfrmPadraoConsulta*()> janela;
        const char* primeiro;
    } casos[] = {
        { "cfop", [] { return new TfrmCfopConsulta(); }, "edtCfop" },
        { "natureza", [] { return new TfrmNaturezaOperacaoConsulta(); }, "mmoDescricao" },
        { "mensagem", [] { return new TfrmMensagemRodapeConsulta(); }, "mmoMensagem" },
        { "unidade", [] { return new TfrmUnidadeMedidaConsulta(); }, "edtSigla" },
        { "transportadora", [] { return new TfrmTransportadoraConsulta(); }, "edtRazaoSocial" },
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::unique_ptr<TfrmPadraoConsulta> lista(caso.janela());
        lista->show();
        NoCadastro([&](TfrmPadraoCadastro& f) {
            EXPECT_EQ(Foco(f), caso.primeiro);
            EXPECT_EQ(f.findChild<QToolButton*>("imgFechar")->focusPolicy(), Qt::NoFocus);
            QTest::keyClicks(f.focusWidget(), "1a b");
            EXPECT_TRUE(f.isVisible());
            EXPECT_TRUE(f.IsAlterado());
            // The last stop of Tab is GRAVAR.
            QWidget* w = f.focusWidget();
            for (int i = 0; i < 30 && w != f.findChild<QPushButton*>("sSpeedButton1"); ++i) {
                QTest::keyClick(w, Qt::Key_Tab);
                w = f.focusWidget();
            }
            EXPECT_EQ(w->objectName(), "sSpeedButton1");
        });
        lista->sSpeedButton1Click();
    }
    // Editing an existing CFOP: the code is read-only, the focus starts on the description.
    TfrmCfopConsulta cfop;
    cfop.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        EXPECT_TRUE(Filho<QLineEdit>(f, "edtCfop")->isReadOnly());
        EXPECT_EQ(Foco(f), "mmoDescricao");
    });
    cfop.doEditar(0);
}

TEST_F(JanelasBase, EscComAlteracaoPerguntaComNaoMarcadoEGuardaODigitado)
{
    TfrmUnidadeMedidaConsulta lista;
    lista.show();
    NoCadastro([this](TfrmPadraoCadastro& f) {
        // Nothing typed: Esc closes without a question.
        f.reject();
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(fAlertas->Dialogos.empty());
    });
    lista.sSpeedButton1Click();
    NoCadastro([this](TfrmPadraoCadastro& f) {
        QTest::keyClicks(f.focusWidget(), "cx");
        fAlertas->Respostas = { TModalResult::mrNo };
        QTest::keyClick(f.focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(f.isVisible());
        ASSERT_EQ(fAlertas->Dialogos.size(), 1u);
        EXPECT_TRUE(fAlertas->Dialogos.back().PadraoNao);
        EXPECT_EQ(Filho<QLineEdit>(f, "edtSigla")->text(), "CX");
        fAlertas->Respostas = { TModalResult::mrYes };
        f.findChild<QToolButton*>("imgFechar")->click();
        EXPECT_FALSE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'CX'"), 1); // the reference row only
    EXPECT_EQ(lista.cdsRegistro.State(), TDataSetState::dsBrowse);
}

TEST_F(JanelasBase, EnterAvancaF10ECtrlSGravam)
{
    Executa("DELETE FROM TB_UNIDADE WHERE ID_UNIDADE IN ('ZZ', 'ZY')");
    TfrmUnidadeMedidaConsulta lista;
    lista.show();
    for (const auto tecla : { QKeyCombination(Qt::Key_F10), QKeyCombination(Qt::ControlModifier, Qt::Key_S) }) {
        const QString sigla = tecla.key() == Qt::Key_F10 ? "zz" : "zy";
        NoCadastro([&](TfrmPadraoCadastro& f) {
            QTest::keyClicks(f.focusWidget(), sigla);
            QTest::keyClick(f.focusWidget(), Qt::Key_Return);
            EXPECT_EQ(Foco(f), "edtDescricao");
            QTest::keyClicks(f.focusWidget(), "teste");
            QTest::keyClick(f.focusWidget(), tecla.key(), tecla.keyboardModifiers());
            EXPECT_FALSE(f.isVisible());
        });
        lista.sSpeedButton1Click();
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = '%1' AND UNIDADE = 'TESTE'")
                            .arg(sigla.toUpper())),
            1);
    }
    // A one-line description: Tab and Enter leave it, pasted line breaks become spaces.
    TfrmNaturezaOperacaoConsulta natureza;
    natureza.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        auto* memo = Filho<QPlainTextEdit>(f, "mmoDescricao");
        QTest::keyClicks(memo, "venda");
        QTest::keyClick(memo, Qt::Key_Tab);
        EXPECT_EQ(Foco(f), "sSpeedButton1");
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Return);
        EXPECT_EQ(Foco(f), "sSpeedButton1");
        memo->insertPlainText("\nde\nmercadoria");
        EXPECT_EQ(memo->toPlainText(), "VENDA DE MERCADORIA");
    });
    natureza.sSpeedButton1Click();
}

TEST_F(JanelasBase, CamposMascaradosAceitamComOuSemPontuacao)
{
    TfrmTransportadoraConsulta lista;
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        auto* cep = Filho<QLineEdit>(f, "edtCep");
        QTest::keyClicks(cep, "01310-100");
        EXPECT_EQ(cep->text(), "01310-100");
        EXPECT_EQ(TfrmPadraoCadastro::doValorControle(cep).toString(), "01310100");
        auto* cnpj = Filho<QLineEdit>(f, "edtCnpj");
        QTest::keyClicks(cnpj, "11.222.333/0001-81");
        EXPECT_EQ(cnpj->text(), "11.222.333/0001-81");
        // Pasted text keeps its digits and drops the rest.
        cnpj->clear();
        QGuiApplication::clipboard()->setText(" 11 222 333 0001 81 ");
        cnpj->setFocus();
        QTest::keySequence(cnpj, QKeySequence::Paste);
        EXPECT_EQ(cnpj->text(), "11.222.333/0001-81");
        cep->clear();
        QGuiApplication::clipboard()->setText("CEPABCDE");
        cep->setFocus();
        QTest::keySequence(cep, QKeySequence::Paste);
        EXPECT_EQ(cep->text(), "");
        auto* fone = Filho<QLineEdit>(f, "edtFone");
        QTest::keyClicks(fone, "11987654321");
        EXPECT_EQ(fone->text(), "(11) 98765-4321");
        // The name stops at the 60 characters the NF-e takes.
        QTest::keyClicks(Filho<QLineEdit>(f, "edtRazaoSocial"), QString(61, 'a'));
        EXPECT_EQ(Filho<QLineEdit>(f, "edtRazaoSocial")->text(), QString(60, 'A'));
        auto* email = Filho<QLineEdit>(f, "edtEmail");
        QTest::keyClicks(email, "Frete@Empresa.com");
        EXPECT_EQ(email->text(), "frete@empresa.com");
    });
    lista.sSpeedButton1Click();
}

TEST_F(JanelasBase, TransportadoraRecusaDadosInvalidosNomeiaOCampoEFoca)
{
    struct
    {
        const char* nome;
        std::function<void(TfrmPadraoCadastro&)> estraga;
        const char* campo;
        QString inicio;
    } casos[] = {
        { "cnpj inventado", [](auto& f) { Texto(f, "edtCnpj", "ABCDEFGH123456"); }, "edtCnpj", "CNPJ/CPF inválido" },
        { "cpf errado", [](auto& f) { Texto(f, "edtCnpj", "123.456.789-00"); }, "edtCnpj", "CNPJ/CPF inválido" },
        { "ie de outra uf", [](auto& f) { Texto(f, "edtIE", "0620000000101"); }, "edtIE",
            "INSCRIÇÃO ESTADUAL inválida para a UF SP" },
        { "cep com letras", [](auto& f) { Texto(f, "edtCep", "CEPABCDE"); }, "edtCep", "Informe o CEP !" },
        { "email", [](auto& f) { Texto(f, "edtEmail", "email-invalido"); }, "edtEmail", "E-MAIL inválido" },
        { "fone curto", [](auto& f) { Texto(f, "edtFone", "98765"); }, "edtFone", "FONE inválido" },
        { "sem cidade", [](auto& f) { Filho<TCampoCidade>(f, "cmbCidade")->SetValor(QVariant()); }, "cmbCidade",
            "Informe a CIDADE !" },
        { "cidade nao escolhida",
            [](auto& f) {
                auto* c = Filho<TCampoCidade>(f, "cmbCidade");
                c->setFocus();
                c->selectAll();
                QTest::keyClicks(c, "xyzw");
            },
            "cmbCidade", "CIDADE \"xyzw\" não encontrada" },
    };
    TfrmTransportadoraConsulta lista;
    lista.show();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        fAlertas->Dialogos.clear();
        NoCadastro([&](TfrmPadraoCadastro& f) {
            TransportadoraValida(f);
            caso.estraga(f);
            Gravar(f);
            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(UltimoTitulo(), "ERRO");
            EXPECT_TRUE(UltimaMensagem().startsWith(caso.inicio)) << UltimaMensagem().toStdString();
            EXPECT_EQ(Foco(f), caso.campo);
        });
        lista.sSpeedButton1Click();
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_TRANSPORTADORA"), 0);
    }
}

TEST_F(JanelasBase, RepetidoRecusadoAntesDoBancoNomeandoOExistente)
{
    Executa("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF) VALUES "
            "(7, 'RAPIDO SUL', '11.222.333/0001-81')");
    TfrmTransportadoraConsulta transportadoras;
    transportadoras.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        TransportadoraValida(f);
        Gravar(f);
    });
    transportadoras.sSpeedButton1Click();
    EXPECT_EQ(UltimaMensagem(), "Este CNPJ/CPF já está cadastrado na transportadora 7 - RAPIDO SUL !");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_TRANSPORTADORA"), 1);
    // Saving the existing carrier itself is no duplicate.
    fAlertas->Dialogos.clear();
    NoCadastro([](TfrmPadraoCadastro& f) {
        TransportadoraValida(f);
        Gravar(f);
        EXPECT_FALSE(f.isVisible());
    });
    transportadoras.doEditar(0);
    EXPECT_TRUE(fAlertas->Dialogos.empty()) << UltimaMensagem().toStdString();
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_TRANSPORTADORA WHERE CNPJ_CPF = '11222333000181'"), 1);

    TfrmUnidadeMedidaConsulta unidades;
    unidades.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        Texto(f, "edtSigla", "un");
        Texto(f, "edtDescricao", "OUTRA");
        Gravar(f);
    });
    unidades.sSpeedButton1Click();
    EXPECT_TRUE(UltimaMensagem().startsWith("Esta sigla já está cadastrada: UN - ")) << UltimaMensagem().toStdString();
}

TEST_F(JanelasBase, TextoGuardadoMaiorQueOLimiteApareceInteiroEERecusado)
{
    const QString longa(75, 'V');
    Executa(QStringLiteral("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, '%1')").arg(longa));
    TfrmNaturezaOperacaoConsulta lista;
    lista.show();
    NoCadastro([&](TfrmPadraoCadastro& f) {
        EXPECT_EQ(Filho<QPlainTextEdit>(f, "mmoDescricao")->toPlainText(), longa);
        Gravar(f);
        EXPECT_EQ(UltimaMensagem(), QStringLiteral("DESCRIÇÃO deve possuir no máximo 60 caracteres (tem 75) !"));
    });
    lista.doEditar(0);
}

TEST_F(JanelasBase, CfopSegueOPrimeiroDigito)
{
    Executa("UPDATE TB_CFOP SET TIPO = 'E', OPERACAO = 'F' WHERE CFOP = 5102");
    Executa("DELETE FROM TB_CFOP WHERE CFOP = 4999");
    TfrmCfopConsulta lista;
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        QTest::keyClicks(Filho<QLineEdit>(f, "edtCfop"), "6.1089");
        EXPECT_EQ(Filho<QLineEdit>(f, "edtCfop")->text(), "6108");
        EXPECT_EQ(Filho<TGrupoOpcoes>(f, "rgTipo")->Valor().toString(), "S");
        EXPECT_EQ(Filho<TGrupoOpcoes>(f, "rgOperacao")->Valor().toString(), "F");
        EXPECT_FALSE(Filho<TGrupoOpcoes>(f, "rgTipo")->isEnabled());
        Texto(f, "edtCfop", "4999");
        Texto(f, "mmoDescricao", "X");
        Gravar(f);
        EXPECT_TRUE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    EXPECT_TRUE(UltimaMensagem().startsWith("CFOP inválido: o 1º dígito")) << UltimaMensagem().toStdString();
    // A row stored with the wrong words is shown and saved with the right ones.
    lista.findChild<QLineEdit*>("edtPesquisa")->setText("5102");
    NoCadastro([](TfrmPadraoCadastro& f) {
        EXPECT_EQ(Filho<TGrupoOpcoes>(f, "rgTipo")->Valor().toString(), "S");
        Gravar(f);
    });
    lista.doEditar(0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_CFOP WHERE CFOP = 5102 AND TIPO = 'S' AND OPERACAO = 'D'"), 1);
    EXPECT_EQ(lista.Modelo()->index(0, 2).data().toString(), "Saída");
    EXPECT_EQ(lista.Modelo()->index(0, 3).data().toString(), "Dentro do estado");
}

TEST_F(JanelasBase, UmaSoMensagemPadrao)
{
    Executa("INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) VALUES (1, 'ANTIGA', 1)");
    Executa("INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) VALUES (2, 'NOVA', 0)");
    TfrmMensagemRodapeConsulta lista;
    lista.show();
    ASSERT_EQ(lista.cdsRegistro.RecordCount(), 2);
    const int nova = lista.Modelo()->index(0, 0).data().toString() == "NOVA" ? 0 : 1;
    for (int resposta : { TModalResult::mrNo, TModalResult::mrYes }) {
        fAlertas->Respostas = { resposta };
        NoCadastro([](TfrmPadraoCadastro& f) {
            Filho<QCheckBox>(f, "ckbMensagemPadrao")->setChecked(true);
            Gravar(f);
        });
        lista.doEditar(nova);
        EXPECT_TRUE(UltimaMensagem().contains("ANTIGA")) << UltimaMensagem().toStdString();
    }
    EXPECT_EQ(Conta("SELECT ID_MENSAGEM FROM TB_MENSAGEM_ADICIONAL WHERE MENSAGEM_PADRAO = 1"), 2);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_MENSAGEM_ADICIONAL WHERE MENSAGEM_PADRAO = 1"), 1);
    const int linha = lista.Modelo()->index(0, 0).data().toString() == "NOVA" ? 0 : 1;
    EXPECT_EQ(lista.Modelo()->index(linha, 1).data().toString(), "Sim");
}

TEST_F(JanelasBase, TeclasDaListaOrdenacaoEContagem)
{
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA')");
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (2, 'DEVOLUÇÃO')");
    TfrmNaturezaOperacaoConsulta lista;
    lista.show();
    auto* grade = lista.findChild<QTableView*>("cxGrid1");
    auto* pesquisa = lista.findChild<QLineEdit*>("edtPesquisa");
    EXPECT_EQ(lista.findChild<QLabel*>("lblRegistros")->text(), "2 registros");

    // A header click sorts (by code, descending on the second click); the Editar row follows the grid.
    grade->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    EXPECT_EQ(grade->model()->index(0, 0).data().toInt(), 2);
    lista.cdsRegistro.SetRecNo(lista.doLinhaDados(0) + 1);
    EXPECT_EQ(lista.cdsRegistro.FieldByName("ID_NATOPERACAO").AsInteger(), 2);

    QTest::keyClick(pesquisa, Qt::Key_Down);
    grade->setCurrentIndex(grade->model()->index(0, 0));
    int abertos = 0;
    for (int tecla : { Qt::Key_Return, Qt::Key_F2 }) {
        NoCadastro([&abertos](TfrmPadraoCadastro& f) {
            ++abertos;
            EXPECT_EQ(Filho<QPlainTextEdit>(f, "mmoDescricao")->toPlainText(), "DEVOLUÇÃO");
        });
        QTest::keyClick(grade, static_cast<Qt::Key>(tecla));
    }
    for (int tecla : { Qt::Key_Insert, Qt::Key_F3 }) {
        NoCadastro([&abertos](TfrmPadraoCadastro& f) {
            ++abertos;
            EXPECT_TRUE(Filho<QPlainTextEdit>(f, "mmoDescricao")->toPlainText().isEmpty());
        });
        QTest::keyClick(grade, static_cast<Qt::Key>(tecla));
    }
    EXPECT_EQ(abertos, 4);
    fAlertas->Respostas = { TModalResult::mrNo };
    QTest::keyClick(grade, Qt::Key_Delete);
    EXPECT_EQ(UltimaMensagem(), "Deseja Excluir esse Registro ?");
    EXPECT_TRUE(fAlertas->Dialogos.back().PadraoNao);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NATOPERACAO"), 2);

    // Typing over the grid searches, without regard to accents.
    QTest::keyClicks(grade, "devolucao");
    EXPECT_EQ(pesquisa->text(), "DEVOLUCAO");
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), 1);
    EXPECT_EQ(lista.findChild<QLabel*>("lblRegistros")->text(), "1 registro");
}

TEST_F(JanelasBase, ListaTrazUmaPaginaEAsSeguintesAoRolarOuComEndPageDown)
{
    // 250 natures "NATUREZA 001" .. "NATUREZA 250", inserted out of order.
    Executa("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 250) "
            "INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) "
            "SELECT I, 'NATUREZA ' || SUBSTR('00' || ((I * 7) % 250 + 1), -3) FROM N");
    TfrmNaturezaOperacaoConsulta lista;
    lista.resize(900, 600);
    lista.show();
    auto* grade = lista.findChild<QTableView*>("cxGrid1");
    auto* pesquisa = lista.findChild<QLineEdit*>("edtPesquisa");
    auto* contagem = lista.findChild<QLabel*>("lblRegistros");
    auto descricao = [&](int aLinha) { return grade->model()->index(aLinha, 1).data().toString(); };
    ASSERT_GT(TfrmPadraoConsulta::PAGINA, 30); // a page fills the grid
    const int pagina = TfrmPadraoConsulta::PAGINA;
    const auto nome = [](int aN) { return QStringLiteral("NATUREZA %1").arg(aN, 3, 10, QLatin1Char('0')); };

    // The first page only, in the search's order, and "+" because more match.
    EXPECT_EQ(grade->model()->rowCount(), pagina);
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), pagina);
    EXPECT_EQ(descricao(0), nome(1));
    EXPECT_EQ(descricao(pagina - 1), nome(pagina));
    EXPECT_EQ(contagem->text(), QStringLiteral("%1+ registros").arg(pagina));

    // PageDown on the last row shown brings the next page and moves into it.
    grade->setFocus();
    grade->setCurrentIndex(grade->model()->index(pagina - 1, 0));
    QTest::keyClick(grade, Qt::Key_PageDown);
    EXPECT_EQ(grade->model()->rowCount(), 2 * pagina);
    EXPECT_EQ(descricao(pagina), nome(pagina + 1));
    EXPECT_GT(grade->currentIndex().row(), pagina - 1);
    EXPECT_EQ(contagem->text(), QStringLiteral("%1+ registros").arg(2 * pagina));
    // F5 searches again keeping the rows already shown.
    QTest::keyClick(grade, Qt::Key_F5);
    EXPECT_EQ(grade->model()->rowCount(), 2 * pagina);

    // End on the last row brings the rest: the exact count, no "+", on the last row.
    grade->setCurrentIndex(grade->model()->index(2 * pagina - 1, 0));
    QTest::keyClick(grade, Qt::Key_End);
    EXPECT_EQ(grade->model()->rowCount(), 250);
    EXPECT_FALSE(lista.IsHaMais());
    EXPECT_EQ(descricao(249), nome(250));
    EXPECT_EQ(grade->currentIndex().row(), 249);
    EXPECT_EQ(contagem->text(), "250 registros");
    QTest::keyClick(grade, Qt::Key_End); // nothing more to bring
    EXPECT_EQ(grade->model()->rowCount(), 250);

    // Another term starts again at the first page; scrolling to the end brings the next one.
    pesquisa->setText("natureza 0");
    pesquisa->setText("natureza");
    EXPECT_EQ(grade->model()->rowCount(), pagina);
    QCoreApplication::processEvents();
    QScrollBar* rolagem = grade->verticalScrollBar();
    ASSERT_GT(rolagem->maximum(), 0);
    rolagem->setValue(rolagem->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(grade->model()->rowCount(), 2 * pagina);
    EXPECT_EQ(contagem->text(), QStringLiteral("%1+ registros").arg(2 * pagina));

    // Fewer matches than a page, or exactly a page: the exact count.
    struct
    {
        const char* termo;
        int linhas;
        const char* texto;
    } casos[] = { { "natureza 02", 10, "10 registros" }, { "natureza 250", 1, "1 registro" },
        { "nenhuma", 0, "Nenhum registro" } };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.termo);
        pesquisa->setText(caso.termo);
        EXPECT_EQ(grade->model()->rowCount(), caso.linhas);
        EXPECT_FALSE(lista.IsHaMais());
        EXPECT_EQ(contagem->text(), caso.texto);
    }
    if (pagina == 100) {
        pesquisa->setText("natureza 1"); // 100 to 199: a page exactly
        EXPECT_EQ(contagem->text(), "100 registros");
    }
}

TEST_F(JanelasBase, CidadeDigitadaPeloNomeComAUF)
{
    TCampoCidade cidade;
    cidade.doCarregaCidades();
    const QStringList sp = cidade.doSugestoes("sao paulo");
    ASSERT_FALSE(sp.isEmpty());
    EXPECT_EQ(sp.first().toUpper(), "SÃO PAULO - SP");
    EXPECT_TRUE(sp.join('|').toUpper().contains("SÃO PAULO DO POTENGI - RN"));
    EXPECT_EQ(cidade.doSugestoes("Sabara").join('|').toUpper(), "SABARÁ - MG");

    QTest::keyClicks(&cidade, "sao paulo - sp");
    EXPECT_EQ(cidade.Codigo(), 3550308);
    EXPECT_EQ(cidade.UF(), "SP");
    cidade.clear();
    QTest::keyClicks(&cidade, "sabara");
    EXPECT_EQ(cidade.Codigo(), 0);
    EXPECT_FALSE(cidade.doValida().isEmpty());
    emit cidade.editingFinished(); // leaving the field with one city that fits chooses it
    EXPECT_EQ(cidade.text().toUpper(), "SABARÁ - MG");
    EXPECT_TRUE(cidade.doValida().isEmpty());
}

// A list opened from the keyboard (Alt+Down or F4) starts on the box's item, highlighted, and Down moves
// from there, even when the list appears under a pointer that then reports a "move" where it already was (as
// a window manager does); a pointer that really moves still chooses.
TEST(Combos, AbertaPeloTecladoComecaNoItemAtual)
{
    TFiltroCombos::doInstalar();
    QDialog janela;
    auto* l = new QVBoxLayout(&janela);
    auto* antes = new QLineEdit(&janela);
    auto* combo = new QComboBox(&janela);
    l->addWidget(antes);
    l->addWidget(combo);
    for (int i = 0; i < 12; ++i)
        combo->addItem(QStringLiteral("ITEM %1").arg(i));
    janela.show();
    janela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    QAbstractItemView* vista = combo->view();
    auto abre = [&](QKeyCombination aTecla) {
        combo->setFocus();
        QTest::keyClick(combo, aTecla.key(), aTecla.keyboardModifiers());
        EXPECT_TRUE(vista->isVisible());
    };
    auto destacado = [&] {
        const QModelIndexList s = vista->selectionModel()->selectedIndexes();
        return s.isEmpty() ? -1 : s.first().row();
    };
    auto move = [&](const QPoint& aGlobal) {
        QMouseEvent m(QEvent::MouseMove, vista->viewport()->mapFromGlobal(aGlobal), aGlobal, Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(vista->viewport(), &m);
    };
    struct TCaso
    {
        QKeyCombination Tecla;
        int Atual;
    };
    for (const TCaso& c : { TCaso { Qt::ALT | Qt::Key_Down, 3 }, TCaso { QKeyCombination(Qt::Key_F4), 7 } }) {
        SCOPED_TRACE(c.Atual);
        combo->setCurrentIndex(c.Atual);
        // where another item shows when the list is open: the pointer waits there
        abre(c.Tecla);
        const QPoint outro = vista->viewport()->mapToGlobal(vista->visualRect(vista->model()->index(1, 0)).center());
        QTest::keyClick(vista, Qt::Key_Escape);
        QCursor::setPos(outro);
        abre(c.Tecla);
        move(outro);
        EXPECT_EQ(vista->currentIndex().row(), c.Atual);
        EXPECT_EQ(destacado(), c.Atual);
        if (const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS"); !pasta.isEmpty()) {
            QTest::qWait(200); // the display paints the open list before the picture
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(pasta).filePath(QStringLiteral("combo-aberta-%1.png").arg(c.Atual)));
        }
        QTest::keyClick(vista, Qt::Key_Down);
        QTest::keyClick(vista, Qt::Key_Return);
        EXPECT_FALSE(vista->isVisible());
        EXPECT_EQ(combo->currentIndex(), c.Atual + 1);
    }
    // the mouse moved for real: the item under it is the one highlighted
    abre(Qt::ALT | Qt::Key_Down);
    const QPoint sobre = vista->viewport()->mapToGlobal(vista->visualRect(vista->model()->index(2, 0)).center());
    move(sobre + QPoint(1, 0));
    EXPECT_EQ(vista->currentIndex().row(), 2);
    QTest::keyClick(vista, Qt::Key_Escape);
}
