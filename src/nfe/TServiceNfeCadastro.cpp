/*
 * Prepares, totals, checks and stores the NF-e being edited, working on a header dataset and an
 * items dataset that the caller passes in. A header gets its columns from doEstrutura, and its
 * starting values from doNovoRegistro, or comes filled from doCarregarNfe. After a change in the
 * items, doCalculaTotalItens rewrites the header's sums and ends in doCalculaTotalNFe, which needs
 * those sums already in place. doDadosValidacao gathers what doValidarPreenchimento judges;
 * doGravar runs neither, only doConferirAutorizavel, and then hands both datasets to
 * TServiceNfe::doGravarNfe. Refusals are raised as exceptions, and the only state kept between
 * calls is the cached header structure.
 */
#include "TServiceNfeCadastro.h"

#include "TArredondamento.h"
#include "TServiceNfe.h"
#include "TSqlNfe.h"
#include "core/EErro.h"
#include "core/ERecusaCampo.h"
#include "data/TCacheMetadados.h"
#include "data/TConexaoBase.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "fiscal/xml/TChaveNFe.h"
#include "registries/TServiceEmissor.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// An absent column and a null one both read as empty text, so callers cannot tell them apart.
QString Texto(const TClientDataSet& aCDS, const QString& aCampo)
{
    const TField* f = aCDS.FindField(aCampo);
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// aPadrao stands in for an absent or null column only; a stored 0 is returned as 0.
int Inteiro(const TClientDataSet& aCDS, const QString& aCampo, int aPadrao = 0)
{
    const TField* f = aCDS.FindField(aCampo);
    return f && !f->IsNull() ? f->AsInteger() : aPadrao;
}

double Numero(const TClientDataSet& aCDS, const QString& aCampo)
{
    const TField* f = aCDS.FindField(aCampo);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The sum of an item column over every item, to the cent: the items hold cents, so this only drops the
// binary noise of adding doubles (a plain sum of 0.10 + 0.20 is 0.30000000000000004).
double Soma(const TClientDataSet& aItens, const QString& aCampo)
{
    // A null sum counts as 0.00, so the header column it feeds gets a zero and not a null.
    const QVariant s = aItens.Soma(aCampo);
    return s.isNull() ? 0.0 : TArredondamento::R2(s.toDouble());
}

// A column the dataset does not have is skipped without an error, so a misspelt name here shows up
// only as a value that never arrives.
void Atribuir(TClientDataSet& aCDS, const QString& aCampo, const QVariant& aValor)
{
    if (TField* f = aCDS.FindField(aCampo))
        f->SetValue(aValor);
}

// Rounds to the nearest cent instead of truncating: 0.29 * 100.0 is 28.999999999999996 in a
// double, and a plain cast would give 28 cents.
qint64 Centavos(double aValor) { return std::llround(aValor * 100.0); }

} // namespace

namespace {
// The header's columns with their marks, as the list query gives them.
struct TCampoModelo
{
    QString FieldName, DisplayLabel, DisplayFormat;
    TFieldType DataType;
    int Size, Precision, Tag;
    TProviderFlags ProviderFlags;
    bool ReadOnly, Required, Visible;
};
// Held as const in the cache and shared by later calls, so it keeps plain copies of the field
// properties and no reference to the dataset they were read from.
struct TEstruturaCabecalho
{
    std::vector<TCampoModelo> Campos;
};

// The database the structure was read from: another kind or file has its own column types.
QString chaveEstrutura()
{
    // The separator keeps neighbouring parts from running together: server "a1" with port "2" must
    // not give the same key as "a" with "12". A connection that is not a TConexaoBase leaves the
    // bare prefix as its key.
    QString chave = QStringLiteral("TServiceNfeCadastro::doEstrutura");
    if (auto* c = dynamic_cast<TConexaoBase*>(TdmDados::Conexao().get()))
        chave += QStringList { QString::number(c->TipoBanco()), QString::number(c->TipoEngine()), c->FServer(),
            c->FPorta(), c->FDatabase() }
                     .join(QChar(0x1f));
    return chave;
}
} // namespace

// Leaves aCabecalho with the list's columns and no rows, by one of two ways: the call that finds
// nothing in the cache runs the query on aCabecalho itself, and the others rebuild the fields from
// the cached copy.
void TServiceNfeCadastro::doEstrutura(TClientDataSet& aCabecalho)
{
    // Read once per process (every draft of a batch asks for it) and again after a change of structure.
    bool lida = false;
    const auto estrutura = TCacheMetadados::Obter<TEstruturaCabecalho>(
        chaveEstrutura(), [&]() -> std::shared_ptr<const TEstruturaCabecalho> {
            // The limit is 1 because 0 would bring every NF-e of the emitter; only the columns
            // matter, and the row that may come is dropped at once.
            TServiceNfe::doConsultar(QString(), aCabecalho, 1);
            aCabecalho.EmptyDataSet();
            lida = true;
            auto e = std::make_shared<TEstruturaCabecalho>();
            for (int i = 0; i < aCabecalho.FieldCount(); ++i) {
                const TField& f = aCabecalho.Fields(i);
                e->Campos.push_back({ f.FieldName, f.DisplayLabel, f.DisplayFormat, f.DataType, f.Size, f.Precision,
                    f.Tag, f.ProviderFlags, f.ReadOnly, f.Required, f.Visible });
            }
            return e;
        });
    // The loader ran on this very dataset, so its fields are already in place and must not be
    // built a second time.
    if (lida)
        return;
    aCabecalho.DisableControls();
    // Fields left from an earlier use go first, or the names added below would meet them. The
    // whole list is defined before CreateDataSet builds the dataset from it.
    aCabecalho.ClearFields();
    for (const TCampoModelo& modelo : estrutura->Campos) {
        TField& f = aCabecalho.AddField(modelo.FieldName, modelo.DataType, modelo.Size, modelo.Precision);
        f.ProviderFlags = modelo.ProviderFlags;
        f.Tag = modelo.Tag;
        f.DisplayLabel = modelo.DisplayLabel;
        f.DisplayFormat = modelo.DisplayFormat;
        f.ReadOnly = modelo.ReadOnly;
        f.Required = modelo.Required;
        f.Visible = modelo.Visible;
    }
    aCabecalho.CreateDataSet();
    aCabecalho.EnableControls();
}

// Fills the current row but neither inserts nor posts it. The caller puts the header in insert
// state beforehand, which is also what makes doGravarNfe treat it as a new NF-e.
void TServiceNfeCadastro::doNovoRegistro(
    TClientDataSet& aCabecalho, const TClientDataSet& aEmitente, const QDateTime& aAgora)
{
    const int idEmpresa = Inteiro(aEmitente, QStringLiteral("ID_EMPRESA"));
    const QString ambiente = TServiceEmissor::doAmbiente(aEmitente);
    // The number is the next one of the series it is stored under (a number of another series could
    // already be taken in this one).
    const int serie = TServiceEmissor::doSerieNovaNfe(aEmitente);
    Atribuir(aCabecalho, QStringLiteral("ID_EMPRESA"), idEmpresa);
    Atribuir(aCabecalho, QStringLiteral("SERIE"), serie);
    // Only a proposal: nothing is reserved, so two desks may show the same number until
    // doGravarNfe settles it. With 120 as the highest number stored and 200 in the emitter's
    // NUMERO_NOTA, the proposal is 200.
    Atribuir(aCabecalho, QStringLiteral("NUMERO"), TServiceNfe::doGeraNumeroNfe(idEmpresa, serie, ambiente));
    Atribuir(aCabecalho, QStringLiteral("AMBIENTE"), ambiente);
    Atribuir(aCabecalho, QStringLiteral("SITUACAO"), QStringLiteral("A"));
    Atribuir(aCabecalho, QStringLiteral("DT_EMISSAO"), aAgora);
    Atribuir(aCabecalho, QStringLiteral("DTHR_SAIDA"), aAgora);
    Atribuir(aCabecalho, QStringLiteral("TIPO_NFE"), 1);
    Atribuir(aCabecalho, QStringLiteral("TIPO_EMISSAO"), 1);
    // The column counts from 1, while doValidarPreenchimento works with a value counted from 0:
    // this 1 reaches it as 0 through doDadosValidacao.
    Atribuir(aCabecalho, QStringLiteral("FINALIDADE"), 1);
    Atribuir(aCabecalho, QStringLiteral("FORMA_PAGAMENTO"), 0);
    Atribuir(aCabecalho, QStringLiteral("TIPOFRETE"), 1);
    Atribuir(aCabecalho, QStringLiteral("DESTINO_OPERACAO"), 0);
    Atribuir(aCabecalho, QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"), 0);
    Atribuir(aCabecalho, QStringLiteral("VOL_PESOLIQUIDO"), 0);
    Atribuir(aCabecalho, QStringLiteral("USAR_ENDERECO_ENTREGA"), 0);
    Atribuir(aCabecalho, QStringLiteral("VL_DESCONTO"), 0);
    // The upper bound is exclusive, so the draw runs from 0 to 99999998 and never has more than
    // eight digits.
    Atribuir(aCabecalho, QStringLiteral("CODIGO_NUMERICO"), int(QRandomGenerator::global()->bounded(99999999)));
}

// On true the dataset stands on the NF-e asked for, and the caller must not move it before
// editing. On false other rows may still be loaded with the cursor on one of them, so the result
// has to be tested. The query has no limit because rows come by number, newest first: a search for
// 12 may list NF-e 500 of a client with "12" in the name ahead of NF-e 12.
bool TServiceNfeCadastro::doCarregarNfe(int aNumero, int aSerie, const QString& aAmbiente, TClientDataSet& aCabecalho)
{
    // the list's own query (its columns and marks), narrowed by the number; the name search it also runs may
    // bring other NF-e, which stay unused beside the one the window edits
    TServiceNfe::doConsultar(QString::number(aNumero), aCabecalho, 0);
    // Record numbers start at 1. Series and environment are compared too, because the same number
    // can exist once in each combination of them.
    for (int i = 1; i <= aCabecalho.RecordCount(); ++i) {
        aCabecalho.SetRecNo(i);
        if (aCabecalho.FieldByName(QStringLiteral("NUMERO")).AsInteger() == aNumero
            && aCabecalho.FieldByName(QStringLiteral("SERIE")).AsInteger() == aSerie
            && aCabecalho.FieldByName(QStringLiteral("AMBIENTE")).AsString().trimmed() == aAmbiente.trimmed())
            return true;
    }
    return false;
}

void TServiceNfeCadastro::doConsultarNaturezas(TClientDataSet& aCDS)
{
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_NATOPERACAO ORDER BY DESCRICAO"), aCDS);
}

void TServiceNfeCadastro::doConsultarMeiosPagamento(TClientDataSet& aCDS)
{
    TServiceGeral::doOpenConsulta(
        QStringLiteral("SELECT CODIGO, DESCRICAO FROM TB_FORMA_PAGAMENTO ORDER BY CODIGO"), aCDS);
}

// The cast column keeps the name DESCRICAO, which doMensagemPadrao looks up in this result
// together with MENSAGEM_PADRAO.
void TServiceNfeCadastro::doConsultarMensagens(TClientDataSet& aCDS)
{
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT CAST(DESCRICAO AS VARCHAR(3000)) AS DESCRICAO, "
                                                 "MENSAGEM_PADRAO FROM TB_MENSAGEM_ADICIONAL ORDER BY DESCRICAO"),
        aCDS);
}

void TServiceNfeCadastro::doConsultarTransportadoras(TClientDataSet& aCDS)
{
    TServiceGeral::doOpenConsulta(
        QStringLiteral("SELECT ID_TRANSPORTADORA, RAZAO_SOCIAL FROM TB_TRANSPORTADORA ORDER BY ID_TRANSPORTADORA"),
        aCDS);
}

// Returns the first message marked 1 in the dataset's order, so with two marked the one listed
// earlier wins; a closed dataset or no mark gives an empty text. Rows are read by index, which
// leaves the cursor where the user has it.
QString TServiceNfeCadastro::doMensagemPadrao(TClientDataSet& aMensagens)
{
    if (!aMensagens.Active())
        return QString();
    for (int i = 0; i < aMensagens.RecordCount(); ++i) {
        const TField& padrao = aMensagens.FieldByName(QStringLiteral("MENSAGEM_PADRAO"));
        if (aMensagens.Valor(i, padrao.Index()).toInt() == 1)
            return aMensagens.Valor(i, aMensagens.FieldByName(QStringLiteral("DESCRICAO")).Index()).toString();
    }
    return QString();
}

// Case and outer spaces do not count: " sp" against "SP" gives 0. Any other difference gives 1,
// including a client whose state is still empty.
int TServiceNfeCadastro::doDestinoOperacao(const QString& aUfCliente, const QString& aUfEmitente)
{
    return aUfCliente.trimmed().compare(aUfEmitente.trimmed(), Qt::CaseInsensitive) != 0 ? 1 : 0;
}

// Rewrites the header's sums from all the items instead of adding differences, so calling it again
// gives the same result. The header is left in edit or insert state; posting is up to the caller.
void TServiceNfeCadastro::doCalculaTotalItens(
    TClientDataSet& aCabecalho, const TClientDataSet& aItens, bool aRecalculaDesconto)
{
    // Each pair is the header column and then the item column summed into it. Several names differ
    // between the two sides (VL_OUTRAS from VL_OUTROS, IBSCBS_V_CBS from IBSCBS_V_FED), so the
    // order inside a pair matters.
    static const std::pair<const char*, const char*> kTotais[] = {
        { "VL_BASE_ICMS", "ICMS_VBASE" },
        { "VL_ICMS", "ICMS_VIMPOSTO" },
        { "VL_BASE_ICMS_ST", "ICMSST_VBASE" },
        { "VL_ICMS_ST", "ICMSST_VIMPOSTO" },
        { "VL_PRODUTOS", "SUB_TOTAL" },
        { "VL_FRETE", "VL_FRETE" },
        { "VL_SEGURO", "VL_SEGURO" },
        { "VL_OUTRAS", "VL_OUTROS" },
        { "VL_IPI", "IPI_VIMPOSTO" },
        { "VL_PIS", "PIS_VIMPOSTO" },
        { "VL_COFINS", "COFINS_VIMPOSTO" },
        { "VL_APROXI_IMPOSTO", "VAPROXI_IMPOSTO" },
        { "VL_IPI_DEVOLUCAO", "IPI_VDEVOLUCAO" },
        { "V_ICMS_UF_DEST", "V_ICMS_UF_DEST" },
        { "V_ICMS_UF_REMET", "V_ICMS_UF_REMET" },
        { "IBSCBS_V_DIF_UF", "IBSCBS_V_DIF_UF" },
        { "IBSCBS_V_IBS_UF", "IBSCBS_V_UF" },
        { "IBSCBS_V_DIF_MUN", "IBSCBS_V_DIF_MUN" },
        { "IBSCBS_V_IBS_MUN", "IBSCBS_V_MUN" },
        { "IBSCBS_V_CBS", "IBSCBS_V_FED" },
        { "IBSCBS_V_DIF_CBS", "IBSCBS_V_DIF_FED" },
        { "IBSCBS_V_NF_TOTAL", "V_ITEM" },
        { "IBSCBS_V_BC", "IBSCBS_V_BC" },
        { "IBSCBS_V_IBS", "IBSCBS_V_IBS" },
    };
    // Only a row at rest is opened for editing; one already being inserted or edited keeps its
    // state and its pending values.
    if (aCabecalho.State() == TDataSetState::dsBrowse)
        aCabecalho.Edit();
    for (const auto& [cabecalho, item] : kTotais)
        Atribuir(aCabecalho, QLatin1String(cabecalho), Soma(aItens, QLatin1String(item)));
    // With false the header keeps its own VL_DESCONTO, even where it differs from the sum of the
    // items.
    if (aRecalculaDesconto)
        Atribuir(aCabecalho, QStringLiteral("VL_DESCONTO"), Soma(aItens, QStringLiteral("VL_DESCONTO")));
    // Comes last because the grand total reads VL_IPI, VL_IPI_DEVOLUCAO and VL_ICMS_ST from the
    // header, which the loop above has just refreshed.
    doCalculaTotalNFe(aCabecalho, aItens);
}

double TServiceNfeCadastro::doCalculaTotalNFe(TClientDataSet& aCabecalho, const TClientDataSet& aItens)
{
    if (aCabecalho.State() == TDataSetState::dsBrowse)
        aCabecalho.Edit();
    // Items totalling 100.00 with IPI 5.00, no returned IPI and ICMS ST 12.50 give 117.50.
    // Freight, insurance, other costs and discount are not added here: they count only as far as
    // each item's VL_TOTAL already includes them.
    const double total = TArredondamento::R2(Soma(aItens, QStringLiteral("VL_TOTAL"))
        + Numero(aCabecalho, QStringLiteral("VL_IPI")) + Numero(aCabecalho, QStringLiteral("VL_IPI_DEVOLUCAO"))
        + Numero(aCabecalho, QStringLiteral("VL_ICMS_ST")));
    Atribuir(aCabecalho, QStringLiteral("VL_TOTAL_NF"), total);
    return total;
}

// Gives each item its discount back and restores the cursor at the end. The header is not touched,
// so its totals have to be calculated again afterwards.
void TServiceNfeCadastro::doZerarDescontoItens(TClientDataSet& aItens)
{
    if (!aItens.Active() || aItens.IsEmpty())
        return;
    const int atual = aItens.RecNo();
    for (aItens.First(); !aItens.Eof(); aItens.Next()) {
        aItens.Edit();
        TField& total = aItens.FieldByName(QStringLiteral("VL_TOTAL"));
        TField& desconto = aItens.FieldByName(QStringLiteral("VL_DESCONTO"));
        // An item with total 90.00 and discount 10.00 goes back to 100.00. The total must be set
        // before the discount is cleared, since the sum reads the old discount; a second run adds
        // 0 and changes nothing.
        total.SetValue(TArredondamento::R2(total.AsFloat() + desconto.AsFloat()));
        desconto.SetValue(0);
        aItens.Post();
    }
    aItens.SetRecNo(atual);
}

// Spreads aDesconto over the items in proportion to SUB_TOTAL so that the shares add up to it
// exactly. Every refusal comes before the first edit, so a refused discount leaves the items as
// they were.
void TServiceNfeCadastro::doRatearDesconto(
    TClientDataSet& aItens, double aDesconto, const std::function<void(TClientDataSet&)>& aRecalcular)
{
    if (aDesconto < 0)
        throw EErro(QStringLiteral("O DESCONTO não pode ser negativo !"));
    if (!aItens.Active() || aItens.IsEmpty())
        throw EErro(QStringLiteral("Não existem produtos para ratear o desconto !"));
    const int n = aItens.RecordCount();
    const int coluna = aItens.FieldByName(QStringLiteral("SUB_TOTAL")).Index();
    std::vector<qint64> valores(static_cast<size_t>(n));
    // Works in whole cents from here on, so comparisons and sums carry no binary noise. Reading by
    // row index does not move the cursor.
    for (int i = 0; i < n; ++i)
        valores[size_t(i)] = Centavos(aItens.Valor(i, coluna).toDouble());
    const qint64 total = std::accumulate(valores.begin(), valores.end(), qint64(0));
    const qint64 desconto = Centavos(aDesconto);
    // Also guards the division below, which would otherwise divide by zero when all the items are
    // worth nothing.
    if (total <= 0)
        throw EErro(QStringLiteral("Não existe VALOR dos produtos para ratear o desconto !"));
    // A discount equal to the whole value is accepted. This limit is also what lets the loop
    // handing out the remaining cents finish: while cents are left, the shares add up to less than
    // the items, so some item still has room.
    if (desconto > total)
        throw EErro(QStringLiteral("O DESCONTO (R$ %1) é maior que o valor dos produtos (R$ %2) !")
                        .arg(QString::number(aDesconto, 'f', 2).replace(u'.', u','),
                            QString::number(total / 100.0, 'f', 2).replace(u'.', u',')));
    // Each share truncated to the cent (integer cents: exact), then the cents left one by one to the largest
    // items that can still take them.
    std::vector<qint64> partes(static_cast<size_t>(n));
    qint64 distribuido = 0;
    for (size_t i = 0; i < size_t(n); ++i) {
        // The product of two amounts in cents may not fit in 64 bits, hence the wider type. A
        // discount of 1.00 over three items of 10.00 gives 100 * 1000 / 3000 = 33 cents each, 99
        // in all.
        partes[i] = static_cast<qint64>((static_cast<__int128>(desconto) * valores[i]) / total);
        distribuido += partes[i];
    }
    std::vector<size_t> ordem(static_cast<size_t>(n));
    std::iota(ordem.begin(), ordem.end(), size_t(0));
    // The sort is stable, so items of equal value keep their order and the same input always
    // spreads the same way.
    std::stable_sort(ordem.begin(), ordem.end(), [&](size_t a, size_t b) { return valores[a] > valores[b]; });
    // In the example of three equal items one cent is left and goes to the first, giving 0.34,
    // 0.33 and 0.33. An item whose share already equals its value is passed over, so no discount
    // exceeds its item.
    for (qint64 resto = desconto - distribuido; resto > 0;)
        for (size_t i : ordem) {
            if (resto == 0)
                break;
            if (partes[i] < valores[i]) {
                ++partes[i];
                --resto;
            }
        }
    const int atual = aItens.RecNo();
    for (int i = 0; i < n; ++i) {
        aItens.SetRecNo(i + 1);
        aItens.Edit();
        // Replaces the item's earlier discount instead of adding to it. VL_TOTAL and the taxes are
        // not adjusted here; that is left to aRecalcular.
        aItens.FieldByName(QStringLiteral("VL_DESCONTO")).SetValue(partes[size_t(i)] / 100.0);
        // Runs while the row is still in edit, so what it changes is posted together with the
        // discount. It must leave the cursor on this row, because the Post below acts on the
        // current one.
        if (aRecalcular)
            aRecalcular(aItens);
        aItens.Post();
    }
    aItens.SetRecNo(atual);
}

QStringList TServiceNfeCadastro::doChavesReferenciadas(const QString& aTexto)
{
    QStringList chaves;
    // A run of separators counts as one and empty parts are dropped, so "K1; K2" and the two keys
    // on separate lines give the same list. Nothing is validated here: doValidarPreenchimento does
    // that key by key.
    for (const QString& parte : aTexto.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts))
        chaves << parte.trimmed();
    return chaves;
}

// Stops at the first refusal, so the order of the tests decides which message the user sees. The
// second argument of ERecusaCampo names the column at fault.
void TServiceNfeCadastro::doValidarPreenchimento(const TValidacaoNfe& aDados)
{
    // Null, blank and 0 all count as not chosen; text that is not a number converts to 0 and is
    // refused as well.
    const bool semNatureza = aDados.IdNatOperacao.isNull() || aDados.IdNatOperacao.toString().trimmed().isEmpty()
        || aDados.IdNatOperacao.toLongLong() == 0;
    if (semNatureza)
        throw ERecusaCampo(QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !"), QStringLiteral("ID_NATOPERACAO"));
    if (aDados.Cliente.trimmed().isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a RAZÃO SOCIAL do cliente !"), QStringLiteral("NOME"));
    if (aDados.MeioPagamento.trimmed().isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o MEIO DE PAGAMENTO !"), QStringLiteral("MEIO_PAGAMENTO"));
    // Finalidade is counted from 0 here, so 0 is a stored FINALIDADE of 1 and the 3 tested below
    // is a stored 4. The text is demanded only when all four conditions hold.
    if (aDados.TipoNfe == 1 && aDados.Finalidade == 0 && aDados.Observacao.trimmed().isEmpty() && aDados.EmpresaSimples)
        throw ERecusaCampo(QStringLiteral("Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"),
            QStringLiteral("OBSERVACAO"));
    if (aDados.Finalidade == 3 && aDados.NfeReferenciada.trimmed().isEmpty())
        throw ERecusaCampo(
            QStringLiteral("Informe as NOTAS REFERENCIADAS para devolução !"), QStringLiteral("NFE_REFERENCIADA"));
    // An empty means of payment was refused earlier with its own message, so this test meets only
    // a filled one.
    if (aDados.Finalidade == 3 && aDados.MeioPagamento.trimmed() != QLatin1String("90"))
        throw ERecusaCampo(QStringLiteral("MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"),
            QStringLiteral("MEIO_PAGAMENTO"));
    // A name typed but no client chosen would leave the NF-e without a recipient.
    if (aDados.IdPessoa.isNull() || aDados.IdPessoa.toLongLong() <= 0)
        throw ERecusaCampo(QStringLiteral("Selecione o CLIENTE na lista da pesquisa !"), QStringLiteral("NOME"));
    // Runs whatever the Finalidade: references are optional outside a return, but those given must
    // be valid keys. An empty text yields no keys and passes.
    for (const QString& chave : doChavesReferenciadas(aDados.NfeReferenciada))
        if (!TChaveNFe::IsChaveValida(chave))
            throw ERecusaCampo(QStringLiteral("Chave de acesso referenciada inválida: %1 !").arg(chave),
                QStringLiteral("NFE_REFERENCIADA"));
    // Delivery on the day of issue is accepted, and the test is skipped when either date is
    // missing.
    if (aDados.PrevisaoEntrega.isValid() && aDados.Emissao.isValid() && aDados.PrevisaoEntrega < aDados.Emissao)
        throw ERecusaCampo(QStringLiteral("A DATA PREVISÃO DE ENTREGA deve ser maior ou igual à data de emissão !"),
            QStringLiteral("D_PREV_ENTREGA"));
}

// aCliente comes from the caller and not from the header, so the name typed and the client chosen
// (ID_PESSOA) can be checked apart.
TValidacaoNfe TServiceNfeCadastro::doDadosValidacao(
    const TClientDataSet& aCabecalho, const QString& aCliente, int aIdEmpresa)
{
    TValidacaoNfe d;
    const TField* natureza = aCabecalho.FindField(QStringLiteral("ID_NATOPERACAO"));
    d.IdNatOperacao = natureza ? natureza->Value() : QVariant();
    d.Cliente = aCliente;
    const TField* pessoa = aCabecalho.FindField(QStringLiteral("ID_PESSOA"));
    d.IdPessoa = pessoa ? pessoa->Value() : QVariant();
    d.MeioPagamento = Texto(aCabecalho, QStringLiteral("MEIO_PAGAMENTO"));
    d.TipoNfe = Inteiro(aCabecalho, QStringLiteral("TIPO_NFE"), 1);
    // Turns the stored 1 to 4 into 0 to 3, with an absent or null column read as 1 and so giving
    // 0. Values outside are pulled to the nearest end: 0 gives 0, and 9 gives 3, which is then
    // checked as a return.
    d.Finalidade = std::clamp(Inteiro(aCabecalho, QStringLiteral("FINALIDADE"), 1) - 1, 0, 3);
    d.Observacao = Texto(aCabecalho, QStringLiteral("OBSERVACAO"));
    d.NfeReferenciada = Texto(aCabecalho, QStringLiteral("NFE_REFERENCIADA"));
    d.EmpresaSimples = TServiceGeral::IsEmpresaSimplesNacional(aIdEmpresa);
    // The time is dropped: an issue at 15:00 must not make a delivery on the same day look
    // earlier.
    if (const TField* f = aCabecalho.FindField(QStringLiteral("DT_EMISSAO")); f && !f->IsNull())
        d.Emissao = f->AsDateTime().date();
    if (const TField* f = aCabecalho.FindField(QStringLiteral("D_PREV_ENTREGA")); f && !f->IsNull())
        d.PrevisaoEntrega = f->AsDate();
    return d;
}

// The check raises before anything is written. Use the number returned from here on, since it may
// differ from the one the header carried.
int TServiceNfeCadastro::doGravar(TClientDataSet& aCabecalho, TClientDataSet& aItens)
{
    doConferirAutorizavel(aCabecalho, aItens);
    return TServiceNfe::doGravarNfe(aCabecalho, aItens);
}

void TServiceNfeCadastro::doConferirAutorizavel(const TClientDataSet& aCabecalho, const TClientDataSet& aItens)
{
    constexpr int MAXIMO_ITENS = 990;
    // Exactly 990 items still pass.
    if (aItens.Active() && aItens.RecordCount() > MAXIMO_ITENS)
        throw EErro(QStringLiteral("A NF-e aceita no máximo %1 itens (esta tem %2).")
                        .arg(MAXIMO_ITENS)
                        .arg(aItens.RecordCount()));
    // Texts typed or pasted: the XML of the NF-e cannot carry control characters other than line breaks.
    const auto textos = [](const TClientDataSet& aCDS, int aLinha, const QString& aPrefixo) {
        // A negative aLinha reads the current values of the fields; otherwise the row is read by
        // index, counted from 0, without moving the cursor.
        for (int c = 0; c < aCDS.FieldCount(); ++c) {
            const TField& f = aCDS.Fields(c);
            // Columns with XML in their name hold whole documents and not typed text, so they are
            // left out.
            if (!f.IsTexto() || f.FieldName.contains(QLatin1String("XML")))
                continue;
            const QString t = (aLinha < 0 ? f.Value() : aCDS.Valor(aLinha, c)).toString();
            for (int i = 0; i < t.size(); ++i) {
                const char16_t u = t.at(i).unicode();
                // A tab is refused too: "AB", a tab and "C" report code 9 at position 3. Only a
                // header refusal names its column as the field; an item's passes an empty field
                // name and relies on the "Item 2." prefix in the message.
                if ((u < 0x20 && u != u'\n' && u != u'\r') || (u >= 0x7f && u <= 0x9f) || u == 0xfffe || u == 0xffff)
                    throw ERecusaCampo(QStringLiteral("%1%2: caractere de controle (código %3) na posição %4; só "
                                                      "quebras de linha são aceitas no texto.")
                                           .arg(aPrefixo, f.FieldName)
                                           .arg(int(u))
                                           .arg(i + 1),
                        aPrefixo.isEmpty() ? f.FieldName : QString());
            }
        }
    };
    if (aCabecalho.Active()) {
        textos(aCabecalho, -1, QString()); // the current row, even while it is being inserted
        if (const TField* f = aCabecalho.FindField(QStringLiteral("DT_EMISSAO")); f) {
            const QVariant v = f->Value();
            const QDate data = v.toDate();
            // The upper limit moves with the clock: during 2030 it is 31/12/2031. A null date, or
            // a value that does not convert to one, is not refused here.
            const QDate minimo(2000, 1, 1), maximo(QDate::currentDate().year() + 1, 12, 31);
            if (!v.isNull() && data.isValid() && (data < minimo || data > maximo))
                throw ERecusaCampo(
                    QStringLiteral("DT_EMISSAO: a data %1 está fora do intervalo aceito (%2 a %3).")
                        .arg(data.toString(QStringLiteral("dd/MM/yyyy")), minimo.toString(QStringLiteral("dd/MM/yyyy")),
                            maximo.toString(QStringLiteral("dd/MM/yyyy"))),
                    QStringLiteral("DT_EMISSAO"));
        }
    }
    if (aItens.Active())
        for (int i = 0; i < aItens.RecordCount(); ++i)
            textos(aItens, i, QStringLiteral("Item %1.").arg(i + 1));
}

void TServiceNfeCadastro::doListar(const QString& aSituacao, int aLimite, TClientDataSet& aCDS)
{
    iDatasetPtr ds = TSqlNfe::Novo();
    // The left join keeps an NF-e whose client is not found, with NOME null; an inner join would
    // drop it from the list.
    ds->Select(QStringLiteral("N.NUMERO, N.SERIE, N.AMBIENTE, N.SITUACAO, N.DT_EMISSAO, P.NOME, N.VL_TOTAL_NF, "
                              "N.CHAVE_ACESSO"))
        .From(QStringLiteral("TB_NFE N"))
        .LeftJoin(QStringLiteral("TB_PESSOA P"), QStringLiteral("P.ID_PESSOA"), QStringLiteral("N.ID_PESSOA"))
        .Where(QStringLiteral("N.ID_EMPRESA = :ID_EMPRESA"))
        .ParamInteger(QStringLiteral("ID_EMPRESA"), TSqlNfe::EmpresaEmUso());
    // A blank status lists them all. Otherwise it is trimmed and put in upper case, so "a" finds
    // the NF-e stored as A.
    if (!aSituacao.trimmed().isEmpty())
        ds->WhereAdd(QStringLiteral("AND N.SITUACAO = :SITUACAO"))
            .ParamString(QStringLiteral("SITUACAO"), aSituacao.trimmed().toUpper());
    ds->OrderDesc(QStringLiteral("N.NUMERO"));
    // Zero or less means no limit. With one, the descending order makes the highest numbers the
    // ones kept.
    if (aLimite > 0)
        ds->Limit(aLimite);
    ds->OpenSQL(&aCDS);
}
