/*
 * Drives the list and edit windows of several registers through their widgets, then checks both
 * the messages shown and the rows left in the database. A test shows a list window, hands
 * NoCadastro the steps to carry out in the edit window, and only then triggers the list action
 * that opens that window. Code after the action sees the result in the list's cdsRegistro, in SQL
 * counts and in the dialogs recorded in fAlertas. The answers to confirmation dialogs are likewise
 * set in fAlertas before the action that asks. The carrier test also swaps static service hooks,
 * which outlive a window.
 */
#include "BancoTeste.h"
#include "JanelasTeste.h"
#include "registries/forms/TCampoCidade.h"
#include "registries/forms/TGrupoOpcoes.h"
#include "registries/forms/TModeloConsulta.h"
#include "registries/forms/TfrmCfopConsulta.h"
#include "registries/forms/TfrmMensagemRodapeConsulta.h"
#include "registries/forms/TfrmNaturezaOperacaoConsulta.h"
#include "registries/forms/TfrmPadraoCadastro.h"
#include "registries/forms/TfrmTransportadoraCadastro.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"
#include "registries/forms/TfrmUnidadeMedidaConsulta.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {
// One refused save: the list to open, the table that must not grow, the filling steps and the
// exact message expected.
struct TCaso
{
    const char* nome;
    // A factory instead of a window, so each case starts from a new list; the caller owns the
    // returned pointer.
    std::function<TfrmPadraoConsulta*()> janela;
    const char* tabela;
    TAcao preenche;
    QString mensagem;
};
} // namespace

using JanelasCadastro = BancoTeste;

namespace {
// The check digits 81 fit this number, so the cases that use it are refused for the address field
// they leave wrong.
const QString CNPJ = QStringLiteral("11222333000181");
} // namespace

// Runs every refusal through the same steps: count the rows, try to save, then compare message,
// table and list with what was there before.
TEST_F(JanelasCadastro, ValidacoesDoGravarParamNaPrimeiraFalhaENadaGravam)
{
    auto cfop = [] { return new TfrmCfopConsulta(); };
    auto nat = [] { return new TfrmNaturezaOperacaoConsulta(); };
    auto msg = [] { return new TfrmMensagemRodapeConsulta(); };
    auto un = [] { return new TfrmUnidadeMedidaConsulta(); };
    auto tr = [] { return new TfrmTransportadoraConsulta(); };
    // Builds the filling steps for a carrier. The inner lambda captures by copy because the
    // parameters are references to temporaries that are gone by the time the steps run.
    auto transportadora = [](const QString& aRazao, const QString& aCnpj, const QString& aCep, const QString& aRua,
                              const QString& aBairro) {
        return [=](TfrmPadraoCadastro& f) {
            Texto(f, "edtRazaoSocial", aRazao);
            Texto(f, "edtCnpj", aCnpj);
            Texto(f, "edtCep", aCep);
            Texto(f, "edtRua", aRua);
            Texto(f, "edtBairro", aBairro);
        };
    };
    // The order of the checks matters here. The carrier without a company name also has "1" as its
    // CNPJ, yet the message must be about the name, so the name has to be checked first.
    const std::vector<TCaso> casos = {
        { "cfop vazio", cfop, "TB_CFOP", [](auto& f) { Texto(f, "mmoDescricao", "X"); }, "Informe o CFOP !" },
        { "cfop de 3", cfop, "TB_CFOP",
            [](auto& f) {
                Texto(f, "edtCfop", "599");
                Texto(f, "mmoDescricao", "X");
            },
            "CFOP deve possuir 4 dígitos !" },
        { "cfop de 5", cfop, "TB_CFOP",
            [](auto& f) {
                // Together with the three-digit case this brackets the valid length. Cutting the
                // text to 5999 would make it a valid code, so the extra digit must reach the check
                // and be refused.
                Texto(f, "edtCfop", "59999");
                Texto(f, "mmoDescricao", "X");
            },
            "CFOP deve possuir 4 dígitos !" },
        { "cfop sem descricao", cfop, "TB_CFOP", [](auto& f) { Texto(f, "edtCfop", "5999"); },
            "Informe a DESCRIÇÃO DO CFOP !" },
        { "natureza vazia", nat, "TB_NATOPERACAO", [](auto&) {}, "Informe a DESCRIÇÃO !" },
        { "mensagem vazia", msg, "TB_MENSAGEM_ADICIONAL", [](auto& f) { Texto(f, "mmoMensagem", "   "); },
            "Informe a MENSAGEM !" },
        { "sigla vazia", un, "TB_UNIDADE", [](auto& f) { Texto(f, "edtDescricao", "X"); }, "Informe a SIGLA !" },
        { "unidade sem descricao", un, "TB_UNIDADE", [](auto& f) { Texto(f, "edtSigla", "ABCDEF"); },
            "Informe a Descrição da UNIDADE DE MEDIDA !" },
        { "sem razao", tr, "TB_TRANSPORTADORA", transportadora("", "1", "01001000", "R", "B"),
            "Informe a RAZÃO SOCIAL !" },
        { "sem cnpj", tr, "TB_TRANSPORTADORA", transportadora("A", "", "01001000", "R", "B"), "Informe a CNPJ/CPF !" },
        { "cep curto", tr, "TB_TRANSPORTADORA", transportadora("A", CNPJ, "0100100", "R", "B"), "Informe o CEP !" },
        { "sem rua", tr, "TB_TRANSPORTADORA", transportadora("A", CNPJ, "01001000", "", "B"), "Informe a RUA !" },
        { "sem bairro", tr, "TB_TRANSPORTADORA", transportadora("A", CNPJ, "01001000", "R", ""), "Informe o BAIRRO !" },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Destroyed at the end of each pass, so no list window stays behind for the next case.
        std::unique_ptr<TfrmPadraoConsulta> lista(caso.janela());
        lista->show();
        // Compared with the count after the attempt, not with zero, because a table may already
        // hold rows.
        const qint64 antes = Conta(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(caso.tabela)));
        // Without this, a case that shows no dialog could pass on the message of the case before
        // it.
        fAlertas->Dialogos.clear();
        NoCadastro([&](TfrmPadraoCadastro& f) {
            caso.preenche(f);
            Gravar(f);
            EXPECT_TRUE(f.isVisible()); // the window stays open on a refusal
        });
        lista->sSpeedButton1Click();
        EXPECT_EQ(UltimoTitulo(), "ERRO");
        EXPECT_EQ(UltimaMensagem(), caso.mensagem);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(caso.tabela))), antes);
        EXPECT_EQ(lista->cdsRegistro.State(), TDataSetState::dsBrowse); // the new row was cancelled
        // the rows of the table (its first page), not the refused one
        EXPECT_EQ(lista->cdsRegistro.RecordCount(), std::min<qint64>(antes, TfrmPadraoConsulta::PAGINA));
    }
}

TEST_F(JanelasCadastro, NovoCfopAbreComSaidaDentroEGrava)
{
    TfrmCfopConsulta lista;
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        // Read before the code is typed: a code starting with 5 itself leads to S and D, which
        // would hide a wrong starting value.
        EXPECT_EQ(f.findChild<TGrupoOpcoes*>("rgTipo")->Valor().toString(), "S");
        EXPECT_EQ(f.findChild<TGrupoOpcoes*>("rgOperacao")->Valor().toString(), "D");
        Texto(f, "edtCfop", "5999");
        // Sent as key presses, so the change to capitals while typing is tested too; the query
        // below looks for OUTRA SAIDA.
        QTest::keyClicks(f.findChild<QPlainTextEdit*>("mmoDescricao"), "outra saida");
        Gravar(f);
        EXPECT_FALSE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    EXPECT_TRUE(fAlertas->Dialogos.empty()) << UltimaMensagem().toStdString();
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_CFOP WHERE CFOP = 5999 AND DESCRICAO = 'OUTRA SAIDA' AND TIPO = 'S' AND "
                    "OPERACAO = 'D'"),
        1);
    // A duplicate code is refused by the database, shown, and the list reads the table again.
    NoCadastro([](TfrmPadraoCadastro& f) {
        // Four digits and a description satisfy the window's own checks, so this attempt gets as
        // far as the insert.
        Texto(f, "edtCfop", "5999");
        Texto(f, "mmoDescricao", "DE NOVO");
        Gravar(f);
        EXPECT_TRUE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    EXPECT_EQ(UltimoTitulo(), "ERRO");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_CFOP WHERE CFOP = 5999"), 1);
    // The list holds at most one page: a table of PAGINA + 5 rows gives PAGINA here, and a shorter
    // table gives its full count.
    EXPECT_EQ(lista.cdsRegistro.RecordCount(),
        std::min<qint64>(Conta("SELECT COUNT(*) FROM TB_CFOP"), TfrmPadraoConsulta::PAGINA));
}

TEST_F(JanelasCadastro, NovaMensagemDesmarcadaChaveUmEEdicaoGravaOTexto)
{
    TfrmMensagemRodapeConsulta lista;
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        EXPECT_FALSE(f.findChild<QCheckBox*>("ckbMensagemPadrao")->isChecked());
        Texto(f, "mmoMensagem", "OBRIGADO PELA PREFERENCIA");
        Gravar(f);
    });
    lista.sSpeedButton1Click();
    // Selects the key itself, not a count, so the 1 means that the first message received key 1
    // and was stored as not standard.
    EXPECT_EQ(Conta("SELECT ID_MENSAGEM FROM TB_MENSAGEM_ADICIONAL WHERE MENSAGEM_PADRAO = 0"), 1);

    // Only the box is touched. The text found afterwards shows that the edit window loaded the
    // stored row before saving it.
    NoCadastro([](TfrmPadraoCadastro& f) {
        f.findChild<QCheckBox*>("ckbMensagemPadrao")->setChecked(true);
        Gravar(f);
    });
    lista.doEditar(0);
    EXPECT_EQ(
        Conta("SELECT COUNT(*) FROM TB_MENSAGEM_ADICIONAL WHERE MENSAGEM_PADRAO = 1 AND DESCRICAO = 'OBRIGADO PELA "
              "PREFERENCIA'"),
        1);
}

TEST_F(JanelasCadastro, ExcluirSoComSimNaConfirmacao)
{
    // Inserted before the list is shown, so the row is already there when the list loads.
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA')");
    TfrmNaturezaOperacaoConsulta lista;
    lista.show();
    ASSERT_EQ(lista.cdsRegistro.RecordCount(), 1);
    // Refusing and cancelling must both keep the row; only mrYes, further down, deletes it.
    for (int resposta : { TModalResult::mrNo, TModalResult::mrCancel }) {
        fAlertas->Respostas = { resposta };
        lista.doExcluir(0);
        EXPECT_EQ(UltimoTitulo(), "CONFIRMAÇÃO");
        EXPECT_EQ(UltimaMensagem(), "Deseja Excluir esse Registro ?");
        EXPECT_TRUE(fAlertas->Dialogos.back().PadraoNao); // Enter alone does not delete
        EXPECT_EQ(lista.cdsRegistro.RecordCount(), 1);
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NATOPERACAO"), 1);
    }
    fAlertas->Respostas = { TModalResult::mrYes };
    lista.doExcluir(0);
    // The list and the table are checked separately, since a row could vanish from one and remain
    // in the other.
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), 0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NATOPERACAO"), 0);
}

TEST_F(JanelasCadastro, PesquisaEmMaiusculasACadaTecla)
{
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA')");
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (2, 'DEVOLUCAO')");
    TfrmNaturezaOperacaoConsulta lista;
    lista.show();
    auto* pesquisa = lista.findChild<QLineEdit*>("edtPesquisa");
    QTest::keyClicks(pesquisa, "ven");
    EXPECT_EQ(pesquisa->text(), "VEN");
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), 1);
    // The term becomes VEN', which matches neither row. The absence of dialogs shows that the
    // quote did not break the SQL.
    QTest::keyClicks(pesquisa, "'");
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), 0);
    EXPECT_TRUE(fAlertas->Dialogos.empty());
    // No key is pressed here, so the search has to follow the change of text; an empty term brings
    // both rows back.
    pesquisa->clear();
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), 2);
}

TEST_F(JanelasCadastro, ConsultaCepContaSoDigitosEPreencheEndereco)
{
    TfrmTransportadoraConsulta lista;
    lista.show();
    int consultas = 0; // calls that reach the stand-in below
    TfrmTransportadoraCadastro::fPossuiInternet = [] { return true; };
    // Counts its calls through a reference to the local counter, so it must not stay installed
    // after this test ends.
    TfrmTransportadoraCadastro::fConsultaCep = [&consultas](const QString& aCep, TConsultaCep::TEndereco& aEndereco) {
        ++consultas;
        EXPECT_EQ(aCep, "01001000");
        aEndereco.EnderecoOK = true;
        aEndereco.Logradouro = "Praça da Sé";
        aEndereco.Bairro = "Sé";
        aEndereco.CodigoIBGE = "3550308";
    };
    NoCadastro([this](TfrmPadraoCadastro& f) {
        auto& frm = static_cast<TfrmTransportadoraCadastro&>(f);
        // A service out of reach reads as one sentence; its own "not found" stays as it is.
        auto consulta = TfrmTransportadoraCadastro::fConsultaCep;
        TfrmTransportadoraCadastro::fConsultaCep = [](const QString&, TConsultaCep::TEndereco&) {
            throw EErro("Could not resolve host: viacep.com.br\r\nOpenCEP: HTTP 503");
        };
        Texto(f, "edtCep", "01001000");
        frm.btnCEPClick();
        EXPECT_EQ(UltimaMensagem(), "Sem acesso ao serviço de CEP: verifique a internet ou o endereço configurado.");
        TfrmTransportadoraCadastro::fConsultaCep
            = [](const QString&, TConsultaCep::TEndereco&) { throw EErro("CEP \"01001000\" não encontrado !"); };
        frm.btnCEPClick();
        EXPECT_EQ(UltimaMensagem(), "CEP \"01001000\" não encontrado !");
        TfrmTransportadoraCadastro::fConsultaCep = consulta;
        // Seven digits remain once the dash is dropped, so the window refuses before any lookup
        // and the counter stays unchanged.
        Texto(f, "edtCep", "0100-100");
        frm.btnCEPClick();
        EXPECT_EQ(UltimaMensagem(), "CEP deve possuir 8 dígitos !");
        Texto(f, "edtCep", "01001000");
        frm.btnCEPClick();
        EXPECT_EQ(f.findChild<QLineEdit*>("edtRua")->text(), "PRAÇA DA SÉ");
        // The service gives the city as the text "3550308"; the city field must turn it into the
        // matching numeric code.
        EXPECT_EQ(f.findChild<TCampoCidade*>("cmbCidade")->Codigo(), 3550308);
        Texto(f, "edtRazaoSocial", "TRANSPORTES SE");
        Texto(f, "edtCnpj", "11222333000181");
        Texto(f, "edtEmail", "frete@se.com.br");
        Gravar(f);
    });
    lista.sSpeedButton1Click();
    // One call only: the two failing lookups ran on other hooks, and the short CEP never reached
    // the service.
    EXPECT_EQ(consultas, 1);
    EXPECT_EQ(Conta("SELECT CIDADE FROM TB_TRANSPORTADORA WHERE ID_TRANSPORTADORA = 1 AND BAIRRO = 'SÉ'"), 3550308);
    ASSERT_EQ(lista.cdsRegistro.RecordCount(), 1);
    // Key 1 is shown padded with zeros to six places.
    EXPECT_EQ(lista.Modelo()->index(0, 0).data().toString(), "000001");
    // The hook is static, so the real lookup is put back for whatever runs next.
    TfrmTransportadoraCadastro::fConsultaCep = &TConsultaCep::DoConsultaCEP;
}
