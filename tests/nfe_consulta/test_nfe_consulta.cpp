// The NF-e list as a bookkeeper uses it: what each status offers, what each action sends (recorded, not
// sent), and the checks of the event dialogs before anything goes to the authority.
#include "BancoTeste.h"
#include "core/THelperIni.h"
#include "data/TServiceGeral.h"
#include "nfe/forms/TfrmNfeConsulta.h"
#include "nfe/forms/TfrmNfeEmailCliente.h"
#include "nfe/forms/TfrmNfeEventos.h"
#include "nfe/forms/TfrmNfeMensagemStatus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

// Records each call of the workflow as one line; history rows come from the test.
class TOperacoesGravadas : public iOperacoesNfe
{
public:
    // The three members are references into the fixture, so this object holds no state of its own.
    // A test that changes the connection flag or the history function while the list is open is
    // seen by the next call, and the record survives whatever object wrote it. The fixture must
    // outlive each object its factory makes.
    QStringList& Chamadas;
    bool& Conectado;
    std::function<void(TClientDataSet&)>& HistoricoCce;
    TOperacoesGravadas(QStringList& c, bool& con, std::function<void(TClientDataSet&)>& h)
        : Chamadas(c)
        , Conectado(con)
        , HistoricoCce(h)
    {
    }
    bool IsConectado() override { return Conectado; }
    // The line reads number/series environment, so NF-e 1 of series 1 in H gives "autorizar 1/1
    // H". The fourth argument is not recorded, so no test can check it through this line.
    void doPreparaAutorizaNFe(int n, int s, const QString& a, const QString&) override
    {
        Chamadas << QStringLiteral("autorizar %1/%2 %3").arg(n).arg(s).arg(a);
    }
    void doConsultaNFeTimeout(int n, int s, const QString& a) override
    {
        Chamadas << QStringLiteral("consultar %1/%2 %3").arg(n).arg(s).arg(a);
    }
    void doConsultaStatusNFe(const QString& c) override { Chamadas << QStringLiteral("chave ") + c; }
    void doConsultaStatusSEFAZ() override { Chamadas << QStringLiteral("status"); }
    // The environment and the reason go in through one arg call with two strings. They are
    // replaced in a single pass, so a percent sign followed by a digit inside a typed reason is
    // not taken for a placeholder.
    void doAutorizarCancelamento(int n, int s, const QString& a, const QString& j) override
    {
        Chamadas << QStringLiteral("cancelar %1/%2 %3 [%4]").arg(n).arg(s).arg(a, j);
    }
    void doAutorizarCartaCorrecao(int n, int s, const QString& a, const QString& j) override
    {
        Chamadas << QStringLiteral("cce %1/%2 %3 [%4]").arg(n).arg(s).arg(a, j);
    }
    // The parameter order is not the order of the text: i is written after "de" and f after "a",
    // though f comes first in the signature. Swapping them here would hide a caller that passes
    // the range backwards.
    void doAutorizarInutilizacao(int s, int ano, const QString& j, const QString& a, int f, int i) override
    {
        Chamadas << QStringLiteral("inutilizar serie %1 ano %2 %3 de %4 a %5 [%6]")
                        .arg(s)
                        .arg(ano)
                        .arg(a)
                        .arg(i)
                        .arg(f)
                        .arg(j);
    }
    void doImprimirEvento(int n, int, const QString&, const QString& t) override
    {
        Chamadas << QStringLiteral("imprimir %1 %2").arg(t).arg(n);
    }
    void doImprimeInutilizacao(const QString&) override { Chamadas << QStringLiteral("imprimir inutilizacao"); }
    void doImprimirDanfe(int n, int, const QString&, const QString&, const QString& sit, const QString&) override
    {
        Chamadas << QStringLiteral("danfe %1 %2").arg(n).arg(sit);
    }
    void doExportarXMLNFe(int n, int, const QString&, const QString&, const QString& c, const QString&) override
    {
        Chamadas << QStringLiteral("exportar %1 %2").arg(n).arg(c);
    }
    QString doGerarXmlSemAssinatura(int, int, const QString&, const QString&) override { return QString(); }
    // With no function set, the dataset is left as the caller gave it, which stands for an NF-e
    // without earlier letters. A test that wants history must also create the fields, as nothing
    // is prepared here.
    void doCapturaHistoricoCCE(int, int, TClientDataSet& aCDS, const QString&) override
    {
        if (HistoricoCce)
            HistoricoCce(aCDS);
    }
    void doConsultarEventosNfe(int, int, TClientDataSet&, const QString&) override { }
    void doConsultaInutilizacao(TClientDataSet&) override { }
};

// Acts on the next modal window once it is shown, then closes it if still open.
template <typename T> void NaJanela(std::function<void(T&)> aAcao)
{
    // The window opened by an action runs its own event loop inside trigger(), which does not
    // return until the window closes. The zero timer fires in that inner loop, so NaJanela must be
    // called before the trigger. The function is captured by value because NaJanela has returned
    // by then; what the test's lambda holds by reference must still be alive.
    QTimer::singleShot(0, [aAcao] {
        // The cast gives null both when no modal window is open and when the open one is of
        // another class, so both cases end in the same failure.
        auto* frm = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!frm) {
            ADD_FAILURE() << "dialog not shown";
            // A window of another class is closed here, otherwise its loop would go on and the
            // test would hang instead of failing.
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            return;
        }
        aAcao(*frm);
        // A refused entry leaves the window open. Rejecting it ends the modal loop and lets
        // trigger() return to the test.
        if (frm->isVisible())
            frm->reject();
    });
}

// Gives each test a database with one emitter, one client and one operation type, a workflow that
// records calls and a clock that stands still. Tests add their NF-es with Nfe(), open the list
// with Lista(), make a row current with Seleciona() and then compare fChamadas and the recorded
// alerts with what they expect.
class ListaNfe : public BancoTeste
{
protected:
    // The base class goes first because the inserts below need its database. The emitter comes
    // before the client, whose row carries the emitter's id.
    void SetUp() override
    {
        BancoTeste::SetUp();
        Executa("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, STATUS, SERIE, SERIE_INICIAL, NUMERO_NOTA, "
                "WS_TIPO_AMBIENTE) VALUES ('EMISSOR', '12345678000195', 3, 'ATIVO', 1, 1, 0, 'H')");
        // The emitter's id is read back as the highest one in the table, right after the insert.
        // The later rows use fEmpresa, so no test depends on a fixed id.
        fEmpresa = int(TServiceGeral::doMaiorValorCampoInteiro("TB_EMPRESA", "ID_EMPRESA"));
        Executa(QStringLiteral("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA')"));
        Executa(QStringLiteral("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, %1, 'CLIENTE UM')")
                    .arg(fEmpresa));
        fDm->fIdEmpresaEmissora = fEmpresa;
        fDm->doCarregaEmissores();
        // The factory is static and captures this fixture, so it has to be cleared in TearDown;
        // left in place it would point to a destroyed object in the next test.
        TOperacoesNfe::Fabrica
            = [this] { return std::make_unique<TOperacoesGravadas>(fChamadas, fConectado, fHistoricoCce); };
        // The clock stands at 11 March 2026, 10:00. Nfe() uses 10 March, 10:00 as its default
        // receipt time, exactly 24 hours earlier, which already counts as late for cancelling. A
        // test about the deadline should therefore pass its own time.
        TfrmNfeConsulta::Relogio = [] { return QDateTime(QDate(2026, 3, 11), QTime(10, 0)); };
    }
    // Undoes the static hooks before the base class takes the database down. Hooks that a single
    // test replaces, such as the file chooser or the e-mail sender, are not covered here and must
    // be restored by that test.
    void TearDown() override
    {
        TOperacoesNfe::Fabrica = nullptr;
        TfrmNfeConsulta::Relogio = [] { return QDateTime::currentDateTime(); };
        BancoTeste::TearDown();
    }

    // Inserts one NF-e of series 1 in environment H for client 1. CSTAT is 100 and the total is 10
    // whatever the status, so a row with status T or R also carries 100.
    void Nfe(
        int aNumero, const char* aSituacao, const QDateTime& aRecebido = QDateTime(QDate(2026, 3, 10), QTime(10, 0)))
    {
        // The access key must have 44 digits and differ per NF-e: 25 fixed digits are followed by
        // the number padded with zeros to 19. The two lengths have to be changed together.
        auto ds = TFactoryDataset::New();
        ds->Connection(TdmDados::Conexao())
            .Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, ID_PESSOA, ID_NATOPERACAO, "
                 "DHRECBTO, VL_TOTAL_NF, CHAVE_ACESSO, CSTAT) VALUES (:E, 1, :N, 'H', :S, 1, 1, :D, 10, :C, 100)")
            .ParamInteger("E", fEmpresa)
            .ParamInteger("N", aNumero)
            .ParamString("S", QString::fromLatin1(aSituacao))
            .ParamDateTime("D", aRecebido)
            .ParamString("C", QStringLiteral("3526031234567800019555001%1").arg(aNumero, 19, 10, QLatin1Char('0')))
            .ExecSQL();
    }

    // The list shown, with the row of an NF-e current.
    std::unique_ptr<TfrmNfeConsulta> Lista()
    {
        auto frm = std::make_unique<TfrmNfeConsulta>();
        frm->resize(1300, 600);
        frm->show();
        return frm;
    }
    // Looks the number up in column 1 through the edit role and compares it as an integer, because
    // the display text is padded ("000005"). The row is found whatever the order of the list.
    static void Seleciona(TfrmNfeConsulta& aFrm, int aNumero)
    {
        auto* grade = aFrm.findChild<QTableView*>(QStringLiteral("cxGrid1"));
        for (int i = 0; i < grade->model()->rowCount(); ++i)
            if (grade->model()->index(i, 1).data(Qt::EditRole).toInt() == aNumero) {
                // Making a cell current is what a click on the row would do; the enabled actions
                // and the row that an action works on follow from it.
                grade->setCurrentIndex(grade->model()->index(i, 0));
                return;
            }
        // This marks the test as failed but does not stop it, so the steps after it run on
        // whichever row was current before.
        ADD_FAILURE() << "NF-e " << aNumero << " not listed";
    }

    int fEmpresa = 0;
    QStringList fChamadas;
    bool fConectado = true;
    // Fills the history of correction letters when the form asks for it; empty means no letters.
    // It can be set after the list is open, since the recorder holds a reference to it.
    std::function<void(TClientDataSet&)> fHistoricoCce;
};
} // namespace

TEST_F(ListaNfe, AcoesOferecidasPorSituacao)
{
    // One NF-e per status; each row made current must enable exactly these actions.
    const char* letras[] = { "A", "E", "C", "D", "T", "P", "I", "R" };
    // NF-e i + 1 gets letter i, so the position in each mask below is the number minus one. For
    // actCancelar, "01000000" has its 1 at position 1, which is NF-e 2 with status E.
    for (int i = 0; i < 8; ++i)
        Nfe(i + 1, letras[i]);
    struct
    {
        const char* acao;
        const char* liberada; // per letter above: 1 enabled
    } tabela[] = {
        { "actEditar", "10000000" },
        { "actExcluir", "10000000" },
        { "actAutorizar", "10001111" },
        { "actCancelar", "01000000" },
        { "actDanfe", "11101111" },
        { "actEmail", "01100000" },
        { "actCartaCorrecao", "01000000" },
        { "actCartaCorrecaoImpressao", "01000000" },
        { "actConsultarNfe", "11111111" },
        { "actConsultarTimeout", "10001111" },
        { "actImprimirEventoCancelamento", "00100000" },
        { "actConsultaEventos", "01100000" },
        { "actStatusSefaz", "11111111" },
        { "actGravarXML", "11111111" },
        { "actInutilizar", "11111111" },
        { "actClonarNFe", "11111111" },
        { "actIncluir", "11111111" },
    };
    auto frm = Lista();
    for (int i = 0; i < 8; ++i) {
        Seleciona(*frm, i + 1);
        for (const auto& l : tabela) {
            QAction* a = frm->Acao(QLatin1String(l.acao));
            // A misspelled or removed action gives null, and the next line would dereference it,
            // so the test stops here.
            ASSERT_NE(a, nullptr) << l.acao;
            EXPECT_EQ(a->isEnabled(), l.liberada[i] == '1') << l.acao << " in " << letras[i];
        }
    }
    // The empty list offers what T offers (nothing happens without a row).
    EXPECT_TRUE(TfrmNfeConsulta::IsAcaoLiberada("actAutorizar", TStatusNfe::tnfNone));
    // Cancelling is closed for an empty list, as it is for T in the table above, while authorizing
    // is open in both.
    EXPECT_FALSE(TfrmNfeConsulta::IsAcaoLiberada("actCancelar", TStatusNfe::tnfNone));
}

TEST_F(ListaNfe, PesquisaLimitadaComAsMaisNovasPrimeiro)
{
    for (int n = 1; n <= 5; ++n)
        Nfe(n, "A");
    auto frm = Lista();
    auto* grade = frm->findChild<QTableView*>(QStringLiteral("cxGrid1"));
    EXPECT_EQ(grade->model()->rowCount(), 5);
    // The new limit takes effect at once, without a search button: of the numbers 5, 4, 3, 2, 1
    // the rows 5, 4 and 3 stay.
    frm->edtQtdeRegistros->setValue(3);
    ASSERT_EQ(grade->model()->rowCount(), 3);
    // The display text is padded to six digits and the status letter is shown as a word, so A
    // appears as DIGITAÇÃO.
    EXPECT_EQ(grade->model()->index(0, 1).data().toString(), QStringLiteral("000005"));
    EXPECT_EQ(grade->model()->index(0, 0).data().toString(), QStringLiteral("DIGITAÇÃO"));
    EXPECT_EQ(grade->model()->index(2, 1).data().toString(), QStringLiteral("000003"));
    // the client's name typed in lower case and without its accent finds its NF-e
    Executa("UPDATE TB_PESSOA SET NOME = 'JOSÉ CARIOCA' WHERE ID_PESSOA = 1");
    auto* pesquisa = frm->findChild<QLineEdit*>(QStringLiteral("edtPesquisa"));
    // The client was renamed after the list had been loaded, so a match shows that typing reads
    // the names again. All five NF-es belong to this client; 3 rows come back because the limit
    // set above still holds.
    QTest::keyClicks(pesquisa, QStringLiteral("jose carioca"));
    EXPECT_EQ(grade->model()->rowCount(), 3);
    pesquisa->clear();
    QTest::keyClicks(pesquisa, QStringLiteral("maria"));
    EXPECT_EQ(grade->model()->rowCount(), 0);
}

TEST_F(ListaNfe, AutorizarEnviaSoEmDigitacaoEAcertaOResto)
{
    Nfe(1, "A");
    Nfe(2, "T");
    auto frm = Lista();
    Seleciona(*frm, 1);
    // The connection is checked before anything is sent: the attempt leaves a message and no
    // recorded call.
    fConectado = false;
    frm->actAutorizar->trigger();
    EXPECT_EQ(UltimaMensagem(), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
    fConectado = true;
    // The queued answer serves the next question alone. The first trigger is refused with NÃO and
    // records nothing; the second finds no queued answer and goes ahead, so an empty queue counts
    // as consent.
    fAlertas->Respostas = { TModalResult::mrNo };
    frm->actAutorizar->trigger();
    EXPECT_TRUE(fChamadas.isEmpty());
    frm->actAutorizar->trigger();
    Seleciona(*frm, 2);
    frm->actAutorizar->trigger();
    // The NF-e of unknown outcome is queried, never sent again.
    EXPECT_EQ(fChamadas, QStringList({ "autorizar 1/1 H", "consultar 2/1 H" }));
}

TEST_F(ListaNfe, ExcluirSoEmDigitacao)
{
    Nfe(1, "A");
    Nfe(2, "E");
    Executa(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO) VALUES (1, %1, 'PRODUTO')")
                .arg(fEmpresa));
    Executa(QStringLiteral("INSERT INTO TB_NFE_ITEM (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, ITEM, ID_PRODUTO) "
                           "VALUES (%1, 1, 1, 'H', 1, 1)")
                .arg(fEmpresa));
    auto frm = Lista();
    Seleciona(*frm, 2);
    // The action is disabled for status E, and triggering a disabled action does nothing. Calling
    // the method directly tests its own check of the status.
    frm->doExcluir(frm->doLinhaAtual());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE"), 2);
    Seleciona(*frm, 1);
    frm->doExcluir(frm->doLinhaAtual());
    EXPECT_EQ(fAlertas->Dialogos.back().Mensagem, QStringLiteral("Deseja Excluir esse Registro ?"));
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE"), 1);
    // The one item belonged to NF-e 1, so zero rows show that the items go with their NF-e.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE_ITEM"), 0);
}

TEST_F(ListaNfe, CancelamentoNoPrazoForaDoPrazoEMotivo)
{
    const QDateTime agora(QDate(2026, 3, 11), QTime(10, 0));
    // The limit itself is late: 23 h 59 min after receipt is still in time, 24 h is not.
    EXPECT_FALSE(TfrmNfeConsulta::IsCancelamentoForaDoPrazo(agora.addSecs(-(23 * 3600 + 59 * 60)), agora));
    EXPECT_TRUE(TfrmNfeConsulta::IsCancelamentoForaDoPrazo(agora.addSecs(-24 * 3600), agora));

    // Received 25 hours before the fixed clock, so the window opens with its late notice.
    // Cancelling stays possible; the notice warns but does not block.
    Nfe(1, "E", agora.addSecs(-25 * 3600));
    auto frm = Lista();
    Seleciona(*frm, 1);
    NaJanela<TfrmNfeCancelamento>([&](TfrmNfeCancelamento& c) {
        EXPECT_TRUE(c.Timer->isActive()) << "late notice blinks";
        c.MOTIVO->setPlainText(QStringLiteral("CURTO"));
        // Five characters are refused and the window stays open, which lets the following steps go
        // on in the same window.
        c.btnCancelarClick();
        EXPECT_EQ(UltimaMensagem(), QStringLiteral("Informe o MOTIVO com 15 caracteres ou mais !"));
        // 14 characters and a blank: the authority counts 15.
        c.MOTIVO->setPlainText(QStringLiteral("ERRO NO PEDIDO "));
        EXPECT_EQ(c.lblContadorCacteres->text(), QStringLiteral("* Falta(m) 1 caractere(s) no Motivo"));
        // asked first with NÃO marked: NÃO sends nothing, SIM sends
        fAlertas->Respostas = { TModalResult::mrNo };
        c.btnCancelarClick();
        EXPECT_TRUE(fChamadas.isEmpty());
        EXPECT_EQ(UltimaMensagem(),
            QStringLiteral("Confirma o cancelamento da NF-e 000001? Esta ação não pode ser desfeita."));
        EXPECT_TRUE(fAlertas->Dialogos.back().PadraoNao);
        // No answer is queued any more, so this click is confirmed and the call is recorded.
        c.btnCancelarClick();
    });
    frm->actCancelar->trigger();
    EXPECT_EQ(fAlertas->Dialogos.front().Titulo, QStringLiteral("ATENÇÃO !"));
    // The reason is sent as typed, with its closing blank, and the one recorded line shows that
    // the refused attempts sent nothing.
    EXPECT_EQ(fChamadas, QStringList({ "cancelar 1/1 H [ERRO NO PEDIDO ]" }));
}

TEST_F(ListaNfe, ContadorDoMotivo)
{
    // Blanks alone count as nothing typed and use the wording of the empty text. Otherwise the
    // counter shows 15 minus the length: one letter leaves 14, fourteen letters leave 1, and the
    // fifteenth changes the message.
    const struct
    {
        const char* texto;
        const char* contador;
    } casos[] = {
        { "", "* Faltam 15 caracteres no Motivo" },
        { "   ", "* Faltam 15 caracteres no Motivo" },
        { "ABCDEFGHIJKLMN", "* Falta(m) 1 caractere(s) no Motivo" },
        { "A", "* Falta(m) 14 caractere(s) no Motivo" },
        { "ABCDEFGHIJKLMNO", "* Motivo já possui os 15 caracteres obrigatórios" },
    };
    for (const auto& c : casos)
        EXPECT_EQ(doTextoContadorMotivo(QString::fromUtf8(c.texto)), QString::fromUtf8(c.contador)) << c.texto;
}

TEST_F(ListaNfe, CartaDeCorrecaoComecaDaUltimaCarta)
{
    Nfe(1, "E");
    auto frm = Lista();
    Seleciona(*frm, 1);
    // No history function is set yet, so the letter starts blank. The window is rejected by
    // NaJanela and nothing is sent.
    NaJanela<TfrmNfeCartaCorrecao>([&](TfrmNfeCartaCorrecao& c) { EXPECT_TRUE(c.MOTIVO->toPlainText().isEmpty()); });
    frm->actCartaCorrecao->trigger();

    fHistoricoCce = [](TClientDataSet& aCDS) {
        // The fields must be defined before CreateDataSet, and rows can be appended only after it.
        aCDS.ClearFields();
        aCDS.AddField(QStringLiteral("SEQUENCIA"), TFieldType::ftInteger);
        aCDS.AddField(QStringLiteral("OBSERVACAO"), TFieldType::ftString, 1000);
        aCDS.CreateDataSet();
        // The rows come with the highest sequence first. The form must start from letter 2; this
        // data does not tell whether it takes the first row or the highest sequence, since both
        // are the same row.
        for (auto [seq, texto] : { std::pair { 2, "VOLUMES: 3 CAIXAS" }, std::pair { 1, "VOLUMES: 2" } }) {
            aCDS.Append();
            aCDS.FieldByName(QStringLiteral("SEQUENCIA")).SetAsInteger(seq);
            aCDS.FieldByName(QStringLiteral("OBSERVACAO")).SetAsString(QString::fromUtf8(texto));
            aCDS.Post();
        }
    };
    NaJanela<TfrmNfeCartaCorrecao>([&](TfrmNfeCartaCorrecao& c) {
        EXPECT_EQ(c.MOTIVO->toPlainText(), QStringLiteral("VOLUMES: 3 CAIXAS"));
        // appendPlainText starts a new paragraph, which is the line break between the two parts in
        // the recorded call and in the question.
        c.MOTIVO->appendPlainText(QStringLiteral("PESO 12 KG"));
        c.btnEnviarClick();
    });
    frm->actCartaCorrecao->trigger();
    EXPECT_EQ(fChamadas, QStringList({ "cce 1/1 H [VOLUMES: 3 CAIXAS\nPESO 12 KG]" }));
    // the letter was asked for first, with its number and text, NÃO marked
    const auto pergunta = std::find_if(fAlertas->Dialogos.begin(), fAlertas->Dialogos.end(),
        [](const TAlertaGravador::TDialogo& d) { return d.Titulo == QStringLiteral("CONFIRMAÇÃO"); });
    // Without this stop, a missing question would make the lines below dereference the end of the
    // list.
    ASSERT_NE(pergunta, fAlertas->Dialogos.end());
    EXPECT_TRUE(pergunta->PadraoNao);
    EXPECT_TRUE(pergunta->Mensagem.startsWith(QStringLiteral("Confirma o envio da Carta de Correção da NF-e 000001")));
    EXPECT_TRUE(pergunta->Mensagem.endsWith(QStringLiteral("VOLUMES: 3 CAIXAS\nPESO 12 KG")));
}

TEST_F(ListaNfe, InutilizacaoConfereCampos)
{
    struct
    {
        // Each refused case breaks one rule and keeps the other fields valid, so the message can
        // come from that rule alone. Equal first and last numbers are accepted: 10 to 10 voids a
        // single number.
        int ano, serie, inicial, final;
        const char* motivo;
        const char* mensagem; // empty: sent
    } casos[] = {
        { 0, 1, 10, 10, "NUMERACAO PULADA NO SISTEMA", "Informe o ANO !" },
        { 2026, 0, 10, 10, "NUMERACAO PULADA NO SISTEMA", "" }, // series 0 is a series (homologation)
        { 2026, 1, 0, 10, "NUMERACAO PULADA NO SISTEMA", "Informe o NÚMERO INICIAL !" },
        { 2026, 1, 10, 0, "NUMERACAO PULADA NO SISTEMA", "Informe o NÚMERO FINAL !" },
        { 2026, 1, 11, 10, "NUMERACAO PULADA NO SISTEMA", "NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !" },
        { 2026, 1, 10, 10, "CURTO", "Informe o MOTIVO com mais de 15 caracteres !" },
        { 2026, 1, 10, 10, "NUMERACAO PULADA NO SISTEMA", "" },
    };
    auto frm = Lista();
    for (const auto& c : casos) {
        // Calls and alerts are cleared at the start of each round and not at its end, so what the
        // last case sent is still there for the check after the loop.
        fChamadas.clear();
        fAlertas->Dialogos.clear();
        NaJanela<TfrmNfeInutilizacao>([&](TfrmNfeInutilizacao& d) {
            // The year proposed comes from the system date and not from the fixed clock of the
            // fixture, so the comparison uses the system date too.
            EXPECT_EQ(d.ANO->value(), QDate::currentDate().year());
            EXPECT_EQ(d.SERIE->value(), 1) << "the emitter's first series";
            d.ANO->setValue(c.ano);
            d.SERIE->setValue(c.serie);
            d.NUM_INICIAL->setValue(c.inicial);
            d.NUM_FINAL->setValue(c.final);
            d.MOTIVO->setPlainText(QString::fromUtf8(c.motivo));
            d.btnInutilizarClick();
            // An accepted entry closes the window and a refused one keeps it open for correction.
            // A case with an empty message is therefore expected to be hidden here.
            EXPECT_EQ(d.isVisible(), *c.mensagem != 0) << c.mensagem;
        });
        frm->actInutilizar->trigger();
        if (*c.mensagem)
            EXPECT_EQ(UltimaMensagem(), QString::fromUtf8(c.mensagem));
        else // what is sent is asked first, with NÃO marked
            EXPECT_EQ(UltimaMensagem(),
                QStringLiteral("Confirma a inutilização dos números %1 a %1 da série %2? Esta ação não pode ser "
                               "desfeita.")
                    .arg(c.inicial, 6, 10, QLatin1Char('0'))
                    .arg(c.serie));
        EXPECT_EQ(fChamadas.size(), *c.mensagem ? 0 : 1) << c.mensagem;
        if (c.serie == 0) {
            EXPECT_EQ(fChamadas.value(0),
                QStringLiteral("inutilizar serie 0 ano 2026 H de 10 a 10 [NUMERACAO PULADA NO SISTEMA]"));
        }
    }
    // Relies on the last case of the table being one that is sent. A refused case added at the end
    // would leave the list empty and fail here.
    EXPECT_EQ(
        fChamadas.value(0), QStringLiteral("inutilizar serie 1 ano 2026 H de 10 a 10 [NUMERACAO PULADA NO SISTEMA]"));
}

// The probe address present but empty: no probe, so Autorizar never says "SEM CONEXÃO COM A INTERNET !";
// an address that does not answer is still no connection.
// Voiding typed with the keyboard: Enter after each number goes to the next field and keeps what was typed
// (series 0 of homologation included).
TEST_F(ListaNfe, InutilizacaoEnterVaiAoProximoCampo)
{
    auto frm = Lista();
    bool visto = false;
    NaJanela<TfrmNfeInutilizacao>([&](TfrmNfeInutilizacao& d) {
        // Types into a field as a user would and checks where Enter leads. Ctrl+A selects the old
        // value first, so that the digits replace it; otherwise they would be added to what the
        // box already shows.
        const auto digita = [&d](QSpinBox* aCampo, const QString& aTexto, QWidget* aProximo) {
            aCampo->setFocus();
            QTest::keyClick(aCampo, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(aCampo, aTexto);
            QTest::keyClick(aCampo, Qt::Key_Return);
            // Asks the window, not the application, for its focus widget, so the check does not
            // depend on the window being the active one on the desktop.
            EXPECT_EQ(d.focusWidget(), aProximo) << qPrintable(aCampo->objectName());
        };
        digita(d.SERIE, QStringLiteral("0"), d.NUM_INICIAL);
        digita(d.NUM_INICIAL, QStringLiteral("12"), d.NUM_FINAL);
        digita(d.NUM_FINAL, QStringLiteral("14"), d.MOTIVO);
        // The values are read after all the moves, because a spin box could still drop or correct
        // typed text when it loses the focus. Series 0 replaces the proposed 1 and must stay 0.
        EXPECT_EQ(d.SERIE->value(), 0);
        EXPECT_EQ(d.NUM_INICIAL->value(), 12);
        EXPECT_EQ(d.NUM_FINAL->value(), 14);
        visto = true;
    });
    frm->actInutilizar->trigger();
    // If the action opened no window, the timer would not have run and no check above would have
    // been made. This flag keeps the test from passing in that case.
    EXPECT_TRUE(visto);
}

TEST_F(ListaNfe, EnderecoDeTesteVazioNaoTestaAInternet)
{
    // The fourth argument carries the value being stored, as the second write shows; here it is
    // empty.
    THelperIni::doGravaString(
        QStringLiteral("PARAMETROS"), QStringLiteral("ENDERECO_TESTE_INTERNET"), QString(), QString());
    EXPECT_TRUE(TOperacoesNfe::doTestaInternet());
    // A loopback address keeps this case independent of the machine's network: the failure comes
    // from the port not answering, not from a missing connection.
    THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QStringLiteral("ENDERECO_TESTE_INTERNET"), QString(),
        QStringLiteral("127.0.0.1:1"));
    EXPECT_FALSE(TOperacoesNfe::doTestaInternet());
}

TEST_F(ListaNfe, AjusteDeSuporteExigeASenhaConfigurada)
{
    Nfe(1, "T");
    auto frm = Lista();
    Seleciona(*frm, 1);
    // Opens the window afresh for each attempt. The expected Timeout and 100 are what Nfe() stored
    // for status T, so they also show that earlier refused attempts changed nothing. They would no
    // longer hold after a successful one.
    auto tentar = [&](const QString& aSenha, int aSituacao) {
        NaJanela<TfrmAjusteSuporteTecnico>([&](TfrmAjusteSuporteTecnico& d) {
            EXPECT_EQ(d.cmbSituacao->currentText(), QStringLiteral("Timeout"));
            EXPECT_EQ(d.cmbStatus->currentText(), QStringLiteral("100"));
            d.cmbSituacao->setCurrentIndex(aSituacao);
            d.mmXML->setPlainText(QStringLiteral("<nfeProc/>"));
            d.edtSenha->setText(aSenha);
            d.btnConfirmarClick();
        });
        frm->actAjusteSuporteTecnico->trigger();
    };
    // No password configured: nobody gets in.
    tentar(QString(), 1);
    EXPECT_EQ(UltimoTitulo(), QStringLiteral("NÃO AUTORIZADO !"));
    TSenhaSuporte::doDefine(QStringLiteral("s3nh@"));
    // The setting is read back to make sure that the password is not stored in readable form.
    EXPECT_FALSE(THelperIni::doLeString("PARAMETROS", "SENHA_SUPORTE").contains(QStringLiteral("s3nh@")));
    tentar(QStringLiteral("errada"), 1);
    EXPECT_EQ(UltimaMensagem(), QStringLiteral("Senha informada está incorreta."));
    // A wrong password must leave the NF-e in T, even though another status and an XML had been
    // filled in.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'T'"), 1);
    tentar(QStringLiteral("s3nh@"), 1);
    // With the right password, entry 1 of the status box is saved as E together with the typed
    // XML, in the same row.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'E' AND XML = '<nfeProc/>'"), 1);
}

TEST_F(ListaNfe, DanfeExportacaoEClonePorSituacao)
{
    Nfe(1, "P");
    Nfe(2, "D");
    Nfe(3, "E");
    auto frm = Lista();
    Seleciona(*frm, 1);
    // The action is enabled for P, as the table of actions shows, so it is the execution itself
    // that must refrain from printing.
    frm->actDanfe->trigger();
    EXPECT_TRUE(fChamadas.isEmpty()) << "no document to print while the outcome is unknown";
    Seleciona(*frm, 2);
    EXPECT_FALSE(frm->actDanfe->isEnabled());
    // Called directly because the action is disabled for D and trigger() would do nothing; the
    // method keeps a check and a message of its own.
    frm->actDanfeExecute();
    EXPECT_EQ(UltimaMensagem(), QStringLiteral("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"));
    Seleciona(*frm, 3);
    frm->actDanfe->trigger();
    QString proposto;
    auto escolha = TfrmNfeConsulta::EscolherArquivoXml;
    // Takes the place of the file dialog, which would wait for a user, and keeps the proposed
    // name. The path it returns is recorded by the export call and no file is written.
    TfrmNfeConsulta::EscolherArquivoXml = [&](QWidget*, const QString& p) {
        proposto = p;
        return QStringLiteral("/tmp/x.xml");
    };
    frm->actGravarXML->trigger();
    // Must be put back before the test ends, since the replacement refers to a local variable.
    TfrmNfeConsulta::EscolherArquivoXml = escolha;
    EXPECT_EQ(proposto, QStringLiteral("000003.xml"));
    EXPECT_EQ(fChamadas, QStringList({ "danfe 3 E", "exportar 3 /tmp/x.xml" }));

    frm->actClonarNFe->trigger();
    // The highest number so far is 3, so the clone becomes 4. The list then shows four rows
    // without the test asking for a refresh.
    EXPECT_EQ(UltimaMensagem(), QStringLiteral("NF-E 000004 GERADA COM SUCESSO !"));
    EXPECT_EQ(frm->findChild<QTableView*>(QStringLiteral("cxGrid1"))->model()->rowCount(), 4);
}

TEST_F(ListaNfe, JanelaDeStatusBloqueiaAsOutras)
{
    auto frm = Lista();
    TfrmNfeMensagemStatus::MensagemStatus(QStringLiteral("Ambiente de Homologação \r\n"), QStringLiteral("Assinando"));
    ASSERT_NE(TfrmNfeMensagemStatus::Instancia(), nullptr);
    EXPECT_EQ(TfrmNfeMensagemStatus::Instancia()->lblMensagem->text(), QStringLiteral("Assinando"));
    EXPECT_FALSE(frm->isEnabled());
    // A second message changes the text of the window already in use. One Fechar() is enough after
    // two messages, so the calls are not counted in pairs.
    TfrmNfeMensagemStatus::MensagemStatus(QStringLiteral("Ambiente de Homologação"), QStringLiteral("Enviando"));
    EXPECT_EQ(TfrmNfeMensagemStatus::Instancia()->lblMensagem->text(), QStringLiteral("Enviando"));
    TfrmNfeMensagemStatus::Fechar();
    EXPECT_EQ(TfrmNfeMensagemStatus::Instancia(), nullptr);
    EXPECT_TRUE(frm->isEnabled());
}

// The client e-mail window: the client's address with a copy to the emitter (the emitter's own address
// when the client has none), addresses in lower case, an empty recipient refused, then the sending.
TEST_F(ListaNfe, EmailAoClienteComCopiaParaOEmissor)
{
    Executa(
        QStringLiteral("UPDATE TB_EMPRESA SET EMAIL = 'Vendas@Emissor.com.br' WHERE ID_EMPRESA = %1").arg(fEmpresa));
    Executa("UPDATE TB_PESSOA SET EMAIL = 'Compras@Cliente.com.br' WHERE ID_PESSOA = 1");
    Executa(QStringLiteral("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (2, %1, 'SEM EMAIL')")
                .arg(fEmpresa));
    Nfe(1, "E");
    Nfe(2, "E");
    // Nfe() assigns client 1 to each NF-e, so number 2 is moved afterwards to the client without
    // an address.
    Executa("UPDATE TB_NFE SET ID_PESSOA = 2 WHERE NUMERO = 2");
    QStringList enviados;
    const auto enviarOriginal = TfrmNfeEmailCliente::Enviar;
    // Takes the place of the real sending. The copy comes before the recipient in the parameters,
    // while the recorded line names the recipient first. The progress function is called once so
    // that the window's handling of it runs too.
    TfrmNfeEmailCliente::Enviar = [&](int n, int s, const QString& a, const QString& copia, const QString& para,
                                      const std::function<void(const QString&)>& progresso) {
        progresso(QStringLiteral("Enviando mensagem ..."));
        enviados << QStringLiteral("%1/%2 %3 para=%4 copia=%5").arg(n).arg(s).arg(a, para, copia);
    };
    // Connects the list to the e-mail window; without this hook the action would not reach the
    // dialog under test.
    TfrmNfeConsulta::EnviarEmail = &TfrmNfeEmailCliente::doEnviarEmail;
    auto frm = Lista();

    Seleciona(*frm, 1);
    NaJanela<TfrmNfeEmailCliente>([&](TfrmNfeEmailCliente& e) {
        EXPECT_EQ(e.NUMERO->text(), QStringLiteral("000001"));
        EXPECT_EQ(e.NOME->text(), QStringLiteral("CLIENTE UM"));
        EXPECT_EQ(e.EMAIL_DESTINATARIO->text(), QStringLiteral("compras@cliente.com.br"));
        EXPECT_EQ(e.EMAIL_COPIA->text(), QStringLiteral("vendas@emissor.com.br"));
        // NOTIVO_CAPTURAS=DIR keeps a picture of the window there.
        if (const QString pasta = qEnvironmentVariable("NOTIVO_CAPTURAS"); !pasta.isEmpty())
            e.grab().save(pasta + QStringLiteral("/frmNfeEmailCliente.png"));
        e.EMAIL_DESTINATARIO->clear();
        // An empty recipient is refused with the window still open, so the address can be typed
        // and sent in the same window.
        e.btnEnviarClick();
        EXPECT_EQ(UltimaMensagem(), QStringLiteral("Informe o E-mail do DESTINATÁRIO !"));
        e.EMAIL_DESTINATARIO->setFocus();
        // Typed key by key with capitals, as a user would do it; the recorded line must show the
        // address in lower case.
        QTest::keyClicks(e.EMAIL_DESTINATARIO, QStringLiteral("Outro@Cliente.com.br"));
        e.btnEnviarClick();
        EXPECT_FALSE(e.isVisible());
    });
    frm->actEmail->trigger();
    EXPECT_EQ(enviados, QStringList({ "1/1 H para=outro@cliente.com.br copia=vendas@emissor.com.br" }));
    EXPECT_EQ(UltimoTitulo(), QStringLiteral("AVISO"));
    EXPECT_EQ(UltimaMensagem(), QStringLiteral("E-mail enviado com sucesso !"));

    Seleciona(*frm, 2);
    NaJanela<TfrmNfeEmailCliente>([&](TfrmNfeEmailCliente& e) {
        EXPECT_EQ(e.EMAIL_DESTINATARIO->text(), QStringLiteral("vendas@emissor.com.br"));
        // The emitter is already the recipient here, so the copy stays empty and the same address
        // does not get the message twice.
        EXPECT_TRUE(e.EMAIL_COPIA->text().isEmpty());
    });
    frm->actEmail->trigger();
    // The replacement refers to the local list of sent messages, so the original has to be back
    // before the test returns.
    TfrmNfeEmailCliente::Enviar = enviarOriginal;
    TfrmNfeConsulta::EnviarEmail = nullptr;
}
