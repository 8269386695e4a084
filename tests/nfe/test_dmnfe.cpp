// The NF-e's road to the tax authority: configuration from the emitter row, assembly of a stored NF-e
// into a signed, schema-valid document, authorization against the SEFAZ simulator (real TLS, client
// certificate) with every outcome classified and stored, settling by query, a process killed in the middle
// of the exchange, events and voiding.

#include "NfeSefazTeste.h"
#include "core/EErro.h"
#include "core/ERecusaCampo.h"
#include "core/THelperIni.h"
#include "fiscal/ws/TWebServices.h"
#include "fiscal/xml/TValidadorSchema.h"
#include "nfe/TContingenciaNfe.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TServiceNfeEvento.h"
#include "nfe/TdmNFe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

using namespace banco_nfe;

namespace {

using namespace nfe_sefaz;

const auto* const gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbienteNfe);

QString Erro(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const std::exception& e) {
        return MensagemDe(e);
    }
    return QStringLiteral("(nenhum erro)");
}

class DmNfe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TSimuladorTeste::Instancia().Controle(QString());
        TContingenciaNfe::doSair(gEmpresa);
        dm.SenhaCertificadoPadrao = QStringLiteral("1234");
        dm.FiscalNFe.WebServices().Retorno.Aguardar = [](int) {};
    }
    void TearDown() override { TSimuladorTeste::Instancia().Controle(QString()); }

    // Loads, configures and assembles the stored NF-e, then signs and validates it.
    NotaFiscal& Montar(int aNumero, const QString& aCliente = QStringLiteral("1"))
    {
        dm.doCarregaEmissor();
        dm.doCarregaDadosPreenchimentoNFe(aNumero, 1, H, aCliente);
        dm.doConfiguraNFe();
        dm.doPreencherDadosNFe();
        dm.doAssinaValidaPreenchimentoNFe();
        dm.doValidarRegraNegocio();
        return *dm.fNotaF;
    }
    void Autorizar(int aNumero) { dm.doPreparaAutorizaNFe(aNumero, 1, H, QStringLiteral("1")); }

    TInterfaceTeste tela;
    TdmNFe dm { &tela };
};

TEST_F(DmNfe, ConfiguracaoDoEmissorRepetidaDaOMesmoResultado)
{
    dm.doConfiguraNFe();
    const auto& c = dm.FiscalNFe.Configuracoes;
    EXPECT_EQ(c.WebServices.Ambiente, taHomologacao);
    EXPECT_EQ(c.WebServices.UF, "RJ");
    EXPECT_EQ(c.WebServices.TimeOut, 4000);
    EXPECT_EQ(
        dm.FiscalNFe.SSL().ArquivoPFX(), QDir(TSimuladorTeste::Instancia().Pasta()).filePath("empresa-teste.pfx"));
    EXPECT_TRUE(QDir(dm.PastaArquivos()).exists() && QDir(dm.PastaPdf()).exists() && QDir(dm.PastaTmp()).exists());
    const QString cnpj = dm.FiscalNFe.CNPJCertificado();
    dm.doConfiguraNFe();
    EXPECT_EQ(dm.FiscalNFe.CNPJCertificado(), cnpj);
    EXPECT_EQ(cnpj, "12345678000195");

    Executa("UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = 'X', VERSAO_NFE = 1 WHERE ID_EMPRESA = 1");
    const QString erro = Erro([&] { dm.doConfiguraNFe(); });
    Executa("UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = 'H', VERSAO_NFE = 3 WHERE ID_EMPRESA = 1");
    EXPECT_TRUE(erro.startsWith("[CONFIGURAÇÃO NF-E]\r\n")) << erro.toStdString();
}

// One stored NF-e with every facet the assembly decides: the document passes the schemas and the local
// business rules, and carries what the rows say.
TEST_F(DmNfe, NotaMontadaAssinadaEValidaNosSchemas)
{
    const int n = NovaNfe({ { "NFE_REFERENCIADA", "" }, { "TIPOFRETE", 9 }, { "VOL_ESPECIE", "CAIXA" },
                              { "VOL_QUANTIDADE", 2 }, { "VOL_PESOBRUTO", 12.5 } },
        { { "QUANTIDADE_TRIBUTAVEL", 12.0 }, { "QUANTIDADE", 3.0 }, { "VL_UNITARIO", 10.0 }, { "SUB_TOTAL", 30.0 },
            { "VL_TOTAL", 30.0 }, { "ICMS_VBASE", 30.0 }, { "ICMS_VIMPOSTO", 5.4 }, { "PIS_VBASE", 30.0 },
            { "PIS_VIMPOSTO", 0.5 }, { "COFINS_VBASE", 30.0 }, { "COFINS_VIMPOSTO", 2.28 }, { "V_ITEM", 30.0 },
            { "IBSCBS_V_BC", 30.0 }, { "IBSCBS_V_UF", 0.03 }, { "IBSCBS_V_FED", 0.27 }, { "IBSCBS_V_IBS", 0.03 } });
    Executa(QStringLiteral(
        "UPDATE TB_NFE SET VL_PRODUTOS = 70, VL_TOTAL_NF = 70, VL_BASE_ICMS = 70, VL_ICMS = 12.6, "
        "VL_PIS = 1.16, VL_COFINS = 5.32, IBSCBS_V_BC = 70, IBSCBS_V_IBS = 0.07, IBSCBS_V_IBS_UF = 0.07, "
        "IBSCBS_V_CBS = 0.63 WHERE NUMERO = %1")
                .arg(n));
    NotaFiscal& nota = Montar(n);
    const TNFe& f = nota.NFe;
    EXPECT_TRUE(nota.XMLAssinado.contains("<Signature")) << nota.XMLAssinado.left(300).toStdString();
    EXPECT_EQ(f.ide.tpAmb, taHomologacao);
    EXPECT_EQ(f.ide.cUF, 33);
    EXPECT_EQ(f.infNFe.ID.size(), 47);
    EXPECT_EQ(f.dest.CNPJCPF, "12520520000961");
    EXPECT_EQ(f.dest.IE, "11226809");
    EXPECT_EQ(f.dest.enderDest.CEP, "24800021");
    EXPECT_EQ(f.transp.modFrete, mfSemFrete);
    EXPECT_TRUE(f.transp.transporta.xNome.isEmpty());
    ASSERT_EQ(f.transp.vol.size(), 1);
    ASSERT_EQ(f.det.size(), 2);
    // 3 × 10.00 with 12 taxable units each: 36 units at 0.83333
    EXPECT_EQ(f.det[0].prod.vProd.ToString(2), "30.00");
    EXPECT_EQ(f.det[0].prod.qTrib.ToString(2), "36.00");
    EXPECT_DOUBLE_EQ(f.det[0].prod.vUnTrib, 0.83333);
    EXPECT_EQ(f.det[0].prod.cEAN, "7891000315507");
    EXPECT_EQ(f.det[0].prod.cProd, "P-001");
    // no quantity factor: the commercial figures; a wrong check digit: "SEM GTIN"; no code: the product id
    EXPECT_EQ(f.det[1].prod.qTrib.ToString(2), "1.00");
    EXPECT_EQ(f.det[1].prod.cEAN, "SEM GTIN");
    EXPECT_EQ(f.det[1].prod.cProd, "2");
    EXPECT_EQ(f.det[0].imposto.IBSCBS.CST, "000");
    EXPECT_TRUE(nota.XMLAssinado.contains("<IBSCBSTot>"));
    EXPECT_TRUE(
        f.infAdic.infCpl.startsWith("PEDIDO 77||Valores Reforma Tributária:|IBS Mun.: R$ 0,00|IBS UF: R$ 0,07"));
    // the steps the status window showed, in order
    const QStringList esperados
        = { "Preenchendo Cabeçalho ...", "Preenchendo Dados do Emitente ...", "Preenchendo Dados do Destinatário ...",
              "Preenchendo Transportadora ...", "Preenchendo Volumes da Nota ...", "Preenchendo NF-e Referenciada ...",
              "Preenchendo Itens da Nota ...", "Preenchendo Formas de Pagamento ...", "Preenchendo Totalizadores ...",
              "Preenchendo CNPJs Autorizados ...", "Preenchendo Guias de Trânsito ...", "Preenchendo Rodapé ..." };
    EXPECT_EQ(tela.Passos, esperados);
    EXPECT_FALSE(tela.Aberta);
    EXPECT_EQ(tela.Titulo, "Ambiente de Homologação \r\n");
}

// Brazilian data as it is: a CPF and CEPs that start with 0 (one stored without its zero, as a number lost
// it), an accented real name that homologation replaces, and an item with IPI whose share of the total
// (vItem) adds it, so that the items' vItem add up to vNF. The document passes the schemas.
TEST_F(DmNfe, ZerosAEsquerdaNomeDeHomologacaoEValorDoItem)
{
    Inserir("TB_PESSOA",
        { { "ID_PESSOA", 30 }, { "ID_EMPRESA", 1 }, { "NOME", "JOSÉ DA CONCEIÇÃO" }, { "TIPO_PESSOA", "F" },
            { "CONTRIBUINTE", "N" }, { "CNPJ_CPF", "012.345.678-90" }, { "FONE", "(11) 3333-0000" },
            { "CEP", "01001-000" }, { "ENDERECO", "PRACA DA SE" }, { "NUMERO", "1" }, { "BAIRRO", "SE" },
            { "CIDADE", 3550308 }, { "MUNICIPIO", "SAO PAULO" }, { "UF", "SP" }, { "ENDERECO_ENTREGA", "RUA B" },
            { "NUMERO_ENTREGA", "2" }, { "BAIRRO_ENTREGA", "CENTRO" }, { "MUNICIPIO_ENTREGA", "SAO PAULO" },
            { "CIDADE_ENTREGA", 3550308 }, { "UF_ENTREGA", "SP" }, { "CEP_ENTREGA", "1310100" } });
    const int n = NovaNfe({ { "ID_PESSOA", 30 }, { "USAR_ENDERECO_ENTREGA", 1 }, { "DESTINO_OPERACAO", 2 },
                              { "VL_IPI", 3.0 }, { "VL_TOTAL_NF", 103.0 } },
        { { "IPI_CST", "50" }, { "IPI_VBASE", 60.0 }, { "IPI_ALIQUOTA", 5.0 }, { "IPI_VIMPOSTO", 3.0 },
            { "CFOP", 6102 } });
    Executa(QStringLiteral("UPDATE TB_NFE_ITEM SET CFOP = 6102 WHERE NUMERO = %1").arg(n));
    NotaFiscal& nota = Montar(n, QStringLiteral("30"));
    const TNFe& f = nota.NFe;
    EXPECT_EQ(f.dest.CNPJCPF, "01234567890");
    EXPECT_EQ(f.dest.enderDest.CEP, "01001000");
    EXPECT_EQ(f.entrega.CEP, "01310100");
    EXPECT_EQ(f.dest.enderDest.fone, "1133330000");
    EXPECT_EQ(f.dest.xNome, "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(f.entrega.xNome, "JOSÉ DA CONCEIÇÃO");
    EXPECT_TRUE(nota.XMLAssinado.contains("<CPF>01234567890</CPF>"));
    EXPECT_TRUE(nota.XMLAssinado.contains("<CEP>01001000</CEP>"));
    ASSERT_EQ(f.det.size(), 2);
    EXPECT_EQ(f.det[0].vItem.ToString(2), "63.00");
    EXPECT_EQ(f.det[1].vItem.ToString(2), "40.00");
    EXPECT_EQ(f.total.vNFTot.ToString(2), "103.00");
    EXPECT_EQ(f.total.ICMSTot.vNF.ToString(2), "103.00");
    // the stored client keeps its own name
    EXPECT_EQ(Ds()->Sql("SELECT NOME FROM TB_PESSOA WHERE ID_PESSOA = 30").ToResultString(), "JOSÉ DA CONCEIÇÃO");
}

// Recipient, references and carrier as the rows say them, each document still schema-valid.
TEST_F(DmNfe, DestinatarioReferenciasETransportadora)
{
    Executa("UPDATE TB_TRANSPORTADORA SET CNPJ_CPF = '12.345.678/0001-95', ENDERECO = 'RUA A', IE_RG = '' "
            "WHERE ID_TRANSPORTADORA = 1");
    const QString k1 = QStringLiteral("33220527863703000108550010000000041815944523");
    const QString k2 = QStringLiteral("33220527863703000108550010000000051815944528");
    const int n = NovaNfe({ { "ID_PESSOA", int(gClienteFisica) }, { "TIPOFRETE", 0 }, { "CARRO_PLACA", "ABC1D23" },
        { "CARRO_PLACA_UF", "RJ" }, { "NFE_REFERENCIADA", " " + k1 + ", , " + k2 + " ," }, { "FINALIDADE", 1 } });
    const TNFe& f = Montar(n, QStringLiteral("2")).NFe;
    EXPECT_TRUE(f.dest.IE.isEmpty()); // a person never carries dest/IE
    EXPECT_EQ(f.dest.indIEDest, inNaoContribuinte);
    ASSERT_EQ(f.ide.NFref.size(), 2);
    EXPECT_EQ(f.ide.NFref[0].refNFe, k1);
    EXPECT_EQ(f.ide.NFref[1].refNFe, k2);
    EXPECT_EQ(f.transp.transporta.xNome, "TRANSPORTES");
    EXPECT_EQ(f.transp.veicTransp.placa, "ABC1D23");
}

// Rows the assembly refuses, each with the step's prefix and the message the user needs.
TEST_F(DmNfe, LinhasRecusadasNaMontagem)
{
    struct TCaso
    {
        const char* nome;
        TCampos cabecalho;
        TCampos item;
        const char* mensagem;
    };
    const TCaso casos[] = {
        { "entrega incompleta", { { "USAR_ENDERECO_ENTREGA", 1 } }, {},
            "[PREENCHIMENTO DESTINATÁRIO NF-E]\r\nEndereço de Entrega está incompleto" },
        { "IPI desconhecido", {}, { { "IPI_CST", "77" } },
            "[PREENCHIMENO ITEM NF-E]\r\nSituação tributária do IPI \"77\" desconhecida." },
        { "frete desconhecido", { { "TIPOFRETE", 7 } }, {},
            "[TRANSPORTADORA NF-E]\r\nTipo de Frete \"7\" desconhecido." },
        { "devolução sem chave em produção", { { "FINALIDADE", 4 }, { "AMBIENTE", "P" } }, {},
            "[REFERENCIAR NF-E]\r\nNF-e Complementar ou Devolução é necessário informar Chave de Acesso" },
    };
    for (const TCaso& c : casos) {
        const int n = NovoNumero();
        const TCampos cab = Com(Cabecalho(n), c.cabecalho);
        Inserir("TB_NFE", cab);
        TCampos item = Com(Item(n, 1, gProduto, 1, 100), c.item);
        for (auto& campo : item)
            if (campo.first == "AMBIENTE")
                campo.second = Com(cab, {}).at(3).second;
        Inserir("TB_NFE_ITEM", item);
        const QString amb = cab.at(3).second.toString();
        const QString erro = Erro([&] {
            dm.doCarregaEmissor();
            dm.doCarregaDadosPreenchimentoNFe(n, 1, amb, QStringLiteral("1"));
            dm.doConfiguraNFe();
            dm.doPreencherDadosNFe();
        });
        EXPECT_TRUE(erro.startsWith(QString::fromUtf8(c.mensagem))) << c.nome << ": " << erro.toStdString();
        EXPECT_FALSE(tela.Aberta) << c.nome;
    }
    // the same return in homologation carries its references in the items: accepted
    const int n = NovaNfe({ { "FINALIDADE", 4 } });
    EXPECT_NO_THROW(Montar(n));
}

// The outcome of a failed send follows the error's kind and code, never its text: a peer's answer quoted in
// the text (an HTTP 500 page saying "Duplicidade", a proxy saying "TIMEOUT") changes nothing.
TEST_F(DmNfe, ClassificacaoDosErrosDoEnvio)
{
    using T = TTratamentoErroNfe;
    using E = TTipoErro;
    const struct
    {
        E tipo;
        int codigo;
        T esperado;
    } casos[] = {
        { E::teTempoEsgotado, 12002, T::tteTimeout },
        { E::teTempoEsgotado, 10054, T::tteTimeout },
        { E::teConexaoFalhou, 12030, T::tteNaoEnviada },
        { E::teRespostaAutoridade, 105, T::tteEmProcessamento },
        { E::teRespostaAutoridade, 656, T::tteConsumoIndevido },
        { E::teRespostaAutoridade, 204, T::tteDuplicidade },
        { E::teRespostaAutoridade, 539, T::tteDuplicidade },
        { E::teRespostaAutoridade, 680, T::tteGenerico }, // a duplicate reference is a plain refusal
        { E::teRespostaAutoridade, 108, T::tteServicoParalisado },
        { E::teRespostaAutoridade, 109, T::tteServicoParalisado },
        { E::teRespostaAutoridade, 225, T::tteGenerico },
        { E::teRespostaInvalida, 0, T::tteGenericoSefaz },
        { E::teRespostaHttp, 500, T::tteInternoSefaz },
        { E::teRespostaHttp, 503, T::tteGenerico },
        { E::teGeral, 0, T::tteGenerico },
    };
    for (const auto& c : casos)
        EXPECT_EQ(TdmNFe::doClassificarErro(c.tipo, c.codigo), c.esperado) << int(c.tipo) << " " << c.codigo;
    QString frase;
    TdmNFe::doClassificarErro(E::teRespostaInvalida, 0, &frase);
    EXPECT_EQ(frase, "ERRO AO OBTER");

    // a step's prefix keeps the kind, the code and the column; the silent abort passes untouched
    try {
        ComPrefixo(QStringLiteral("[ETAPA] "),
            [] { throw EErro(QStringLiteral("Rejeição: Duplicidade de NF-e"), E::teRespostaHttp, 500); });
    } catch (const EErro& e) {
        EXPECT_EQ(e.Mensagem(), "[ETAPA] Rejeição: Duplicidade de NF-e");
        EXPECT_EQ(TdmNFe::doClassificarErro(e.Tipo(), e.Codigo()), T::tteInternoSefaz);
    }
    try {
        ComPrefixo(
            QStringLiteral("[ETAPA] "), [] { throw ERecusaCampo(QStringLiteral("Informe o NÚMERO !"), "NUMERO"); });
    } catch (const ERecusaCampo& e) {
        EXPECT_EQ(e.Campo, "NUMERO");
        EXPECT_EQ(e.Mensagem(), "[ETAPA] Informe o NÚMERO !");
    }
    EXPECT_THROW(ComPrefixo(QStringLiteral("[ETAPA] "), [] { throw EAbort(); }), EAbort);
    EXPECT_THROW(ComPrefixo(QStringLiteral("[ETAPA] "), [] { throw EChaveDuplicada("x"); }), EChaveDuplicada);
}

TEST_F(DmNfe, AutorizadaGravaEComOProtocolo)
{
    const int n = NovaNfe();
    Autorizar(n);
    EXPECT_EQ(Situacao(n), "E");
    const QString xml = XmlGravado(n);
    EXPECT_TRUE(xml.contains("<nfeProc") && xml.contains("<nProt>")) << xml.left(200).toStdString();
    const auto& r = dm.Resultado();
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.CStat, 100);
    EXPECT_EQ(r.Chave.size(), 44);
    ASSERT_FALSE(tela.Dialogos.isEmpty());
    EXPECT_EQ(tela.Dialogos.last().Titulo, "AUTORIZADA COM SUCESSO !");
    EXPECT_EQ(
        tela.Dialogos.last().Texto, QStringLiteral("NF-e Nº %1 Autorizada com sucesso !").arg(n, 5, 10, QChar('0')));
    for (const char* passo : { "Carregando Dados Emissor ...", "Carregando Dados ...", "Configurando Componente ...",
             "Preenchendo Dados ...", "Validando Schemas e Assinando NF-e ...", "Validando Regras de Negócio ...",
             "Iniciando Envio ...", "Enviando dados da NF-e..." })
        EXPECT_TRUE(tela.Passos.contains(QString::fromUtf8(passo))) << passo;
    EXPECT_FALSE(tela.Aberta);
    EXPECT_EQ(Ds()->Sql(QStringLiteral("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = %1").arg(n)).ToResultString(),
        r.Chave);
    // authorized: a second "Autorizar" is refused and changes nothing
    EXPECT_TRUE(Erro([&] { Autorizar(n); }).contains("só uma NF-e em DIGITAÇÃO pode ser autorizada"));
    EXPECT_EQ(Situacao(n), "E");
}

// The certificate is parsed once for the NF-e of one emitter; a new password or a new file under the same
// name is loaded again at the next configuration.
TEST_F(DmNfe, CertificadoCarregadoUmaVezAteMudarArquivoOuSenha)
{
    const TDFeSSL& ssl = dm.FiscalNFe.SSL();
    const QString original = QDir(TSimuladorTeste::Instancia().Pasta()).filePath("empresa-teste.pfx");
    const QString copia = Pasta().filePath("copia-certificado.pfx");
    QFile::remove(copia);
    ASSERT_TRUE(QFile::copy(original, copia));
    QFile::setPermissions(copia, QFile::ReadOwner | QFile::WriteOwner);
    Executa(QStringLiteral("UPDATE TB_EMPRESA SET CERTIFICADO_NUMERO = '%1' WHERE ID_EMPRESA = 1").arg(copia));
    const auto restaura = qScopeGuard([&] {
        Executa(QStringLiteral("UPDATE TB_EMPRESA SET CERTIFICADO_NUMERO = '%1' WHERE ID_EMPRESA = 1").arg(original));
    });
    const auto autoriza = [&] {
        const int n = NovaNfe();
        Autorizar(n);
        return Situacao(n);
    };
    EXPECT_EQ(autoriza(), "E");
    EXPECT_EQ(autoriza(), "E");
    EXPECT_EQ(ssl.Carregamentos(), 1);

    // another password: loaded again with it (and refused: the PFX's is 1234)
    dm.SenhaCertificadoPadrao = QStringLiteral("4321");
    const int recusada = NovaNfe();
    EXPECT_NE(Erro([&] { Autorizar(recusada); }), "(nenhum erro)");
    EXPECT_EQ(Situacao(recusada), "A");
    EXPECT_EQ(ssl.Carregamentos(), 2);
    dm.SenhaCertificadoPadrao = QStringLiteral("1234");
    EXPECT_EQ(autoriza(), "E");
    EXPECT_EQ(ssl.Carregamentos(), 3);

    // the file replaced under the same name: read again, even for the same certificate
    QFile f(copia);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a PFX");
    f.close();
    EXPECT_NE(Erro([&] { Autorizar(NovaNfe()); }), "(nenhum erro)");
    EXPECT_EQ(ssl.Carregamentos(), 4);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    EXPECT_EQ(autoriza(), "E");
    EXPECT_EQ(autoriza(), "E");
    EXPECT_EQ(ssl.Carregamentos(), 5);
}

// Every outcome of the sending: the status stored, the dialog shown, and for the outcomes the authority may
// still hold, the query that settles them (the simulator authorizes before it fails to answer).
TEST_F(DmNfe, CadaDesfechoDoEnvioEComoSeAcerta)
{
    struct TCaso
    {
        const char* controle;
        const char* situacao;
        const char* titulo;
        const char* depoisDaConsulta; // empty: not queried
    };
    const TCaso casos[] = {
        { "denegar=301", "D", "[DENEGADA] - IRREGULARIDADE NA NF-E", "" },
        { "servico=enviNFe\nreset=true", "T", "[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !", "E" },
        { "servico=enviNFe\natraso=15000", "T", "[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !", "E" },
        { "servico=enviNFe\nhttp500=true", "T", "", "E" },
        { "servico=enviNFe\nmalformado=true", "T", "[ERRO AO OBTER] - SEFAZ COM PROBLEMAS !", "E" },
        { "consumoIndevido=true", "I", "[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !", "" },
        { "paralisado=108", "A", "[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ", "" },
        { "emProcessamento=10", "P", "[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ", "E" },
    };
    for (const TCaso& c : casos) {
        const int n = NovaNfe();
        TSimuladorTeste::Instancia().Controle(QString::fromUtf8(c.controle).replace("\\n", "\n"));
        tela.Dialogos.clear();
        Autorizar(n);
        TSimuladorTeste::Instancia().Controle(QString());
        EXPECT_EQ(Situacao(n), c.situacao) << c.controle << " " << dm.Resultado().XMotivo.toStdString();
        ASSERT_FALSE(tela.Dialogos.isEmpty()) << c.controle;
        if (*c.titulo) {
            EXPECT_EQ(tela.Dialogos.last().Titulo, QString::fromUtf8(c.titulo)) << c.controle;
        }
        EXPECT_EQ(tela.Dialogos.last().Tipo, TTipoAvisoNfe::taPerigo) << c.controle;
        // the reason replaces the "being sent" mark
        EXPECT_FALSE(Ds()->Sql(QStringLiteral("SELECT XMOTIVO FROM TB_NFE WHERE NUMERO = %1").arg(n))
                         .ToResultString()
                         .startsWith("ENVIANDO"))
            << c.controle;
        if (QString::fromUtf8(c.situacao) != "A" && QString::fromUtf8(c.situacao) != "D") {
            EXPECT_TRUE(XmlGravado(n).contains("<Signature")) << c.controle; // the document as sent, kept
        }
        if (!*c.depoisDaConsulta)
            continue;
        const QString chave = dm.Resultado().Chave;
        // "Autorizar" on an NF-e of unknown outcome queries it: never signs it again
        Autorizar(n);
        EXPECT_EQ(Situacao(n), c.depoisDaConsulta) << c.controle;
        EXPECT_EQ(dm.Resultado().Chave, chave) << c.controle;
        EXPECT_EQ(tela.Dialogos.last().Titulo, "INFORMAÇÕES DA CONSULTA") << c.controle;
        EXPECT_TRUE(XmlGravado(n).contains("<nProt>")) << c.controle;
    }
}

// The authority answered the document with a refusal: back to typing, nothing kept, the reason shown.
// A duplicate (the number authorized under another key) is R, settled by a query.
TEST_F(DmNfe, RecusaVoltaParaDigitacaoEDuplicidadeFicaR)
{
    const int n = NovaNfe();
    Autorizar(n);
    ASSERT_EQ(Situacao(n), "E");
    // the same number under another key: as if the answer of the first sending had been lost
    Executa(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'A', XML = NULL, CODIGO_NUMERICO = 12345678 WHERE NUMERO = %1")
                .arg(n));
    Autorizar(n);
    EXPECT_EQ(Situacao(n), "R");
    EXPECT_EQ(tela.Dialogos.last().Titulo, "[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !");

    // a document the schemas refuse
    const int m = NovaNfe();
    Executa("UPDATE TB_EMPRESA SET IE = '' WHERE ID_EMPRESA = 1");
    const QString erro = Erro([&] { Autorizar(m); });
    Executa("UPDATE TB_EMPRESA SET IE = '82440348' WHERE ID_EMPRESA = 1");
    // refused before the sending (the schemas): the validation's own text, nothing stored
    EXPECT_TRUE(erro.startsWith("[VALIDAÇÃO NF-E]\r\n") && erro.contains("Inscrição Estadual do Emitente"))
        << erro.toStdString();
    EXPECT_EQ(Situacao(m), "A");
    EXPECT_TRUE(XmlGravado(m).isEmpty());
    EXPECT_FALSE(tela.Aberta);
}

// An NF-e marked as being sent that never reached the authority (the process died before the first byte
// left): the query answers 217 and only then it goes back to typing, with no document kept.
TEST_F(DmNfe, ConsultaQueNaoAchaANotaDevolveParaDigitacao)
{
    const int n = NovaNfe();
    NotaFiscal& nota = Montar(n);
    TServiceNfe::doMarcarEnvio(n, 1, H, nota.NFe.infNFe.ID.mid(3), nota.XMLAssinado, nota.NFe.ide.cNF);
    EXPECT_EQ(Situacao(n), "T");
    // marked: a second desk cannot mark it again
    EXPECT_TRUE(Erro([&] {
        TServiceNfe::doMarcarEnvio(n, 1, H, nota.NFe.infNFe.ID.mid(3), nota.XMLAssinado, nota.NFe.ide.cNF);
    }).contains("não está mais em DIGITAÇÃO"));
    Autorizar(n);
    EXPECT_EQ(dm.Resultado().CStat, 217);
    EXPECT_EQ(Situacao(n), "A");
    EXPECT_TRUE(XmlGravado(n).isEmpty());
    Autorizar(n);
    EXPECT_EQ(Situacao(n), "E");
}

// The process is killed while the authority holds its answer. The NF-e is found in T with the signed
// document; the query settles it as authorized under the same key.
TEST_F(DmNfe, ProcessoMortoNoMeioDoEnvioEAcertadoPelaConsulta)
{
    const int n = NovaNfe();
    TSimuladorTeste::Instancia().Controle("servico=enviNFe\natraso=60000");
    Executa("UPDATE TB_EMPRESA SET TIMEOUT = 60000 WHERE ID_EMPRESA = 1");
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIVO_CERT_SENHA", "1234");
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(Pasta().path());
    cli.start(NOTIVO_CLI, { "nfe", "autorizar", QString::number(n), "--serie", "1" });
    ASSERT_TRUE(cli.waitForStarted(10000));
    // wait until the simulator has taken the document (its state names the key)
    const QString estado = QDir(TSimuladorTeste::Instancia().Pasta()).filePath("estado.json");
    QString chave;
    for (int i = 0; i < 600; ++i) {
        chave = Ds()->Sql(QStringLiteral("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = %1").arg(n)).ToResultString();
        QFile f(estado);
        if (!chave.isEmpty() && f.open(QIODevice::ReadOnly) && f.readAll().contains(chave.toUtf8()))
            break;
        QThread::msleep(100);
    }
    cli.kill();
    cli.waitForFinished(10000);
    Executa("UPDATE TB_EMPRESA SET TIMEOUT = 4000 WHERE ID_EMPRESA = 1");
    TSimuladorTeste::Instancia().Controle(QString());
    ASSERT_EQ(Situacao(n), "T") << cli.readAllStandardError().toStdString();
    const QString enviado = XmlGravado(n);
    EXPECT_TRUE(enviado.contains(chave) && enviado.contains("<Signature"));

    QProcess consulta;
    consulta.setProcessEnvironment(env);
    consulta.setWorkingDirectory(Pasta().path());
    consulta.start(NOTIVO_CLI, { "nfe", "consultar", QString::number(n), "--serie", "1" });
    ASSERT_TRUE(consulta.waitForFinished(60000));
    const QString saida = QString::fromUtf8(consulta.readAllStandardOutput());
    EXPECT_EQ(consulta.exitCode(), 0) << saida.toStdString() << consulta.readAllStandardError().toStdString();
    EXPECT_TRUE(saida.contains("Situacao: E") && saida.contains("cStat: 100")) << saida.toStdString();
    EXPECT_EQ(Situacao(n), "E");
    EXPECT_TRUE(XmlGravado(n).contains(chave));
}

int Contar(const QString& aSql) { return int(Ds()->Sql(aSql).ToResultInteger()); }

// Correction letters numbered per NF-e, the cancellation that moves it to C, and a voided number the
// authority then refuses to authorize (the refusal returns the NF-e to typing).
TEST_F(DmNfe, CartasDeCorrecaoCancelamentoEInutilizacao)
{
    const int n = NovaNfe();
    Autorizar(n);
    ASSERT_EQ(Situacao(n), "E");
    dm.doAutorizarCartaCorrecao(n, 1, H, "Correcao do endereco de entrega: rua A, 10");
    dm.doAutorizarCartaCorrecao(n, 1, H, "Correcao do endereco de entrega: rua B, 20");
    EXPECT_EQ(tela.Dialogos.last().Texto, QStringLiteral("CORREÇÃO ENVIADA COM SUCESSO !"));
    EXPECT_EQ(Situacao(n), "E");
    TClientDataSet historico;
    TServiceNfeEvento::doCapturaHistoricoCCE(n, 1, historico, H);
    ASSERT_EQ(historico.RecordCount(), 2);
    historico.First();
    EXPECT_EQ(historico.FieldByName("SEQUENCIA").AsInteger(), 2);
    EXPECT_TRUE(historico.FieldByName("OBSERVACAO").AsString().endsWith("rua B, 20"));

    dm.doAutorizarCancelamento(n, 1, H, "Cancelamento por erro de digitacao do pedido");
    EXPECT_EQ(Situacao(n), "C");
    EXPECT_EQ(tela.Dialogos.last().Titulo, "AVISO");
    EXPECT_EQ(tela.Dialogos.last().Texto, "CANCELAMENTO ENVIADO COM SUCESSO !");
    TClientDataSet canc;
    TServiceNfeEvento::doCapturaXMLEvento(n, 1, canc, "CANC");
    ASSERT_EQ(canc.RecordCount(), 1);
    EXPECT_TRUE(canc.FieldByName("XML").AsString().contains("procEventoNFe"));
    EXPECT_EQ(TServiceNfeEvento::doCapturaUltimaSequencia(n, 1, H), 2);
    // a second cancellation is refused by the authority: nothing stored
    const QString erro = Erro([&] { dm.doAutorizarCancelamento(n, 1, H, "Cancelamento por erro de digitacao outra"); });
    EXPECT_TRUE(erro.startsWith("[CANCELAMENTO NF-E]\r\n")) << erro.toStdString();
    EXPECT_EQ(
        Contar(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_EVENTO WHERE TIPO = 'CANC' AND NUMERO = %1").arg(n)), 1);
    EXPECT_FALSE(tela.Aberta);

    const int m = NovaNfe();
    dm.doAutorizarInutilizacao(1, QDate::currentDate().year(), "Numeracao pulada por falha no sistema", H, m, m);
    EXPECT_EQ(tela.Dialogos.last().Texto, QStringLiteral("INUTILIZAÇÃO ENVIADA COM SUCESSO !"));
    EXPECT_EQ(TServiceNfeInutilizacao::doQtdeNfeInutilizacao(), 1);
    TClientDataSet inut;
    TServiceNfeInutilizacao::doConsultaInutilizacao(inut);
    ASSERT_EQ(inut.RecordCount(), 1);
    EXPECT_EQ(inut.FieldByName("NUM_INICIAL").AsInteger(), m);
    EXPECT_TRUE(inut.FieldByName("XML").AsString().contains("ProcInutNFe"))
        << inut.FieldByName("XML").AsString().left(100).toStdString();
    tela.Dialogos.clear();
    Autorizar(m);
    EXPECT_EQ(Situacao(m), "A") << dm.Resultado().XMotivo.toStdString();
    EXPECT_EQ(dm.Resultado().CStat, 206);
    EXPECT_TRUE(XmlGravado(m).isEmpty());
    EXPECT_TRUE(Ds()->Sql(QStringLiteral("SELECT XMOTIVO FROM TB_NFE WHERE NUMERO = %1").arg(m))
                    .ToResultString()
                    .contains("inutilizada"));
    ASSERT_FALSE(tela.Dialogos.isEmpty());
    EXPECT_EQ(tela.Dialogos.last().Tipo, TTipoAvisoNfe::taPerigo);
    EXPECT_TRUE(tela.Dialogos.last().Texto.contains("inutilizada")) << tela.Dialogos.last().Texto.toStdString();
}

// The emitter's DANFE settings reach the report component (and the document's tpImp) at every
// configuration.
TEST_F(DmNfe, ConfiguracaoDoDanfePeloEmissor)
{
    struct TCaso
    {
        const char* orientacao;
        int pagamentoRodape;
        TpcnTipoImpressao tipo;
        const char* modelo;
        TpcnInformacoesDePagamento pagamento;
    };
    const TCaso casos[] = { { "P", 1, tiPaisagem, "DANFePaisagem.fr3", eipAdicionais },
        { "R", 0, tiRetrato, "DANFeRetrato.fr3", eipNunca }, { "", 0, tiRetrato, "DANFeRetrato.fr3", eipNunca } };
    for (const TCaso& c : casos) {
        Executa(QStringLiteral("UPDATE TB_EMPRESA SET DANFE_ORIENTACAO = '%1', EXIBE_FORMA_PAGAMENTO_RODAPE = %2, "
                               "LOGOMARCA = '/tmp/logo.png', WEBSITE = 'www.empresa.com.br' WHERE ID_EMPRESA = 1")
                    .arg(QLatin1String(c.orientacao))
                    .arg(c.pagamentoRodape));
        dm.FiscalDANFE.NFeCancelada = true;
        dm.FiscalDANFE.MarcaDaguaMSG = QStringLiteral("NOTA FISCAL\r\nCANCELADA");
        const NotaFiscal& nota = Montar(NovaNfe());
        const TFiscalDANFE& d = dm.FiscalDANFE;
        EXPECT_EQ(d.TipoDANFE, c.tipo) << c.orientacao;
        EXPECT_EQ(nota.NFe.ide.tpImp, c.tipo) << c.orientacao;
        EXPECT_TRUE(d.FastFile.endsWith(QStringLiteral("/REPORT/") + QLatin1String(c.modelo)))
            << d.FastFile.toStdString();
        EXPECT_EQ(d.ExibeCampoDePagamento, c.pagamento) << c.orientacao;
        EXPECT_EQ(d.FiscalNFe, &dm.FiscalNFe);
        EXPECT_EQ(d.MargemSuperior + d.MargemInferior + d.MargemEsquerda + d.MargemDireita, 0.0);
        EXPECT_EQ(d.Logo, "/tmp/logo.png");
        EXPECT_EQ(d.Site, "www.empresa.com.br");
        EXPECT_TRUE(d.Sistema.startsWith("Acesse: "));
        EXPECT_EQ(d.PathPDF, dm.PastaPdf());
        EXPECT_EQ(d.CasasDecimais.qCom * 100 + d.CasasDecimais.vUnCom * 10 + d.CasasDecimais.Aliquota, 342);
        // marks of a previous print never carry over
        EXPECT_FALSE(d.NFeCancelada);
        EXPECT_TRUE(d.MarcaDaguaMSG.isEmpty());
    }
    Executa("UPDATE TB_EMPRESA SET DANFE_ORIENTACAO = 'R', EXIBE_FORMA_PAGAMENTO_RODAPE = 0, LOGOMARCA = NULL, "
            "WEBSITE = NULL WHERE ID_EMPRESA = 1");
}

// The state's authority stopped (108): the offer of its contingency authority (RJ: SVC-AN), the NF-e sent
// there with type 6, the entry time and the justification; the way back when the state answers 107 again.
TEST_F(DmNfe, ContingenciaSvcEVoltaAoNormal)
{
    const int n = NovaNfe();
    TSimuladorTeste::Instancia().Controle("paralisado=108");
    tela.Responde = true;
    tela.Justificativa = QStringLiteral("SEFAZ RJ paralisada desde as 10h, teste");
    Autorizar(n);
    EXPECT_EQ(Situacao(n), "A");
    ASSERT_EQ(tela.Perguntas, QStringList { "[CONTINGÊNCIA] - SEFAZ RJ SEM AUTORIZAR" });
    EXPECT_EQ(tela.Dialogos.last().Titulo, QStringLiteral("CONTINGÊNCIA SVC-AN ATIVADA"));
    EXPECT_EQ(TContingenciaNfe::doLer(gEmpresa).Forma, teSVCAN);

    // the state is still down: the NF-e goes to SVC-AN
    tela.Perguntas.clear();
    Autorizar(n);
    ASSERT_EQ(Situacao(n), "E") << dm.Resultado().XMotivo.toStdString();
    const QString xml = XmlGravado(n);
    EXPECT_TRUE(xml.contains("<tpEmis>6</tpEmis>"));
    EXPECT_TRUE(xml.contains("<xJust>SEFAZ RJ paralisada desde as 10h, teste</xJust>"));
    EXPECT_TRUE(xml.contains("<dhCont>"));
    EXPECT_EQ(dm.Resultado().Chave.mid(34, 1), "6");
    EXPECT_TRUE(tela.Perguntas.isEmpty());

    // "Status SEFAZ" asks the state: still down, so no way back yet; then it answers 107 again
    dm.doConsultaStatusSEFAZ();
    EXPECT_TRUE(tela.Perguntas.isEmpty());
    EXPECT_EQ(dm.Resultado().CStat, 108);
    TSimuladorTeste::Instancia().Controle(QString());
    dm.doConsultaStatusSEFAZ();
    EXPECT_EQ(tela.Perguntas, QStringList { "[CONTINGÊNCIA] - SEFAZ RJ EM OPERAÇÃO" });
    EXPECT_FALSE(TContingenciaNfe::doLer(gEmpresa).Ativa());
    const int m = NovaNfe();
    Autorizar(m);
    ASSERT_EQ(Situacao(m), "E");
    EXPECT_TRUE(XmlGravado(m).contains("<tpEmis>1</tpEmis>"));
    EXPECT_FALSE(XmlGravado(m).contains("<dhCont>"));

    // the state decides the contingency authority: an entry for the other one stops at the configuration
    const int k = NovaNfe();
    TContingenciaNfe::doEntrar(gEmpresa, teSVCRS, QDateTime::currentDateTime(), tela.Justificativa);
    const QString erro = Erro([&] { Autorizar(k); });
    EXPECT_TRUE(erro.contains("SVC-AN")) << erro.toStdString();
    EXPECT_EQ(Situacao(k), "A");
}

// Two sends in a row without an answer lead to the offer; one does not, and an answer resets the count.
TEST_F(DmNfe, DoisTimeoutsSeguidosOferecemContingencia)
{
    TSimuladorTeste::Instancia().Controle("servico=enviNFe\nreset=true");
    Autorizar(NovaNfe());
    EXPECT_TRUE(tela.Perguntas.isEmpty());
    Autorizar(NovaNfe());
    EXPECT_EQ(tela.Perguntas, QStringList { "[CONTINGÊNCIA] - SEFAZ RJ SEM AUTORIZAR" });
    EXPECT_EQ(tela.Dialogos.last().Titulo, QStringLiteral("[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"));
    EXPECT_FALSE(TContingenciaNfe::doLer(gEmpresa).Ativa()); // answered no
    TSimuladorTeste::Instancia().Controle(QString());
    tela.Perguntas.clear();
    Autorizar(NovaNfe());
    TSimuladorTeste::Instancia().Controle("servico=enviNFe\nreset=true");
    Autorizar(NovaNfe());
    EXPECT_TRUE(tela.Perguntas.isEmpty());
}

// The command line shows, enters and leaves contingency for the emitter.
TEST_F(DmNfe, ContingenciaPelaLinhaDeComando)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIVO_CERT_SENHA", "1234");
    auto cli = [&](const QStringList& aArgs, int* aSaida = nullptr) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Pasta().path());
        p.start(NOTIVO_CLI, QStringList { "nfe", "contingencia" } + aArgs);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (aSaida)
            *aSaida = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    int saida = -1;
    EXPECT_TRUE(cli({}, &saida).contains("Contingencia: nenhuma"));
    EXPECT_EQ(saida, 0);
    const QString curta = cli({ "--entrar", "--justificativa", "curta" }, &saida);
    EXPECT_NE(saida, 0);
    EXPECT_TRUE(curta.contains("15 a 256")) << curta.toStdString();
    const QString dentro = cli({ "--entrar", "--justificativa", "SEFAZ RJ fora do ar desde as 9h" }, &saida);
    EXPECT_EQ(saida, 0);
    EXPECT_TRUE(dentro.contains("Contingencia: SVC-AN") && dentro.contains("tpEmis: 6")) << dentro.toStdString();
    EXPECT_EQ(TContingenciaNfe::doLer(gEmpresa).XJust, "SEFAZ RJ fora do ar desde as 9h");
    EXPECT_TRUE(cli({ "--sair" }).contains("Contingencia: nenhuma"));
    EXPECT_FALSE(TContingenciaNfe::doLer(gEmpresa).Ativa());
}

} // namespace
