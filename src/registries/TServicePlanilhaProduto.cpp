/*
 * Writes a product dataset to an .xlsx workbook and reads a sheet of the same layout back into
 * TB_PRODUTO. One column table drives both directions, so the order of its entries is the layout
 * of the sheet. The update loads the known product ids first, then turns the filled reform cells
 * of each row into one UPDATE and runs it at once inside a batch transaction. Statements already
 * run stay in a pending list until their batch is committed, because a failure rolls the batch
 * back and they must then be run again.
 */
#include "TServicePlanilhaProduto.h"

#include "TPlanilha.h"
#include "core/EErro.h"
#include "core/TLeitorNumero.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

#include <QSet>

namespace {

// One column of the sheet. Numero decides how a value travels: as a double on export, and through
// the number reader and the percentage range check on update.
struct TColunaPlanilha
{
    const char* Titulo;
    const char* Campo; // empty: a button column of the grid
    bool Numero;
};

// Position matters here: COLUNA_ID and PRIMEIRA_REFORMA are indexes into this table, so a column
// inserted before either one shifts the meaning of both. Campo is also pasted into the UPDATE
// text, so from PRIMEIRA_REFORMA on it must be a real column of TB_PRODUTO.
const TColunaPlanilha COLUNAS_PLANILHA[] = {
    { "Editar", "", false },
    { "Excluir", "", false },
    { "Duplicar", "", false },
    { "ID Produto", "ID_PRODUTO", true },
    { "Cód. Interno", "CODIGO", false },
    { "Descrição", "DESCRICAO", false },
    { "UND", "UND", false },
    { "NCM", "NCM", false },
    { "CFOP Venda", "VENDA_CFOP_DENTRO", false },
    { "CST/CSOSN", "CST", false },
    { "PIS", "ID_CSTPIS", false },
    { "COFINS", "ID_CSTCOFINS", false },
    { "CST", "REF_CST", false },
    { "CClassTrib", "REF_CCLASSTRIB", false },
    { "% IBS Mun.", "REF_ALIQ_IBS_MUN", true },
    { "% IBS UF", "REF_ALIQ_IBS_UF", true },
    { "% CBS", "REF_ALIQ_CBS", true },
    { "% Red. IBS", "REF_RED_IBS", true },
    { "% Red. CBS", "REF_RED_CBS", true },
    { "% Difer. IBS", "REF_DIF_IBS", true },
    { "% Difer. CBS", "REF_DIF_CBS", true },
};
constexpr int COLUNA_ID = 3; // 0-based: column 4
// The update reads from this index to the end of the table, 12 to 20, which makes nine columns. An
// entry appended to the table therefore becomes updatable as well.
constexpr int PRIMEIRA_REFORMA = 12; // column 13

// Longest text of the two reform codes the table takes.
int tamanhoMaximo(const char* aCampo) { return qstrcmp(aCampo, "REF_CST") == 0 ? 3 : 6; }

} // namespace

const QStringList& TServicePlanilhaProduto::Titulos()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList titulos = [] {
        QStringList t;
        for (const TColunaPlanilha& c : COLUNAS_PLANILHA)
            t << QString::fromUtf8(c.Titulo);
        return t;
    }();
    return titulos;
}

// Walks aProdutos from the first row and leaves its cursor at the end; a caller showing the
// dataset has to reposition it.
void TServicePlanilhaProduto::doExportar(TClientDataSet& aProdutos, const QString& aArquivo)
{
    QVector<QVector<QVariant>> linhas;
    linhas.reserve(aProdutos.RecordCount());
    for (aProdutos.First(); !aProdutos.Eof(); aProdutos.Next()) {
        QVector<QVariant> linha;
        linha.reserve(std::size(COLUNAS_PLANILHA));
        for (const TColunaPlanilha& c : COLUNAS_PLANILHA) {
            // Button columns, fields the dataset lacks and null values all give an empty cell,
            // never a skipped one, so later values stay under their captions.
            TField* f = *c.Campo ? aProdutos.FindField(QLatin1String(c.Campo)) : nullptr;
            if (!f || f->IsNull()) {
                linha << QVariant();
                continue;
            }
            // Codes go as text, which keeps leading zeros: a CST of "000" does not turn into 0.
            if (c.Numero)
                linha << QVariant(f->AsFloat());
            else
                linha << QVariant(f->AsString().trimmed());
        }
        linhas << linha;
    }
    try {
        TPlanilha::doGravarXlsx(aArquivo, QStringLiteral("Produtos"), Titulos(), linhas);
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[EXPORTAR PRODUTOS] ") + MensagemDe(e));
    }
}

int TServicePlanilhaProduto::doAtualizarPlanilha(
    const QString& aArquivo, const std::function<void(int, int)>& aProgresso)
{
    // only the sheet's own columns: a stray cell far to the right is not read into every row
    const QVector<QStringList> linhas
        = TPlanilha::doLerPrimeiraPlanilha(aArquivo, static_cast<int>(std::size(COLUNAS_PLANILHA)));
    const int ultima = static_cast<int>(linhas.size());
    int atualizados = 0;
    // Rows go to the database in transactions of a batch of rows; what a batch did before a failing
    // statement is done again on its own, so every row before an error stays updated.
    iConexaoPtr conexao = TdmDados::Conexao();
    // When the caller already has a transaction open, this method neither commits nor rolls back;
    // the outcome of all rows is then the caller's to decide.
    const bool propria = !conexao->isTransacaoAberta();
    struct TPendente
    {
        QString Sql;
        TParametros Parametros;
    };
    // The statements already run in the open batch, kept only to be run again after a rollback.
    QList<TPendente> lote;
    // Kept apart from the total until the batch is committed, since a rollback undoes these rows.
    int atualizadosLote = 0;
    // Only a product that exists is counted (the statement does not tell how many rows it changed on every
    // database kind).
    QSet<qint64> existentes;
    {
        TClientDataSet cds;
        auto d = TFactoryDataset::New();
        d->Connection(conexao);
        d->Sql(QStringLiteral("SELECT ID_PRODUTO FROM TB_PRODUTO")).OpenSQL(&cds);
        existentes.reserve(cds.RecordCount());
        for (cds.First(); !cds.Eof(); cds.Next())
            existentes.insert(cds.FieldByName(QStringLiteral("ID_PRODUTO")).AsLargeInt());
    }
    // Runs one UPDATE and tells whether its product exists. It takes the id from the last
    // parameter, so ID_PRODUTO must be appended after all the others.
    auto executar = [&](const TPendente& aPendente) {
        auto d = TFactoryDataset::New();
        d->Connection(conexao);
        d->Sql(aPendente.Sql).SetParams(aPendente.Parametros).ExecSQL();
        return existentes.contains(aPendente.Parametros.last().Valor.toLongLong());
    };
    // Ends the current batch: commits if the transaction is ours, adds its count to the total and
    // empties the list. With nothing pending it changes nothing, so it can be called at any point.
    auto confirmar = [&] {
        if (propria && conexao->isTransacaoAberta())
            conexao->FecharTransacao();
        atualizados += atualizadosLote;
        atualizadosLote = 0;
        lote.clear();
    };
    for (int r = 1; r <= ultima; ++r) {
        if (aProgresso)
            aProgresso(r, ultima);
        if (r == 1)
            continue; // captions
        const QStringList& linha = linhas.at(r - 1);
        // A row may hold fewer cells than the sheet has columns; those beyond its end read as
        // empty.
        auto celula = [&](int aColuna) { return aColuna < linha.size() ? linha.at(aColuna).trimmed() : QString(); };
        // Commits the good rows before building the exception, which is how rows before a bad cell
        // stay updated. The index is shown 1-based: COLUNA_ID, 3, is reported as "coluna 4 (ID
        // Produto)".
        auto erro = [&](int aColuna, const QString& aMotivo) {
            confirmar();
            return EErro(QStringLiteral("Linha %1, coluna %2 (%3): %4")
                             .arg(r)
                             .arg(aColuna + 1)
                             .arg(QString::fromUtf8(COLUNAS_PLANILHA[aColuna].Titulo), aMotivo));
        };
        const QString textoId = celula(COLUNA_ID);
        bool ok = false;
        const qint64 id = textoId.toLongLong(&ok);
        // An empty cell fails the conversion too, so a row without an ID stops the update. The
        // upper bound keeps the id within a 32-bit integer.
        if (!ok || id <= 0 || id > std::numeric_limits<qint32>::max())
            throw erro(COLUNA_ID, QStringLiteral("\"%1\" não é um número inteiro válido.").arg(textoId.left(60)));
        QStringList sets;
        TParametros prm;
        for (int c = PRIMEIRA_REFORMA; c < static_cast<int>(std::size(COLUNAS_PLANILHA)); ++c) {
            const QString valor = celula(c);
            // An empty cell leaves the stored value as it is; the sheet cannot be used to clear a
            // field.
            if (valor.isEmpty())
                continue;
            const TColunaPlanilha& col = COLUNAS_PLANILHA[c];
            if (col.Numero) {
                // Accepts a decimal comma: "17,5" is read as 17.5.
                const auto lido = TLeitorNumero::Numero(QString(valor).replace(QLatin1Char(','), QLatin1Char('.')));
                if (!lido)
                    throw erro(c, QStringLiteral("\"%1\" não é um número.").arg(valor.left(60)));
                const double numero = *lido;
                // every number of the sheet is a rate or a reduction: a percentage
                if (TLeitorNumero::Problema(numero, TFaixas::Percentual))
                    throw erro(c, QStringLiteral("%1 está fora da faixa de 0 a 100.").arg(valor.left(60)));
                prm << TParametro { QLatin1String(col.Campo), TTipoParametro::tpFloat, numero };
            } else {
                if (valor.size() > tamanhoMaximo(col.Campo))
                    throw erro(c,
                        QStringLiteral("\"%1\" passa de %2 caracteres.")
                            .arg(valor.left(60))
                            .arg(tamanhoMaximo(col.Campo)));
                prm << TParametro { QLatin1String(col.Campo), TTipoParametro::tpString, valor };
            }
            // The field name serves as the parameter name too, giving for example "REF_CST =
            // :REF_CST".
            sets << QLatin1String(col.Campo) + QStringLiteral(" = :") + QLatin1String(col.Campo);
        }
        // A row with an ID and no reform value needs no statement and is not counted.
        if (sets.isEmpty())
            continue;
        prm << TParametro { QStringLiteral("ID_PRODUTO"), TTipoParametro::tpInteger, id };
        const TPendente pendente { QStringLiteral("UPDATE TB_PRODUTO SET ") + sets.join(QStringLiteral(", "))
                + QStringLiteral(" WHERE ID_PRODUTO = :ID_PRODUTO"),
            prm };
        // Opened only when there is a statement to run, and again for the first one after each
        // commit.
        if (propria && !conexao->isTransacaoAberta())
            conexao->AbrirTransacao();
        try {
            // Only a product that exists is counted.
            if (executar(pendente))
                ++atualizadosLote;
        } catch (const std::exception& e) {
            // The rollback also removes the good rows of this batch, so they are run again without
            // opening a transaction before the error is raised. With 300 rows pending, those 300
            // are repeated and the failing one is left out.
            if (propria && conexao->isTransacaoAberta()) {
                conexao->CancelarTransacao();
                atualizadosLote = 0;
                for (const TPendente& p : std::as_const(lote))
                    if (executar(p))
                        ++atualizadosLote;
                atualizados += atualizadosLote;
            }
            throw EErro(QStringLiteral("Linha %1: %2").arg(r).arg(MensagemDe(e)));
        }
        lote << pendente;
        // Limits how much one rollback would have to repeat.
        if (lote.size() >= 1000)
            confirmar();
    }
    // Commits the last batch, which is usually shorter than 1000 rows.
    confirmar();
    return atualizados;
}
