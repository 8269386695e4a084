/*
 * Checks the save, load, search, import and delete rules of the emitter, client and product
 * services against each available database kind. A case usually takes a new record from
 * doNovoRegistro, fills it with valid data, changes what it tests and calls doGravar, then
 * compares the message or reads the tables back by SQL. Clients and products need a saved emitter
 * first: its id goes to doGravar and into fDm->fIdEmpresaEmissora, which the client searches
 * follow. Messages are compared as exact text or by their start, so rewording one in a service
 * breaks a case here.
 */
#include "../comum/MensagemDaAcao.h"
#include "BancosTeste.h"
#include "TDocumentosTeste.h"
#include "core/EErro.h"
#include "core/TProtecaoDados.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceEmissor.h"
#include "registries/TServiceProduto.h"

#include <QFile>
#include <functional>
#include <thread>

namespace {

// A valid emitter of São Paulo; each case changes what it tests.
void preencherEmissor(TClientDataSet& aCds,
    const QString& aCnpj = QStringLiteral("12345678000195"),
    const QString& aRua = QStringLiteral("PRACA DA SE"))
{
    aCds.FieldByName("RAZAO_SOCIAL").SetValue(QStringLiteral("EMPRESA TESTE LTDA"));
    aCds.FieldByName("CNPJ").SetValue(aCnpj);
    aCds.FieldByName("CRT").SetValue(3);
    // CIDADE, UF and IE have to agree: municipality codes of São Paulo state start with 35, and
    // the IE is checked by that state's rules. Changing one alone can make the record invalid.
    aCds.FieldByName("CIDADE").SetValue(3550308);
    aCds.FieldByName("UF").SetValue(QStringLiteral("SP"));
    aCds.FieldByName("IE").SetValue(QStringLiteral("110042490114"));
    aCds.FieldByName("ENDERECO").SetValue(aRua);
}

// Saves and returns the new ID_EMPRESA. Two calls with the defaults collide while the first
// emitter is active, so cases that need two pass another CNPJ or street.
int gravarEmissor(
    const QString& aCnpj = QStringLiteral("12345678000195"), const QString& aRua = QStringLiteral("PRACA DA SE"))
{
    TClientDataSet cds;
    TServiceEmissor::doNovoRegistro(cds);
    preencherEmissor(cds, aCnpj, aRua);
    return TServiceEmissor::doGravar(cds, true);
}

void preencherCliente(TClientDataSet& aCds, const QString& aDocumento = QStringLiteral("11222333000181"))
{
    aCds.FieldByName("NOME").SetValue(QStringLiteral("CLIENTE TESTE"));
    aCds.FieldByName("CNPJ_CPF").SetValue(aDocumento);
    aCds.FieldByName("CEP").SetValue(QStringLiteral("01310100"));
    aCds.FieldByName("ENDERECO").SetValue(QStringLiteral("AVENIDA PAULISTA"));
    aCds.FieldByName("NUMERO").SetValue(QStringLiteral("1000"));
    aCds.FieldByName("CIDADE").SetValue(3550308);
    aCds.FieldByName("MUNICIPIO").SetValue(QStringLiteral("SAO PAULO"));
    aCds.FieldByName("BAIRRO").SetValue(QStringLiteral("BELA VISTA"));
    aCds.FieldByName("UF").SetValue(QStringLiteral("SP"));
}

// ORIGEM and QUANTIDADE_TRIBUTAVEL are not filled here, so a save passes only because
// doNovoRegistro already gives them acceptable values.
void preencherProduto(TClientDataSet& aCds)
{
    aCds.FieldByName("DESCRICAO").SetValue(QStringLiteral("CANETA ESFEROGRAFICA AZUL"));
    aCds.FieldByName("CODIGO").SetValue(QStringLiteral("CAN-001"));
    aCds.FieldByName("NCM").SetValue(QStringLiteral("96081000"));
    aCds.FieldByName("CST").SetValue(QStringLiteral("00"));
    aCds.FieldByName("GTIN").SetValue(QStringLiteral("7891000053508"));
}

// Inserts the NF-e directly, past the services, so a case can pick the SITUACAO it needs. SERIE is
// always 1 and AMBIENTE 'H', which an item row added later must repeat. An aPessoa of 0 becomes
// NULL, not a reference to a client numbered 0.
void novaNfe(int aEmpresa, int aNumero, const char* aSituacao, int aPessoa = 0)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, ID_PESSOA) VALUES "
                            "(:E, 1, :N, 'H', :S, :P)"))
        .SetParams({ TParametro { "E", TTipoParametro::tpInteger, aEmpresa },
            TParametro { "N", TTipoParametro::tpInteger, aNumero },
            TParametro { "S", TTipoParametro::tpString, QString::fromLatin1(aSituacao) },
            TParametro { "P", TTipoParametro::tpInteger, aPessoa ? QVariant(aPessoa) : QVariant() } })
        .ExecSQL();
}

} // namespace

using ServicoEmissor = BancosTeste;
using ServicoCliente = BancosTeste;
using ServicoProduto = BancosTeste;
// TEST_P takes the suite name from the alias as written, so the one fixture yields three separate
// suites, and each needs its own instantiation over the four kinds.
NOTIVO_BANCOS_TESTE(ServicoEmissor);
NOTIVO_BANCOS_TESTE(ServicoCliente);
NOTIVO_BANCOS_TESTE(ServicoProduto);

// One table of the save checks: the first failure wins and nothing is written.
TEST_P(ServicoEmissor, ValidacoesDaGravacaoEmOrdem)
{
    struct TCaso
    {
        const char* Regra;
        std::function<void(TClientDataSet&)> Alterar;
        QString Mensagem;
    };
    // A row that breaks two fields proves which check runs first; a row that breaks one proves the
    // check itself. The wrong check digits differ from a valid number in the last place alone, as
    // 12345678000196 does from 12345678000195. The municipality 4314902 starts with 43 where SP
    // needs 35.
    const TCaso casos[] = {
        { "razão vazia vem antes do CNPJ",
            [](TClientDataSet& c) {
                c.FieldByName("RAZAO_SOCIAL").SetValue(QString());
                // Three digits fail the length check too, so the RAZAO SOCIAL message shows that
                // the name is checked before the document.
                c.FieldByName("CNPJ").SetValue(QStringLiteral("123"));
            },
            "Informe a RAZAO SOCIAL !" },
        { "13 dígitos", [](TClientDataSet& c) { c.FieldByName("CNPJ").SetValue(QStringLiteral("1234567800019")); },
            "CNPJ/CPF deve possuir 14 ou 11 dígitos !" },
        { "12 dígitos com pontuação",
            [](TClientDataSet& c) { c.FieldByName("CNPJ").SetValue(QStringLiteral("12.345.678/0001")); },
            "CNPJ/CPF deve possuir 14 ou 11 dígitos !" },
        { "sem CRT vem antes do IBGE",
            [](TClientDataSet& c) {
                c.FieldByName("CRT").Clear();
                c.FieldByName("CIDADE").Clear();
            },
            "Informe o CRT do Emissor !" },
        { "sem IBGE", [](TClientDataSet& c) { c.FieldByName("CIDADE").Clear(); }, "Informe o código IBGE !" },
        { "dígito do CNPJ", [](TClientDataSet& c) { c.FieldByName("CNPJ").SetValue(QStringLiteral("12345678000196")); },
            "CNPJ \"12345678000196\" inválido: Dígito verificador do CNPJ inválido !" },
        { "dígito do CPF", [](TClientDataSet& c) { c.FieldByName("CNPJ").SetValue(QStringLiteral("52998224724")); },
            "CPF \"52998224724\" inválido: Dígito verificador do CPF inválido !" },
        { "UF inexistente", [](TClientDataSet& c) { c.FieldByName("UF").SetValue(QStringLiteral("XX")); },
            "Informe a UF do Emissor !" },
        { "município de outra UF", [](TClientDataSet& c) { c.FieldByName("CIDADE").SetValue(4314902); },
            "Código IBGE \"4314902\" não pertence à UF SP !" },
        { "IE de SP com dígito errado",
            [](TClientDataSet& c) { c.FieldByName("IE").SetValue(QStringLiteral("110042490115")); },
            "Inscrição Estadual \"110042490115\" inválida para a UF SP !" },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Regra);
        TClientDataSet cds;
        TServiceEmissor::doNovoRegistro(cds);
        preencherEmissor(cds);
        caso.Alterar(cds);
        EXPECT_EQ(MensagemDaAcao([&] { TServiceEmissor::doGravar(cds, true); }), caso.Mensagem);
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA"), 0);
    }
    // Typed with punctuation it is the same 14 digits; an 11-digit CPF is an emitter too.
    for (const char* documento : { "12.345.678/0001-95", "529.982.247-25" }) {
        TClientDataSet cds;
        TServiceEmissor::doNovoRegistro(cds);
        preencherEmissor(cds, QLatin1String(documento));
        EXPECT_GT(TServiceEmissor::doGravar(cds, true), 0) << documento;
    }
    // The punctuation is gone from the stored value. The filter matches the CNPJ row alone, as the
    // CPF starts with 529.
    EXPECT_EQ(Texto("SELECT CNPJ FROM TB_EMPRESA WHERE CNPJ LIKE '1234%'"), "12345678000195");
}

TEST_P(ServicoEmissor, NovoEmissorComPadroesEChaveDoBanco)
{
    TClientDataSet cds;
    TServiceEmissor::doNovoRegistro(cds);
    EXPECT_EQ(cds.FieldByName("SSLLIB").AsInteger(), 4);
    // The stored number is a position in the name list: 4 must be libWinCrypt. Inserting or
    // reordering names would change what saved rows mean.
    EXPECT_EQ(TServiceEmissor::NomesSSLLib().at(cds.FieldByName("SSLLIB").AsInteger()), "libWinCrypt");
    EXPECT_EQ(TServiceEmissor::NomesSSLType().at(cds.FieldByName("SSLTYPE").AsInteger()), "LT_TLSv1_2");
    EXPECT_EQ(TServiceEmissor::NomesVersaoNFe().at(cds.FieldByName("VERSAO_NFE").AsInteger()), "ve400");
    EXPECT_EQ(cds.FieldByName("TIMEOUT").AsInteger(), 30000);
    EXPECT_EQ(cds.FieldByName("SMTP_PORTA").AsInteger(), 587);
    EXPECT_EQ(cds.FieldByName("SMTP_USUARIO").AsString(), "apikey");
    preencherEmissor(cds);
    // Mixed case on purpose: the save turns the name to upper case and the e-mail to lower case,
    // which the reload below confirms.
    cds.FieldByName("RAZAO_SOCIAL").SetValue(QStringLiteral("Empresa Teste Ltda"));
    cds.FieldByName("EMAIL").SetValue(QStringLiteral("Contato@Empresa.COM"));
    const int id = TServiceEmissor::doGravar(cds, true);
    // doGravar also writes the new key back into the dataset, so the caller can go on with it.
    EXPECT_EQ(cds.FieldByName("ID_EMPRESA").AsInteger(), id);
    TClientDataSet lido;
    TServiceEmissor::doCarregaEmissor(id, lido);
    EXPECT_EQ(lido.FieldByName("STATUS").AsString().trimmed(), "ATIVO"); // the column's default
    EXPECT_EQ(lido.FieldByName("RAZAO_SOCIAL").AsString(), "EMPRESA TESTE LTDA");
    EXPECT_EQ(lido.FieldByName("EMAIL").AsString(), "contato@empresa.com");
    EXPECT_EQ(MensagemDaAcao([&] { TServiceEmissor::doCarregaEmissor(id + 100, lido); }), "Emissor não encontrado !");
}

TEST_P(ServicoEmissor, MesmoCnpjEEnderecoSoUmAtivo)
{
    const int primeiro = gravarEmissor();
    TClientDataSet cds;
    TServiceEmissor::doNovoRegistro(cds);
    preencherEmissor(cds);
    // CNPJ and street both match the first emitter; a match in just one of them is accepted.
    EXPECT_EQ(MensagemDaAcao([&] { TServiceEmissor::doGravar(cds, true); }),
        "CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !");
    EXPECT_GT(gravarEmissor(QStringLiteral("12345678000195"), QStringLiteral("RUA DIREITA")), 0); // another street

    // Re-saving the first one does not trip over itself.
    TClientDataSet existente;
    TServiceEmissor::doConsultar(QStringLiteral("RUA"), existente);
    TServiceEmissor::doCarregaEmissor(primeiro, existente);
    existente.Edit();
    existente.FieldByName("FONE").SetValue(QStringLiteral("1133334444"));
    // False means an update. The duplicate check has to leave out the row's own ID_EMPRESA, or no
    // active emitter could be changed.
    TServiceEmissor::doGravar(existente, false);
    EXPECT_EQ(Texto(QStringLiteral("SELECT FONE FROM TB_EMPRESA WHERE ID_EMPRESA = %1").arg(primeiro)), "1133334444");

    // Only active emitters take part in the duplicate check, so inactivating this one frees its
    // CNPJ and street.
    TServiceEmissor::doInativarEmissor(primeiro);
    EXPECT_GT(gravarEmissor(), 0); // the first one is inactive now
    // Active are the RUA DIREITA emitter and the one just saved, inactive is the first; an empty
    // status counts all three.
    EXPECT_EQ(TServiceEmissor::ToCountEmissores("ATIVO"), 2);
    EXPECT_EQ(TServiceEmissor::ToCountEmissores("INATIVO"), 1);
    EXPECT_EQ(TServiceEmissor::ToCountEmissores(QString()), 3);
}

TEST_P(ServicoEmissor, SenhasGravadasProtegidasENuncaEmClaro)
{
    TClientDataSet cds;
    TServiceEmissor::doNovoRegistro(cds);
    preencherEmissor(cds);
    // Both passwords contain the word senha, so the check below finds either of them if it was
    // stored in the clear.
    cds.FieldByName("CERTIFICADO_SENHA").SetValue(QStringLiteral("senha-do-pfx"));
    cds.FieldByName("SMTP_SENHA").SetValue(QStringLiteral("senha-smtp"));
    cds.FieldByName("EMISSOR_PADRAO").SetValue(1);
    const int id = TServiceEmissor::doGravar(cds, true);
    for (const char* coluna : { "CERTIFICADO_SENHA", "SMTP_SENHA" }) {
        const QString gravado = Texto(QStringLiteral("SELECT %1 FROM TB_EMPRESA").arg(QLatin1String(coluna)));
        EXPECT_TRUE(gravado.startsWith(TProtecaoDados::PREFIXO)) << coluna;
        EXPECT_FALSE(gravado.contains(QStringLiteral("senha"))) << coluna;
    }
    TClientDataSet lido;
    TServiceEmissor::doCarregaEmissor(id, lido);
    EXPECT_EQ(TServiceEmissor::SenhaCertificado(lido), "senha-do-pfx");
    EXPECT_EQ(TServiceEmissor::SenhaSmtp(lido), "senha-smtp");
    // Saving again does not protect the protected value twice; one default emitter at a time.
    lido.Edit();
    lido.FieldByName("FONE").SetValue(QStringLiteral("1"));
    TServiceEmissor::doGravar(lido, false);
    // Reloaded from the table, so the next check sees what the second save wrote; a value
    // protected twice would open to protected text, not to the password.
    TServiceEmissor::doCarregaEmissor(id, lido);
    EXPECT_EQ(TServiceEmissor::SenhaCertificado(lido), "senha-do-pfx");
    TClientDataSet outro;
    TServiceEmissor::doNovoRegistro(outro);
    preencherEmissor(outro, QStringLiteral("11222333000181"));
    outro.FieldByName("EMISSOR_PADRAO").SetValue(1);
    const int segundo = TServiceEmissor::doGravar(outro, true);
    // Saving the second emitter as default has to clear the mark on the first. The count comes
    // before the id query, which makes sense only for one row.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA WHERE EMISSOR_PADRAO = 1"), 1);
    EXPECT_EQ(Conta("SELECT ID_EMPRESA FROM TB_EMPRESA WHERE EMISSOR_PADRAO = 1"), segundo);
}

// Deleting: a clear refusal while fiscal records keep the emitter, never the foreign key's raw error.
TEST_P(ServicoEmissor, ExclusaoRecusadaComNfeEmitidaOuPendente)
{
    struct TCaso
    {
        const char* Situacao;
        QString Inicio; // of the refusal; empty: deleted
    };
    // E, C and D block deletion, T blocks it with a message of its own, and A lets it through.
    // Each Inicio is compared as a start, so the text may go on after it.
    const TCaso casos[] = {
        { "E", "Esse emissor possui NF-e gravada e não pode ser excluído !" },
        { "C", "Esse emissor possui NF-e gravada e não pode ser excluído !" },
        { "D", "Esse emissor possui NF-e gravada e não pode ser excluído !" },
        { "T", "Esse emissor possui NF-e com retorno pendente da SEFAZ" },
        { "A", QString() },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Situacao);
        // Refused rounds leave their emitter, client and NF-e behind; without this the counts of 0
        // and 1 below would be wrong.
        Limpar();
        const int id = gravarEmissor();
        fDm->fIdEmpresaEmissora = id;
        TClientDataSet cliente;
        TServiceCliente::doNovoRegistro(cliente);
        preencherCliente(cliente);
        TServiceCliente::doGravar(cliente, true, id);
        // The client's key is in the dataset since doGravar. Tying the NF-e to it means a deletion
        // must handle the emitter, its client and the NF-e together, in an order the foreign keys
        // allow.
        novaNfe(id, 1, caso.Situacao, cliente.FieldByName("ID_PESSOA").AsInteger());
        const QString m = MensagemDaAcao([&] { TServiceEmissor::doExcluir(id); });
        if (caso.Inicio.isEmpty()) {
            EXPECT_EQ(m, QString());
            // A permitted deletion takes the emitter's NF-e and clients with it.
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA"), 0);
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE"), 0);
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), 0);
        } else {
            EXPECT_TRUE(m.startsWith(caso.Inicio)) << m.toStdString();
            // The same reason can be asked for without attempting a deletion, and both texts have
            // to agree.
            EXPECT_EQ(TServiceEmissor::doMotivoNaoExcluir(id), m);
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_EMPRESA"), 1);
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_NFE"), 1);
        }
    }
    Limpar();
    const int id = gravarEmissor();
    // No NF-e exists here: voided numbers 5 to 9 of series 1 are enough to keep the emitter.
    Executa(QStringLiteral("INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, ANO, SERIE, NUM_INICIAL, NUM_FINAL, AMBIENTE) "
                           "VALUES (%1, 26, 1, 5, 9, 'H')")
                .arg(id));
    EXPECT_EQ(MensagemDaAcao([&] { TServiceEmissor::doExcluir(id); }),
        "Esse emissor possui numeração de NF-e inutilizada e não pode ser excluído !");
}

TEST_P(ServicoEmissor, ListaDeEmissoresComRotuloEFiltroDeStatus)
{
    const int a = gravarEmissor();
    const int b = gravarEmissor(QStringLiteral("11222333000181"), QStringLiteral("RUA B"));
    TServiceEmissor::doInativarEmissor(b);
    TClientDataSet cds;
    TServiceEmissor::doCarregarEmissores(cds, QStringLiteral("ATIVO"));
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("ID_EMPRESA").AsInteger(), a);
    EXPECT_EQ(cds.FieldByName("LABEL").AsString(), "EMPRESA TESTE LTDA - 12345678000195");
    TServiceEmissor::doCarregarEmissores(cds, QString());
    EXPECT_EQ(cds.RecordCount(), 2);
    TServiceEmissor::doConsultar(QStringLiteral("11222333000181XYZW"), cds); // the CNPJ by its first 14
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("ID_EMPRESA").ProviderFlags, static_cast<unsigned>(pfInKey));
}

TEST_P(ServicoCliente, ValidacoesDaGravacaoEmOrdem)
{
    const int empresa = gravarEmissor();
    fDm->fIdEmpresaEmissora = empresa;
    struct TCaso
    {
        const char* Regra;
        std::function<void(TClientDataSet&)> Alterar;
        QString Mensagem;
    };
    // The IE_RG row relies on a new record counting as a company, since a person's value is not
    // checked that way. The delivery document may stay empty, but once given it is validated, and
    // its message starts by naming the delivery address. The short CEP has seven of its eight
    // digits.
    const TCaso casos[] = {
        { "razão", [](TClientDataSet& c) { c.FieldByName("NOME").SetValue(QString()); }, "Informe a RAZÃO SOCIAL !" },
        { "documento vazio vem antes do CEP",
            [](TClientDataSet& c) {
                c.FieldByName("CNPJ_CPF").SetValue(QString());
                c.FieldByName("CEP").SetValue(QStringLiteral("123"));
            },
            "Informe a CNPJ/CPF !" },
        { "CEP curto", [](TClientDataSet& c) { c.FieldByName("CEP").SetValue(QStringLiteral("0131010")); },
            "Informe o CEP !" },
        { "rua", [](TClientDataSet& c) { c.FieldByName("ENDERECO").SetValue(QString()); }, "Informe a RUA !" },
        { "número", [](TClientDataSet& c) { c.FieldByName("NUMERO").SetValue(QString()); }, "Informe o NÚMERO !" },
        { "IBGE", [](TClientDataSet& c) { c.FieldByName("CIDADE").Clear(); }, "Informe o CÓDIGO IBGE !" },
        { "cidade", [](TClientDataSet& c) { c.FieldByName("MUNICIPIO").SetValue(QString()); }, "Informe o CIDADE !" },
        { "bairro", [](TClientDataSet& c) { c.FieldByName("BAIRRO").SetValue(QString()); }, "Informe o BAIRRO !" },
        { "dígito do CNPJ",
            [](TClientDataSet& c) { c.FieldByName("CNPJ_CPF").SetValue(QStringLiteral("11222333000180")); },
            "CNPJ \"11222333000180\" inválido: Dígito verificador do CNPJ inválido !" },
        { "IE de PJ", [](TClientDataSet& c) { c.FieldByName("IE_RG").SetValue(QStringLiteral("123")); },
            "Inscrição Estadual \"123\" inválida para a UF SP !" },
        { "entrega com CNPJ errado",
            [](TClientDataSet& c) { c.FieldByName("CNPJ_CPF_ENTREGA").SetValue(QStringLiteral("11111111111111")); },
            "Endereço de entrega: CNPJ \"11111111111111\" inválido: CNPJ inválido !" },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Regra);
        TClientDataSet cds;
        TServiceCliente::doNovoRegistro(cds);
        preencherCliente(cds);
        caso.Alterar(cds);
        EXPECT_EQ(MensagemDaAcao([&] { TServiceCliente::doGravar(cds, true, empresa); }), caso.Mensagem);
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), 0);
    }
    // A person's RG is no state registration; a taxpayer without one is saved with a warning.
    TClientDataSet cds;
    TServiceCliente::doNovoRegistro(cds);
    preencherCliente(cds, QStringLiteral("529.982.247-25"));
    cds.FieldByName("TIPO_PESSOA").SetValue(QStringLiteral("F"));
    // With TIPO_PESSOA F this value passes, while the company row above was refused for a bad
    // IE_RG.
    cds.FieldByName("IE_RG").SetValue(QStringLiteral("12.345.678-9"));
    EXPECT_TRUE(TServiceCliente::doGravar(cds, true, empresa).isEmpty());
    TServiceCliente::doNovoRegistro(cds);
    preencherCliente(cds);
    cds.FieldByName("CONTRIBUINTE").SetValue(QStringLiteral("S"));
    // The returned list holds warnings, not refusals: the client is saved anyway, as the count of
    // 2 shows.
    EXPECT_EQ(TServiceCliente::doGravar(cds, true, empresa),
        QStringList { "Cliente contribuinte de ICMS faltando Inscrição Estadual !" });
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), 2);
    EXPECT_EQ(Texto("SELECT CNPJ_CPF FROM TB_PESSOA WHERE TIPO_PESSOA = 'F'"), "52998224725");
}

// Clients belong to one emitter: searches, the duplicate check and the key follow it.
TEST_P(ServicoCliente, PorEmissorComDocumentoUnicoNoEmissor)
{
    const int a = gravarEmissor();
    const int b = gravarEmissor(QStringLiteral("11222333000181"), QStringLiteral("RUA B"));
    TClientDataSet cds;
    TServiceCliente::doNovoRegistro(cds);
    preencherCliente(cds);
    TServiceCliente::doGravar(cds, true, a);
    const int primeiro = cds.FieldByName("ID_PESSOA").AsInteger();

    TServiceCliente::doNovoRegistro(cds);
    // The same 14 digits with punctuation: the comparison must work on digits, not on the typed
    // text.
    preencherCliente(cds, QStringLiteral("11.222.333/0001-81"));
    try {
        TServiceCliente::doGravar(cds, true, a);
        ADD_FAILURE() << "duplicate accepted";
    } catch (const EDocumentoDuplicado& e) {
        // The exception carries the key of the existing client, so a caller can go to it without
        // searching.
        EXPECT_EQ(e.IdPessoa, primeiro);
        // The number is padded with zeros to six places: client 1 is shown as 000001.
        EXPECT_EQ(e.Mensagem(),
            QStringLiteral("CNPJ/CPF já cadastrado para esse emissor (cliente %1) !")
                .arg(primeiro, 6, 10, QLatin1Char('0')));
    }
    TServiceCliente::doGravar(cds, true, b); // the same company under another emitter
    // Client keys run on across emitters, and the refused duplicate used none up.
    EXPECT_EQ(cds.FieldByName("ID_PESSOA").AsInteger(), primeiro + 1);

    fDm->fIdEmpresaEmissora = a;
    // An empty term lists everything of the current emitter: one client, although the table holds
    // two with the same document.
    TServiceCliente::doConsultarClientes(QString(), cds);
    EXPECT_EQ(cds.RecordCount(), 1);
    TServiceCliente::doConsultarClientes(QStringLiteral("TESTE"), cds);
    EXPECT_EQ(cds.RecordCount(), 1);
    TServiceCliente::doConsultarClientes(QStringLiteral("11222333000181ABCDEF"), cds); // first 14 characters
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_TRUE(TServiceCliente::IsDocumentoJaExiste(QStringLiteral("11222333000181")));
    fDm->fIdEmpresaEmissora = b;
    TServiceCliente::doPesquisaAutoComplete(QStringLiteral("CLIENTE"), cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("ID_PESSOA").AsInteger(), primeiro + 1);

    // A client named by an NF-e is refused with a clear message.
    novaNfe(a, 1, "E", primeiro);
    EXPECT_TRUE(MensagemDaAcao([&] {
        TServiceCliente::doExcluir(primeiro);
    }).startsWith("Esse cliente possui NF-e gravada e não pode ser excluído !"));
    TServiceCliente::doExcluir(primeiro + 1);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), 1);
}

TEST_P(ServicoCliente, ImportaDestinatarioDoXmlUmaVez)
{
    const int empresa = gravarEmissor();
    fDm->fIdEmpresaEmissora = empresa;
    const QByteArray nfe = TDocumentosTeste::NFe(2);
    QByteArray cpf = nfe;
    // Works on the exact text of the sample. If that text changes, replace does nothing, and the
    // third file becomes another duplicate instead of a person.
    cpf.replace("<dest><CNPJ>11222333000181</CNPJ>", "<dest><CPF>52998224725</CPF>");
    cpf.replace("<CEP>01310100</CEP>", "<CEP>1310100</CEP>"); // a CEP written without its leading zero
    const QString a = fDir.filePath("a.xml"), b = fDir.filePath("b.xml"), c = fDir.filePath("c.xml");
    // a and b are identical, which gives the duplicate. Each QFile is closed by its destructor at
    // the end of its round, so the data is written out before the import.
    for (const auto& [arquivo, dados] : { std::pair { a, nfe }, std::pair { b, nfe }, std::pair { c, cpf } }) {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dados);
    }
    QList<int> progresso;
    const auto r
        = TServiceCliente::doImportarClientesXML({ a, b, c }, empresa, [&](int aAtual, int) { progresso << aAtual; });
    EXPECT_EQ(r.Lidos, 3);
    // a.xml adds the company, b.xml repeats it, c.xml adds the person: three read, two inserted,
    // one duplicate, and a duplicate is no error.
    EXPECT_EQ(r.Inseridos, 2);
    EXPECT_EQ(r.Duplicados, 1);
    EXPECT_TRUE(r.Erros.isEmpty());
    EXPECT_EQ(progresso, (QList<int> { 1, 2, 3 }));
    // The type comes from the document: a CNPJ gives J, a CPF gives F.
    EXPECT_EQ(Texto("SELECT TIPO_PESSOA FROM TB_PESSOA WHERE CNPJ_CPF = '11222333000181'"), "J");
    EXPECT_EQ(Texto("SELECT TIPO_PESSOA FROM TB_PESSOA WHERE CNPJ_CPF = '52998224725'"), "F");
    // Seven digits, 1310100, are padded on the left to eight.
    EXPECT_EQ(Texto("SELECT CEP FROM TB_PESSOA WHERE CNPJ_CPF = '52998224725'"), "01310100");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA WHERE ID_EMPRESA = " + QString::number(empresa)), 2);

    // A file that is no NF-e stops the import there, naming it; what came before stays.
    const QString ruim = fDir.filePath("ruim.xml");
    QFile f(ruim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html/>");
    // f stays alive until the case ends, so it must be closed by hand; otherwise the bytes could
    // still be buffered when the import opens the file.
    f.close();
    EXPECT_TRUE(MensagemDaAcao([&] {
        TServiceCliente::doImportarClientesXML({ ruim }, empresa);
    }).startsWith("[IMPORTAR XML] ruim.xml"));
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PESSOA"), 2);
}

TEST_P(ServicoProduto, ValidacoesDaGravacaoEmOrdem)
{
    const int empresa = gravarEmissor();
    fDm->fIdEmpresaEmissora = empresa;
    struct TCaso
    {
        const char* Regra;
        std::function<void(TClientDataSet&)> Alterar;
        QString Mensagem;
    };
    // Builds an Alterar for the rows that set one field. It captures by value because the QVariant
    // temporaries are gone before the row runs; the field name is a literal, so copying its
    // pointer is enough.
    auto campo = [](const char* aCampo, const QVariant& aValor) {
        return [=](TClientDataSet& c) { c.FieldByName(QLatin1String(aCampo)).SetValue(aValor); };
    };
    // The GTIN rows fail for different reasons. For 7891000053508 the weighted sum is 62, so the
    // check digit is 8 and a final 9 is wrong. 1400000000007 has the right one (1 + 3 x 4 = 13,
    // digit 7) and fails by its prefix 140. The ten-digit one has no valid length.
    const TCaso casos[] = {
        { "CST da reforma inexistente", campo("REF_CST", "999"), "Informe um CST válido ou deixe o campo vazio." },
        { "cClassTrib sem CST", campo("REF_CCLASSTRIB", "000001"), "Informe primeiro o CST." },
        { "cClassTrib de outro CST",
            [](TClientDataSet& c) {
                c.FieldByName("REF_CST").SetValue("000");
                // 200001 starts with 200, so it belongs to that CST and not to 000.
                c.FieldByName("REF_CCLASSTRIB").SetValue("200001");
            },
            "CST \"000\" incompatível com CClasstrib \"200001\"." },
        { "cClassTrib inexistente",
            [](TClientDataSet& c) {
                c.FieldByName("REF_CST").SetValue("000");
                // Starts with the right 000, so it gets past the match with the CST and fails
                // because no such code is registered.
                c.FieldByName("REF_CCLASSTRIB").SetValue("000999");
            },
            "Informe um CClasstrib válido ou deixe o campo vazio." },
        { "escala NAO sem fabricante", campo("ESCALA_RELEVANTE", "NAO"), "Informe o CNPJ do FABRICANTE" },
        { "GTIN vazio", campo("GTIN", ""), "Informe o GTIN do Produto" },
        { "GTIN com dígito errado", campo("GTIN", "7891000053509"), "Informe o GTIN do Produto" },
        { "GTIN de 10 dígitos", campo("GTIN", "7891000053"), "Informe o GTIN do Produto" },
        { "GTIN com prefixo não atribuído", campo("GTIN", "1400000000007"), "Informe o GTIN do Produto" },
        { "descrição", campo("DESCRICAO", ""), "Informe a DESCRIÇÃO do Produto" },
        { "NCM vazio", campo("NCM", ""), "Informe o NCM do Produto" },
        { "NCM de 4", campo("NCM", "9608"), "NCM deve conter 2 ou 8 dígitos" },
        { "CEST de 6", campo("CEST", "123456"), "CEST deve conter 7 dígitos" },
        { "quantidade tributável 0", campo("QUANTIDADE_TRIBUTAVEL", 0), "Informe a QUANTIDADE TRIBUTÁVEL do Produto" },
        { "origem", [](TClientDataSet& c) { c.FieldByName("ORIGEM").Clear(); }, "Informe a ORIGEM do Produto" },
        { "CST/CSOSN", campo("CST", ""), "Informe o CST/CSOSN do Produto" },
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Regra);
        TClientDataSet cds;
        TServiceProduto::doNovoRegistro(cds);
        preencherProduto(cds);
        caso.Alterar(cds);
        EXPECT_EQ(MensagemDaAcao([&] { TServiceProduto::doGravar(cds, true, empresa); }), caso.Mensagem);
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), 0);
    }
    // What passes: a chapter NCM, "SEM GTIN", an in-store (2xx) GTIN-13, a GTIN-8, escala SIM without a maker.
    for (const auto& [gtin, ncm] : { std::pair { "SEM GTIN", "96" }, std::pair { "2000000000015", "96081000" },
             std::pair { "78912342", "96081000" }, std::pair { "07891000053508", "96081000" } }) {
        TClientDataSet cds;
        TServiceProduto::doNovoRegistro(cds);
        preencherProduto(cds);
        // The check digits are right: 2000000000015 gives 2 + 3 x 1 = 5, and 78912342 sums to 78,
        // leaving 2. The leading zero of the 14-digit value does not change its check digit.
        cds.FieldByName("GTIN").SetValue(QLatin1String(gtin));
        cds.FieldByName("NCM").SetValue(QLatin1String(ncm));
        cds.FieldByName("ESCALA_RELEVANTE").SetValue(QStringLiteral("SIM"));
        cds.FieldByName("REF_CST").SetValue(QStringLiteral("000"));
        cds.FieldByName("REF_CCLASSTRIB").SetValue(QStringLiteral("000001"));
        EXPECT_EQ(MensagemDaAcao([&] { TServiceProduto::doGravar(cds, true, empresa); }), QString()) << gtin;
    }
    // All four share DESCRICAO and CODIGO, so neither being repeated stops a save.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), 4);
}

TEST_P(ServicoProduto, PadroesDe2026ETaxasSempreGravadas)
{
    const int empresa = gravarEmissor();
    fDm->fIdEmpresaEmissora = empresa;
    TClientDataSet cds;
    // The date selects the default rates: 2027 leaves CBS at 0, while June 2026 gives 0.1 for IBS
    // UF and 0.9 for CBS.
    TServiceProduto::doNovoRegistro(cds, QDate(2027, 1, 1));
    EXPECT_EQ(cds.FieldByName("REF_ALIQ_CBS").AsFloat(), 0.0);
    cds.Cancel();
    TServiceProduto::doNovoRegistro(cds, QDate(2026, 6, 1));
    EXPECT_DOUBLE_EQ(cds.FieldByName("REF_ALIQ_IBS_UF").AsFloat(), 0.1);
    EXPECT_DOUBLE_EQ(cds.FieldByName("REF_ALIQ_CBS").AsFloat(), 0.9);
    EXPECT_EQ(cds.FieldByName("GTIN").AsString(), "SEM GTIN");
    EXPECT_EQ(cds.FieldByName("ID_CSTIPI").AsString(), "53");
    EXPECT_EQ(cds.FieldByName("MODALIDADE_ICMS_ST").AsInteger(), 6);
    EXPECT_EQ(
        TServiceProduto::NomesModalidadeICMS().at(cds.FieldByName("MODALIDADE_ICMS").AsInteger()), "dbiValorOperacao");
    preencherProduto(cds);
    cds.FieldByName("CODIGO").SetValue(QStringLiteral("CAN-001-AZUL"));
    cds.FieldByName("GTIN").SetValue(QStringLiteral("07891000053508"));
    cds.FieldByName("REF_CST").SetValue(QStringLiteral("000"));
    cds.FieldByName("REF_CCLASSTRIB").SetValue(QStringLiteral("000001"));
    TServiceProduto::doGravar(cds, true, empresa);
    const int id = cds.FieldByName("ID_PRODUTO").AsInteger();
    // The table was emptied, but the database is the one earlier cases of the run used, so
    // numbering must start again at 1 on an empty table.
    EXPECT_EQ(id, 1);

    // The rates changed behind the row's back are written again by an UPDATE that did not touch them.
    Executa("UPDATE TB_PRODUTO SET REF_ALIQ_CBS = 5");
    // Loads the row while the column holds 5. The term is only the beginning of the code
    // CAN-001-AZUL.
    TServiceProduto::doConsultar(QStringLiteral("CAN-001"), cds);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName("NOME_CCLASSTRIB").AsString().isEmpty(), false); // joined from the reform table
    // Now the table has 0.9 and the dataset still 5. Only VL_UNITARIO is edited, so a save limited
    // to changed fields would leave 0.9; getting 5.0 back shows that the rate is written
    // regardless.
    Executa("UPDATE TB_PRODUTO SET REF_ALIQ_CBS = 0.9");
    cds.Edit();
    cds.FieldByName("VL_UNITARIO").SetValue(2.5);
    TServiceProduto::doGravar(cds, false, empresa);
    EXPECT_DOUBLE_EQ(TFactoryDataset::New()
                         ->Connection(TdmDados::Conexao())
                         .Sql("SELECT REF_ALIQ_CBS FROM TB_PRODUTO")
                         .ToResultDouble(),
        5.0);

    // Search by description, code (first 10 of the term) and GTIN (first 14).
    for (const char* termo : { "ESFERO", "CAN-001-AZXXXXXXXXXX", "78910000535", "07891000053508ABCDEF" }) {
        // The second term is cut to CAN-001-AZ, which still matches; uncut it would match nothing.
        // 78910000535 lies inside 07891000053508 after the leading zero, so the match is not tied
        // to the start.
        TServiceProduto::doConsultar(QLatin1String(termo), cds);
        EXPECT_EQ(cds.RecordCount(), 1) << termo;
    }
    EXPECT_TRUE(TServiceProduto::IsCodigoJaExiste(QStringLiteral("CAN-001-AZUL")));
    // Unlike the search, this asks for the whole code: a beginning does not count.
    EXPECT_FALSE(TServiceProduto::IsCodigoJaExiste(QStringLiteral("CAN-001")));
    EXPECT_TRUE(TServiceProduto::IsGtinJaExiste(QStringLiteral("07891000053508")));
    EXPECT_FALSE(TServiceProduto::IsGtinJaExiste(QStringLiteral("SEM GTIN")));
    // Typed in lower case, while the stored text is upper case: the comparison ignores case.
    EXPECT_TRUE(TServiceProduto::IsDescricaoJaExiste(QStringLiteral("caneta esferografica azul")));

    // The item row repeats this emitter, series, number and environment, so the NF-e is inserted
    // before it. Situation A did not keep an emitter from deletion, but an item that names the
    // product still keeps the product.
    novaNfe(empresa, 1, "A");
    Executa(QStringLiteral("INSERT INTO TB_NFE_ITEM (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, ITEM, ID_PRODUTO) VALUES "
                           "(%1, 1, 1, 'H', 1, %2)")
                .arg(empresa)
                .arg(id));
    EXPECT_EQ(MensagemDaAcao([&] { TServiceProduto::doExcluir(id); }),
        "Esse produto possui NF-e gravada e não pode ser excluído !");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), 1);
}
