// The emitter, client and product windows headless: one table of save checks per registry (first failure
// wins, nothing written), the row buttons, the secrets never shown back, the reform fields, the quick
// search and the certificate picker. NOTIVO_CAPTURAS=DIR saves a picture of each window there.
#include "AuxiliarTesteSSL.h"
#include "BancoTeste.h"
#include "JanelasTeste.h"
#include "TokensSoftHSM.h"
#include "core/THelperIni.h"
#include "core/TProtecaoDados.h"
#include "registries/TPlanilha.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceEmissor.h"
#include "registries/TServicePlanilhaProduto.h"
#include "registries/TValidadorCadastro.h"
#include "registries/forms/TCampoCidade.h"
#include "registries/forms/TConsultasOnline.h"
#include "registries/forms/TGrupoOpcoes.h"
#include "registries/forms/TModeloConsulta.h"
#include "registries/forms/TfrmCertificadoDigital.h"
#include "registries/forms/TfrmClienteCadastro.h"
#include "registries/forms/TfrmClientesConsulta.h"
#include "registries/forms/TfrmConsultaRapidaCClasstrib.h"
#include "registries/forms/TfrmCstCClassTribConsulta.h"
#include "registries/forms/TfrmEmissoresCadastro.h"
#include "registries/forms/TfrmEmissoresConsulta.h"
#include "registries/forms/TfrmIbptConsulta.h"
#include "registries/forms/TfrmProdutoCadastro.h"
#include "registries/forms/TfrmProdutoConsulta.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {

// One row of a save-check table. Preenche runs on a form that is already valid and spoils only
// what the case is about; Mensagem is the whole text of the refusal. Foco left null means the
// cursor is not checked.
struct TCaso
{
    const char* Regra;
    TAcao Preenche;
    QString Mensagem;
    const char* Foco = nullptr; // the control the cursor lands in after the refusal
};

// Sets the city by its IBGE code; an empty code clears it. A failed ASSERT leaves only this
// helper, so the calling test goes on with the field unset and the failure recorded.
void Cidade(TfrmPadraoCadastro& aFrm, const char* aNome, const QString& aIbge)
{
    auto* c = aFrm.findChild<TCampoCidade*>(QLatin1String(aNome));
    ASSERT_NE(c, nullptr) << aNome;
    c->SetValor(aIbge);
}

void Marca(TfrmPadraoCadastro& aFrm, const char* aNome, bool aMarcado)
{
    auto* c = aFrm.findChild<QCheckBox*>(QLatin1String(aNome));
    ASSERT_NE(c, nullptr) << aNome;
    c->setChecked(aMarcado);
}

// Picks the item by its stored value, not by its text or position. A value that is not in the list
// gives index -1, which leaves the box with nothing chosen.
void Escolhe(TfrmPadraoCadastro& aFrm, const char* aNome, const QVariant& aValor)
{
    auto* c = aFrm.findChild<QComboBox*>(QLatin1String(aNome));
    ASSERT_NE(c, nullptr) << aNome;
    c->setCurrentIndex(c->findData(aValor));
}

// A picture of the window when NOTIVO_CAPTURAS names a folder.
void Captura(QWidget& aJanela, const char* aNome)
{
    const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS");
    if (pasta.isEmpty())
        return;
    // The folder has to exist already, since saving a picture does not create it.
    aJanela.grab().save(QDir(pasta).filePath(QLatin1String(aNome) + QStringLiteral(".png")));
}

// The least an emitter needs to be saved. The fields depend on each other: 3550308 is São Paulo,
// so the IE must be valid for SP. 110042490114 is; the table changes its last digit to 5 to have
// it refused.
void EmissorValido(TfrmPadraoCadastro& f)
{
    Texto(f, "edtRazaoSocial", "EMPRESA TESTE LTDA");
    Texto(f, "edtCnpj", "12.345.678/0001-95");
    Texto(f, "edtIE", "110042490114");
    Texto(f, "edtRua", "PRACA DA SE");
    Cidade(f, "cmbCidade", "3550308");
    Escolhe(f, "cmbCRT", 3);
}

// Unlike the emitter, a client needs the full address. The CNPJ is also that of EmissorEmUso(),
// which is no duplicate: emitters are in TB_EMPRESA, clients in TB_PESSOA.
void ClienteValido(TfrmPadraoCadastro& f)
{
    Texto(f, "edtRazaoSocial", "CLIENTE TESTE");
    Texto(f, "edtCnpj", "11222333000181");
    Texto(f, "edtCep", "01310100");
    Texto(f, "edtRua", "AVENIDA PAULISTA");
    Texto(f, "edtNumero", "1000");
    Texto(f, "edtBairro", "BELA VISTA");
    Cidade(f, "cmbCidade", "3550308");
}

// Needs EmissorEmUso() before the window opens: its CRT 1 is what puts the code 102 in the cmbCst
// list.
void ProdutoValido(TfrmPadraoCadastro& f)
{
    Texto(f, "edtDescricao", "CANETA AZUL");
    Texto(f, "edtNcm", "96081000");
    Escolhe(f, "cmbCst", "102"); // the emitter in use is in the Simples Nacional: CSOSN
}

// Finds a control by type and object name. It returns a value, so it can't use ASSERT, which needs
// a void function: a wrong name is recorded as a failure and null goes back to the caller.
template <typename T> T* Campo(TfrmPadraoCadastro& aFrm, const char* aNome)
{
    T* w = aFrm.findChild<T*>(QLatin1String(aNome));
    EXPECT_NE(w, nullptr) << aNome;
    return w;
}

} // namespace

// Fixture for the window tests. The edit window is modal, so what is to be done in it is given to
// NoCadastro first, and then the call that opens it is made (sSpeedButton1Click, doEditar or
// doDuplicar). The messages shown meanwhile are kept in fAlertas->Dialogos for the checks.
class JanelasCadastros : public BancoTeste
{
protected:
    void SetUp() override
    {
        BancoTeste::SetUp();
        qputenv("NOTIVO_CHAVE_ARQUIVO", fDir.filePath(QStringLiteral("notivo.chave")).toUtf8());
        // The connection check is replaced by a fixed yes, so the windows act the same on a
        // machine without a network.
        TConsultasOnline::fPossuiInternet = [] { return true; };
    }
    // An emitter in use, as the main window leaves it.
    int EmissorEmUso()
    {
        // CRT 1 and the state SP matter to the tests: the first decides which tax codes the
        // product window lists.
        Executa("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, UF, CIDADE, STATUS) VALUES ('EMISSOR EM USO', "
                "'11222333000181', 1, 'SP', 3550308, 'ATIVO')");
        // The program's emitter list is loaded again after the insert, before the new row is made
        // the one in use.
        fDm->doCarregaEmissores();
        fDm->fIdEmpresaEmissora = static_cast<int>(Conta("SELECT MAX(ID_EMPRESA) FROM TB_EMPRESA"));
        return fDm->fIdEmpresaEmissora;
    }
    // Runs each case in a new edit window of the list: the refusal, nothing written, the new row cancelled.
    void Tabela(TfrmPadraoConsulta& aLista, const char* aTabela, TAcao aValido, const std::vector<TCaso>& aCasos)
    {
        aLista.show();
        for (const TCaso& caso : aCasos) {
            SCOPED_TRACE(caso.Regra);
            // Counted anew for each case, so a row written by one case is not blamed on the next.
            const qint64 antes = Conta(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(aTabela)));
            // Emptied so that the title and message checked below can only come from this case.
            fAlertas->Dialogos.clear();
            NoCadastro([&](TfrmPadraoCadastro& f) {
                // Valid first, spoiled after: the other fields stay right, so the refusal is owed
                // to what the case changed.
                aValido(f);
                caso.Preenche(f);
                Gravar(f);
                // A refused save must leave the window open with what was typed.
                EXPECT_TRUE(f.isVisible());
                if (caso.Foco) {
                    // the refusal's own field, on its page: what is typed next goes there
                    QWidget* foco = f.focusWidget();
                    // The focus may be on an unnamed inner part of a composite control, so this
                    // climbs to the nearest parent with a name, which is the one the table gives.
                    // With no focus at all the name compared is empty and the check fails.
                    while (foco && foco->objectName().isEmpty())
                        foco = foco->parentWidget();
                    EXPECT_EQ(foco ? foco->objectName() : QString(), QLatin1String(caso.Foco));
                    EXPECT_TRUE(foco && foco->isVisible());
                }
            });
            // Opens the edit window and returns when it has closed, so the lines below see the
            // state after the cancel.
            aLista.sSpeedButton1Click();
            EXPECT_EQ(UltimoTitulo(), "ERRO");
            EXPECT_EQ(UltimaMensagem(), caso.Mensagem);
            EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(aTabela))), antes);
            // Back in browse state: the row started for the new record is no longer pending.
            EXPECT_EQ(aLista.cdsRegistro.State(), TDataSetState::dsBrowse);
        }
    }
};

TEST_F(JanelasCadastros, EmissorValidacoesEmOrdem)
{
    TfrmEmissoresConsulta lista;
    // Where a case spoils two fields, it proves the order of the checks: the message must be that
    // of the earlier one. The others stand just past a limit: 12345678000196 differs from the
    // valid number in its last digit, 9 attempts exceed the 5 allowed, 999 is one below the
    // minimum of 1000.
    Tabela(lista, "TB_EMPRESA", EmissorValido,
        {
            { "razão vazia antes do CNPJ curto",
                [](auto& f) {
                    // An empty name and a CNPJ of 3 digits at once: the name is reported and the
                    // CNPJ is not mentioned.
                    Texto(f, "edtRazaoSocial", "");
                    Texto(f, "edtCnpj", "123");
                },
                "Informe a RAZAO SOCIAL !", "edtRazaoSocial" },
            { "13 dígitos", [](auto& f) { Texto(f, "edtCnpj", "1234567800019"); },
                "CNPJ/CPF deve possuir 14 ou 11 dígitos !", "edtCnpj" },
            { "sem CRT antes da cidade",
                [](auto& f) {
                    // Index -1 is a box with nothing chosen; the city is emptied too, and the CRT
                    // has to be reported first.
                    Campo<QComboBox>(f, "cmbCRT")->setCurrentIndex(-1);
                    Cidade(f, "cmbCidade", "");
                },
                "Informe o CRT do Emissor !", "cmbCRT" },
            { "sem cidade", [](auto& f) { Cidade(f, "cmbCidade", ""); }, "Informe o código IBGE !", "cmbCidade" },
            { "dígito do CNPJ", [](auto& f) { Texto(f, "edtCnpj", "12345678000196"); },
                "CNPJ \"12345678000196\" inválido: Dígito verificador do CNPJ inválido !" },
            { "IE de SP errada", [](auto& f) { Texto(f, "edtIE", "110042490115"); },
                "Inscrição Estadual \"110042490115\" inválida para a UF SP !", "edtIE" },
            { "tentativas demais", [](auto& f) { Texto(f, "edtNumeroTentativas", "9"); },
                "Nº de Tentativas deve ser no máximo 5 !", "edtNumeroTentativas" },
            { "intervalo curto", [](auto& f) { Texto(f, "edtIntervaloTentativas", "999"); },
                "Interv. entre Tentativas deve ser no mínimo 1000 milissegundos !" },
        });
}

// A new emitter: the lists show words for the stored positions, the password is kept protected and never
// shown back, the certificate warning follows its expiry.
TEST_F(JanelasCadastros, EmissorNovoSenhaNuncaMostradaEInativacao)
{
    TfrmEmissoresConsulta lista;
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        // words a bookkeeper reads, not the component's names (those are the tips)
        EXPECT_EQ(Campo<QComboBox>(f, "cmbSSLLib")->currentText(), "Padrão do sistema");
        // These values are read before anything is typed, so they are the defaults of a new
        // emitter.
        EXPECT_EQ(Campo<QComboBox>(f, "cmbSSLType")->currentText(), "TLS 1.2");
        EXPECT_EQ(Campo<QComboBox>(f, "cmbVersaoNFe")->currentText(), "Versão 4.00");
        // The component's own name for the version stays on the item as its tip, apart from the
        // text shown.
        EXPECT_EQ(Campo<QComboBox>(f, "cmbVersaoNFe")->currentData(Qt::ToolTipRole).toString(), "ve400");
        EXPECT_EQ(Campo<QTabWidget>(f, "pgcEmissor")->currentIndex(), 0);
        EmissorValido(f);
        // Two different secrets; the certificate's one is followed through the database and back
        // by the checks below.
        Texto(f, "edtSenhaCertificado", "senha-secreta");
        Texto(f, "edtSmtpSenha", "outra-senha");
        Marca(f, "ckbTLS", true);
        Captura(f, "emissor-cadastro");
        Gravar(f);
        EXPECT_FALSE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    // a new emitter starts in production: saved so, it says what that means (once)
    ASSERT_EQ(fAlertas->Dialogos.size(), 1u) << UltimaMensagem().toStdString();
    EXPECT_EQ(UltimoTitulo(), "ATENÇÃO");
    EXPECT_TRUE(UltimaMensagem().startsWith("Emissor gravado em PRODUÇÃO")) << UltimaMensagem().toStdString();
    ASSERT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA"), 1);
    // Read straight from the column, past the service that would give the plain text, to see what
    // is really stored.
    const QString gravada = TFactoryDataset::New()
                                ->Connection(TdmDados::Conexao())
                                .Sql("SELECT CERTIFICADO_SENHA FROM TB_EMPRESA")
                                .ToResultString();
    // The prefix marks a protected value, so this fails if the password was written as typed.
    EXPECT_TRUE(gravada.startsWith(TProtecaoDados::PREFIXO));
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA WHERE SMTP_TLS = 'T' AND SMTP_SSL = 'F' AND UF = 'SP' AND "
                    "DESC_CIDADE = 'SÃO PAULO'"),
        1);
    EXPECT_EQ(fDm->cdsEmissores.RecordCount(), 1); // the program's emitter list follows
    // The totals under the list are counted again after the save, without a new search by the
    // user.
    EXPECT_EQ(lista.findChild<QLabel*>("lblTotais")->text(), "ATIVOS: 1 | INATIVOS: 0");

    // Opened again: nothing of the passwords is shown; saving without typing them keeps them.
    NoCadastro([](TfrmPadraoCadastro& f) {
        // The field is empty though a password is stored; the placeholder is what tells the user
        // so.
        auto* senha = Campo<QLineEdit>(f, "edtSenhaCertificado");
        EXPECT_TRUE(senha->text().isEmpty());
        EXPECT_FALSE(senha->placeholderText().isEmpty());
        EXPECT_TRUE(Campo<QCheckBox>(f, "ckbTLS")->isChecked());
        // Only the phone is changed. Saving with the password field empty must mean "keep", not
        // "erase", and the reading below confirms both the new phone and the old password.
        Texto(f, "edtFone", "1133334444");
        Gravar(f);
    });
    lista.doEditar(0);
    TClientDataSet lido;
    // Loaded again from the database by its key, so the check does not rest on what the window
    // still holds in memory.
    TServiceEmissor::doCarregaEmissor(lista.cdsRegistro.FieldByName("ID_EMPRESA").AsInteger(), lido);
    // The service undoes the protection: what comes back is the text typed in the first window.
    EXPECT_EQ(TServiceEmissor::SenhaCertificado(lido), "senha-secreta");
    EXPECT_EQ(lido.FieldByName("FONE").AsString(), "1133334444");

    // Inactivating asks first, then the row turns light red; a second time says it already is.
    lista.doInativar(0);
    EXPECT_EQ(fAlertas->Dialogos.back().Titulo, "CONFIRMAÇÃO");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA WHERE STATUS = 'INATIVO'"), 1);
    EXPECT_EQ(lista.findChild<QLabel*>("lblTotais")->text(), "ATIVOS: 0 | INATIVOS: 1");
    // The colour is checked in the model and again as the grid asks for it, through the background
    // role.
    EXPECT_TRUE(lista.Modelo()->CorLinha(0).isValid());
    EXPECT_EQ(lista.Modelo()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 200, 200));
    // The same row again: now a notice and no question, as there is nothing left to confirm.
    lista.doInativar(0);
    EXPECT_EQ(UltimoTitulo(), "ATENÇÃO");
    EXPECT_EQ(UltimaMensagem(), "Esse emissor já esta inativado !");

    // An emitter with an issued NF-e is refused before the question, with the reason.
    Executa(
        QStringLiteral("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (%1, 1, 1, 'H', 'E')")
            .arg(lido.FieldByName("ID_EMPRESA").AsInteger()));
    // Emptied so that the count of one below shows that no confirmation came before the refusal.
    fAlertas->Dialogos.clear();
    lista.doExcluir(0);
    ASSERT_EQ(fAlertas->Dialogos.size(), 1u);
    EXPECT_EQ(UltimoTitulo(), "ATENÇÃO");
    EXPECT_EQ(UltimaMensagem(), "Esse emissor possui NF-e gravada e não pode ser excluído !");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA"), 1);
    Captura(lista, "emissores-lista");
}

TEST_F(JanelasCadastros, ClienteValidacoesEmOrdem)
{
    // Clients are saved under the emitter in use, so one has to exist before the window opens.
    EmissorEmUso();
    TfrmClientesConsulta lista;
    // The cases follow the order of the checks: name, document, then the address. Those that spoil
    // two fields expect the message of the earlier one, so moving a check in the window makes them
    // fail.
    Tabela(lista, "TB_PESSOA", ClienteValido,
        {
            { "razão", [](auto& f) { Texto(f, "edtRazaoSocial", ""); }, "Informe a RAZÃO SOCIAL !", "edtRazaoSocial" },
            { "documento antes do CEP",
                [](auto& f) {
                    // Document and CEP both empty: the document is asked for first.
                    Texto(f, "edtCnpj", "");
                    Texto(f, "edtCep", "");
                },
                "Informe a CNPJ/CPF !" },
            { "dígito do CPF antes do endereço",
                [](auto& f) {
                    // 11 digits are judged as a CPF, even though the box for the kind of person
                    // was not touched. The valid number ends in 25, so this one fails on its last
                    // digit, before the empty street number is noticed.
                    Texto(f, "edtCnpj", "52998224724");
                    Texto(f, "edtNumero", "");
                },
                "CPF \"52998224724\" inválido: Dígito verificador do CPF inválido !", "edtCnpj" },
            { "CEP curto", [](auto& f) { Texto(f, "edtCep", "0131010"); }, "Informe o CEP !", "edtCep" },
            { "rua", [](auto& f) { Texto(f, "edtRua", ""); }, "Informe a RUA !", "edtRua" },
            { "número", [](auto& f) { Texto(f, "edtNumero", ""); }, "Informe o NÚMERO !", "edtNumero" },
            { "cidade", [](auto& f) { Cidade(f, "cmbCidade", ""); }, "Informe o CÓDIGO IBGE !", "cmbCidade" },
            { "bairro", [](auto& f) { Texto(f, "edtBairro", ""); }, "Informe o BAIRRO !", "edtBairro" },
            { "dígito do CPF",
                [](auto& f) {
                    // The same CPF with the box already set to a natural person gives the same
                    // refusal, so the box does not change the check.
                    Marca(f, "ckbTipoPessoa", false);
                    Texto(f, "edtCnpj", "52998224724");
                },
                "CPF \"52998224724\" inválido: Dígito verificador do CPF inválido !" },
        });
}

// Enter goes from field to field: on a check box it keeps the box as it was, from the CNPJ it passes over
// "Consultar CNPJ" (a lookup that Enter never fires; what was typed stays), on GRAVAR it saves.
// The document typed decides the kind of person and the labels: 11 digits a CPF, 14 a CNPJ.
TEST_F(JanelasCadastros, ClienteCpfDigitadoMarcaPessoaFisica)
{
    EmissorEmUso();
    TfrmClientesConsulta clientes;
    clientes.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        auto& c = static_cast<TfrmClienteCadastro&>(f);
        // Without a window manager no window becomes active by itself, and the focus changes that
        // this test depends on need an active one.
        QApplication::setActiveWindow(&f);
        auto* cnpj = Campo<QLineEdit>(f, "edtCnpj");
        EXPECT_TRUE(Campo<QCheckBox>(f, "ckbTipoPessoa")->isChecked());
        cnpj->setFocus();
        // Typed key by key and left with Tab, as a user would do it: the checks come only after
        // the field has lost the focus.
        QTest::keyClicks(cnpj, QStringLiteral("52998224725"));
        QTest::keyClick(cnpj, Qt::Key_Tab);
        EXPECT_FALSE(Campo<QCheckBox>(f, "ckbTipoPessoa")->isChecked());
        EXPECT_EQ(c.lblCnpj->text(), "CPF");
        // The way back, in the same window: 14 digits must undo what the CPF had set, both the box
        // and the label.
        cnpj->setFocus();
        cnpj->clear();
        QTest::keyClicks(cnpj, QStringLiteral("11222333000181"));
        QTest::keyClick(cnpj, Qt::Key_Tab);
        EXPECT_TRUE(Campo<QCheckBox>(f, "ckbTipoPessoa")->isChecked());
        EXPECT_EQ(c.lblCnpj->text(), "CNPJ");
    });
    clientes.sSpeedButton1Click();
}

// The mail test of a relay without login: no user and no password are asked for; a user needs its password.
TEST_F(JanelasCadastros, TesteDeEmailSemLoginNoRelay)
{
    TfrmEmissoresConsulta lista;
    lista.show();
    NoCadastro([this](TfrmPadraoCadastro& f) {
        // The local machine and a port where no mail server is expected, so the attempt fails by
        // itself and no mail leaves.
        Texto(f, "edtSmtpServidor", "127.0.0.1");
        Texto(f, "edtSmtpPorta", "1");
        Texto(f, "edtEmailTeste", "teste@exemplo.com.br");
        Texto(f, "edtEmail", "loja@exemplo.com.br"); // the sender when there is no login
        Texto(f, "edtSmtpUsuario", "conta@exemplo.com.br");
        auto* testar = Campo<QPushButton>(f, "sSpeedButton6");
        // A user without a password is refused at once, before any connection.
        testar->click();
        EXPECT_EQ(UltimaMensagem(), "Informe a senha da conta de e-mail!");
        Texto(f, "edtSmtpUsuario", "");
        // The refusal above is removed, so the wait below can only end on the message of the
        // second attempt.
        fAlertas->Dialogos.clear();
        // With no user given, the missing password is no longer an obstacle and the send is tried.
        testar->click();
        // the send went out (and failed on the closed port), never stopped for a login
        EXPECT_TRUE(QTest::qWaitFor([&] { return testar->isEnabled() && !fAlertas->Dialogos.empty(); }, 15000));
        EXPECT_EQ(UltimoTitulo(), "ERRO");
        // The error has to be about the connection; one that mentions the user would mean that the
        // test had stopped to ask for a login.
        EXPECT_FALSE(UltimaMensagem().contains("usuário")) << UltimaMensagem().toStdString();
    });
    lista.sSpeedButton1Click();
}

TEST_F(JanelasCadastros, EnterVaiAoProximoCampoSemMarcarCaixaNemConsultar)
{
    EmissorEmUso();
    // Return is sent to the control itself after it gets the focus, so the window's handling of
    // the key starts from the right field.
    const auto enter = [](QWidget* aCampo) {
        aCampo->setFocus();
        QTest::keyClick(aCampo, Qt::Key_Return);
    };
    // What must hold after Enter: the focus is on another control, that control is no push button,
    // and no message appeared. A push button there would be fired by the next Enter.
    const auto confere = [this](TfrmPadraoCadastro& f, QWidget* aDeixado) {
        QWidget* foco = f.focusWidget();
        ASSERT_NE(foco, nullptr);
        EXPECT_NE(foco, aDeixado);
        // A check box is a button to Qt as well, so isCheckable separates the boxes, where Enter
        // may land, from the buttons that act.
        auto* botao = qobject_cast<QAbstractButton*>(foco);
        EXPECT_TRUE(!botao || botao->isCheckable()) << qPrintable(foco->objectName());
        EXPECT_TRUE(fAlertas->Dialogos.empty()) << qPrintable(UltimaMensagem());
    };
    TfrmClientesConsulta clientes;
    clientes.show();
    NoCadastro([&](TfrmPadraoCadastro& f) {
        auto* caixa = Campo<QCheckBox>(f, "ckbConsumidorFinal");
        // Compared with its earlier state instead of a fixed one, so the check does not depend on
        // the default of the box.
        const bool antes = caixa->isChecked();
        enter(caixa);
        EXPECT_EQ(caixa->isChecked(), antes);
        confere(f, caixa);
        auto* cnpj = Campo<QLineEdit>(f, "edtCnpj");
        Texto(f, "edtCnpj", "11222333000181");
        enter(cnpj);
        confere(f, cnpj);
        // Compared by digits, because the field may show the number with its mask.
        EXPECT_EQ(TValidadorCadastro::doDocumento(cnpj->text()), QStringLiteral("11222333000181"));
    });
    clientes.sSpeedButton1Click();

    TfrmTransportadoraConsulta transportadoras;
    transportadoras.show();
    NoCadastro([&](TfrmPadraoCadastro& f) {
        auto* cnpj = Campo<QLineEdit>(f, "edtCnpj");
        Texto(f, "edtCnpj", "11222333000181");
        enter(cnpj);
        confere(f, cnpj);
        // Names the lookup button outright, on top of the general check in confere.
        EXPECT_NE(f.focusWidget()->objectName(), QStringLiteral("btnConsultaCnpj"));
        // on GRAVAR Enter saves (the refusal of the empty name shows it ran)
        enter(f.findChild<QPushButton*>(QStringLiteral("sSpeedButton1")));
        // Only the CNPJ was filled in, so a save that really ran stops at the empty name. The
        // message is the proof that Enter pressed the button.
        EXPECT_EQ(UltimaMensagem(), QStringLiteral("Informe a RAZÃO SOCIAL !"));
    });
    transportadoras.sSpeedButton1Click();
}

TEST_F(JanelasCadastros, ClienteContribuinteSemIEAvisaEGravaEDuplicadoAbreOExistente)
{
    const int emissor = EmissorEmUso();
    TfrmClientesConsulta lista;
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        EXPECT_TRUE(Campo<QCheckBox>(f, "ckbAtivo")->isChecked());
        // In a new client the emitter is fixed to the one in use; the selector is free only in
        // other cases, such as a duplicated product.
        EXPECT_FALSE(Campo<QComboBox>(f, "cmbEmpresaEmissora")->isEnabled());
        // The box switches the labels both ways: CPF and RG for a person, and back to CNPJ before
        // the valid data is typed.
        Marca(f, "ckbTipoPessoa", false);
        EXPECT_EQ(static_cast<TfrmClienteCadastro&>(f).lblCnpj->text(), "CPF");
        EXPECT_EQ(static_cast<TfrmClienteCadastro&>(f).lblIE->text(), "RG");
        Marca(f, "ckbTipoPessoa", true);
        ClienteValido(f);
        // ClienteValido leaves the IE empty, which for an ICMS taxpayer calls for a warning but
        // does not stop the save.
        Marca(f, "ckbContribuinte", true);
        Captura(f, "cliente-cadastro");
        Gravar(f);
        EXPECT_FALSE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    ASSERT_FALSE(fAlertas->Dialogos.empty());
    // The first dialog is looked at, not the last, since others may follow the warning.
    EXPECT_EQ(fAlertas->Dialogos.front().Titulo, "ALERTA");
    EXPECT_EQ(fAlertas->Dialogos.front().Mensagem, "Cliente contribuinte de ICMS faltando Inscrição Estadual !");
    // Only the code 3550308 was given to the form; the name of the city and the state were filled
    // in from it.
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM TB_PESSOA WHERE ID_EMPRESA = %1 AND CONTRIBUINTE = 'S' AND "
                                   "MUNICIPIO = 'SÃO PAULO' AND UF = 'SP'")
                        .arg(emissor)),
        1);

    // The same CNPJ again: refused with the offer to open the client that has it, which opens.
    bool abriuExistente = false;
    // The name differs and the CNPJ is the same, so it is the document that makes the client a
    // duplicate.
    NoCadastro([&](TfrmPadraoCadastro& f) {
        ClienteValido(f);
        Texto(f, "edtRazaoSocial", "OUTRO NOME");
        Gravar(f);
        // This window closes, unlike after the other refusals, because the offer to open the
        // existing client was accepted.
        EXPECT_FALSE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    EXPECT_EQ(UltimoTitulo(), "CONFIRMAÇÃO");
    EXPECT_TRUE(UltimaMensagem().endsWith("Deseja abrir o cadastro existente ?"));
    // The existing client opens once the refused window is gone.
    NoCadastro([&](TfrmPadraoCadastro& existente) {
        // The name tells the two apart: CLIENTE TESTE is the stored one, OUTRO NOME the one just
        // refused.
        abriuExistente = Campo<QLineEdit>(existente, "edtRazaoSocial")->text() == QLatin1String("CLIENTE TESTE");
    });
    // The existing client is opened by a queued event, so what to do in its window has to be
    // registered before the events are run here.
    QApplication::processEvents();
    EXPECT_TRUE(abriuExistente);
    // The refused client was not written.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), 1);
    Captura(lista, "clientes-lista");
}

TEST_F(JanelasCadastros, ProdutoValidacoesEmOrdemECamposDaReforma)
{
    EmissorEmUso();
    TfrmProdutoConsulta lista;
    // The GTIN case fails on its check digit. With weights 1 and 3 in turn, 789100005350 adds up
    // to 62, so the last digit must be 8 to reach 70, not 9. The NCM case has 4 digits where only
    // 2 or 8 are taken, the CEST one has 6 instead of 7.
    Tabela(lista, "TB_PRODUTO", ProdutoValido,
        {
            { "escala NAO sem fabricante", [](auto& f) { Escolhe(f, "cmbEscalaRelevante", "NAO"); },
                "Informe o CNPJ do FABRICANTE", "edtCnpjFabricante" },
            { "GTIN errado", [](auto& f) { Texto(f, "edtGtin", "7891000053509"); }, "Informe o GTIN do Produto",
                "edtGtin" },
            { "descrição", [](auto& f) { Texto(f, "edtDescricao", ""); }, "Informe a DESCRIÇÃO do Produto",
                "edtDescricao" },
            { "NCM de 4", [](auto& f) { Texto(f, "edtNcm", "9608"); }, "NCM deve conter 2 ou 8 dígitos", "edtNcm" },
            { "CEST de 6", [](auto& f) { Texto(f, "edtCest", "123456"); }, "CEST deve conter 7 dígitos", "edtCest" },
            { "quantidade 0", [](auto& f) { Texto(f, "edtQtdeTributavel", "0"); },
                "Informe a QUANTIDADE TRIBUTÁVEL do Produto", "edtQtdeTributavel" },
            { "sem CST/CSOSN", [](auto& f) { Campo<QComboBox>(f, "cmbCst")->setCurrentIndex(-1); },
                "Informe o CST/CSOSN do Produto", "cmbCst" },
        });

    // The base modalities read as a bookkeeper says them (the component's names are the tips).
    NoCadastro([](TfrmPadraoCadastro& f) {
        // The texts are checked by position because the position is what ties the readable name to
        // the component's own one.
        auto* icms = Campo<QComboBox>(f, "cmbModalidadeIcms");
        auto* st = Campo<QComboBox>(f, "cmbModalidadeIcmsSt");
        EXPECT_EQ(icms->itemText(3), QStringLiteral("Valor da operação"));
        EXPECT_EQ(icms->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("dbiValorOperacao"));
        EXPECT_EQ(st->itemText(4), QStringLiteral("Margem de valor agregado (MVA)"));
    });
    lista.sSpeedButton1Click();

    // The reform fields refuse with their own titles, show their page and stop the save silently.
    const struct
    {
        // Empty texts are cases too: a CST alone and a class alone do not follow the same rule.
        const char* Cst;
        const char* CClass;
        QString Titulo, Texto;
    } reforma[] = {
        { "999", "", "CST Inválido \"999\" !", "Informe um CST válido ou deixe o campo vazio." },
        { "", "000001", "ALERTA !", "Informe primeiro o CST." },
        { "000", "200001", "ALERTA !", "CST \"000\" incompatível com CClasstrib \"200001\"." },
        { "000", "000999", "CClasstrib Inválido \"000999\" !", "Informe um CClasstrib válido ou deixe o campo vazio." },
    };
    // The four refusals in turn: a CST that does not exist, a class without its CST, a class of
    // another CST (200001 starts with 200, not 000), and a class that fits the CST by its first
    // three digits but is not in the table.
    for (const auto& r : reforma) {
        SCOPED_TRACE(r.Texto.toStdString());
        fAlertas->Dialogos.clear();
        NoCadastro([&](TfrmPadraoCadastro& f) {
            ProdutoValido(f);
            Texto(f, "edtRefCST", QLatin1String(r.Cst));
            Texto(f, "edtRefCClasstrib", QLatin1String(r.CClass));
            Gravar(f);
            EXPECT_TRUE(f.isVisible());
            auto* paginas = Campo<QTabWidget>(f, "pgcProduto");
            // The page is found by its title, so it may change its position without breaking the
            // test.
            EXPECT_EQ(paginas->tabText(paginas->currentIndex()), "Reforma Tributária");
        });
        lista.sSpeedButton1Click();
        // Exactly one dialog: the reform check has told the user already, so the save must stop
        // without a second message of its own.
        ASSERT_EQ(fAlertas->Dialogos.size(), 1u);
        EXPECT_EQ(UltimoTitulo(), r.Titulo);
        EXPECT_EQ(UltimaMensagem(), r.Texto);
    }
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), 0);

    // The quick search fills CST, cClassTrib and the reductions; the product is saved with them.
    TfrmProdutoCadastro::fConsultaRapida = [](QWidget*, const QString& aCst, TClientDataSet& aEscolha) {
        EXPECT_EQ(aCst, "200"); // the cClassTrib button locks the CST typed
        // Stands in for the user's choice: it loads the row of the class into aEscolha and returns
        // true, as an accepted window would. An empty result counts as a cancel.
        TServiceCstCClassTrib::doConsultarCClasstrib(QStringLiteral("200003"), aEscolha);
        return !aEscolha.IsEmpty();
    };
    NoCadastro([this](TfrmPadraoCadastro& f) {
        ProdutoValido(f);
        Texto(f, "edtRefCST", "200");
        static_cast<TfrmProdutoCadastro&>(f).btnCClasstribClick();
        EXPECT_EQ(Campo<QLineEdit>(f, "edtRefCClasstrib")->text(), "200003");
        EXPECT_FALSE(Campo<QLineEdit>(f, "edtNomeCClasstrib")->text().isEmpty());
        EXPECT_EQ(Campo<QLineEdit>(f, "edtNomeCClasstrib")->cursorPosition(), 0); // shown from its start
        // Brings another page to the front for the picture taken next; the save does not need it.
        Campo<QTabWidget>(f, "pgcProduto")->setCurrentIndex(7);
        Captura(f, "produto-cadastro");
        Gravar(f);
        EXPECT_FALSE(f.isVisible()) << UltimaMensagem().toStdString();
    });
    lista.sSpeedButton1Click();
    // Only the CST was typed. The class and the reduction above zero must have come from the row
    // chosen.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO WHERE REF_CST = '200' AND REF_CCLASSTRIB = '200003' AND "
                    "REF_RED_IBS > 0"),
        1);
    Captura(lista, "produtos-lista");
}

TEST_F(JanelasCadastros, BuscaRapidaFiltraERecusaInativo)
{
    // Done before the window is opened, so the row it loads is already inactive when it is
    // confirmed further down.
    Executa("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET STATUS = 0 WHERE CCLASSTRIB = '000001'");
    TfrmConsultaRapidaCClasstrib frm;
    frm.show();
    const int todas = frm.cdsConsulta.RecordCount();
    // The window offers only the classes allowed in an NF-e, so the total is compared with that
    // condition and not with the whole table.
    EXPECT_EQ(todas, Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE IND_NFE = 1"));
    // Two boxes: rows of the NF-e that contain both.
    frm.edtCST->setText(QStringLiteral("00"));
    frm.edtCClasstrib->setText(QStringLiteral("0001"));
    EXPECT_EQ(frm.cdsConsulta.RecordCount(),
        Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE IND_NFE = 1 AND CST LIKE '%00%' AND "
              "CCLASSTRIB LIKE '%0001%'"));
    // Guards against a filter that does nothing, which could otherwise go unnoticed if the query
    // returned everything.
    EXPECT_LT(frm.cdsConsulta.RecordCount(), todas);
    frm.edtCST->setText(QStringLiteral("000"));
    frm.edtCClasstrib->setText(QStringLiteral("000001"));
    // Must be a single row, because the confirmation below acts on the current one.
    ASSERT_EQ(frm.cdsConsulta.RecordCount(), 1);
    Captura(frm, "busca-rapida-cclasstrib");
    // An inactive row can be seen but not chosen: the message comes and the window stays open for
    // another choice.
    frm.sSpeedButton1Click();
    EXPECT_EQ(UltimoTitulo(), "ALERTA !");
    EXPECT_EQ(UltimaMensagem(), "Registro está INATIVO.");
    EXPECT_TRUE(frm.isVisible());
    frm.edtCClasstrib->setText(QStringLiteral("000003"));
    ASSERT_EQ(frm.cdsConsulta.RecordCount(), 1);
    frm.sSpeedButton1Click();
    // The window closes as accepted and its dataset still stands on the chosen row, which is where
    // the caller reads the result.
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_EQ(frm.cdsConsulta.FieldByName("CCLASSTRIB").AsString(), "000003");
}

TEST_F(JanelasCadastros, SeletorDeCertificadosPintaPelaValidade)
{
    const QDate hoje(2026, 5, 10);
    // The picker takes today's date from this hook, so the colours below do not change with the
    // calendar.
    TfrmCertificadoDigital::fHoje = [hoje] { return hoje; };
    TfrmCertificadoDigital::fListarCertificados = [hoje] {
        // Builds a certificate with just the fields needed here; the expiry is the start of the
        // given day.
        auto certificado = [](const char* aSerie, const char* aCnpj, const QDate& aVenc) {
            TDadosCertificado d;
            d.NumeroSerie = QLatin1String(aSerie);
            d.RazaoSocial = QStringLiteral("EMPRESA ") + QLatin1String(aSerie);
            d.CNPJ = QLatin1String(aCnpj);
            d.DataVenc = aVenc.startOfDay();
            return d;
        };
        // One certificate for each outcome: 100 days left, expiring today, no CNPJ, and expired
        // yesterday. CC is dropped, so the grid rows are AA at 0, BB at 1 and DD at 2, the numbers
        // used in the checks.
        return TListaCertificados { certificado("AA", "11222333000181", hoje.addDays(100)),
            certificado("BB", "12345678000195", hoje), certificado("CC", "", hoje.addDays(9)),
            certificado("DD", "06990590000123", hoje.addDays(-1)) };
    };
    TfrmCertificadoDigital frm;
    frm.show();
    ASSERT_EQ(frm.cdsCertificado.RecordCount(), 3); // the one without CNPJ is not offered
    auto* grade = frm.findChild<QTableView*>("cxGrid1");
    // Asks the grid's model for a colour in the first column, in the same way the view does when
    // it paints.
    auto cor = [grade](int aLinha, int aPapel) { return grade->model()->index(aLinha, 0).data(aPapel); };
    // A certificate with plenty of time left has no colour of its own: the role returns nothing.
    EXPECT_FALSE(cor(0, Qt::BackgroundRole).isValid());
    EXPECT_EQ(cor(1, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white)); // expires today
    EXPECT_EQ(cor(2, Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 200, 200)); // expired
    // The one that expires today can still be chosen, and the serial number returned has to be
    // that of the selected row.
    grade->selectRow(1);
    Captura(frm, "certificados");
    frm.sSpeedButton1Click();
    EXPECT_EQ(frm.NumeroSerie(), "BB");
    // The hooks are static and outlast the window, so the real listing and the real date are put
    // back for the tests that follow.
    TfrmCertificadoDigital::fListarCertificados = &TServiceCertificado::doListarStore;
    TfrmCertificadoDigital::fHoje = [] { return QDate::currentDate(); };
}

TEST_F(JanelasCadastros, TabelasDeReferenciaSoLeitura)
{
    TfrmCstCClassTribConsulta cst;
    cst.resize(1366, 700);
    cst.show();
    // the table holds more than a page: the first page, and more on scroll
    EXPECT_EQ(cst.cdsRegistro.RecordCount(), TfrmPadraoConsulta::PAGINA);
    // Says that rows remain beyond those loaded; without it a full first page could be taken for
    // the whole table.
    EXPECT_TRUE(cst.IsHaMais());
    // The search goes to the database and not just to the page loaded, so a class is found
    // wherever it stands. One row is left, which is the row 0 of the calls below.
    cst.findChild<QLineEdit*>("edtPesquisa")->setText(QStringLiteral("200003"));
    EXPECT_EQ(cst.cdsRegistro.RecordCount(), 1);
    fAlertas->Dialogos.clear();
    cst.doExcluir(0); // not deleted by hand
    EXPECT_EQ(UltimoTitulo(), "ATENÇÃO");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '200003'"), 1);
    cst.doEditar(0); // no edit window: nothing happens
    cst.findChild<QLineEdit*>("edtPesquisa")->clear();
    Captura(cst, "cst-cclasstrib-lista");
    TfrmIbptConsulta ibpt;
    ibpt.show();
    // The answer is queued before the click that asks. With a no, the action ends at the question
    // and nothing is downloaded.
    fAlertas->Respostas = { TModalResult::mrNo };
    ibpt.sSpeedButton1Click(); // asks before downloading
    EXPECT_EQ(UltimoTitulo(), "CONFIRMAÇÃO");
    EXPECT_EQ(UltimaMensagem(), "Essa operação pode demorar alguns MINUTOS !\r\nDeseja continuar ?");
}

// "Duplicar" opens a copy with the emitter selector free; the copy gets a new key.
// The bulk actions: products from the items of an NF-e, the grid to a spreadsheet and the reform columns
// back from one ("0,9" read as 0.9); a row whose key is not a number stops with its row and column and
// keeps the rows before it.
TEST_F(JanelasCadastros, ProdutoDuplicarImportarXmlEPlanilhaIdaEVolta)
{
    const int emissor = EmissorEmUso();
    // The key is fixed at 1 because the spreadsheets further down refer to the product by it.
    Executa(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, NCM, ORIGEM, CST, "
                           "UND, UND_TRIBUTAVEL, QUANTIDADE_TRIBUTAVEL, ESCALA_RELEVANTE) VALUES (1, %1, 'C1', "
                           "'SEM GTIN', 'AAA CANETA AZUL', '96081000', 0, '102', 'UN', 'UN', 1, 'NENHUM')")
                .arg(emissor));
    TfrmProdutoConsulta lista;
    lista.resize(1366, 700);
    lista.show();
    NoCadastro([](TfrmPadraoCadastro& f) {
        EXPECT_TRUE(Campo<QComboBox>(f, "cmbEmpresaEmissora")->isEnabled());
        EXPECT_EQ(Campo<QLineEdit>(f, "edtDescricao")->text(), "AAA CANETA AZUL");
        // Saved as it came: the copy needs no change by the user to be accepted.
        Gravar(f);
        EXPECT_FALSE(f.isVisible());
    });
    lista.doDuplicar(0);
    EXPECT_EQ(fAlertas->Dialogos.front().Mensagem, "Deseja DUPLICAR o Produto \"AAA CANETA AZUL\" ?");
    // Distinct keys are counted, so this fails if the copy was saved over the original.
    EXPECT_EQ(Conta("SELECT COUNT(DISTINCT ID_PRODUTO) FROM TB_PRODUTO WHERE DESCRICAO = 'AAA CANETA AZUL'"), 2);

    TfrmPadraoConsulta::fEscolheXmls = [] {
        return QStringList { QStringLiteral(
            NOTIVO_REFERENCE_DIR "/samples/real_signature_broken/sped-da_mod55-nfe.xml") };
    };
    lista.btnImportarXml->click();
    EXPECT_EQ(UltimoTitulo(), "AVISO !");
    // The number of products inserted is left open here; the checks below ask only that there be
    // more than the two already present, and that the list show them.
    EXPECT_TRUE(UltimaMensagem().startsWith("XML(s) Lido(s): 1\r\nRegistro(s) inserido(s): "))
        << UltimaMensagem().toStdString();
    const qint64 produtos = Conta("SELECT COUNT(*) FROM TB_PRODUTO");
    EXPECT_GT(produtos, 2);
    EXPECT_EQ(lista.cdsRegistro.RecordCount(), produtos); // searched again

    // No extension is given on purpose: the export adds ".xlsx", and both the message and the
    // reading below use the full name.
    const QString planilha = fDir.filePath(QStringLiteral("produtos"));
    TfrmProdutoConsulta::fEscolhePlanilhaGravar = [planilha] { return planilha; };
    lista.lblExportaExcel->click();
    EXPECT_EQ(UltimoTitulo(), "AVISO");
    EXPECT_EQ(UltimaMensagem(), QStringLiteral("Exportado com sucesso !\r\nCaminho: ") + planilha + ".xlsx");
    const QVector<QStringList> exportada = TPlanilha::doLerPrimeiraPlanilha(planilha + ".xlsx");
    // One row more than the products, for the titles, and at least that one for front() to read.
    ASSERT_EQ(exportada.size(), produtos + 1);
    EXPECT_EQ(exportada.front(), TServicePlanilhaProduto::Titulos());

    // Writes a sheet with the titles the import expects and makes it the file the next import
    // click will choose.
    auto folha = [this](const QString& aNome, const QVector<QVector<QVariant>>& aLinhas) {
        const QString arquivo = fDir.filePath(aNome);
        TPlanilha::doGravarXlsx(arquivo, QStringLiteral("Produtos"), TServicePlanilhaProduto::Titulos(), aLinhas);
        TfrmProdutoConsulta::fEscolhePlanilhaLer = [arquivo] { return arquivo; };
    };
    // Builds a row of 21 cells with only two filled. aColuna counts from 1 as in a spreadsheet, so
    // 17 goes to l[16]; the product's key is always in l[3], which is column 4.
    auto linha = [](const QVariant& aId, int aColuna, const QString& aValor) {
        QVector<QVariant> l(21);
        l[3] = aId;
        l[aColuna - 1] = aValor;
        return l;
    };
    // The value is text with a decimal comma; the query below looks for the number 0.9 in the
    // column.
    folha(QStringLiteral("cbs.xlsx"), { linha(1, 17, QStringLiteral("0,9")) });
    lista.lblImportarViaExcel->click();
    EXPECT_EQ(UltimoTitulo(), "FINALIZADO COM SUCESSO !");
    EXPECT_EQ(UltimaMensagem(), "Foram atualizados 1 registros.");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO WHERE ID_PRODUTO = 1 AND REF_ALIQ_CBS = 0.9"), 1);

    // The titles take row 1 of the sheet, so the good product is in row 2 and the one with the key
    // "abc" in row 3; the key is in column 4. Hence "Linha 3, coluna 4".
    folha(QStringLiteral("erro.xlsx"),
        { linha(1, 14, QStringLiteral("000001")), linha(QStringLiteral("abc"), 14, QStringLiteral("000001")) });
    lista.lblImportarViaExcel->click();
    EXPECT_EQ(UltimoTitulo(), "ERRO");
    EXPECT_TRUE(UltimaMensagem().startsWith("Linha 3, coluna 4")) << UltimaMensagem().toStdString();
    // The row before the bad one keeps its new class, and the 0.9 of the earlier import is still
    // there: an empty cell in a sheet leaves the stored value alone.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO WHERE ID_PRODUTO = 1 AND REF_CCLASSTRIB = '000001' AND "
                    "REF_ALIQ_CBS = 0.9"),
        1);
    Captura(lista, "produtos-lista-acoes");
    // The hook is static, so it goes back to choosing no file.
    TfrmPadraoConsulta::fEscolheXmls = [] { return QStringList(); };
}

// An A3 certificate chosen through the picker among the certificates of a PKCS#11 token (SoftHSM2), then
// tested by signing with the token's PIN.
TEST_F(JanelasCadastros, CertificadoA3EscolhidoNoSeletorDoToken)
{
    // As the token depends on the machine, a missing one skips the case with the reason given.
    const QString erro = AuxiliarTesteSSL::TokensSoftHSM::Instancia().Erro;
    if (!erro.isEmpty())
        GTEST_SKIP() << qPrintable(erro);
    THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QStringLiteral("MODULO_PKCS11"),
        QStringLiteral("String_Conexao.ini"), AuxiliarTesteSSL::MODULO_SOFTHSM);
    TfrmEmissoresConsulta lista;
    lista.show();
    QStringList oferecidos;
    QString serie;
    NoCadastro([&](TfrmPadraoCadastro& f) {
        EmissorValido(f);
        // The type has to be set before the button is pressed: the same button opens the
        // certificate picker for an A3 and the file choice for an A1.
        Campo<TGrupoOpcoes>(f, "rgTipoCertificado")->SetValor(QStringLiteral("A3"));
        // The picker opens over the edit window: the company's row is chosen and confirmed.
        QTimer::singleShot(0, [&] {
            // Runs inside the picker's own event loop, as the click that opened it has not
            // returned yet. If another window is on top, the cast gives null and the check fails.
            auto* seletor = qobject_cast<TfrmCertificadoDigital*>(QApplication::activeModalWidget());
            ASSERT_NE(seletor, nullptr);
            Captura(*seletor, "certificados-token");
            auto* grade = seletor->findChild<QTableView*>("cxGrid1");
            for (int i = 0; i < seletor->cdsCertificado.RecordCount(); ++i) {
                // Records are counted from 1, hence i + 1. The CNPJs are gathered in grid order,
                // so their index in the list is also their row.
                seletor->cdsCertificado.SetRecNo(i + 1);
                oferecidos << seletor->cdsCertificado.FieldByName("CNPJ").AsString();
            }
            // The loop has left the dataset on its last record. With the current index cleared
            // first, selectRow is a change of row even if that row was current in the grid.
            grade->setCurrentIndex(QModelIndex());
            grade->selectRow(static_cast<int>(oferecidos.indexOf(QStringLiteral("12345678000195"))));
            seletor->sSpeedButton1Click();
            // Still visible means that the choice was refused. The picker has to be closed all the
            // same, or the click that opened it would never return and the test would hang.
            if (seletor->isVisible())
                seletor->reject();
        });
        // Returns only when the picker has closed, so the serial number can be read on the next
        // line.
        Campo<QPushButton>(f, "sSpeedButton2")->click();
        serie = Campo<QLineEdit>(f, "edtCertificadoNumero")->text();
        // For an A3 the password field takes the token's PIN, which the certificate test of the
        // next click signs with.
        Texto(f, "edtSenhaCertificado", AuxiliarTesteSSL::PIN);
        Campo<QPushButton>(f, "sSpeedButton4")->click();
    });
    lista.sSpeedButton1Click();
    // Sorted only now, because inside the picker the list's order had to match the grid's rows.
    oferecidos.sort();
    EXPECT_EQ(oferecidos, (QStringList { "11222333000181", "12345678000195" })); // the token's CA is not offered
    EXPECT_EQ(serie, AuxiliarTesteSSL::Gerador().EmpresaTeste().NumeroSerie());
    EXPECT_EQ(UltimoTitulo(), "INFORMAÇÕES DO CERTIFICADO");
    EXPECT_TRUE(UltimaMensagem().startsWith("Razão Social: EMPRESA TESTE LTDA")) << UltimaMensagem().toStdString();
}

namespace {
// Answers the password dialogs of the PFX in order, by keyboard: a text typed and Enter, or Esc for an empty
// optional. Each dialog's label and echo mode are kept for the checks.
struct TRespostasSenha
{
    // One entry for each dialog expected, in order; an entry without a value stands for Esc.
    std::vector<std::optional<QString>> Respostas;
    QStringList Rotulos;
    // Turns false for good as soon as one dialog shows what is typed, so a single check at the end
    // covers those answered.
    bool EcoDesligado = true;
    QTimer Relogio;
    // The dialog already answered, so that a timer tick before it closes does not type into it
    // again. The pointer becomes null when the dialog is deleted, and a new one at the same
    // address is not mistaken for it.
    QPointer<QInputDialog> Atendido;

    explicit TRespostasSenha(std::vector<std::optional<QString>> aRespostas)
        : Respostas(std::move(aRespostas))
    {
        Relogio.setInterval(10);
        // The dialogs block the code that opens them, but the timer goes on inside their event
        // loop. The handler holds this, and the timer is a member, so the ticks end with the
        // object.
        QObject::connect(&Relogio, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            // Waits until a new input dialog is visible and an answer is left for it. A dialog
            // beyond the end of the list gets no reply, so the list must cover the ones the test
            // will open.
            if (!d || d == Atendido || !d->isVisible() || Rotulos.size() >= static_cast<int>(Respostas.size()))
                return;
            // Marked before any key is sent, as the keys may make further events run.
            Atendido = d;
            auto* campo = d->findChild<QLineEdit*>();
            EcoDesligado = EcoDesligado && campo && campo->echoMode() == QLineEdit::Password;
            Rotulos << d->labelText();
            if (const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS"); !pasta.isEmpty())
                d->grab().save(QDir(pasta).filePath(QStringLiteral("senha-certificado-%1.png").arg(Rotulos.size())));
            // The label was added just above, so its count points to the answer: the first dialog
            // gives size 1 and entry 0.
            const std::optional<QString>& r = Respostas.at(static_cast<size_t>(Rotulos.size() - 1));
            if (!r) {
                QTest::keyClick(campo, Qt::Key_Escape);
                return;
            }
            // Typed as keys into the dialog's field and confirmed with Return, so the dialog goes
            // through its normal acceptance.
            QTest::keyClicks(campo, *r);
            QTest::keyClick(campo, Qt::Key_Return);
        });
        Relogio.start();
    }
};
} // namespace

// An A1 file chosen before its password: the password is asked then (echo off), asked again after a wrong
// one, and the file is kept even when the user gives up; the field shows the file's name.
TEST_F(JanelasCadastros, CertificadoA1PedeASenhaDepoisDoArquivoEGuardaOArquivo)
{
    using namespace AuxiliarTesteSSL;
    const QString arquivo = fDir.filePath(QStringLiteral("empresa-teste.pfx"));
    {
        // The inner block closes the file, and so writes it out, before a window reads it.
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Gerador().PFX(Gerador().EmpresaTeste(), SENHA, true));
    }
    const QString lixo = fDir.filePath(QStringLiteral("nota.pfx"));
    {
        QFile f(lixo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Plain text under a .pfx name: the refusal has to come from the content, not from the
        // extension.
        f.write("isto não é um certificado");
    }
    QString escolhido = arquivo;
    // Holds a reference to escolhido, so the test can change the file between two clicks. The hook
    // is static and the variable local, which is why it is replaced at the end of the test.
    TfrmEmissoresCadastro::fEscolhePfx = [&escolhido] { return escolhido; };
    TfrmEmissoresConsulta lista;
    lista.show();

    // a wrong password, then the right one: the file stays, the certificate is read, the password is saved
    TRespostasSenha certa({ QStringLiteral("errada"), SENHA });
    NoCadastro([&](TfrmPadraoCadastro& f) {
        EmissorValido(f);
        Campo<TGrupoOpcoes>(f, "rgTipoCertificado")->SetValor(QStringLiteral("A1"));
        // The password field is still empty, so the dialogs come up at once. certa types the wrong
        // password and then the right one before this call returns.
        Campo<QPushButton>(f, "sSpeedButton2")->click();
        EXPECT_EQ(Campo<QLineEdit>(f, "edtCertificadoNumero")->text(), "empresa-teste.pfx");
        EXPECT_TRUE(Campo<QLabel>(f, "lblValidadeCertificado")->text().startsWith("Certificado válido até"))
            << Campo<QLabel>(f, "lblValidadeCertificado")->text().toStdString();
        // Brings another page to the front for the picture; the save that follows works from any
        // page.
        Campo<QTabWidget>(f, "pgcEmissor")->setCurrentIndex(1);
        Captura(f, "emissor-certificado-a1");
        Gravar(f);
        EXPECT_FALSE(f.isVisible());
    });
    lista.sSpeedButton1Click();
    // Exactly two questions: one for the file and one after the wrong password. Being a stop on
    // failure, it also protects the two at() calls below.
    ASSERT_EQ(certa.Rotulos.size(), 2);
    EXPECT_TRUE(certa.EcoDesligado);
    EXPECT_TRUE(certa.Rotulos.at(0).contains("\"empresa-teste.pfx\"")) << certa.Rotulos.at(0).toStdString();
    EXPECT_TRUE(certa.Rotulos.at(1).startsWith("Senha incorreta.")) << certa.Rotulos.at(1).toStdString();
    // A wrong password is dealt with in the password dialog itself, so no error box may appear,
    // and no message may show the password.
    for (const auto& d : fAlertas->Dialogos) {
        EXPECT_NE(d.Titulo, "ERRO") << d.Mensagem.toStdString();
        EXPECT_FALSE(d.Mensagem.contains(SENHA));
    }
    TClientDataSet lido;
    // Read back from the database: the password typed in the dialog, the file's name and the
    // file's bytes were all saved with the emitter.
    TServiceEmissor::doCarregaEmissor(lista.cdsRegistro.FieldByName("ID_EMPRESA").AsInteger(), lido);
    EXPECT_EQ(TServiceEmissor::SenhaCertificado(lido), SENHA);
    EXPECT_EQ(lido.FieldByName("CERTIFICADO_NUMERO").AsString(), "empresa-teste.pfx");
    EXPECT_FALSE(lido.FieldByName("CERTIFICADO").AsBytes().isEmpty());

    // the user gives up at the password: the file is kept, the window says how to finish; a file that is no
    // certificate at all is refused by name and changes nothing
    TRespostasSenha desiste({ std::nullopt });
    // The timer of certa is still ticking, but its two answers are used up, so only desiste
    // replies to the dialog of this window.
    NoCadastro([&](TfrmPadraoCadastro& f) {
        EmissorValido(f);
        Campo<TGrupoOpcoes>(f, "rgTipoCertificado")->SetValor(QStringLiteral("A1"));
        Texto(f, "edtSenhaCertificado", "digitada-antes"); // tried first, it does not open the file
        Campo<QPushButton>(f, "sSpeedButton2")->click();
        EXPECT_EQ(Campo<QLineEdit>(f, "edtCertificadoNumero")->text(), "empresa-teste.pfx");
        // The password that did not open the file is cleared, so it can't be saved along with a
        // certificate it does not belong to.
        EXPECT_TRUE(Campo<QLineEdit>(f, "edtSenhaCertificado")->text().isEmpty());
        EXPECT_TRUE(Campo<QLabel>(f, "lblValidadeCertificado")->text().contains("TESTAR CERTIFICADO"));
        // Checked while the window is open, in the row being edited: the bytes are already there
        // although the password is not known.
        EXPECT_FALSE(lista.cdsRegistro.FieldByName("CERTIFICADO").AsBytes().isEmpty());
        // The hook returns the other file from here on, for the second click in the same window.
        escolhido = lixo;
        fAlertas->Dialogos.clear();
        Campo<QPushButton>(f, "sSpeedButton2")->click();
        EXPECT_EQ(UltimoTitulo(), "ERRO");
        EXPECT_EQ(UltimaMensagem(), "O arquivo \"nota.pfx\" não é um certificado A1 (PFX ou P12) ou está danificado.");
        // The refused file does not replace the one chosen before.
        EXPECT_EQ(Campo<QLineEdit>(f, "edtCertificadoNumero")->text(), "empresa-teste.pfx");
    });
    lista.sSpeedButton1Click();
    // A single question for the two clicks: the file that is no certificate was refused without
    // asking for a password.
    ASSERT_EQ(desiste.Rotulos.size(), 1);
    EXPECT_TRUE(desiste.Rotulos.at(0).startsWith("A senha digitada em Senha")) << desiste.Rotulos.at(0).toStdString();
    // Back to choosing no file, as the hook in use refers to a variable that ends with this test.
    TfrmEmissoresCadastro::fEscolhePfx = [] { return QString(); };
}
