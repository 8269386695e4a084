// Products from NF-e files and spreadsheets, on every database kind; spreadsheets checked both ways against
// openpyxl (a reader and writer nobody here wrote).
#include "../cadastros/BancosTeste.h"
#include "core/EErro.h"
#include "registries/TPlanilha.h"
#include "registries/TServicePlanilhaProduto.h"
#include "registries/TServiceProduto.h"
#include "registries/TServiceProdutoImportacao.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Checks product import from NF-e XML and the export, update and raw reading of spreadsheets. The
// ProdutosPlanilha cases work on a database where SetUp has put company 1, and check their results
// by reading TB_PRODUTO back with SQL; the Planilha cases touch no database and compare the
// strings the reader returns. Sheets are written or read back by Python snippets in a child
// process, which receive the file paths as arguments. A test that needs a Python package probes
// for it first and skips, because a snippet that exits with an error counts as a failed test.
// Refusals are checked through the text of the EErro caught.
QString amostra(const char* aNome) { return QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/") + QLatin1String(aNome); }

// Debian's interpreter, the one python3-openpyxl and python3-xlwt install into (a user's own python may
// come first in PATH).
QString interpretador()
{
    // The bare name is the fallback where that path does not exist; QProcess then looks it up in
    // PATH.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// Runs a Python snippet (openpyxl); its stdout.
QByteArray python(const QString& aCodigo, const QStringList& aArgs = {})
{
    QProcess p;
    // With -c the interpreter sets sys.argv[0] to "-c", so the first entry of aArgs is sys.argv[1]
    // in the snippet.
    p.start(interpretador(), QStringList { QStringLiteral("-c"), aCodigo } + aArgs);
    p.waitForFinished(120000);
    // An ASSERT macro cannot be used in a function that returns a value, so a failing snippet is
    // recorded here and the caller goes on with whatever was printed.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Tries the import itself. A process that cannot start makes waitForFinished return false, so a
// machine with no Python gives false just as one without the package does.
bool temOpenpyxl()
{
    QProcess p;
    p.start(interpretador(), { QStringLiteral("-c"), QStringLiteral("import openpyxl") });
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

class ProdutosPlanilha : public BancosTeste
{
protected:
    void SetUp() override
    {
        BancosTeste::SetUp();
        // A skip raised in the base SetUp returns from that function alone; without this test the
        // inserts below would still run, on a database that was not prepared.
        if (IsSkipped())
            return;
        Executa(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, CRT, STATUS) "
                               "VALUES (1, 'EMPRESA TESTE', '12345678000195', 'SP', 3, 'ATIVO')"));
        // Must match the ID_EMPRESA inserted above, the one InserirProduto writes and the 1 the
        // tests pass to the importer.
        fDm->fIdEmpresaEmissora = 1;
    }
    QString Produto(const char* aCodigo, const char* aColuna)
    {
        return Texto(QStringLiteral("SELECT %1 FROM TB_PRODUTO WHERE CODIGO = '%2'")
                         .arg(QLatin1String(aColuna), QLatin1String(aCodigo)));
    }
    // Inserts a product with known tax values for the sheet tests to compare against or overwrite.
    // The marker %2 appears twice and arg fills both, so code "A1" gets the description "PRODUTO
    // A1". REF_ALIQ_IBS_UF is set but REF_ALIQ_IBS_MUN is not, so a value found there later came
    // from a sheet.
    void InserirProduto(int aId, const char* aCodigo)
    {
        Executa(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, NCM, REF_CST, "
                               "REF_CCLASSTRIB, REF_ALIQ_CBS, REF_ALIQ_IBS_UF) VALUES (%1, 1, '%2', 'PRODUTO %2', "
                               "'22030000', '000', '000001', 0.9, 0.1)")
                    .arg(aId)
                    .arg(QLatin1String(aCodigo)));
    }
};

} // namespace

TEST_P(ProdutosPlanilha, ImportaItensDasAmostrasReais)
{
    const QStringList arquivos = {
        amostra("real_signature_broken/sped-da_mod55-nfe.xml"), // Simples Nacional, same cProd twice
        amostra("real_signature_broken/nfelib_26180875335849000115550010000016871192213331-nfe.xml"), // interstate
        amostra("rtc_ibscbs_anonymized/000_000001_43251105147696000105550030000000011878200311-nfe.xml"),
        amostra("soap_responses/sped-nfe_retConsStatServ.xml"), // not an NF-e
    };
    int arquivosVistos = 0;
    // The callback counts its own calls, which shows that progress is reported once per file,
    // including the one that is refused.
    const auto r = TServiceProdutoImportacao::doImportarProdutosXML(arquivos, 1, [&](int, int) { ++arquivosVistos; });
    EXPECT_EQ(r.Lidos, 4);
    EXPECT_EQ(arquivosVistos, 4);
    // Stops here unless there is exactly one error, since first() on an empty list is not allowed.
    ASSERT_EQ(r.Erros.size(), 1) << r.Erros.join('\n').toStdString();
    // The error starts with the bare file name, without its folder.
    EXPECT_TRUE(r.Erros.first().startsWith("sped-nfe_retConsStatServ.xml: "));
    EXPECT_GE(r.Duplicados, 1) << "o segundo B17025056";
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO WHERE CODIGO = 'B17025056'"), 1);
    // The table started empty, so the reported number of inserts must equal its row count.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), r.Inseridos);

    // Simples Nacional: the CSOSN; internal sale: CFOP inside the state.
    EXPECT_EQ(Produto("B17025056", "CST").size(), 3);
    EXPECT_EQ(Produto("B17025056", "VENDA_CFOP_DENTRO"), "5101");
    EXPECT_TRUE(Produto("B17025056", "VENDA_CFOP_FORA").isEmpty());
    // Regime normal, interstate: the two-digit CST and only the CFOP of other states; no GTIN kept as such.
    EXPECT_EQ(Produto("880945", "CST").size(), 2);
    EXPECT_EQ(Produto("880945", "VENDA_CFOP_FORA"), "6102");
    EXPECT_TRUE(Produto("880945", "VENDA_CFOP_DENTRO").isEmpty());
    EXPECT_EQ(Produto("880945", "GTIN"), "SEM GTIN");
    EXPECT_EQ(Produto("2428", "GTIN"), "7891150027800");
    EXPECT_EQ(Produto("2428", "ESCALA_RELEVANTE"), "NENHUM");
    // Comparing the description with its own UPPER shows it was stored in capitals without writing
    // the sample's text here.
    EXPECT_EQ(Texto("SELECT DESCRICAO FROM TB_PRODUTO WHERE CODIGO = '2428'"),
        Texto("SELECT UPPER(DESCRICAO) FROM TB_PRODUTO WHERE CODIGO = '2428'"));

    // Importing again: every item is now a duplicate.
    const auto de_novo = TServiceProdutoImportacao::doImportarProdutosXML(arquivos.mid(0, 3), 1);
    EXPECT_EQ(de_novo.Inseridos, 0);
    // What was inserted the first time and what was already a repeat both count as duplicates now:
    // 5 inserted and 1 repeated would give 6.
    EXPECT_EQ(de_novo.Duplicados, r.Inseridos + r.Duplicados);
}

TEST_P(ProdutosPlanilha, DevolucaoEQuantidadeTributavel)
{
    // A devolution with a unit of 12 in the taxable quantity: no sale CFOP, qTrib / qCom kept.
    QFile f(amostra("real_signature_broken/sped-da_mod55-nfe.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    // Turns the sample's purpose code from 1 to 4, the value for a return.
    xml.replace("<finNFe>1</finNFe>", "<finNFe>4</finNFe>");
    // Finds the first qTrib only. The replaced span stops before the closing tag, so the new text
    // carries the opening tag and no closing one.
    const qsizetype i = xml.indexOf("<qTrib>");
    xml.replace(i, xml.indexOf("</qTrib>", i) - i, "<qTrib>12.0000");
    const QString arquivo = QDir(fDir.path()).filePath(QStringLiteral("devolucao.xml"));
    QFile saida(arquivo);
    ASSERT_TRUE(saida.open(QIODevice::WriteOnly));
    saida.write(xml);
    // Closing flushes the buffered bytes; the importer opens the file by its path right after.
    saida.close();
    const auto r = TServiceProdutoImportacao::doImportarProdutosXML({ arquivo }, 1);
    ASSERT_TRUE(r.Erros.isEmpty()) << r.Erros.join('\n').toStdString();
    EXPECT_TRUE(Produto("B17025056", "VENDA_CFOP_DENTRO").isEmpty());
    EXPECT_TRUE(Produto("B17025056", "VENDA_CFOP_FORA").isEmpty());
    EXPECT_DOUBLE_EQ(Produto("B17025056", "QUANTIDADE_TRIBUTAVEL").replace(',', '.').toDouble(), 12.0);
}

// A document with more items than an NF-e can have (990) is refused whole; 990 are taken.
TEST_P(ProdutosPlanilha, DocumentoComMaisDe990ItensRecusado)
{
    QFile f(amostra("real_signature_broken/sped-da_mod55-nfe.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    // The space in "<det " keeps the search from stopping at longer tag names such as detPag. The
    // 6 is the length of "</det>", so fim points just past the last item.
    const qsizetype inicio = xml.indexOf("<det "), fim = xml.lastIndexOf("</det>") + 6;
    const QByteArray det = xml.mid(inicio, xml.indexOf("</det>", inicio) + 6 - inicio);
    // Text of a tag in the first item. The 2 stands for the angle brackets: for cProd the content
    // starts 5 + 2 = 7 characters after the tag begins.
    const auto conteudo = [&det](const QByteArray& aTag) {
        const qsizetype i = det.indexOf("<" + aTag + ">") + aTag.size() + 2;
        return det.mid(i, det.indexOf("</" + aTag + ">") - i);
    };
    const QByteArray cProd = conteudo("cProd"), xProd = conteudo("xProd"), cEAN = conteudo("cEAN");
    for (const int itens : { 991, 990 }) {
        SCOPED_TRACE(itens);
        // Empties the table for both rounds, so the count at the end belongs to this round alone.
        Executa(QStringLiteral("DELETE FROM TB_PRODUTO"));
        QByteArray dets;
        for (int i = 1; i <= itens; ++i) {
            QByteArray d = det;
            d.replace("<det nItem=\"1\">", "<det nItem=\"" + QByteArray::number(i) + "\">");
            // A repeated code would be taken as a duplicate, as in the sample import above, and
            // the count would fall short of 990.
            d.replace("<cProd>" + cProd + "</cProd>", "<cProd>H" + QByteArray::number(i) + "</cProd>");
            d.replace("<xProd>" + xProd + "</xProd>", "<xProd>PRODUTO " + QByteArray::number(i) + "</xProd>");
            // The copies would otherwise all carry the GTIN of the one sample item.
            d.replace(QByteArray("<cEAN>") + cEAN + "</cEAN>", "<cEAN>SEM GTIN</cEAN>");
            dets += d;
        }
        const QString arquivo = QDir(fDir.path()).filePath(QStringLiteral("itens.xml"));
        QFile saida(arquivo);
        ASSERT_TRUE(saida.open(QIODevice::WriteOnly));
        // Everything before the first item and after the last one is kept, so the two rounds
        // differ from the sample only in their items.
        saida.write(xml.left(inicio) + dets + xml.mid(fim));
        saida.close();
        const auto r = TServiceProdutoImportacao::doImportarProdutosXML({ arquivo }, 1);
        if (itens > 990) {
            ASSERT_EQ(r.Erros.size(), 1);
            EXPECT_EQ(r.Erros.first(), "itens.xml: o documento tem 991 itens (det); uma NF-e tem no máximo 990.");
            // None of the 991 items may have been stored, not even the first 990.
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), 0);
        } else {
            EXPECT_TRUE(r.Erros.isEmpty()) << r.Erros.join('\n').toStdString();
            EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO"), 990);
        }
    }
}

TEST_P(ProdutosPlanilha, ExportaEAtualizaComOpenpyxl)
{
    if (!temOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl ausente";
    InserirProduto(1, "A1");
    InserirProduto(2, "A2");
    InserirProduto(3, "A3");
    TClientDataSet cds;
    TServiceProduto::doConsultar(QString(), cds);
    const QString xlsx = QDir(fDir.path()).filePath(QStringLiteral("produtos.xlsx"));
    TServicePlanilhaProduto::doExportar(cds, xlsx);

    // What the program wrote, as openpyxl reads it.
    const QJsonArray linhas = QJsonDocument::fromJson(
        python(QStringLiteral("import openpyxl, json, sys\n"
                              "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                              "print(json.dumps([[c for c in r] for r in ws.iter_rows(values_only=True)]))"),
            { xlsx }))
                                  .array();
    // One title row and three products. The rows are indexed below, so a wrong count ends the
    // test.
    ASSERT_EQ(linhas.size(), 4);
    QStringList titulos;
    for (const QJsonValue& v : linhas.at(0).toArray())
        titulos << v.toString();
    EXPECT_EQ(titulos, TServicePlanilhaProduto::Titulos());
    const QJsonArray primeira = linhas.at(1).toArray();
    // Indexes here start at 0 while sheet columns start at 1: index 3 is column 4, the product ID,
    // and index 16 is column 17, the CBS rate.
    EXPECT_EQ(primeira.at(3).toDouble(), 1.0);
    EXPECT_EQ(primeira.at(4).toString(), "A1");
    EXPECT_EQ(primeira.at(5).toString(), "PRODUTO A1");
    EXPECT_EQ(primeira.at(12).toString(), "000");
    EXPECT_EQ(primeira.at(13).toString(), "000001");
    EXPECT_DOUBLE_EQ(primeira.at(16).toDouble(), 0.9);
    EXPECT_TRUE(primeira.at(0).isNull());

    // A sheet openpyxl writes: "0,9" as text, a row with only cClassTrib, an empty row, an unknown product.
    python(QStringLiteral("import openpyxl, sys\n"
                          "wb = openpyxl.Workbook(); ws = wb.active\n"
                          "ws.append(['Editar']*3 + ['ID Produto'] + ['x']*17)\n"
                          "ws.cell(2, 4, 1); ws.cell(2, 17, '0,9'); ws.cell(2, 15, 0.25)\n"
                          "ws.cell(3, 4, '2'); ws.cell(3, 14, '410001')\n"
                          "ws.cell(4, 4, 3)\n"
                          "ws.cell(5, 4, 99); ws.cell(5, 13, '200')\n"
                          "wb.save(sys.argv[1])"),
        { xlsx });
    // Clears the 0.9 that InserirProduto stored, so the 0.9 expected for product 1 can only come
    // from the sheet and the 0 expected for product 2 shows its blank cell wrote nothing.
    Executa(QStringLiteral("UPDATE TB_PRODUTO SET REF_ALIQ_CBS = 0"));
    int ultima = 0;
    // Rows 2 and 3 are the two updates. Row 4 has an ID but no value to write, and row 5 names
    // product 99, which does not exist and is passed over without an error.
    EXPECT_EQ(TServicePlanilhaProduto::doAtualizarPlanilha(xlsx, [&](int, int n) { ultima = n; }), 2);
    // The last progress value is 5, the title row included.
    EXPECT_EQ(ultima, 5);
    EXPECT_DOUBLE_EQ(
        Texto("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 1").replace(',', '.').toDouble(), 0.9);
    EXPECT_DOUBLE_EQ(
        Texto("SELECT REF_ALIQ_IBS_MUN FROM TB_PRODUTO WHERE ID_PRODUTO = 1").replace(',', '.').toDouble(), 0.25);
    // The ID of this row was written as the text '2', so a text cell holding a whole number is
    // accepted as an ID.
    EXPECT_EQ(Texto("SELECT REF_CCLASSTRIB FROM TB_PRODUTO WHERE ID_PRODUTO = 2"), "410001");
    EXPECT_EQ(Texto("SELECT REF_CST FROM TB_PRODUTO WHERE ID_PRODUTO = 2"), "000") << "só a coluna preenchida";
    EXPECT_DOUBLE_EQ(
        Texto("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 2").replace(',', '.').toDouble(), 0.0);
}

TEST_P(ProdutosPlanilha, ErrosNomeiamLinhaEColunaEMantemAsLinhasAnteriores)
{
    if (!temOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl ausente";
    for (int i = 1; i <= 4; ++i)
        InserirProduto(i, QByteArray("B").append(QByteArray::number(i)).constData());
    const QString xlsx = QDir(fDir.path()).filePath(QStringLiteral("erros.xlsx"));
    // Each case spoils row 5 in one way and gives the whole message expected, with the row and
    // column counted from 1 as the user sees them.
    struct TCaso
    {
        const char* Nome;
        const char* Linha5; // Python statements on row 5
        const char* Mensagem;
    } casos[] = {
        { "texto no ID", "ws.cell(5, 4, 'abc'); ws.cell(5, 17, 1)",
            "Linha 5, coluna 4 (ID Produto): \"abc\" não é um número inteiro válido." },
        { "ID vazio", "ws.cell(5, 17, 1)", "Linha 5, coluna 4 (ID Produto): \"\" não é um número inteiro válido." },
        { "percentual inválido", "ws.cell(5, 4, 4); ws.cell(5, 19, '1,2,3')",
            "Linha 5, coluna 19 (% Red. CBS): \"1,2,3\" não é um número." },
        { "nan", "ws.cell(5, 4, 4); ws.cell(5, 17, 'nan')", "Linha 5, coluna 17 (% CBS): \"nan\" não é um número." },
        { "inf", "ws.cell(5, 4, 4); ws.cell(5, 17, '-inf')", "Linha 5, coluna 17 (% CBS): \"-inf\" não é um número." },
        { "1e308", "ws.cell(5, 4, 4); ws.cell(5, 17, 1e308)",
            "Linha 5, coluna 17 (% CBS): 1e+308 está fora da faixa de 0 a 100." },
        { "negativo", "ws.cell(5, 4, 4); ws.cell(5, 17, -1)",
            "Linha 5, coluna 17 (% CBS): -1 está fora da faixa de 0 a 100." },
        { "acima de 100", "ws.cell(5, 4, 4); ws.cell(5, 17, 150)",
            "Linha 5, coluna 17 (% CBS): 150 está fora da faixa de 0 a 100." },
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Nome);
        // Takes away the 0.5 left by the previous case, which would otherwise satisfy the count
        // below.
        Executa(QStringLiteral("UPDATE TB_PRODUTO SET REF_ALIQ_CBS = 0"));
        python(QStringLiteral("import openpyxl, sys\n"
                              "wb = openpyxl.Workbook(); ws = wb.active\n"
                              "ws.append(['t']*21)\n"
                              "for r in (2, 3, 4): ws.cell(r, 4, r - 1); ws.cell(r, 17, 0.5)\n")
                + QLatin1String(c.Linha5) + QStringLiteral("\nwb.save(sys.argv[1])"),
            { xlsx });
        try {
            TServicePlanilhaProduto::doAtualizarPlanilha(xlsx);
            // Reached only if the update did not throw; the case then fails here instead of
            // passing in silence.
            ADD_FAILURE() << "aceita";
        } catch (const EErro& e) {
            EXPECT_EQ(e.Mensagem(), QString::fromUtf8(c.Mensagem));
        }
        // Rows 2, 3 and 4 update products 1, 2 and 3 before row 5 is refused, and they stay
        // written: the update is not undone as a whole.
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM TB_PRODUTO WHERE REF_ALIQ_CBS = 0.5"), 3) << "linhas 2 a 4 ficam";
    }
    // A file that does not exist is reported with the same exception type as bad content.
    EXPECT_THROW(TServicePlanilhaProduto::doAtualizarPlanilha(QDir(fDir.path()).filePath("nada.xlsx")), EErro);
}

// The cases written with TEST_P run only once their suite is instantiated; the Planilha tests
// below are plain TESTs and take no parameter.
NOTIVO_BANCOS_TESTE(ProdutosPlanilha);

TEST(Planilha, XlsEXlsxLidosIgual)
{
    // The same cells written by xlwt (.xls) and openpyxl (.xlsx) read the same.
    QProcess p;
    // Has its own probe because this test also needs xlwt, which temOpenpyxl does not look for.
    p.start(interpretador(), { QStringLiteral("-c"), QStringLiteral("import xlwt, openpyxl") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        GTEST_SKIP() << "python3-xlwt ou python3-openpyxl ausente";
    QTemporaryDir dir;
    const QString xls = QDir(dir.path()).filePath(QStringLiteral("p.xls"));
    const QString xlsx = QDir(dir.path()).filePath(QStringLiteral("p.xlsx"));
    python(
        QStringLiteral("import xlwt, openpyxl, sys\n"
                       "linhas = [['Editar', None, None, 'ID Produto', 'Descrição'], [None, None, None, 7, 'AÇÚCAR'],\n"
                       "          [], [None, None, None, 8.5, '0,9']]\n"
                       "wb = xlwt.Workbook(); ws = wb.add_sheet('Produtos')\n"
                       "for r, l in enumerate(linhas):\n"
                       "    for c, v in enumerate(l):\n"
                       "        if v is not None: ws.write(r, c, v)\n"
                       "wb.save(sys.argv[1])\n"
                       "wb2 = openpyxl.Workbook(); ws2 = wb2.active\n"
                       "for r, l in enumerate(linhas):\n"
                       "    for c, v in enumerate(l):\n"
                       "        if v is not None: ws2.cell(r + 1, c + 1, v)\n"
                       "wb2.save(sys.argv[2])"),
        { xls, xlsx });
    // The rules for both formats: a gap before a filled cell reads as an empty string, nothing is
    // added after the last filled cell, and an empty row keeps its place as an empty list. The
    // number 7 reads "7" and 8.5 takes a point, while the text '0,9' keeps its comma.
    const QVector<QStringList> esperado = { { "Editar", "", "", "ID Produto", "Descrição" },
        { "", "", "", "7", "AÇÚCAR" }, {}, { "", "", "", "8.5", "0,9" } };
    EXPECT_EQ(TPlanilha::doLerPrimeiraPlanilha(xls), esperado);
    EXPECT_EQ(TPlanilha::doLerPrimeiraPlanilha(xlsx), esperado);
}

// Cells read as cells: a stray cell far to the right of every row (column XFD, the last one) is left out
// of the product sheet's columns and refused where all columns are asked for, instead of padding each row
// to it; a cell past the format's last column or row is refused.
TEST(Planilha, CelulasEsparsasNaoPreenchemAsLinhas)
{
    if (!temOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl ausente";
    QTemporaryDir dir;
    const QString xfd = QDir(dir.path()).filePath(QStringLiteral("xfd.xlsx"));
    const QString zzz = QDir(dir.path()).filePath(QStringLiteral("zzz.xlsx"));
    const QString fundo = QDir(dir.path()).filePath(QStringLiteral("fundo.xlsx"));
    // Column 16384 is XFD and 1048576 is the last row of the format; 18278 is column ZZZ, past the
    // last one. Padding the first sheet would take 3000 × 16384 cells, about 49 million, for 6000
    // that are filled.
    python(QStringLiteral("import openpyxl, sys\n"
                          "wb = openpyxl.Workbook(); ws = wb.active\n"
                          "for r in range(1, 3001): ws.cell(r, 1, 'a%d' % r); ws.cell(r, 16384, 'x')\n"
                          "wb.save(sys.argv[1])\n"
                          "wb = openpyxl.Workbook(); ws = wb.active; ws.cell(1, 1, 'a'); ws.cell(2, 18278, 'x')\n"
                          "wb.save(sys.argv[2])\n"
                          "wb = openpyxl.Workbook(); ws = wb.active; ws.cell(1, 1, 'a'); ws.cell(1048576, 1, 'x')\n"
                          "wb.save(sys.argv[3])"),
        { xfd, zzz, fundo });
    // With a limit of 21 columns the cell in XFD is dropped and does not lengthen its row, so the
    // rows come back with one cell.
    const QVector<QStringList> linhas = TPlanilha::doLerPrimeiraPlanilha(xfd, 21);
    ASSERT_EQ(linhas.size(), 3000);
    EXPECT_EQ(linhas.first(), QStringList { "a1" });
    EXPECT_EQ(linhas.last(), QStringList { "a3000" });
    const struct
    {
        QString Arquivo;
        const char* Trecho;
    } recusas[] = {
        { xfd, "espalhadas demais" },
        { zzz, "passa do número de colunas" },
        { fundo, "espalhadas demais" },
    };
    for (const auto& r : recusas) {
        SCOPED_TRACE(r.Arquivo.toStdString());
        try {
            // No column limit is given, so the same xfd file that was read above is now refused.
            // The fundo file holds just two cells, but they lie over a million rows apart.
            TPlanilha::doLerPrimeiraPlanilha(r.Arquivo);
            ADD_FAILURE() << "aceita";
        } catch (const EErro& e) {
            EXPECT_TRUE(e.Mensagem().contains(QString::fromUtf8(r.Trecho))) << e.Mensagem().toStdString();
        }
    }
}

TEST(Planilha, RecusaArquivoQueNaoEPlanilha)
{
    QTemporaryDir dir;
    // The name ends in .xlsx but the content is plain text, so the refusal has to come from what
    // is inside the file.
    const QString arq = QDir(dir.path()).filePath(QStringLiteral("x.xlsx"));
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("não sou uma planilha");
    f.close();
    try {
        TPlanilha::doLerPrimeiraPlanilha(arq);
        ADD_FAILURE();
    } catch (const EErro& e) {
        EXPECT_TRUE(e.Mensagem().contains("não é uma planilha do Excel")) << e.Mensagem().toStdString();
    }
}
