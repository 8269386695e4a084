/*
 * Creates products for one emitter from the items of NF-e XML files, leaving out items whose GTIN,
 * code or description is already known. The import of a list reads the emitter's products once and
 * shares them with the per-note step through a thread-local pointer. That step first decides in
 * memory which items are new, then inserts them in a single transaction, and adds them to the
 * shared sets only once it has succeeded. An error in one file is recorded and the next file goes
 * on.
 */
#include "TServiceProdutoImportacao.h"

#include "core/EErro.h"
#include "core/TParametro.h"
#include "data/TFactoryDataset.h"
#include "data/TServiceGeral.h"
#include "data/TTransacao.h"
#include "data/TdmDados.h"
#include "fiscal/model/TNotasFiscais.h"

#include <QFileInfo>
#include <QSet>

namespace {

// What the emitter already has, read once per import and kept up to date as products are inserted.
struct TExistentes
{
    // The sets hold trimmed values, with descriptions also in upper case. Lookups must prepare
    // their values the same way or known products would be inserted again.
    QSet<QString> Gtin, Codigo, Descricao;
};

// Empty barcodes and "SEM GTIN" end up in the GTIN set too; they do no harm, because gtinConta is
// asked before that set is consulted.
TExistentes lerExistentes(int aIdEmpresa)
{
    TExistentes e;
    TClientDataSet cds;
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("SELECT GTIN, CODIGO, DESCRICAO FROM TB_PRODUTO WHERE ID_EMPRESA = :ID"))
        .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
        .OpenSQL(&cds);
    for (cds.First(); !cds.Eof(); cds.Next()) {
        e.Gtin.insert(cds.FieldByName(QStringLiteral("GTIN")).AsString().trimmed());
        e.Codigo.insert(cds.FieldByName(QStringLiteral("CODIGO")).AsString().trimmed());
        e.Descricao.insert(cds.FieldByName(QStringLiteral("DESCRICAO")).AsString().trimmed().toUpper());
    }
    return e;
}

// Set only while doImportarProdutosXML runs on this thread, and not owned. When it is null,
// doGravarProduto reads the products itself, so it also works when called alone.
thread_local TExistentes* gExistentes = nullptr;

// Tells whether a barcode identifies a product. Without this test the first "SEM GTIN" product
// would make every other one without a barcode look like a duplicate.
bool gtinConta(const QString& aGtin)
{
    const QString g = aGtin.trimmed();
    return !g.isEmpty() && g.compare(QLatin1String("SEM GTIN"), Qt::CaseInsensitive) != 0;
}

// Turns a null code into an empty text.
QString codigo(const char* aCodigo) { return QString::fromLatin1(aCodigo ? aCodigo : ""); }

constexpr int MAXIMO_ITENS_NFE = 990;

} // namespace

// Works in two passes: the first picks the new items without touching the database, the second
// inserts them. aResultado is changed only at the very end, so a note that fails adds nothing to
// the totals.
void TServiceProdutoImportacao::doGravarProduto(
    const TNFe& aNFe, int aIdEmpresa, TResultado& aResultado, const std::function<void(int, int)>& aProgressoItem)
{
    // Declared outside the if because existentes may point to it until the method ends.
    TExistentes carregados;
    TExistentes* existentes = gExistentes;
    if (!existentes) {
        carregados = lerExistentes(aIdEmpresa);
        existentes = &carregados;
    }
    // These regimes classify ICMS by CSOSN, the others by CST; the choice is used when the
    // product's CST is filled in.
    const bool simples = aNFe.emit.CRT == crtSimplesNacional || aNFe.emit.CRT == crtMEI;
    const int total = static_cast<int>(aNFe.det.size());
    // An NF-e has at most 990 items: a longer document is not one, and none of it is taken.
    if (total > MAXIMO_ITENS_NFE)
        throw EErro(QStringLiteral("o documento tem %1 itens (det); uma NF-e tem no máximo %2.")
                        .arg(total)
                        .arg(MAXIMO_ITENS_NFE));
    // Which items are new, told from what the emitter has and what this file adds before it, without the
    // database: a file whose items all exist already writes nothing and opens no transaction.
    TExistentes novos; // this file's own, kept apart until its transaction is committed
    // Looks in both what the emitter had and what this note adds. The pointer to member lets one
    // lambda serve the three sets.
    auto existe = [&](const QSet<QString> TExistentes::*aConjunto, const QString& aValor) {
        return (existentes->*aConjunto).contains(aValor) || (novos.*aConjunto).contains(aValor);
    };
    // Positions in det, so that the second pass finds the full item again.
    std::vector<int> inserir;
    inserir.reserve(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        if (aProgressoItem)
            aProgressoItem(i + 1, total);
        const Tprod& p = aNFe.det.at(i).prod;
        const QString descricao = p.xProd.trimmed().toUpper();
        // One match is enough. If items 1 and 2 share the code "A1" under different descriptions,
        // item 1 is inserted and item 2 counts as a duplicate, since novos already holds "A1".
        if ((gtinConta(p.cEAN) && existe(&TExistentes::Gtin, p.cEAN.trimmed()))
            || existe(&TExistentes::Codigo, p.cProd.trimmed()) || existe(&TExistentes::Descricao, descricao))
            continue;
        inserir.push_back(i);
        if (gtinConta(p.cEAN))
            novos.Gtin.insert(p.cEAN.trimmed());
        novos.Codigo.insert(p.cProd.trimmed());
        novos.Descricao.insert(descricao);
    }
    const int duplicados = total - static_cast<int>(inserir.size());
    int inseridos = 0;
    if (!inserir.empty()) {
        TTransacao::Executar(TdmDados::Conexao(), [&] {
            // The largest key is read once, inside the transaction, and counted up locally for
            // each insert.
            qint64 proximo
                = TServiceGeral::doMaiorValorCampoInteiro(QStringLiteral("TB_PRODUTO"), QStringLiteral("ID_PRODUTO"))
                + 1;
            for (int i : inserir) {
                const Tdet& det = aNFe.det.at(i);
                const Tprod& p = det.prod;
                const QString descricao = p.xProd.trimmed().toUpper();
                const Timposto& imp = det.imposto;
                QString cfopDentro, cfopFora;
                // Only a note of normal purpose supplies the CFOP. It goes to the inside field for
                // an internal operation and to the outside field for any other; the unused one
                // stays empty.
                if (aNFe.ide.finNFe == fnNormal) {
                    (aNFe.ide.idDest == doInterna ? cfopDentro : cfopFora) = QString::number(p.CFOP);
                }
                const bool temComb = !p.comb.cProdANP.trimmed().isEmpty();
                bool okSelo = true;
                const qint64 qSelo = imp.IPI.qSelo.trimmed().toLongLong(&okSelo);
                TParametros prm;
                // These three helpers append a named parameter with its type. The name is also the
                // column name, as the INSERT is built from this list.
                auto texto = [&prm](const char* aNome, const QString& aValor) {
                    prm << TParametro { QLatin1String(aNome), TTipoParametro::tpString, aValor };
                };
                auto inteiro = [&prm](const char* aNome, const QVariant& aValor) {
                    prm << TParametro { QLatin1String(aNome), TTipoParametro::tpInteger, aValor };
                };
                auto numero = [&prm](const char* aNome, double aValor) {
                    prm << TParametro { QLatin1String(aNome), TTipoParametro::tpFloat, aValor };
                };
                inteiro("ID_PRODUTO", proximo);
                texto("GTIN", p.cEAN);
                texto("DESCRICAO", descricao);
                texto("UND", p.uCom.trimmed().toUpper());
                numero("VL_UNITARIO", p.vUnCom);
                texto("NCM", p.NCM);
                texto("VENDA_CFOP_DENTRO", cfopDentro);
                texto("VENDA_CFOP_FORA", cfopFora);
                inteiro("ORIGEM", codigo(CodigoDe(imp.ICMS.orig)).toInt());
                texto("CST", simples ? codigo(CodigoDe(imp.ICMS.CSOSN)) : codigo(CodigoDe(imp.ICMS.CST)));
                numero("ICMS_ALIQUOTA", imp.ICMS.pICMS.ToDouble());
                texto("ID_CSTPIS", imp.PIS.CST);
                numero("PIS_ALIQUOTA", imp.PIS.pPIS.ToDouble());
                texto("ID_CSTCOFINS", imp.COFINS.CST);
                numero("COFINS_ALIQUOTA", imp.COFINS.pCOFINS.ToDouble());
                texto("ID_CSTIPI", imp.IPI.CST);
                numero("IPI_ALIQUOTA", imp.IPI.pIPI.ToDouble());
                texto("CEST", p.CEST);
                texto("UND_TRIBUTAVEL", p.uTrib.trimmed().toUpper());
                // The number conversion drops leading zeros from the ANP code; an item without
                // fuel data gets "0".
                texto("ANP", temComb ? QString::number(p.comb.cProdANP.trimmed().toLongLong()) : QStringLiteral("0"));
                texto("DESCRICAO_ANP", p.comb.descANP.trimmed().toUpper());
                numero("PORCENTAGEM_GLP", p.comb.pGLP.ToDouble());
                numero("PORCENTAGEM_GNN", p.comb.pGNn.ToDouble());
                numero("PORCENTAGEM_GNI", p.comb.pGNi.ToDouble());
                texto("CODIGO", p.cProd);
                inteiro("ID_EMPRESA", aIdEmpresa);
                texto("ESCALA_RELEVANTE", QStringLiteral("NENHUM"));
                // Taxable units in one commercial unit: 2 boxes sold as 24 taxable units give 12.
                // With a commercial quantity of zero it falls back to 1, which avoids the
                // division.
                numero("QUANTIDADE_TRIBUTAVEL", p.qCom.ToDouble() != 0 ? p.qTrib.ToDouble() / p.qCom.ToDouble() : 1.0);
                texto("IPI_ENQUADRAMENTO", imp.IPI.cEnq);
                texto("IPI_CLASSE", QString()); // clEnq left the layout in version 4.00
                texto("IPI_SELO", imp.IPI.cSelo);
                // An empty or non-integer seal quantity is stored as null, not as zero.
                inteiro("IPI_SELOQT", okSelo && !imp.IPI.qSelo.trimmed().isEmpty() ? QVariant(qSelo) : QVariant());
                texto("IPI_CNPJPRODUTO", imp.IPI.CNPJProd);
                texto("INFO_PRODUTO", det.infAdProd);
                // Columns and markers come from the same pass over prm, so they cannot get out of
                // step; a new field needs only one more helper call above.
                QStringList colunas, marcadores;
                for (const TParametro& parametro : std::as_const(prm)) {
                    colunas << parametro.Nome;
                    marcadores << QLatin1Char(':') + parametro.Nome;
                }
                TdmDados::NovoDataset()
                    ->Sql(QStringLiteral("INSERT INTO TB_PRODUTO (") + colunas.join(QStringLiteral(", "))
                        + QStringLiteral(") VALUES (") + marcadores.join(QStringLiteral(", ")) + QLatin1Char(')'))
                    .SetParams(prm)
                    .ExecSQL();
                ++proximo;
                ++inseridos;
            }
        });
    }
    // Reached only if the transaction did not throw. Merging earlier would make later files skip
    // products that were rolled back.
    existentes->Gtin.unite(novos.Gtin);
    existentes->Codigo.unite(novos.Codigo);
    existentes->Descricao.unite(novos.Descricao);
    aResultado.Inseridos += inseridos;
    aResultado.Duplicados += duplicados;
}

TServiceProdutoImportacao::TResultado TServiceProdutoImportacao::doImportarProdutosXML(const QStringList& aArquivos,
    int aIdEmpresa,
    const std::function<void(int, int)>& aProgressoArquivo,
    const std::function<void(int, int)>& aProgressoItem)
{
    TResultado r;
    TExistentes existentes = lerExistentes(aIdEmpresa);
    gExistentes = &existentes;
    // Clears the shared pointer however the method is left, exceptions included, because it points
    // to a local variable. Being declared after existentes, it is destroyed before it.
    struct TLimpa
    {
        ~TLimpa() { gExistentes = nullptr; }
    } limpa;
    TNotasFiscais notas;
    for (int i = 0; i < aArquivos.size(); ++i) {
        if (aProgressoArquivo)
            aProgressoArquivo(i + 1, static_cast<int>(aArquivos.size()));
        // Counted before loading, so files that fail or hold no note are included.
        ++r.Lidos;
        const QString nome = QFileInfo(aArquivos.at(i)).fileName();
        try {
            // The same object is reused for all files; without the Clear, Items(0) could still be
            // a note from an earlier file.
            notas.Clear();
            notas.LoadFromFile(aArquivos.at(i));
            // A file without a note is passed over without an entry in Erros.
            if (notas.Count() == 0)
                continue;
            // Only the first note of each file is imported.
            doGravarProduto(notas.Items(0).NFe, aIdEmpresa, r, aProgressoItem);
        } catch (const std::exception& e) {
            // The file's products are not kept; the import goes on with the next file.
            r.Erros << nome + QStringLiteral(": ") + MensagemDe(e);
        }
    }
    return r;
}
