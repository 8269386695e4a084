#include "BancoTeste.h"
#include "core/EErro.h"
#include "registries/TConsultaCep.h"
#include "registries/THelperRequestPadrao.h"
#include "registries/TServiceCadastro.h"
#include "registries/TServiceCfop.h"
#include "registries/TServiceMensagemRodape.h"
#include "registries/TServiceNaturezaOperacao.h"
#include "registries/TServiceTransportadora.h"
#include "registries/TServiceUnidadeMedida.h"

namespace {
QStringList Coluna(TClientDataSet& aCds, const QString& aCampo)
{
    QStringList r;
    const int i = aCds.FieldByName(aCampo).Index();
    for (int l = 0; l < aCds.RecordCount(); ++l)
        r << aCds.Valor(l, i).toString().trimmed();
    return r;
}
} // namespace

using ServicosCadastro = BancoTeste;

TEST_F(ServicosCadastro, CfopPorCodigoOuDescricaoEKeyMarcada)
{
    TClientDataSet cds;
    TServiceCfop::doConsultarCfop(QString(), cds);
    const int todos = cds.RecordCount();
    EXPECT_GT(todos, 400);
    EXPECT_EQ(cds.FieldByName("CFOP").ProviderFlags, static_cast<unsigned>(pfInKey));

    TServiceCfop::doConsultarCfop(QStringLiteral("5102"), cds);
    EXPECT_TRUE(Coluna(cds, "CFOP").contains("5102"));

    // A word compares the code against 0 and lists the descriptions that contain it.
    TServiceCfop::doConsultarCfop(QStringLiteral("COMBUSTÍVEL"), cds);
    ASSERT_GT(cds.RecordCount(), 0);
    for (const QString& d : Coluna(cds, "DESCRICAO"))
        EXPECT_TRUE(d.contains(QStringLiteral("COMBUSTÍVEL"))) << d.toStdString();
}

TEST_F(ServicosCadastro, TermoComAspasNuncaQuebraAConsulta)
{
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA D''AGUA')");
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (2, 'VENDA')");
    Executa(
        "INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF) VALUES (1, 'O''BRIEN FRETES', '1')");
    TClientDataSet cds;
    TServiceNaturezaOperacao::doConsultar(QStringLiteral("D'A"), cds);
    EXPECT_EQ(Coluna(cds, "DESCRICAO"), QStringList { "VENDA D'AGUA" });
    TServiceNaturezaOperacao::doConsultar(QStringLiteral("' OR '1'='1"), cds);
    EXPECT_EQ(cds.RecordCount(), 0);
    TServiceTransportadora::doConsultar(QStringLiteral("O'B"), cds);
    EXPECT_EQ(Coluna(cds, "RAZAO_SOCIAL"), QStringList { "O'BRIEN FRETES" });
    TServiceCfop::doConsultarCfop(QStringLiteral("'; DELETE FROM TB_CFOP; --"), cds);
    EXPECT_EQ(cds.RecordCount(), 0);
    EXPECT_GT(Conta("SELECT COUNT(*) FROM TB_CFOP"), 400);
    TServiceUnidadeMedida::doConsultar(QStringLiteral("'"), cds);
    TServiceMensagemRodape::doConsultar(QStringLiteral("'"), cds);
}

TEST_F(ServicosCadastro, UnidadePelosTresPrimeirosDaSiglaOuPelaDescricao)
{
    Executa("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES ('UNID', 'PECA AVULSA')");
    TClientDataSet cds;
    TServiceUnidadeMedida::doConsultar(QStringLiteral("UNIDADE"), cds);
    const QStringList siglas = Coluna(cds, "ID_UNIDADE");
    EXPECT_TRUE(siglas.contains("UNID"));
    EXPECT_TRUE(siglas.contains("UN")); // "UNIDADE" as description
    TServiceUnidadeMedida::doConsultar(QString(), cds);
    EXPECT_EQ(cds.RecordCount(), Conta("SELECT COUNT(*) FROM TB_UNIDADE"));
}

TEST_F(ServicosCadastro, TransportadoraTrazCidadeSemGravarColunasDoJoin)
{
    Executa("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF, CIDADE) VALUES (7, 'RAPIDO', "
            "'12345678000190', 3550308)");
    TClientDataSet cds;
    TServiceTransportadora::doConsultar(QStringLiteral("12345678000190999"), cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("ID_UF").AsString(), "SP");
    EXPECT_EQ(cds.FieldByName("DESCRICAO").ProviderFlags, 0u);

    cds.Edit();
    cds.FieldByName("RAZAO_SOCIAL").SetAsString("RAPIDO LTDA");
    cds.FieldByName("DESCRICAO").SetAsString("OUTRA");
    TServiceCadastro::doGravarRegistro(cds, "TB_TRANSPORTADORA", "ID_TRANSPORTADORA", false, true);
    TServiceTransportadora::doConsultar(QString(), cds);
    EXPECT_EQ(cds.FieldByName("RAZAO_SOCIAL").AsString(), "RAPIDO LTDA");
    EXPECT_EQ(cds.FieldByName("DESCRICAO").AsString().toUpper().left(9), "SÃO PAULO");
}

TEST_F(ServicosCadastro, ChaveGeradaComecaEmUmENaoRepete)
{
    TClientDataSet cds;
    for (const char* tabela : { "natureza", "mensagem", "transportadora" }) {
        SCOPED_TRACE(tabela);
        const bool nat = QLatin1String(tabela) == QLatin1String("natureza");
        const bool msg = QLatin1String(tabela) == QLatin1String("mensagem");
        const QString t = nat ? "TB_NATOPERACAO" : msg ? "TB_MENSAGEM_ADICIONAL" : "TB_TRANSPORTADORA";
        const QString k = nat ? "ID_NATOPERACAO" : msg ? "ID_MENSAGEM" : "ID_TRANSPORTADORA";
        const QString texto = nat || msg ? "DESCRICAO" : "RAZAO_SOCIAL";
        auto consulta = [&] {
            if (nat)
                TServiceNaturezaOperacao::doConsultar(QString(), cds);
            else if (msg)
                TServiceMensagemRodape::doConsultar(QString(), cds);
            else
                TServiceTransportadora::doConsultar(QString(), cds);
        };
        for (int n = 1; n <= 2; ++n) {
            consulta();
            cds.Append();
            cds.FieldByName(texto).SetAsString(QStringLiteral("REGISTRO %1").arg(n));
            TServiceCadastro::doGravarRegistro(cds, t, k, true, true);
            EXPECT_EQ(Conta(QStringLiteral("SELECT MAX(%1) FROM %2").arg(k, t)), n);
        }
    }
}

TEST_F(ServicosCadastro, ExcluirApagaSoORegistroDaChave)
{
    Executa("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES ('ZZ1', 'TESTE')");
    Executa("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (3, 'X')");
    Executa("INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO) VALUES (4, 'X')");
    Executa("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL) VALUES (5, 'X')");
    const qint64 cfops = Conta("SELECT COUNT(*) FROM TB_CFOP");
    TServiceUnidadeMedida::doExcluir("ZZ1");
    TServiceNaturezaOperacao::doExcluir(3);
    TServiceMensagemRodape::doExcluir(4);
    TServiceTransportadora::doExcluir(5);
    TServiceCfop::doExcluiCfop(5102);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE = 'ZZ1'"), 0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NATOPERACAO"), 0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_MENSAGEM_ADICIONAL"), 0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_TRANSPORTADORA"), 0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_CFOP"), cfops - 1);
}

TEST(LookupClients, RespostasDosServicos)
{
    TConsultaCep::TEndereco e;
    EXPECT_EQ(TConsultaCep::doLerResposta(R"({"cep":"01001-000","logradouro":"Praça da Sé","bairro":"Sé",
        "localidade":"São Paulo","uf":"SP","ibge":"3550308"})",
                  e),
        TConsultaCep::TResultado::trEncontrado);
    EXPECT_EQ(e.CEP, "01001000");
    EXPECT_EQ(e.CodigoIBGE, "3550308");
    TConsultaCep::TEndereco vazio;
    EXPECT_EQ(TConsultaCep::doLerResposta(R"({"erro": true})", vazio), TConsultaCep::TResultado::trNaoEncontrado);
    TConsultaCep::DoConsultaCEP("  ", vazio); // empty CEP: nothing asked, nothing raised
    EXPECT_FALSE(vazio.EnderecoOK);

    const TDadosEmpresa d = THelperRequestPadrao::doLerRespostaCnpj(
        R"({"result":{"razao_social":"ACME","cnpj":"11222333000181","cidade_ibge":3550308,"numero":null,
        "regime":"SIMPLES NACIONAL"}})");
    EXPECT_EQ(d.RazaoSocial, "ACME");
    EXPECT_EQ(d.IBGE, "3550308");
    EXPECT_EQ(d.Numero, "0");
    EXPECT_EQ(d.CRT, "1");
    try {
        THelperRequestPadrao::RequestCnpjApi(QString(), false);
        FAIL();
    } catch (const EErro& erro) {
        EXPECT_EQ(erro.Mensagem(), "[ERRO AO CONSULTAR EMPRESA] \r\nInforme um CNPJ para consulta !");
    }
}
