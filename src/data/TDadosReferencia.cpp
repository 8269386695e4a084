/*
 * Turns CSV code lists, and a few lists written in the code, into rows in memory. Carregar checks
 * the folders and calls the loaders; those that read a file open it as a TArquivoCsv, which gets
 * its records through LerArquivoCsv and LerCsv, then find their columns by heading and convert the
 * cells. Values are matched to column names by position alone, so both lists in a loader must
 * change together. Bad input raises EErro, which passes up through Carregar, so the caller
 * receives the whole set or nothing. The loaders share no state between them.
 */
#include "data/TDadosReferencia.h"

#include "core/EErro.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace {

// A null that keeps its type: isNull() is true, yet the metatype is still QString, double, QDate
// or QDateTime, so whoever binds the row can tell what kind of value the empty cell stands for.
QVariant Nulo(QMetaType aTipo) { return QVariant(aTipo); }

// One parsed CSV file with its header, read by column name so that a reordered file still loads.
class TArquivoCsv
{
public:
    // Reads the whole file and checks its shape up front. After construction every kept row has as
    // many cells as the header, so the accessors can index with a position returned by Coluna
    // without a bounds check of their own. Cell contents are checked only later, when they are
    // converted.
    explicit TArquivoCsv(const QString& aArquivo)
        : fArquivo(aArquivo)
    {
        QList<QStringList> linhas = TDadosReferencia::LerArquivoCsv(aArquivo);
        // An empty text parses to no records at all, and takeFirst needs at least one.
        if (linhas.isEmpty())
            throw EErro(QStringLiteral("Arquivo de dados de referência vazio: %1").arg(aArquivo));
        // From here on linhas holds data records only. A file with just a header is accepted and
        // gives zero rows.
        fCabecalho = linhas.takeFirst();
        for (auto& nome : fCabecalho)
            nome = nome.trimmed();
        for (qsizetype i = 0; i < linhas.size(); ++i) {
            const QStringList& campos = linhas.at(i);
            // A blank line (typically the last one) carries no row.
            if (campos.size() == 1 && campos.first().trimmed().isEmpty())
                continue;
            // A row of the wrong length is refused rather than padded or cut, since its cells may
            // have shifted. With the header codigo,descricao the record 01,Venda, troca has three
            // fields, because the comma in the text was not quoted.
            if (campos.size() != fCabecalho.size())
                throw EErro(QStringLiteral("Arquivo %1, linha %2: esperados %3 campos, encontrados %4.")
                                .arg(aArquivo)
                                .arg(i + 2)
                                .arg(fCabecalho.size())
                                .arg(campos.size()));
            fLinhas.append(campos);
            // The header is record 1 and i starts at 0, so the first data record is number 2. The
            // number is stored because skipped blank records make the row index drift: if record 3
            // is blank, record 4 sits at index 1 and still reports 4.
            fNumeroLinha.append(i + 2);
        }
    }

    // Finds a column by its exact, case-sensitive heading; the first one wins if a heading
    // repeats. The loaders call it before their row loop, so a renamed column stops the load even
    // when the file has no rows.
    qsizetype Coluna(const QString& aNome) const
    {
        const qsizetype i = fCabecalho.indexOf(aNome);
        if (i < 0)
            throw EErro(QStringLiteral("Arquivo %1: coluna \"%2\" não encontrada no cabeçalho.").arg(fArquivo, aNome));
        return i;
    }

    qsizetype Quantidade() const { return fLinhas.size(); }

    // The typed readers below all go through here, so blanks around a cell never affect a
    // conversion or an emptiness test.
    QString Texto(qsizetype aLinha, qsizetype aColuna) const { return fLinhas.at(aLinha).at(aColuna).trimmed(); }

    // For optional columns: a blank cell becomes a null, not an empty string.
    QVariant TextoOuNulo(qsizetype aLinha, qsizetype aColuna) const
    {
        const QString valor = Texto(aLinha, aColuna);
        return valor.isEmpty() ? Nulo(QMetaType::fromType<QString>()) : QVariant(valor);
    }

    // For required numbers: a blank cell fails the conversion and raises. Leading zeros are lost
    // ("01" gives 1), so codes where they matter must be read with Texto.
    int Inteiro(qsizetype aLinha, qsizetype aColuna) const
    {
        bool ok = false;
        const int valor = Texto(aLinha, aColuna).toInt(&ok);
        if (!ok)
            Invalido(aLinha, aColuna);
        return valor;
    }

    // A group indicator: 1 requires the group, 0 or a blank cell does not.
    int Indicador(qsizetype aLinha, qsizetype aColuna) const
    {
        const QString texto = Texto(aLinha, aColuna);
        if (texto.isEmpty())
            return 0;
        // Compared as text, so that forms toInt would accept, such as "01" or "2", are refused as
        // well.
        if (texto != u"0" && texto != u"1")
            Invalido(aLinha, aColuna);
        return texto.toInt();
    }

    // Unlike Inteiro, accepts a blank cell and returns a null of type double, which keeps "no
    // value given" distinct from 0.
    QVariant DecimalOuNulo(qsizetype aLinha, qsizetype aColuna) const
    {
        QString texto = Texto(aLinha, aColuna);
        if (texto.isEmpty())
            return Nulo(QMetaType::fromType<double>());
        bool ok = false;
        // Accepts a decimal comma or point whatever the machine's locale: "60,5" becomes "60.5"
        // and gives 60.5. A thousands separator is not supported: "1.234,5" turns into "1.234.5"
        // and raises.
        const double valor = QLocale::c().toDouble(texto.replace(u',', u'.'), &ok);
        if (!ok)
            Invalido(aLinha, aColuna);
        return valor;
    }

    // ISO dates (yyyy-MM-dd), as the published tables carry them. A few cells of tables converted from a
    // spreadsheet hold the spreadsheet's day number instead (days since 1899-12-30).
    QDate Data(qsizetype aLinha, qsizetype aColuna) const
    {
        const QString texto = Texto(aLinha, aColuna);
        // The invalid QDate means "no date"; callers must test isValid() before they use it.
        if (texto.isEmpty())
            return {};
        bool numero = false;
        const int dias = texto.toInt(&numero);
        // An ISO date has hyphens, so toInt fails on it and it goes on to the parse below. A plain
        // positive number is a day count: 45658 gives 2025-01-01. Zero and negative numbers also
        // fall through and are refused there.
        if (numero && dias > 0)
            return QDate(1899, 12, 30).addDays(dias);
        const QDate data = QDate::fromString(texto, Qt::ISODate);
        if (!data.isValid())
            Invalido(aLinha, aColuna);
        return data;
    }

    // Shared failure exit of the readers and loaders. It quotes the cell as it stands in the file,
    // untrimmed, with its stored record number. Being noreturn, it lets callers go on after the
    // check as if the value were good.
    [[noreturn]] void Invalido(qsizetype aLinha, qsizetype aColuna) const
    {
        throw EErro(QStringLiteral("Arquivo %1, linha %2: valor inválido \"%3\" na coluna \"%4\".")
                        .arg(fArquivo)
                        .arg(fNumeroLinha.at(aLinha))
                        .arg(fLinhas.at(aLinha).at(aColuna), fCabecalho.at(aColuna)));
    }

    const QString& Arquivo() const { return fArquivo; }
    // With Arquivo(), lets a loader word its own error when the cell is well formed but does not
    // fit another file.
    int NumeroLinha(qsizetype aLinha) const { return fNumeroLinha.at(aLinha); }

private:
    QString fArquivo;
    // Trimmed headings; the position here is the column index within each row of fLinhas.
    QStringList fCabecalho;
    QList<QStringList> fLinhas;
    // Parallel to fLinhas: entry n is the record number in the file of row n, so both must be
    // appended to together.
    QList<int> fNumeroLinha;
};

// For files the load cannot do without: a missing one raises with its joined path.
// ArquivoMaisRecente instead returns an empty string and leaves the decision to its caller.
QString Caminho(const QString& aDir, const QString& aRelativo)
{
    const QString caminho = QDir(aDir).filePath(aRelativo);
    if (!QFileInfo::exists(caminho))
        throw EErro(QStringLiteral("Arquivo de dados de referência não encontrado: %1").arg(caminho));
    return caminho;
}

// The newest dated file of a published table ("cClassTrib_2025-12-12.csv"): names sort by their date.
QString ArquivoMaisRecente(const QString& aDir, const QString& aFiltro)
{
    // Taking the last name works because the date is written year first: cClassTrib_2025-12-12.csv
    // sorts after cClassTrib_2025-09-30.csv. A day-first name would break the choice. A folder
    // that does not exist gives an empty list, the same as one without a match.
    const QStringList nomes = QDir(aDir).entryList({ aFiltro }, QDir::Files, QDir::Name);
    return nomes.isEmpty() ? QString() : QDir(aDir).filePath(nomes.last());
}

// Code lists of two columns (code, description) keyed by text codes such as "01".
TTabelaReferencia CarregarCodigoDescricao(const QString& aTabela,
    const QString& aColunaCodigo,
    const QString& aArquivo,
    const QString& aCsvCodigo,
    const QString& aCsvDescricao,
    bool aCodigoInteiro)
{
    const TArquivoCsv csv(aArquivo);
    const qsizetype codigo = csv.Coluna(aCsvCodigo);
    const qsizetype descricao = csv.Coluna(aCsvDescricao);
    TTabelaReferencia tabela { aTabela, { aColunaCodigo, QStringLiteral("DESCRICAO") }, {} };
    for (qsizetype i = 0; i < csv.Quantidade(); ++i) {
        // aCodigoInteiro decides the type of the key: "1" becomes the int 1, while as text "01"
        // keeps its zero.
        const QVariant valorCodigo = aCodigoInteiro ? QVariant(csv.Inteiro(i, codigo)) : QVariant(csv.Texto(i, codigo));
        // Matters for text codes only, since Inteiro has already refused a blank cell. The
        // description may be empty.
        if (valorCodigo.toString().isEmpty())
            csv.Invalido(i, codigo);
        tabela.Linhas.append({ valorCodigo, csv.Texto(i, descricao) });
    }
    return tabela;
}

// Merges two files and a built-in list into one table. The files go first, because the built-in
// part looks at the codes already read to choose between correcting a row and adding one.
TTabelaReferencia CarregarCst(const QString& aDirCst)
{
    TTabelaReferencia tabela { QStringLiteral("TB_CST"),
        { QStringLiteral("ID_CST"), QStringLiteral("DESCRICAO"), QStringLiteral("SIMPLES_NACIONAL") }, {} };
    QSet<QString> codigos;
    // Appends the rows of one file, marking each with the given regime, and notes its codes for
    // the fuel step below.
    auto adicionar = [&](const QString& aArquivo, const QString& aRegime) {
        const TArquivoCsv csv(aArquivo);
        const qsizetype codigo = csv.Coluna(QStringLiteral("codigo"));
        const qsizetype descricao = csv.Coluna(QStringLiteral("descricao"));
        for (qsizetype i = 0; i < csv.Quantidade(); ++i) {
            const QString id = csv.Texto(i, codigo);
            if (id.isEmpty())
                csv.Invalido(i, codigo);
            // Remembers the codes that came from a file; the built-in fuel codes are not added to
            // it.
            codigos.insert(id);
            tabela.Linhas.append({ id, csv.Texto(i, descricao), aRegime });
        }
    };
    // CST of the normal regime ('N') and CSOSN of the Simples Nacional ('S').
    adicionar(Caminho(aDirCst, QStringLiteral("icms_cst.csv")), QStringLiteral("N"));
    adicionar(Caminho(aDirCst, QStringLiteral("icms_csosn.csv")), QStringLiteral("S"));

    // Single-phase fuel CSTs of the layout that the published list lacks. 61 (ICMS charged earlier) is also
    // used by Simples Nacional emitters, which have no CSOSN for it, so it serves both regimes.
    struct TCstCombustivel
    {
        // Held as UTF-8 bytes because of the accents, hence the QString::fromUtf8 conversions
        // below.
        const char* Codigo;
        const char* Descricao;
        const char* Regime;
    };
    static const TCstCombustivel combustiveis[] = {
        { "02", "Tributação monofásica própria sobre combustíveis", "N" },
        { "15", "Tributação monofásica própria e com responsabilidade pela retenção sobre combustíveis", "N" },
        { "53", "Tributação monofásica sobre combustíveis com recolhimento diferido", "N" },
        { "61", "Tributação monofásica sobre combustíveis cobrada anteriormente", "A" },
    };
    for (const auto& cst : combustiveis) {
        const QString codigo = QString::fromUtf8(cst.Codigo);
        // When a file already has the code, its description is kept and only the regime is
        // overwritten. A "61" read from the first file as "N" thus ends as "A", without a second
        // row for the same code.
        if (codigos.contains(codigo)) {
            for (auto& linha : tabela.Linhas)
                if (linha.at(0).toString() == codigo)
                    linha[2] = QString::fromUtf8(cst.Regime);
            continue;
        }
        tabela.Linhas.append({ codigo, QString::fromUtf8(cst.Descricao), QString::fromUtf8(cst.Regime) });
    }
    // CSTs (two digits) first, then CSOSNs (three digits), each in code order.
    std::stable_sort(tabela.Linhas.begin(), tabela.Linhas.end(), [](const QVariantList& a, const QVariantList& b) {
        // Length is compared before text because a plain text comparison would put "101" before
        // "90"; here "90" has two characters and comes first. Codes of equal length compare as
        // text, so "02" precedes "15".
        const QString ca = a.at(0).toString();
        const QString cb = b.at(0).toString();
        return ca.size() != cb.size() ? ca.size() < cb.size() : ca < cb;
    });
    return tabela;
}

// Loads the municipalities, checking the form of the code and of the state abbreviation; the name
// is taken as it stands.
TTabelaReferencia CarregarCidades(const QString& aArquivo)
{
    const TArquivoCsv csv(aArquivo);
    const qsizetype codigo = csv.Coluna(QStringLiteral("cMun"));
    const qsizetype nome = csv.Coluna(QStringLiteral("nome"));
    const qsizetype uf = csv.Coluna(QStringLiteral("uf"));
    TTabelaReferencia tabela { QStringLiteral("TB_CIDADE"),
        { QStringLiteral("COD_IBGE"), QStringLiteral("ID_UF"), QStringLiteral("DESCRICAO") }, {} };
    tabela.Linhas.reserve(csv.Quantidade());
    for (qsizetype i = 0; i < csv.Quantidade(); ++i) {
        const int cMun = csv.Inteiro(i, codigo);
        // Requires exactly seven digits: 3550308 passes, while 355030, without its last digit, is
        // refused.
        if (cMun < 1000000 || cMun > 9999999)
            csv.Invalido(i, codigo);
        // Upper case is applied before storing, so "sp" is kept as "SP". Only the length is
        // checked, not whether such a state exists.
        const QString sigla = csv.Texto(i, uf).toUpper();
        if (sigla.size() != 2)
            csv.Invalido(i, uf);
        tabela.Linhas.append({ cMun, sigla, csv.Texto(i, nome) });
    }
    return tabela;
}

// Loads the CFOP codes and derives TIPO and OPERACAO from the first digit, as the file is not
// asked for either.
TTabelaReferencia CarregarCfop(const QString& aArquivo)
{
    const TArquivoCsv csv(aArquivo);
    const qsizetype codigo = csv.Coluna(QStringLiteral("cfop"));
    const qsizetype descricao = csv.Coluna(QStringLiteral("descricao"));
    TTabelaReferencia tabela { QStringLiteral("TB_CFOP"),
        { QStringLiteral("CFOP"), QStringLiteral("DESCRICAO"), QStringLiteral("TIPO"), QStringLiteral("OPERACAO") },
        {} };
    for (qsizetype i = 0; i < csv.Quantidade(); ++i) {
        const int cfop = csv.Inteiro(i, codigo);
        // The first digit tells direction and reach: 1/5 within the state, 2/6 another state, 3/7 abroad;
        // 1-3 are incoming (entrada), 5-7 outgoing (saída).
        const int grupo = cfop / 1000;
        // Leaves only the groups 1-3 and 5-7, which the mapping below relies on: its last branch
        // takes whatever is neither 1 nor 2.
        if (cfop < 1000 || cfop > 9999 || grupo == 4 || grupo > 7)
            csv.Invalido(i, codigo);
        const QString tipo = grupo <= 3 ? QStringLiteral("E") : QStringLiteral("S");
        // Folds outgoing groups onto incoming ones, 5 to 1, 6 to 2 and 7 to 3. So 5102 has group
        // 5, type "S", reach 1 and operation "D"; 2102 has type "E", reach 2 and operation "F".
        // The letter "E" differs by column: incoming in TIPO, abroad in OPERACAO.
        const int alcance = grupo <= 3 ? grupo : grupo - 4;
        const QString operacao = alcance == 1 ? QStringLiteral("D")
            : alcance == 2                    ? QStringLiteral("F")
                                              : QStringLiteral("E");
        // Registry texts are kept in upper case; the CFOP search compares with the upper-case search term.
        tabela.Linhas.append({ cfop, csv.Texto(i, descricao).toUpper(), tipo, operacao });
    }
    return tabela;
}

// Common units of measure; no published list exists, so the usual ones come with the program.
TTabelaReferencia CarregarUnidades()
{
    // Each pair is the code stored in ID_UNIDADE and the text stored in UNIDADE, in that order.
    static const char* const unidades[][2] = {
        { "UN", "UNIDADE" },
        { "PC", "PEÇA" },
        { "CX", "CAIXA" },
        { "PCT", "PACOTE" },
        { "FD", "FARDO" },
        { "DZ", "DÚZIA" },
        { "PAR", "PAR" },
        { "JG", "JOGO" },
        { "KIT", "KIT" },
        { "CJ", "CONJUNTO" },
        { "RL", "ROLO" },
        { "SC", "SACO" },
        { "FR", "FRASCO" },
        { "GL", "GALÃO" },
        { "BD", "BALDE" },
        { "LATA", "LATA" },
        { "TB", "TUBO" },
        { "BL", "BLOCO" },
        { "FL", "FOLHA" },
        { "RESMA", "RESMA" },
        { "KG", "QUILOGRAMA" },
        { "G", "GRAMA" },
        { "MG", "MILIGRAMA" },
        { "TON", "TONELADA" },
        { "LT", "LITRO" },
        { "ML", "MILILITRO" },
        { "M", "METRO" },
        { "CM", "CENTÍMETRO" },
        { "MM", "MILÍMETRO" },
        { "M2", "METRO QUADRADO" },
        { "M3", "METRO CÚBICO" },
        { "KWH", "QUILOWATT-HORA" },
        { "H", "HORA" },
    };
    TTabelaReferencia tabela { QStringLiteral("TB_UNIDADE"),
        { QStringLiteral("ID_UNIDADE"), QStringLiteral("UNIDADE") }, {} };
    for (const auto& unidade : unidades)
        tabela.Linhas.append({ QString::fromUtf8(unidade[0]), QString::fromUtf8(unidade[1]) });
    return tabela;
}

// The natures of operation a small business uses most, so the first NF-e needs no registry visit. Key 1 is the
// plain sale; the user edits, removes or adds to them like any other registry row (keys continue after them).
TTabelaReferencia CarregarNaturezas()
{
    // The position in this list becomes the key, so a new entry belongs at the end; one put in the
    // middle would renumber those after it.
    static const char* const naturezas[] = {
        "VENDA DE MERCADORIA",
        "VENDA DE PRODUÇÃO DO ESTABELECIMENTO",
        "DEVOLUÇÃO DE COMPRA",
        "DEVOLUÇÃO DE VENDA",
        "REMESSA EM BONIFICAÇÃO",
        "REMESSA PARA CONSERTO",
        "RETORNO DE CONSERTO",
        "REMESSA PARA DEMONSTRAÇÃO",
        "REMESSA EM CONSIGNAÇÃO",
        "REMESSA PARA INDUSTRIALIZAÇÃO",
        "TRANSFERÊNCIA ENTRE ESTABELECIMENTOS",
        "SIMPLES REMESSA",
        "OUTRAS SAÍDAS",
    };
    TTabelaReferencia tabela { QStringLiteral("TB_NATOPERACAO"),
        { QStringLiteral("ID_NATOPERACAO"), QStringLiteral("DESCRICAO") }, {} };
    int id = 0;
    // The increment comes before the use, so keys run from 1 without gaps.
    for (const char* natureza : naturezas)
        tabela.Linhas.append({ ++id, QString::fromUtf8(natureza) });
    return tabela;
}

// The official CST x cClassTrib table of IBS/CBS, with the group flags of its CST from the CST table.
// Absent from the reference folder, the table is left out: the program fills it from the maker's API.
void CarregarCClassTrib(const QString& aDir, std::vector<TTabelaReferencia>& aTabelas)
{
    const QString arquivoClass = ArquivoMaisRecente(aDir, QStringLiteral("cClassTrib_*.csv"));
    if (arquivoClass.isEmpty())
        return;
    // Once a classification file is present its CST companion is required, since the flags of
    // every row come from it. The two are chosen separately, each the newest of its own name
    // pattern.
    const QString arquivoCst = ArquivoMaisRecente(aDir, QStringLiteral("CST_IBSCBS_*.csv"));
    if (arquivoCst.isEmpty())
        throw EErro(QStringLiteral("Arquivo de dados de referência não encontrado: %1")
                        .arg(QDir(aDir).filePath(QStringLiteral("CST_IBSCBS_*.csv"))));

    // The indicators that belong to the CST as a whole and are copied to each of its
    // classifications.
    struct TFlagsCst
    {
        int RedutorBC, Dif, Red, IbsCbs;
    };
    // Keyed by the CST text, so leading zeros count. If a CST repeats in the file, the later row
    // replaces the earlier one.
    QHash<QString, TFlagsCst> flagsCst;
    {
        // The inner block releases this file once the flags are copied, and leaves the name csv
        // free for the classification file.
        const TArquivoCsv csv(arquivoCst);
        const qsizetype cst = csv.Coluna(QStringLiteral("CST-IBS/CBS"));
        const qsizetype redutor = csv.Coluna(QStringLiteral("ind_RedutorBC"));
        const qsizetype dif = csv.Coluna(QStringLiteral("ind_gDif"));
        const qsizetype red = csv.Coluna(QStringLiteral("ind_gRed"));
        const qsizetype ibsCbs = csv.Coluna(QStringLiteral("ind_gIBSCBS"));
        for (qsizetype i = 0; i < csv.Quantidade(); ++i) {
            // The sheet ends with legend lines ("Legenda:", "1 = Exige") that have no CST.
            if (csv.Texto(i, cst).isEmpty())
                continue;
            // Indicador raises on anything but 0, 1 or blank, so legend lines must be skipped
            // before this point.
            flagsCst.insert(csv.Texto(i, cst),
                { csv.Indicador(i, redutor), csv.Indicador(i, dif), csv.Indicador(i, red), csv.Indicador(i, ibsCbs) });
        }
    }

    const TArquivoCsv csv(arquivoClass);
    const qsizetype cst = csv.Coluna(QStringLiteral("CST-IBS/CBS"));
    const qsizetype descricaoCst = csv.Coluna(QStringLiteral("Descrição CST-IBS/CBS"));
    const qsizetype cClass = csv.Coluna(QStringLiteral("cClassTrib"));
    const qsizetype nome = csv.Coluna(QStringLiteral("Nome cClassTrib"));
    const qsizetype descricao = csv.Coluna(QStringLiteral("Descrição cClassTrib"));
    const qsizetype redacao = csv.Coluna(QStringLiteral("LC Redação"));
    const qsizetype artigo = csv.Coluna(QStringLiteral("LC 214/25"));
    const qsizetype tipoAliquota = csv.Coluna(QStringLiteral("Tipo de Alíquota"));
    const qsizetype pRedIbs = csv.Coluna(QStringLiteral("pRedIBS"));
    const qsizetype pRedCbs = csv.Coluna(QStringLiteral("pRedCBS"));
    const qsizetype tribRegular = csv.Coluna(QStringLiteral("ind_gTribRegular"));
    const qsizetype credPres = csv.Coluna(QStringLiteral("ind_gCredPresOper"));
    const qsizetype monoPadrao = csv.Coluna(QStringLiteral("ind_gMonoPadrao"));
    const qsizetype monoReten = csv.Coluna(QStringLiteral("ind_gMonoReten"));
    const qsizetype monoRet = csv.Coluna(QStringLiteral("ind_gMonoRet"));
    const qsizetype monoDif = csv.Coluna(QStringLiteral("ind_gMonoDif"));
    const qsizetype estorno = csv.Coluna(QStringLiteral("ind_gEstornoCred"));
    const qsizetype iniVig = csv.Coluna(QStringLiteral("dIniVig"));
    const qsizetype fimVig = csv.Coluna(QStringLiteral("dFimVig"));
    const qsizetype atualizacao = csv.Coluna(QStringLiteral("DataAtualização"));
    const qsizetype indNfeAbi = csv.Coluna(QStringLiteral("indNFeABI"));
    const qsizetype indNfe = csv.Coluna(QStringLiteral("indNFe"));
    const qsizetype indNfce = csv.Coluna(QStringLiteral("indNFCe"));
    const qsizetype anexo = csv.Coluna(QStringLiteral("ANEXO"));

    // The order of these names must match the order of the values appended in the loop below;
    // nothing checks it. The three flags at the end come from the CST file, as does IND_REDUTOR_BC
    // further up.
    TTabelaReferencia tabela { QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS"),
        {
            QStringLiteral("CST"),
            QStringLiteral("DESCRICAO_CST"),
            QStringLiteral("CCLASSTRIB"),
            QStringLiteral("NOME_CCLASSTRIB"),
            QStringLiteral("DESCRICAO_CCLASSTRIB"),
            QStringLiteral("STATUS"),
            QStringLiteral("ARTIGO_LC"),
            QStringLiteral("REDACAO_LC"),
            QStringLiteral("TIPO_ALIQUOTA"),
            QStringLiteral("P_RED_IBS"),
            QStringLiteral("P_RED_CBS"),
            QStringLiteral("IND_REDUTOR_BC"),
            QStringLiteral("IND_GTRIB_REGULAR"),
            QStringLiteral("IND_GCRED_PRES_OPERACAO"),
            QStringLiteral("IND_GMONO_PADRAO"),
            QStringLiteral("IND_GMONO_RETENCAO"),
            QStringLiteral("IND_GMONO_RETIDO"),
            QStringLiteral("IND_GMONO_DIF"),
            QStringLiteral("IND_GESTORNO_CRED"),
            QStringLiteral("IND_NFE"),
            QStringLiteral("IND_NFCE"),
            QStringLiteral("IND_NFE_ABI"),
            QStringLiteral("ANEXO"),
            QStringLiteral("DATA_INI_VIGENCIA"),
            QStringLiteral("DATA_ATUALIZACAO"),
            QStringLiteral("IND_GDIF"),
            QStringLiteral("IND_GRED"),
            QStringLiteral("IND_GIBS_CBS"),
        },
        {} };
    // Read once, so that all rows are judged against the same day even if the load runs past
    // midnight.
    const QDate hoje = QDate::currentDate();
    for (qsizetype i = 0; i < csv.Quantidade(); ++i) {
        const QString codigoCst = csv.Texto(i, cst);
        const QString codigoClass = csv.Texto(i, cClass);
        // The six-character class code begins with its CST: 000001 fits CST 000 but not CST 200.
        // An empty CST passes this test, as every text starts with the empty one, and is stopped
        // by the flag lookup that follows.
        if (codigoClass.size() != 6 || !codigoClass.startsWith(codigoCst))
            csv.Invalido(i, cClass);
        // A CST without flags stops the load instead of defaulting to 0, which would read as
        // "group not required". The iterator stays valid because the hash is not changed in this
        // loop.
        const auto flags = flagsCst.constFind(codigoCst);
        if (flags == flagsCst.constEnd())
            throw EErro(QStringLiteral("Arquivo %1, linha %2: CST \"%3\" não consta em %4.")
                            .arg(csv.Arquivo())
                            .arg(csv.NumeroLinha(i))
                            .arg(codigoCst, arquivoCst));
        // A classification whose validity has ended can no longer be chosen.
        const QDate fim = csv.Data(i, fimVig);
        // The end date itself still counts as valid: a class ending today gets 1, one that ended
        // yesterday gets 0, and one without an end date gets 1. The result is fixed on the day of
        // loading, and the end date is not among the stored columns.
        const int status = fim.isValid() && fim < hoje ? 0 : 1;
        const QDate inicio = csv.Data(i, iniVig);
        // The date of the official table's last change; a refresh from the maker's API replaces it.
        const QDate atualizado = csv.Data(i, atualizacao);
        // Follows the column list above one for one. A missing date becomes a typed null, and the
        // update date is stored as a QDateTime at the start of its day, unlike the start of
        // validity, which stays a QDate.
        tabela.Linhas.append({
            codigoCst,
            csv.Texto(i, descricaoCst),
            codigoClass,
            csv.Texto(i, nome),
            csv.Texto(i, descricao),
            status,
            csv.TextoOuNulo(i, artigo),
            csv.TextoOuNulo(i, redacao),
            csv.TextoOuNulo(i, tipoAliquota),
            csv.DecimalOuNulo(i, pRedIbs),
            csv.DecimalOuNulo(i, pRedCbs),
            flags->RedutorBC,
            csv.Indicador(i, tribRegular),
            csv.Indicador(i, credPres),
            csv.Indicador(i, monoPadrao),
            csv.Indicador(i, monoReten),
            csv.Indicador(i, monoRet),
            csv.Indicador(i, monoDif),
            csv.Indicador(i, estorno),
            csv.Indicador(i, indNfe),
            csv.Indicador(i, indNfce),
            csv.Indicador(i, indNfeAbi),
            csv.TextoOuNulo(i, anexo),
            inicio.isValid() ? QVariant(inicio) : Nulo(QMetaType::fromType<QDate>()),
            atualizado.isValid() ? QVariant(atualizado.startOfDay()) : Nulo(QMetaType::fromType<QDateTime>()),
            flags->Dif,
            flags->Red,
            flags->IbsCbs,
        });
    }
    // Added only after the last row has passed, so an error above leaves aTabelas as it was.
    aTabelas.push_back(std::move(tabela));
}

} // namespace

// Walks the text once, one character at a time, with two flags as its state: entreAspas while
// inside quotes, and campoComAspas from the opening quote to the end of that field. Fields gather
// in campos and records in linhas. Blank lines come back as a record with one empty field, and
// field counts are not compared here; TArquivoCsv deals with both.
QList<QStringList> TDadosReferencia::LerCsv(const QString& aTexto, const QString& aArquivo, QChar aSeparador)
{
    QList<QStringList> linhas;
    QStringList campos;
    QString campo;
    bool entreAspas = false;
    // Stays true after the closing quote, so that text following it can be told from an ordinary
    // unquoted field.
    bool campoComAspas = false;
    int numeroLinha = 1;
    // Kept for the error about an unclosed quote: by then numeroLinha has run on to the end of the
    // text.
    int linhaAbertura = 0;
    const qsizetype tamanho = aTexto.size();
    // Ends the current field and the record together, then resets what belongs to them. The
    // counting of lines is left to the caller, because the final call has no line break to count.
    auto fecharLinha = [&]() {
        campos.append(campo);
        linhas.append(campos);
        campos.clear();
        campo.clear();
        campoComAspas = false;
    };
    for (qsizetype i = 0; i < tamanho; ++i) {
        const QChar c = aTexto.at(i);
        if (entreAspas) {
            if (c == u'"') {
                // A doubled quote stands for one quote, and the extra step skips its second half.
                // The field "a ""b""" therefore reads as a "b", with its last quote closing the
                // field.
                if (i + 1 < tamanho && aTexto.at(i + 1) == u'"') {
                    campo.append(u'"');
                    ++i;
                } else {
                    entreAspas = false;
                }
            } else {
                // A line break inside quotes is data, but it still counts, so that later errors
                // name the right line.
                if (c == u'\n')
                    ++numeroLinha;
                campo.append(c);
            }
            continue;
        }
        // A quote opens a quoted field only at its start. In 5" tubo it comes after text and is
        // kept as an ordinary character.
        if (c == u'"' && campo.trimmed().isEmpty() && !campoComAspas) {
            // An opening quote; blanks before it are not part of the value.
            campo.clear();
            entreAspas = true;
            campoComAspas = true;
            linhaAbertura = numeroLinha;
        } else if (c == aSeparador) {
            campos.append(campo);
            campo.clear();
            campoComAspas = false;
        } else if (c == u'\r') {
            // In CRLF the CR is dropped and the LF ends the record, so the pair counts once. A CR
            // on its own ends the record itself.
            if (i + 1 < tamanho && aTexto.at(i + 1) == u'\n')
                continue;
            fecharLinha();
            ++numeroLinha;
        } else if (c == u'\n') {
            fecharLinha();
            ++numeroLinha;
        } else if (campoComAspas) {
            // Text after a closing quote: only blanks are tolerated.
            if (!c.isSpace())
                throw EErro(QStringLiteral("Arquivo %1, linha %2: texto após aspas de fechamento.")
                                .arg(aArquivo)
                                .arg(numeroLinha));
        } else {
            campo.append(c);
        }
    }
    // Without this check, one missing quote would swallow the rest of the file into a single
    // field.
    if (entreAspas)
        throw EErro(QStringLiteral("Arquivo %1: aspas abertas na linha %2 não foram fechadas.")
                        .arg(aArquivo)
                        .arg(linhaAbertura));
    // Closes a last record that has no line break. Each condition covers a case: text in the
    // field, a trailing separator as in a, and a lone quoted empty field. Text that ends in a line
    // break meets none of them, so no extra record appears.
    if (!campo.isEmpty() || !campos.isEmpty() || campoComAspas)
        fecharLinha();
    return linhas;
}

// Accepts the file only if all of it decodes as UTF-8; text in another encoding is refused instead
// of being loaded with damaged accents.
QList<QStringList> TDadosReferencia::LerArquivoCsv(const QString& aArquivo, QChar aSeparador)
{
    QFile arquivo(aArquivo);
    if (!arquivo.exists())
        throw EErro(QStringLiteral("Arquivo de dados de referência não encontrado: %1").arg(aArquivo));
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Não foi possível abrir o arquivo de dados de referência %1: %2")
                        .arg(aArquivo, arquivo.errorString()));
    const QByteArray bytes = arquivo.readAll();
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so the declared type matters: with auto,
    // hasError() would be asked before any byte was decoded. Stateless also makes a character cut
    // off at the end of the file count as an error.
    QString texto = decodificador.decode(bytes);
    if (decodificador.hasError())
        throw EErro(QStringLiteral("Arquivo de dados de referência %1 não está em UTF-8.").arg(aArquivo));
    // Left in place, the mark would become part of the first heading, as trimming does not remove
    // it, and Coluna would not find that column.
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    return LerCsv(texto, aArquivo, aSeparador);
}

// Builds the tables one after another, with the required folders checked first. The result has
// eleven tables, or twelve when the cClassTrib file is present.
std::vector<TTabelaReferencia> TDadosReferencia::Carregar(const QString& aDirReferencia)
{
    const QDir raiz(aDirReferencia);
    // The empty path needs its own test, because QDir takes it as the current directory, which
    // would pass exists().
    if (aDirReferencia.isEmpty() || !raiz.exists())
        throw EErro(QStringLiteral("Pasta de dados de referência não encontrada: %1").arg(aDirReferencia));
    const QString dirCodigos = raiz.filePath(QStringLiteral("codes"));
    if (!QFileInfo(dirCodigos).isDir())
        throw EErro(QStringLiteral("Pasta de dados de referência não encontrada: %1").arg(dirCodigos));
    const QDir codigos(dirCodigos);
    const QString dominios = codigos.filePath(QStringLiteral("nfe_domains"));
    const QString dirCst = codigos.filePath(QStringLiteral("cst"));

    // None of these tables refers to another; TB_CRT must precede the emitters that refer to it.
    std::vector<TTabelaReferencia> tabelas;
    // The last argument selects integer keys, used for TB_CRT and TB_ORIGEM; the other code lists
    // keep theirs as text.
    tabelas.push_back(CarregarCodigoDescricao(QStringLiteral("TB_CRT"), QStringLiteral("ID_CRT"),
        Caminho(dominios, QStringLiteral("crt.csv")), QStringLiteral("CRT"), QStringLiteral("descricao"), true));
    tabelas.push_back(CarregarCodigoDescricao(QStringLiteral("TB_ORIGEM"), QStringLiteral("ID_ORIGEM"),
        Caminho(dominios, QStringLiteral("orig.csv")), QStringLiteral("orig"), QStringLiteral("descricao"), true));
    tabelas.push_back(CarregarCst(dirCst));
    tabelas.push_back(CarregarCodigoDescricao(QStringLiteral("TB_CSTPIS"), QStringLiteral("ID_CSTPIS"),
        Caminho(dirCst, QStringLiteral("pis_cst.csv")), QStringLiteral("codigo"), QStringLiteral("descricao"), false));
    tabelas.push_back(CarregarCodigoDescricao(QStringLiteral("TB_CSTCOFINS"), QStringLiteral("ID_CSTCOFINS"),
        Caminho(dirCst, QStringLiteral("cofins_cst.csv")), QStringLiteral("codigo"), QStringLiteral("descricao"),
        false));
    tabelas.push_back(CarregarCodigoDescricao(QStringLiteral("TB_CSTIPI"), QStringLiteral("ID_CSTIPI"),
        Caminho(dirCst, QStringLiteral("ipi_cst.csv")), QStringLiteral("codigo"), QStringLiteral("descricao"), false));
    tabelas.push_back(CarregarCidades(
        Caminho(codigos.filePath(QStringLiteral("municipios")), QStringLiteral("municipios_ibge.csv"))));
    tabelas.push_back(CarregarCfop(Caminho(codigos.filePath(QStringLiteral("cfop")), QStringLiteral("cfop.csv"))));
    tabelas.push_back(CarregarUnidades());
    tabelas.push_back(CarregarNaturezas());
    tabelas.push_back(CarregarCodigoDescricao(QStringLiteral("TB_FORMA_PAGAMENTO"), QStringLiteral("CODIGO"),
        Caminho(dominios, QStringLiteral("tpag.csv")), QStringLiteral("tPag"), QStringLiteral("descricao"), false));
    // Receives the vector itself rather than returning a table, since it may have nothing to add.
    CarregarCClassTrib(codigos.filePath(QStringLiteral("ibscbs_reforma")), tabelas);
    return tabelas;
}
