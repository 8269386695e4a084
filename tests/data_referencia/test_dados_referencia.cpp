#include "core/EErro.h"
#include "data/TDadosReferencia.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kDirReferencia = QStringLiteral(NOTIVO_REFERENCE_DIR);

// The reference data is read once for the whole suite.
const std::vector<TTabelaReferencia>& Tabelas()
{
    static const std::vector<TTabelaReferencia> tabelas = TDadosReferencia::Carregar(kDirReferencia);
    return tabelas;
}

const TTabelaReferencia& Tabela(const QString& aNome)
{
    for (const auto& tabela : Tabelas())
        if (tabela.Tabela == aNome)
            return tabela;
    throw std::runtime_error("tabela ausente: " + aNome.toStdString());
}

QVariant Valor(const TTabelaReferencia& aTabela, const QVariantList& aLinha, const QString& aColuna)
{
    const qsizetype i = aTabela.Colunas.indexOf(aColuna);
    if (i < 0)
        throw std::runtime_error("coluna ausente: " + aColuna.toStdString());
    return aLinha.at(i);
}

// The row whose first column (the key) has the given text.
QVariantList Linha(const TTabelaReferencia& aTabela, const QString& aChave)
{
    for (const auto& linha : aTabela.Linhas)
        if (linha.at(0).toString() == aChave)
            return linha;
    throw std::runtime_error("linha ausente: " + aChave.toStdString());
}

QString MensagemDeErro(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const EErro& e) {
        return e.Mensagem();
    }
    return {};
}

} // namespace

TEST(TDadosReferencia, TabelasNaOrdemDeCargaComLinhasCompletas)
{
    QStringList nomes;
    for (const auto& tabela : Tabelas()) {
        nomes << tabela.Tabela;
        EXPECT_FALSE(tabela.Linhas.isEmpty()) << tabela.Tabela.toStdString();
        for (const auto& linha : tabela.Linhas)
            ASSERT_EQ(linha.size(), tabela.Colunas.size()) << tabela.Tabela.toStdString();
    }
    EXPECT_EQ(nomes,
        QStringList({ "TB_CRT", "TB_ORIGEM", "TB_CST", "TB_CSTPIS", "TB_CSTCOFINS", "TB_CSTIPI", "TB_CIDADE", "TB_CFOP",
            "TB_UNIDADE", "TB_NATOPERACAO", "TB_FORMA_PAGAMENTO", "TB_REF_CCLASSTRIB_IBS_CBS" }));
}

TEST(TDadosReferencia, MunicipiosDoIbgeComTodasAsUfs)
{
    const auto& cidades = Tabela("TB_CIDADE");
    EXPECT_EQ(cidades.Colunas, QStringList({ "COD_IBGE", "ID_UF", "DESCRICAO" }));
    EXPECT_EQ(cidades.Linhas.size(), 5571);

    QSet<QString> ufs;
    QSet<int> codigos;
    for (const auto& linha : cidades.Linhas) {
        ufs.insert(linha.at(1).toString());
        codigos.insert(linha.at(0).toInt());
    }
    EXPECT_EQ(ufs.size(), 27);
    EXPECT_EQ(codigos.size(), 5571) << "código IBGE repetido";

    // A quote inside a name, and the municipality installed in 2025.
    const QVariantList alta = Linha(cidades, "1100015");
    EXPECT_EQ(alta.at(0).typeId(), QMetaType::Int);
    EXPECT_EQ(alta.at(1).toString(), "RO");
    EXPECT_EQ(alta.at(2).toString(), QStringLiteral("Alta Floresta D'Oeste"));
    EXPECT_EQ(Linha(cidades, "5101837").at(1).toString(), "MT");
    EXPECT_EQ(Linha(cidades, "3550308").at(2).toString(), QStringLiteral("São Paulo"));
}

TEST(TDadosReferencia, CfopComTipoEOperacaoPeloPrimeiroDigito)
{
    const auto& cfop = Tabela("TB_CFOP");
    EXPECT_EQ(cfop.Linhas.size(), 619);
    struct Caso
    {
        const char* Cfop;
        const char* Tipo;
        const char* Operacao;
    };
    for (const Caso& caso : { Caso { "1102", "E", "D" }, Caso { "2102", "E", "F" }, Caso { "3102", "E", "E" },
             Caso { "5102", "S", "D" }, Caso { "6102", "S", "F" }, Caso { "7102", "S", "E" } }) {
        const QVariantList linha = Linha(cfop, caso.Cfop);
        EXPECT_EQ(Valor(cfop, linha, "TIPO").toString(), caso.Tipo) << caso.Cfop;
        EXPECT_EQ(Valor(cfop, linha, "OPERACAO").toString(), caso.Operacao) << caso.Cfop;
    }
    // Stored in upper case, accents included, as the registry keeps its texts.
    EXPECT_EQ(Valor(cfop, Linha(cfop, "1101"), "DESCRICAO").toString(), QStringLiteral("COMPRA PARA INDUSTRIALIZAÇÃO"));
}

TEST(TDadosReferencia, CstECsosnPorRegime)
{
    const auto& cst = Tabela("TB_CST");
    QMap<QString, QString> regime;
    for (const auto& linha : cst.Linhas)
        regime.insert(linha.at(0).toString(), linha.at(2).toString());
    EXPECT_EQ(regime.value("00"), "N");
    EXPECT_EQ(regime.value("90"), "N");
    EXPECT_EQ(regime.value("102"), "S");
    EXPECT_EQ(regime.value("900"), "S");
    // The single-phase fuel CSTs missing from the published list; 61 serves both regimes.
    EXPECT_EQ(regime.value("02"), "N");
    EXPECT_EQ(regime.value("15"), "N");
    EXPECT_EQ(regime.value("53"), "N");
    EXPECT_EQ(regime.value("61"), "A");
    EXPECT_EQ(regime.size(), 11 + 10 + 4);
}

TEST(TDadosReferencia, CamposEntreAspasComVirgulas)
{
    // orig.csv quotes descriptions that contain commas.
    const auto& origem = Tabela("TB_ORIGEM");
    EXPECT_EQ(origem.Linhas.size(), 9);
    EXPECT_EQ(
        Linha(origem, "0").at(1).toString(), QStringLiteral("Nacional, exceto as indicadas nos códigos 3, 4, 5 e 8"));
    const auto& pagamento = Tabela("TB_FORMA_PAGAMENTO");
    EXPECT_EQ(Linha(pagamento, "18").at(1).toString(), QStringLiteral("Transferência bancária, Carteira Digital"));
    EXPECT_EQ(Linha(pagamento, "90").at(1).toString(), QStringLiteral("Sem pagamento"));
    EXPECT_EQ(Tabela("TB_CRT").Linhas.size(), 4);
}

TEST(TDadosReferencia, CClassTribComFlagsDoCst)
{
    const auto& tabela = Tabela("TB_REF_CCLASSTRIB_IBS_CBS");
    EXPECT_EQ(tabela.Linhas.size(), 145);
    const QVariantList linha = [&] {
        for (const auto& l : tabela.Linhas)
            if (Valor(tabela, l, "CCLASSTRIB").toString() == "000001")
                return l;
        return QVariantList();
    }();
    ASSERT_FALSE(linha.isEmpty());
    EXPECT_EQ(Valor(tabela, linha, "CST").toString(), "000");
    EXPECT_EQ(Valor(tabela, linha, "IND_NFE").toInt(), 1);
    EXPECT_EQ(Valor(tabela, linha, "IND_GIBS_CBS").toInt(), 1);
    EXPECT_EQ(Valor(tabela, linha, "STATUS").toInt(), 1);
    EXPECT_EQ(Valor(tabela, linha, "DATA_INI_VIGENCIA").toDate(), QDate(2026, 1, 1));
    EXPECT_EQ(Valor(tabela, linha, "DATA_ATUALIZACAO").toDateTime(), QDate(2025, 11, 19).startOfDay());
    // Two rows of the sheet carry the start date as a spreadsheet day number (46023 = 2026-01-01).
    for (const auto& l : tabela.Linhas)
        EXPECT_EQ(Valor(tabela, l, "DATA_INI_VIGENCIA").toDate(), QDate(2026, 1, 1));
    EXPECT_EQ(Valor(tabela, linha, "P_RED_IBS").toDouble(), 0.0);
    // The reduced-rate CST carries the reduction group flag.
    for (const auto& l : tabela.Linhas) {
        if (Valor(tabela, l, "CST").toString() == "011") {
            EXPECT_EQ(Valor(tabela, l, "IND_GRED").toInt(), 1);
        }
    }
}

TEST(TDadosReferencia, LerCsvAspasDuplicadasEQuebrasDeLinha)
{
    const auto linhas = TDadosReferencia::LerCsv(
        QStringLiteral("a,b,c\r\n1,\"x, \"\"y\"\"\",3\r\n2,\"linha1\nlinha2\",\r\n"), QStringLiteral("teste.csv"));
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas.at(1), QStringList({ "1", "x, \"y\"", "3" }));
    EXPECT_EQ(linhas.at(2), QStringList({ "2", "linha1\nlinha2", "" }));

    const QString erro = MensagemDeErro(
        [] { TDadosReferencia::LerCsv(QStringLiteral("a,b\n1,\"aberto\n"), QStringLiteral("x.csv")); });
    EXPECT_TRUE(erro.contains("x.csv") && erro.contains("linha 2")) << erro.toStdString();
}

TEST(TDadosReferencia, PastaOuArquivoAusenteDaErroComONome)
{
    const QString semPasta
        = MensagemDeErro([] { TDadosReferencia::Carregar(QStringLiteral("/nao/existe/referencia")); });
    EXPECT_TRUE(semPasta.startsWith(QStringLiteral("Pasta de dados de referência não encontrada")))
        << semPasta.toStdString();
    EXPECT_TRUE(semPasta.contains("/nao/existe/referencia"));

    // A folder holding only the first file: the error names the next one.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("codes/nfe_domains"));
    ASSERT_TRUE(QFile::copy(kDirReferencia + "/codes/nfe_domains/crt.csv", dir.path() + "/codes/nfe_domains/crt.csv"));
    const QString semArquivo = MensagemDeErro([&] { TDadosReferencia::Carregar(dir.path()); });
    EXPECT_TRUE(semArquivo.startsWith(QStringLiteral("Arquivo de dados de referência não encontrado")))
        << semArquivo.toStdString();
    EXPECT_TRUE(semArquivo.contains("orig.csv")) << semArquivo.toStdString();
}

TEST(TDadosReferencia, ArquivoMalFormadoDaErroComArquivoELinha)
{
    // A copy of the reference folder whose municipality file is replaced by each broken variant.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* relativo : { "codes/nfe_domains/crt.csv", "codes/nfe_domains/orig.csv",
             "codes/nfe_domains/tpag.csv", "codes/cst/icms_cst.csv", "codes/cst/icms_csosn.csv",
             "codes/cst/pis_cst.csv", "codes/cst/cofins_cst.csv", "codes/cst/ipi_cst.csv", "codes/cfop/cfop.csv" }) {
        const QString destino = dir.filePath(relativo);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(destino).path()));
        ASSERT_TRUE(QFile::copy(kDirReferencia + "/" + relativo, destino)) << relativo;
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath("codes/municipios")));
    const QString cidades = dir.filePath("codes/municipios/municipios_ibge.csv");

    struct Caso
    {
        QByteArray Conteudo;
        const char* Trecho;
    };
    for (const Caso& caso : {
             Caso { "cMun,nome,uf,cUF\n1100015,Alta Floresta,RO\n", "linha 2: esperados 4 campos, encontrados 3" },
             Caso { "cMun,nome,uf,cUF\n1100015,Alta,RO,11\n11000x5,Ariquemes,RO,11\n",
                 "linha 3: valor inválido \"11000x5\"" },
             Caso { "cMun,nome,uf,cUF\n1100015,Alta \xff Floresta,RO,11\n", "não está em UTF-8" },
             Caso { "codigo,nome,uf,cUF\n1100015,Alta,RO,11\n", "coluna \"cMun\" não encontrada" },
         }) {
        QFile f(cidades);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(caso.Conteudo);
        f.close();
        const QString erro = MensagemDeErro([&] { TDadosReferencia::Carregar(dir.path()); });
        EXPECT_TRUE(erro.contains("municipios_ibge.csv") && erro.contains(QString::fromUtf8(caso.Trecho)))
            << erro.toStdString();
    }

    // With a sound municipality file the copy loads, without the optional cClassTrib table.
    QFile::remove(cidades);
    ASSERT_TRUE(QFile::copy(kDirReferencia + "/codes/municipios/municipios_ibge.csv", cidades));
    const auto tabelas = TDadosReferencia::Carregar(dir.path());
    EXPECT_EQ(tabelas.size(), 11u);
    EXPECT_EQ(tabelas.back().Tabela, "TB_FORMA_PAGAMENTO");
}

TEST(TDadosReferencia, NaturezasDeOperacaoUsuaisCabemNaNota)
{
    // natOp takes at most 60 characters; the registry keeps upper case and no two rows alike.
    const auto& naturezas = Tabela("TB_NATOPERACAO");
    ASSERT_GE(naturezas.Linhas.size(), 10);
    EXPECT_EQ(naturezas.Linhas.first().at(0).toInt(), 1);
    EXPECT_EQ(naturezas.Linhas.first().at(1).toString(), "VENDA DE MERCADORIA");
    QSet<QString> vistas;
    for (const auto& linha : naturezas.Linhas) {
        const QString descricao = linha.at(1).toString();
        EXPECT_LE(descricao.size(), 60) << descricao.toStdString();
        EXPECT_EQ(descricao, descricao.toUpper()) << descricao.toStdString();
        EXPECT_FALSE(vistas.contains(descricao)) << descricao.toStdString();
        vistas.insert(descricao);
    }
}
