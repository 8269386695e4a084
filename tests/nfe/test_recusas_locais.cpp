// Requests the authority is sure to refuse are refused before anything is signed or sent, with the authority's
// own code and reason (cancelling a cancelled NF-e, a correction letter on an NF-e that is not authorized,
// voiding a number an NF-e took), and the command line answers every refusal of an "nfe" command as the README
// says: exit 1 with Situacao, cStat and xMotivo on standard output.

#include "NfeSefazTeste.h"
#include "core/EErro.h"
#include "fiscal/ws/TWebServices.h"
#include "nfe/TServiceNfeEvento.h"
#include "nfe/TSituacaoNfe.h"
#include "nfe/TdmNFe.h"

#include <QProcess>
#include <QRegularExpression>

using namespace banco_nfe;

namespace {

using namespace nfe_sefaz;

const auto* const gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbienteNfe);

const QString kJaCancelada = QStringLiteral("Rejeição: Cancelamento para NF-e já cancelada");
const QString kExigeAutorizada = QStringLiteral("Rejeição: O evento exige uma NF-e autorizada");
const QString kNumeroUtilizado = QStringLiteral("Rejeição: Um número da faixa já foi utilizado");

QString Erro(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const std::exception& e) {
        return MensagemDe(e);
    }
    return QStringLiteral("(nenhum erro)");
}

int Contar(const QString& aTabela) { return int(Inteiro(QStringLiteral("SELECT COUNT(*) FROM ") + aTabela)); }

class RecusaLocal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TSimuladorTeste::Instancia().Controle(QString());
        dm.SenhaCertificadoPadrao = QStringLiteral("1234");
        dm.FiscalNFe.WebServices().Retorno.Aguardar = [](int) {};
    }
    void TearDown() override { TSimuladorTeste::Instancia().Controle(QString()); }

    // Authorized, then cancelled, by the simulator.
    int Cancelada()
    {
        const int n = NovaNfe();
        dm.doPreparaAutorizaNFe(n, 1, H, QStringLiteral("1"));
        EXPECT_EQ(Situacao(n), "E") << dm.Resultado().XMotivo.toStdString();
        dm.doAutorizarCancelamento(n, 1, H, "Cancelamento por erro de digitacao do pedido");
        EXPECT_EQ(Situacao(n), "C");
        return n;
    }

    TInterfaceTeste tela;
    TdmNFe dm { &tela };
};

// Each refusal carries the authority's code and reason, names the NF-e and its letter, stores nothing and
// leaves the NF-e as it was. The simulator drops every connection meanwhile: a request that went out would
// fail with a transport error instead.
TEST_F(RecusaLocal, PedidosQueASefazRecusariaNaoSaem)
{
    const int cancelada = Cancelada();
    const int usada = NovaNfe({ { "SITUACAO", "E" } });
    const int denegada = NovaNfe({ { "SITUACAO", "D" } });
    const int timeout = NovaNfe({ { "SITUACAO", "T" } });
    const int fila = NovaNfe({ { "SITUACAO", "P" } });
    const int duplicada = NovaNfe({ { "SITUACAO", "R" } });
    const int digitacao = NovaNfe();
    TSimuladorTeste::Instancia().Controle(QStringLiteral("reset=true"));

    enum TPedido { Cancelar, Corrigir, Inutilizar };
    struct TCaso
    {
        const char* nome;
        TPedido pedido;
        int numero;
        int ate; // last number of a voiding
        int cStat;
        QString motivo;
        const char* situacao; // the letter named in the message
    };
    const TCaso casos[] = {
        { "cancelar a cancelada", Cancelar, cancelada, 0, 420, kJaCancelada, "C" },
        { "cancelar a denegada", Cancelar, denegada, 0, 580, kExigeAutorizada, "D" },
        { "cancelar a de resultado desconhecido", Cancelar, timeout, 0, 580, kExigeAutorizada, "T" },
        { "cancelar a em digitação", Cancelar, digitacao, 0, 580, kExigeAutorizada, "A" },
        { "CC-e na cancelada", Corrigir, cancelada, 0, 580, kExigeAutorizada, "C" },
        { "CC-e na denegada", Corrigir, denegada, 0, 580, kExigeAutorizada, "D" },
        { "CC-e na fila da SEFAZ", Corrigir, fila, 0, 580, kExigeAutorizada, "P" },
        { "CC-e na em digitação", Corrigir, digitacao, 0, 580, kExigeAutorizada, "A" },
        { "inutilizar a cancelada", Inutilizar, cancelada, cancelada, 241, kNumeroUtilizado, "C" },
        { "inutilizar faixa com a autorizada", Inutilizar, usada, usada + 1, 241, kNumeroUtilizado, "E" },
        { "inutilizar a denegada", Inutilizar, denegada, denegada, 241, kNumeroUtilizado, "D" },
        { "inutilizar a de resultado desconhecido", Inutilizar, timeout, timeout, 241, kNumeroUtilizado, "T" },
        { "inutilizar a duplicada", Inutilizar, duplicada, duplicada, 241, kNumeroUtilizado, "R" },
    };
    const int eventos = Contar("TB_NFE_EVENTO");
    const int inutilizacoes = Contar("TB_NFE_INUTILIZACAO");
    for (const TCaso& c : casos) {
        const QString antes = Situacao(c.numero);
        tela.Passos.clear();
        const QString erro = Erro([&] {
            switch (c.pedido) {
            case Cancelar:
                dm.doAutorizarCancelamento(c.numero, 1, H, "Cancelamento por erro de digitacao do pedido");
                break;
            case Corrigir:
                dm.doAutorizarCartaCorrecao(c.numero, 1, H, "Correcao do endereco de entrega: rua A, 10");
                break;
            case Inutilizar:
                dm.doAutorizarInutilizacao(
                    1, QDate::currentDate().year(), "Numeracao pulada por falha no sistema", H, c.ate, c.numero);
                break;
            }
        });
        const char* prefixo = c.pedido == Cancelar ? "[CANCELAMENTO NF-E]\r\nERRO AO CANCELAR NF-E: \r\nCÓDIGO: "
            : c.pedido == Corrigir                 ? "[CARTA DE CORREÇÃO NF-E]\r\nCÓDIGO:"
                                                   : "[INUTILIZAÇÃO NF-E]\r\nCÓDIGO: ";
        EXPECT_TRUE(erro.startsWith(QString::fromUtf8(prefixo) + QString::number(c.cStat)))
            << c.nome << ": " << erro.toStdString();
        EXPECT_TRUE(erro.contains(QStringLiteral("MOTIVO: ") + c.motivo)) << c.nome << ": " << erro.toStdString();
        EXPECT_TRUE(erro.contains(
            QStringLiteral("NF-e nº %1 série 1 está na situação ").arg(c.numero, 6, 10, QChar('0'))
            + QStringLiteral("%1 (%2): ").arg(TSituacaoNfe::doLegenda(QString::fromLatin1(c.situacao)), c.situacao)))
            << c.nome << ": " << erro.toStdString();
        EXPECT_TRUE(erro.contains("não foi enviad")) << c.nome;
        EXPECT_EQ(erro.contains("consulte-a na SEFAZ"), QString("TPIR").contains(QLatin1String(c.situacao)))
            << c.nome << ": " << erro.toStdString();
        EXPECT_EQ(dm.Resultado().CStat, c.cStat) << c.nome;
        EXPECT_EQ(dm.Resultado().XMotivo, c.motivo) << c.nome;
        EXPECT_FALSE(dm.Resultado().Sucesso) << c.nome;
        EXPECT_EQ(Situacao(c.numero), antes) << c.nome;
        EXPECT_FALSE(tela.Passos.join('|').contains("Enviando")) << c.nome;
        EXPECT_FALSE(tela.Aberta) << c.nome;
    }
    EXPECT_EQ(Contar("TB_NFE_EVENTO"), eventos);
    EXPECT_EQ(Contar("TB_NFE_INUTILIZACAO"), inutilizacoes);
}

// What the authority would accept still goes: a number whose NF-e is in typing (never sent, or refused by the
// authority, which does not take the number), and the same number in another series or environment.
TEST_F(RecusaLocal, NumeroEmDigitacaoOuDeOutraSerieSeInutiliza)
{
    const int n = NovaNfe();
    const int outraSerie = NovoNumero();
    Inserir("TB_NFE", Com(Cabecalho(outraSerie), { { "SERIE", 2 }, { "SITUACAO", "E" } }));
    const int producao = NovoNumero();
    Inserir("TB_NFE", Com(Cabecalho(producao), { { "AMBIENTE", "P" }, { "SITUACAO", "E" } }));
    dm.doAutorizarInutilizacao(1, QDate::currentDate().year(), "Numeracao pulada por falha no sistema", H, producao, n);
    EXPECT_TRUE(dm.Resultado().Sucesso) << dm.Resultado().XMotivo.toStdString();
    EXPECT_EQ(dm.Resultado().CStat, 102);
    EXPECT_EQ(Situacao(n), "A");
}

// notivo-cli in the test's folder (its String_Conexao.ini points at the test database and the simulator).
struct TSaidaCli
{
    int Codigo = -1;
    QString Saida;
    QString Erros;
};

TSaidaCli Cli(const QStringList& aArgs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIVO_CERT_SENHA", "1234");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(Pasta().path());
    p.start(NOTIVO_CLI, aArgs);
    EXPECT_TRUE(p.waitForFinished(90000));
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

// Every refusal, local or the authority's, exits 1 with the answer on standard output; a failure that has no
// answer exits 2 with nothing there.
TEST_F(RecusaLocal, LinhaDeComandoSaiComUmERespostaNaSaida)
{
    const int cancelada = Cancelada();
    // a desk whose record still says authorized: the authority itself refuses the second cancellation
    const int desatualizada = Cancelada();
    Executa(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'E' WHERE ID_EMPRESA = 1 AND NUMERO = %1").arg(desatualizada));
    // a number voided while its NF-e was in typing: the authority refuses to authorize it (206)
    const int inutilizada = NovaNfe();
    dm.doAutorizarInutilizacao(
        1, QDate::currentDate().year(), "Numeracao pulada por falha no sistema", H, inutilizada, inutilizada);
    ASSERT_TRUE(dm.Resultado().Sucesso) << dm.Resultado().XMotivo.toStdString();
    const int livre = NovaNfe() + 1000;
    const QString ano = QString::number(QDate::currentDate().year());
    const QString n = QString::number(cancelada);
    const QStringList inutilizarLivre = { "nfe", "inutilizar", "--serie", "1", "--inicial", QString::number(livre),
        "--final", QString::number(livre), "--justificativa", "Numeracao pulada por falha no sistema" };

    struct TCaso
    {
        const char* nome;
        QStringList args;
        int codigo;
        QStringList linhas; // regular expressions, each matching a whole line of standard output
    };
    const TCaso casos[] = {
        { "cancelar a cancelada",
            { "nfe", "cancelar", n, "--serie", "1", "--justificativa", "Cancelamento por erro de digitacao" }, 1,
            { "Situacao: C", "cStat: 420", "xMotivo: " + kJaCancelada } },
        { "cce na cancelada", { "nfe", "cce", n, "--serie", "1", "--correcao", "Endereco de entrega: rua B, 20" }, 1,
            { "Situacao: C", "cStat: 580", "xMotivo: " + kExigeAutorizada } },
        { "inutilizar o número da cancelada",
            { "nfe", "inutilizar", "--serie", "1", "--inicial", n, "--final", n, "--justificativa",
                "Numeracao pulada por falha no sistema", "--ano", ano },
            1, { "cStat: 241", "xMotivo: " + kNumeroUtilizado } },
        { "a SEFAZ recusa o cancelamento",
            { "nfe", "cancelar", QString::number(desatualizada), "--serie", "1", "--justificativa",
                "Cancelamento por erro de digitacao" },
            1, { "Situacao: E", "cStat: (?!135)\\d{3}", "xMotivo: Rejeição: .+" } },
        { "a SEFAZ recusa a autorização", { "nfe", "autorizar", QString::number(inutilizada), "--serie", "1" }, 1,
            { "Situacao: A", "cStat: 206", "xMotivo: Rejeição: .+" } },
        { "inutilizar uma faixa livre", inutilizarLivre, 0, { "cStat: 102", "Protocolo: \\d{15}" } },
        { "a SEFAZ recusa a mesma faixa de novo", inutilizarLivre, 1, { "cStat: 563", "xMotivo: Rejeição: .+" } },
        { "cancelar uma NF-e que não existe",
            { "nfe", "cancelar", "99999", "--serie", "1", "--justificativa", "Cancelamento por erro de digitacao" }, 2,
            {} },
    };
    for (const TCaso& c : casos) {
        const TSaidaCli r = Cli(c.args);
        const QString tudo = r.Saida + QStringLiteral("\n--- stderr:\n") + r.Erros;
        EXPECT_EQ(r.Codigo, c.codigo) << c.nome << "\n" << tudo.toStdString();
        for (const QString& linha : c.linhas)
            EXPECT_TRUE(r.Saida.contains(QRegularExpression("^" + linha + "$", QRegularExpression::MultilineOption)))
                << c.nome << ": falta /" << linha.toStdString() << "/\n"
                << tudo.toStdString();
        if (c.codigo == 2) {
            EXPECT_TRUE(r.Saida.isEmpty()) << c.nome << "\n" << tudo.toStdString();
        }
        if (c.codigo == 1) {
            EXPECT_FALSE(r.Erros.trimmed().isEmpty()) << c.nome;
        }
    }
    // the local refusal says on standard error why and that nothing went out
    const TSaidaCli r = Cli({ "nfe", "cancelar", n, "--serie", "1", "--justificativa", "Cancelamento por erro" });
    EXPECT_TRUE(r.Erros.contains("está na situação CANCELADA (C): o pedido não foi enviado à SEFAZ."))
        << r.Erros.toStdString();
    EXPECT_EQ(Situacao(desatualizada), "E");
}

} // namespace

namespace {

// An emitter inactivated in its registry may be consulted, never worked on: the command line refuses what the
// NF-e list refuses, with the same sentence, before anything is signed or sent; listing stays possible.
TEST_F(RecusaLocal, EmissorInativoRecusadoNaLinhaDeComandoComoNaJanela)
{
    const int digitacao = NovaNfe();
    const int autorizada = NovaNfe({ { "SITUACAO", "E" } });
    Executa(QStringLiteral("UPDATE TB_EMPRESA SET STATUS = 'INATIVO' WHERE ID_EMPRESA = 1"));
    const QString a = QString::number(autorizada);
    const QStringList pedidos[] = {
        { "nfe", "autorizar", QString::number(digitacao), "--serie", "1" },
        { "nfe", "cancelar", a, "--serie", "1", "--justificativa", "Cancelamento por erro de digitacao" },
        { "nfe", "cce", a, "--serie", "1", "--correcao", "Endereco de entrega: rua B, 20" },
        { "nfe", "inutilizar", "--serie", "1", "--inicial", "900", "--final", "900", "--justificativa",
            "Numeracao pulada por falha no sistema" },
        { "nfe", "danfe", a, "--serie", "1", "--saida", Pasta().filePath("inativo.pdf") },
    };
    for (const QStringList& pedido : pedidos) {
        const TSaidaCli r = Cli(pedido);
        EXPECT_NE(r.Codigo, 0) << pedido.join(' ').toStdString();
        EXPECT_TRUE(r.Erros.contains("Emissor selecionado está INATIVO.")) << pedido.join(' ').toStdString() << "\n"
                                                                           << r.Erros.toStdString();
    }
    EXPECT_EQ(Situacao(digitacao), "A");
    EXPECT_EQ(Situacao(autorizada), "E");
    EXPECT_FALSE(QFile::exists(Pasta().filePath("inativo.pdf")));
    EXPECT_EQ(Cli({ "nfe", "listar" }).Codigo, 0);
    Executa(QStringLiteral("UPDATE TB_EMPRESA SET STATUS = 'ATIVO' WHERE ID_EMPRESA = 1"));
}

} // namespace
