/*
 * Keeps NF-e headers in TB_NFE and their items in TB_NFE_ITEM: it lists, loads, numbers, saves,
 * clones and deletes them and records what the authority answered. A save turns the current
 * dataset row into a parameterised command (MontaInsert or MontaUpdate), and header and items run
 * in one transaction; the datasets are marked as saved only after the commit. The SITUACAO letter
 * in the database, not the one on screen, decides what is allowed. A note is edited while in
 * digitation, doMarcarEnvio takes it from 'A' to 'T' for sending, and doGravarStatus then stores a
 * result with its letter. Rows are addressed by company, environment, series and number, the
 * company mostly being the emitter in use.
 */
#include "TServiceNfe.h"

#include "TServiceNfeItem.h"
#include "TSituacaoNfe.h"
#include "TSqlNfe.h"
#include "core/EErro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperDataSet.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

#include <QRandomGenerator>
#include <QUuid>
#include <map>

// Clock behind the issue and exit times of a clone. It is a replaceable function shared by the
// whole program, so a fixed time can be put in its place; the replacement must be callable, as
// doClonarNFe calls it without a test.
std::function<QDateTime()> TServiceNfe::Relogio = [] { return QDateTime::currentDateTime(); };

namespace {

// The list names its columns instead of using N.*, which leaves out XML, so a search does not load
// every stored document; the doCapturaXML methods fetch that one on demand. doConsultar reaches
// the key, NUMERO and the two weights by name after opening, so these must stay in the list.
const QString kColunasLista = QStringLiteral(
    "N.ID_EMPRESA, N.SERIE, N.NUMERO, N.AMBIENTE, N.SITUACAO, N.CHAVE_ACESSO, N.ID_PESSOA, N.ID_NATOPERACAO, "
    "N.DT_EMISSAO, N.DTHR_SAIDA, N.TIPO_NFE, N.TIPO_EMISSAO, N.FINALIDADE, N.FORMA_PAGAMENTO, N.MEIO_PAGAMENTO, "
    "N.TIPOFRETE, N.DESTINO_OPERACAO, N.CLIENTE_CONSUMIDOR_FINAL, N.TIPO_ATENDIMENTO, N.USAR_ENDERECO_ENTREGA, "
    "N.PEDIDO, N.OBSERVACAO, N.NFE_REFERENCIADA, N.ID_TRANSPORTADORA, N.CARRO_PLACA, N.CARRO_PLACA_UF, N.RNTC, "
    "N.VOL_QUANTIDADE, N.VOL_ESPECIE, N.VOL_MARCA, N.VOL_NUMERO, N.VOL_PESOLIQUIDO, N.VOL_PESOBRUTO, "
    "N.VL_PRODUTOS, N.VL_DESCONTO, N.VL_FRETE, N.VL_SEGURO, N.VL_OUTRAS, N.VL_BASE_ICMS, N.VL_ICMS, "
    "N.VL_BASE_ICMS_ST, N.VL_ICMS_ST, N.VL_IPI, N.VL_IPI_DEVOLUCAO, N.VL_PIS, N.VL_COFINS, N.V_ICMS_UF_DEST, "
    "N.V_ICMS_UF_REMET, N.VL_APROXI_IMPOSTO, N.VL_TOTAL_NF, N.IBSCBS_V_BC, N.IBSCBS_V_IBS, N.IBSCBS_V_IBS_UF, "
    "N.IBSCBS_V_IBS_MUN, N.IBSCBS_V_CBS, N.IBSCBS_V_DIF_UF, N.IBSCBS_V_DIF_MUN, N.IBSCBS_V_DIF_CBS, "
    "N.IBSCBS_V_NF_TOTAL, N.TP_NF_CREDITO, N.TP_NF_DEBITO, N.TP_ENTE_GOV, N.TP_OPER_GOV, N.P_REDUTOR, "
    "N.D_PREV_ENTREGA, N.TP_GUIA, N.UF_GUIA, N.SERIE_GUIA, N.N_GUIA, N.CODIGO_NUMERICO, N.DHRECBTO, N.NPROT, "
    "N.PROTOCOLO, N.CSTAT, N.XMOTIVO");

// The four columns that together identify an NF-e: the same number may exist in another series or
// environment. They mark key fields, are copied from header to items, and address updates;
// MontaUpdate leaves them out of the SET part.
const QStringList kChaves
    = { QStringLiteral("ID_EMPRESA"), QStringLiteral("AMBIENTE"), QStringLiteral("SERIE"), QStringLiteral("NUMERO") };
// Columns a header query carries that TB_NFE does not have.
const QStringList kCabecalhoNaoGravados
    = { QStringLiteral("NOME"), QStringLiteral("EMAIL"), QStringLiteral("NATUREZA_OPERACAO") };

iDatasetPtr Ds() { return TSqlNfe::Novo(); }
int EmpresaEmUso() { return TSqlNfe::EmpresaEmUso(); }

// A column the dataset does not have gives an invalid QVariant, which reads as 0 or as empty text.
// Callers therefore treat "no such column" and "not filled in" alike.
QVariant Valor(const TClientDataSet& aCDS, const QString& aCampo)
{
    const TField* f = aCDS.FindField(aCampo);
    return f ? f->Value() : QVariant();
}

// Sets a column in any state of the dataset (a posted row is edited and posted again).
void AtribuirGravando(TClientDataSet& aCDS, const QString& aCampo, const QVariant& aValor)
{
    TField* f = aCDS.FindField(aCampo);
    // Datasets come from different queries, so a column may be absent; the assignment is then
    // skipped without an error.
    if (!f)
        return;
    // A row already being edited or inserted is left in that state, for the caller to post or
    // cancel. Only a row at rest gets its own Edit and Post here.
    const bool emEdicao = aCDS.State() == TDataSetState::dsEdit || aCDS.State() == TDataSetState::dsInsert;
    if (emEdicao) {
        f->SetValue(aValor);
        return;
    }
    aCDS.Edit();
    f->SetValue(aValor);
    aCDS.Post();
}

// A field stays out of INSERT and UPDATE when its provider flags are zero, as doConsultar sets for
// the joined NOME and EMAIL, or when its name is in the caller's list, whatever its case.
bool IsGravavel(const TField& aCampo, const QStringList& aNaoGravados)
{
    return aCampo.ProviderFlags != 0 && !aNaoGravados.contains(aCampo.FieldName, Qt::CaseInsensitive);
}

// One statement with its parameters. An empty Sql means there is nothing to write, and Executar
// skips it.
struct TComando
{
    QString Sql;
    TParametros Parametros;
};

// INSERT of the current row: every written column that is not null (read from the edit buffer too).
TComando MontaInsert(const QString& aTabela, const TClientDataSet& aCDS, const QStringList& aNaoGravados)
{
    QStringList colunas, valores;
    TComando c;
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField& f = aCDS.Fields(i);
        // Null columns are left out rather than sent as NULL, so a default defined in the database
        // applies to them. With only SERIE = 1 and NUMERO = 7 filled, the text is "INSERT INTO
        // TB_NFE (SERIE, NUMERO) VALUES (:SERIE, :NUMERO)".
        if (!IsGravavel(f, aNaoGravados) || f.IsNull())
            continue;
        colunas << f.FieldName;
        valores << QLatin1Char(':') + f.FieldName;
        c.Parametros << THelperDataSet::doParametroDoCampo(f);
    }
    c.Sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(aTabela, colunas.join(QStringLiteral(", ")), valores.join(QStringLiteral(", ")));
    return c;
}

// UPDATE of the columns changed since the row was loaded (and those marked always written), addressed by
// aChaves with the values the row was loaded with. Empty when nothing changed.
TComando MontaUpdate(
    const QString& aTabela, const TClientDataSet& aCDS, const QStringList& aChaves, const QStringList& aNaoGravados)
{
    TComando c;
    QStringList sets, where;
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField& f = aCDS.Fields(i);
        // Key columns appear only in the WHERE part, so an update never moves a row to another
        // key, even if the dataset's key was altered.
        if (!IsGravavel(f, aNaoGravados) || aChaves.contains(f.FieldName, Qt::CaseInsensitive))
            continue;
        if (!THelperDataSet::doUsaCampoNoUpdate(f))
            continue;
        sets << f.FieldName + QStringLiteral(" = :") + f.FieldName;
        c.Parametros << THelperDataSet::doParametroDoCampo(f);
    }
    // Returning before the text is built leaves Sql empty, which avoids a statement with an empty
    // SET list.
    if (sets.isEmpty())
        return c;
    for (const QString& chave : aChaves) {
        const TField& f = aCDS.FieldByName(chave);
        // The loaded value finds the row even when the key was changed on screen; the current
        // value serves only when there is no old one. The CHAVE_ prefix keeps these parameters
        // apart from those of the SET part, as in "WHERE SERIE = :CHAVE_SERIE AND NUMERO =
        // :CHAVE_NUMERO".
        const QVariant antigo = f.OldValue();
        where << chave + QStringLiteral(" = :CHAVE_") + chave;
        TParametro p = THelperDataSet::doParametroDoCampo(f);
        p.Nome = QStringLiteral("CHAVE_") + chave;
        if (antigo.isValid() && !antigo.isNull())
            p.Valor = antigo;
        c.Parametros << p;
    }
    c.Sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(aTabela, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    return c;
}

// Opens no transaction itself. Callers hold a TTransacao around it, so that header and items are
// confirmed together.
void Executar(const TComando& aComando)
{
    if (!aComando.Sql.isEmpty())
        Ds()->Sql(aComando.Sql).SetParams(aComando.Parametros).ExecSQL();
}

// The status letter of a stored NF-e of the emitter in use; empty when there is no such row.
QString SituacaoGravada(int aNumero, int aSerie, const QString& aAmbiente)
{
    auto cds
        = TSqlNfe::doComChave(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE "
                                             "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"),
            EmpresaEmUso(), aSerie, aNumero, aAmbiente)
              ->OpenSQLToCDS();
    if (cds->IsEmpty())
        return QString();
    const QString letra = cds->Fields(0).AsString().trimmed();
    // A stored row with a blank letter counts as in digitation. This keeps the empty result free
    // to mean "no such row", which doGravarNfe and doExcluir rely on.
    return letra.isEmpty() ? QStringLiteral("A") : letra;
}

QString Identificacao(int aNumero, int aSerie) { return TSqlNfe::doIdentificacao(aNumero, aSerie); }

// Processed NF-e keep the authority's answer: only a cancellation or an adjustment moves them.
void ExigirNaoProcessada(int aNumero, int aSerie, const QString& aAmbiente, const QString& aNovaSituacao)
{
    const QString atual = SituacaoGravada(aNumero, aSerie, aAmbiente);
    const TStatusNfe status = TSituacaoNfe::doStatusNfe(atual);
    // Writing the same letter again is let through, so an answer can be stored twice; a processed
    // note in 'E' accepts another 'E' but no different letter. The comparison ignores case.
    if (TSituacaoNfe::IsProcessada(status) && atual.toUpper() != aNovaSituacao.toUpper())
        throw EErro(QStringLiteral("%1 está %2: a situação só muda por cancelamento ou ajuste do suporte !")
                        .arg(Identificacao(aNumero, aSerie), TSituacaoNfe::doLegenda(status)));
}

// Asks about the company given, not the emitter in use, because InserirNova checks the key that
// its header carries.
bool IsNumeroOcupado(int aIdEmpresa, int aSerie, int aNumero, const QString& aAmbiente)
{
    return TSqlNfe::doComChave(QStringLiteral("SELECT COUNT(*) FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE "
                                              "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"),
               aIdEmpresa, aSerie, aNumero, aAmbiente)
               ->ToResultInteger()
        > 0;
}

// Inserts the items whose rows aInserir accepts, one prepared statement per set of filled columns.
void InserirItens(TClientDataSet& aItens, const std::function<bool()>& aInserir)
{
    // Keyed by the list of filled columns; each entry holds one INSERT text and the rows to run
    // through it. If items 1 and 3 fill the same columns and item 2 fills one more, there are two
    // statements, the first with two rows.
    std::map<QString, std::pair<QString, QList<QVariantList>>> lotes;
    const QStringList& naoGravados = TServiceNfeItem::CamposNaoGravados();
    for (aItens.First(); !aItens.Eof(); aItens.Next()) {
        // The test takes no argument: it judges the row the cursor stands on, so it has to look at
        // this same dataset.
        if (!aInserir())
            continue;
        QStringList colunas;
        QVariantList valores;
        for (int i = 0; i < aItens.FieldCount(); ++i) {
            const TField& f = aItens.Fields(i);
            if (!IsGravavel(f, naoGravados) || f.IsNull())
                continue;
            colunas << f.FieldName;
            valores << f.Value();
        }
        // Values are bound by position. Names and values were collected in the same loop, so equal
        // signatures guarantee that every row of a batch matches the order of its markers.
        const QString assinatura = colunas.join(QLatin1Char(','));
        auto& lote = lotes[assinatura];
        if (lote.first.isEmpty()) {
            QStringList marcadores;
            for (const QString& coluna : colunas)
                marcadores << QLatin1Char(':') + coluna;
            lote.first = QStringLiteral("INSERT INTO TB_NFE_ITEM (%1) VALUES (%2)")
                             .arg(colunas.join(QStringLiteral(", ")), marcadores.join(QStringLiteral(", ")));
        }
        lote.second << valores;
    }
    // Batches run in the order of their column lists, not in item order, so nothing may depend on
    // item 1 being inserted before item 2.
    for (const auto& [assinatura, lote] : lotes)
        Ds()->Sql(lote.first).ExecSQLLote(lote.second);
}

// The items carry the header's key.
void CopiarChave(TClientDataSet& aCabecalho, TClientDataSet& aItens)
{
    for (aItens.First(); !aItens.Eof(); aItens.Next())
        for (const QString& chave : kChaves) {
            // Only a null or different value is written, so rows that already have the key are not
            // edited and posted for nothing. The loop moves the cursor and leaves it past the last
            // item.
            const QVariant valor = Valor(aCabecalho, chave);
            TField* f = aItens.FindField(chave);
            if (f && (f->IsNull() || f->Value() != valor))
                AtribuirGravando(aItens, chave, valor);
        }
}

// "E" in the item's STATUS column means the row is already in TB_NFE_ITEM; it is unrelated to the
// 'E' of the header's SITUACAO. Without that column every item counts as new, and an edit would
// insert them all.
bool IsItemNovo(const TClientDataSet& aItens)
{
    const TField* status = aItens.FindField(QStringLiteral("STATUS"));
    return !status || status->AsString() != QLatin1String("E");
}

// Call only after the commit. Marking earlier would make a retry after a failed save take items
// that were never stored for stored ones and send them to UPDATE.
void MarcarItensGravados(TClientDataSet& aItens)
{
    if (aItens.FindField(QStringLiteral("STATUS")))
        for (aItens.First(); !aItens.Eof(); aItens.Next())
            if (IsItemNovo(aItens))
                AtribuirGravando(aItens, QStringLiteral("STATUS"), QStringLiteral("E"));
    // Merging after the marks makes the saved values, STATUS included, the base for the next
    // comparison, so the next save writes only what changes from here on.
    aItens.MergeChangeLog();
}

// A new NF-e: header and items in one transaction. A number taken meanwhile by another desk (the insert
// fails and the number now exists) is replaced by the next free one and the whole save runs again.
int InserirNova(TClientDataSet& aCabecalho, TClientDataSet& aItens)
{
    // Company, series and environment stay the same through all tries; only the number is read
    // again on each pass.
    const int idEmpresa = Valor(aCabecalho, QStringLiteral("ID_EMPRESA")).toInt();
    const int serie = Valor(aCabecalho, QStringLiteral("SERIE")).toInt();
    const QString ambiente = Valor(aCabecalho, QStringLiteral("AMBIENTE")).toString();
    for (int tentativa = 1;; ++tentativa) {
        const int numero = Valor(aCabecalho, QStringLiteral("NUMERO")).toInt();
        // Inside the loop on purpose: after a new number is drawn, the items still carry the
        // previous one and must be given the new key before they are inserted.
        CopiarChave(aCabecalho, aItens);
        try {
            // The transaction object lives only inside the try block, so it is already gone when a
            // catch block runs. The count of the taken number and the drawing of a new one thus
            // happen outside the failed transaction.
            TTransacao transacao;
            Executar(MontaInsert(QStringLiteral("TB_NFE"), aCabecalho, kCabecalhoNaoGravados));
            InserirItens(aItens, [] { return true; });
            transacao.Confirmar();
            return numero;
        } catch (const EAbort&) {
            // An abort is passed on as it is and never leads to a try with another number; this
            // handler has to stay ahead of the general one.
            throw;
        } catch (const std::exception&) {
            // Only a number that now exists justifies another try; any other failure, or the last
            // allowed try, goes to the caller. If 120 was taken, the insert fails, the count finds
            // 120, doGeraNumeroNfe gives perhaps 121 and the loop starts over. A number typed by
            // the user is replaced in the same way, so callers must use the returned one.
            if (tentativa >= TServiceNfe::TENTATIVAS_NUMERO || !IsNumeroOcupado(idEmpresa, serie, numero, ambiente))
                throw;
        }
        // The header may still be in insert state (doGravarNfe) or already posted (doClonarNFe);
        // AtribuirGravando copes with both.
        AtribuirGravando(
            aCabecalho, QStringLiteral("NUMERO"), TServiceNfe::doGeraNumeroNfe(idEmpresa, serie, ambiente));
    }
}

} // namespace

void TServiceNfe::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    iDatasetPtr ds = Ds();
    // The left join keeps notes whose person is missing; they are listed with NOME and EMAIL null.
    ds->Select(kColunasLista + QStringLiteral(", P.NOME, P.EMAIL"))
        .From(QStringLiteral("TB_NFE N"))
        .LeftJoin(QStringLiteral("TB_PESSOA P"), QStringLiteral("P.ID_PESSOA"), QStringLiteral("N.ID_PESSOA"))
        .Where(QStringLiteral("N.ID_EMPRESA = :ID_EMPRESA"))
        .ParamInteger(QStringLiteral("ID_EMPRESA"), EmpresaEmUso());
    const QString termo = aTermo.trimmed();
    if (!termo.isEmpty()) {
        bool numerico = false;
        const qint64 numero = termo.toLongLong(&numerico);
        // The term is tried as a number and as part of the name: "123" finds note 123 and names
        // containing 123. Text, negative values and values above the 32-bit limit, such as
        // 3000000000, search for number 0, which leaves the name as the useful condition.
        ds->WhereAdd(QStringLiteral("AND (N.NUMERO = :NUMERO OR %1)")
                         .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("P.NOME"), QStringLiteral("NOME"))))
            .ParamInteger(QStringLiteral("NUMERO"), numerico && numero <= 2147483647 && numero >= 0 ? numero : 0)
            .ParamString(QStringLiteral("NOME"), THelperPesquisa::doContem(termo));
    }
    // Highest numbers come first, so the limit cuts off the lowest ones. The dataset must be open
    // before the lines below, which set up the fields the query created.
    ds->OrderDesc(QStringLiteral("N.NUMERO")).Limit(aLimite).OpenSQL(&aCDS);
    // These two belong to TB_PESSOA. Zero flags keep them out of the statements built for TB_NFE.
    for (const QString& nome : { QStringLiteral("NOME"), QStringLiteral("EMAIL") })
        if (TField* f = aCDS.FindField(nome))
            f->ProviderFlags = 0;
    for (const QString& chave : kChaves)
        aCDS.FieldByName(chave).ProviderFlags = pfInKey;
    // Display only: 42 is shown as 000042 while the field's value stays 42.
    aCDS.FieldByName(QStringLiteral("NUMERO")).DisplayFormat = QStringLiteral("000000");
    for (const QString& peso : { QStringLiteral("VOL_PESOLIQUIDO"), QStringLiteral("VOL_PESOBRUTO") })
        aCDS.FieldByName(peso).DisplayFormat = QStringLiteral("0.000");
    // Amounts are recognised by their prefix, so a new VL_ or IBSCBS_V_ column in the list gets
    // the two decimals by itself. The IsReal test leaves alone a column with such a name that
    // holds another type.
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        TField& f = aCDS.Fields(i);
        if ((f.FieldName.startsWith(QLatin1String("VL_")) || f.FieldName.startsWith(QLatin1String("IBSCBS_V_"))
                || f.FieldName.startsWith(QLatin1String("V_ICMS_UF")))
            && f.IsReal())
            f.DisplayFormat = QStringLiteral("##,##0.00");
    }
}

void TServiceNfe::doConsultarNfe(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[CONSULTAR NF-E POR NÚMERO] "), [&] {
        // Mind the order: this method receives number and series, while doComChave takes company,
        // series and number. All are integers, so a swap would compile and simply look up another
        // note.
        TSqlNfe::doComChave(
            QStringLiteral("SELECT * FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                           "AND AMBIENTE = :AMBIENTE"),
            EmpresaEmUso(), aSerie, aNumero, aAmbiente)
            ->OpenSQL(&aCDS);
        for (const QString& chave : kChaves)
            aCDS.FieldByName(chave).ProviderFlags = pfInKey;
    });
}

// For 1 to 31 January the limits are 1 January 00:00 inclusive and 1 February 00:00 exclusive, so
// a receipt at 23:59:59 on the 31st is counted. Notes without a receipt time or without a person
// do not appear. Both environments come mixed, with AMBIENTE in each row to tell them apart.
void TServiceNfe::doConsultarNfeStatusPeriodo(
    const QString& aStatus, TClientDataSet& aCDS, const QDate& aDataInicio, const QDate& aDataFinal)
{
    // the date part only: from the start of the first day to before the start of the day after the last
    Ds()->Sql(QStringLiteral("SELECT N.NUMERO, N.SERIE, N.CHAVE_ACESSO, N.AMBIENTE, N.DHRECBTO, N.VL_TOTAL_NF, P.NOME "
                             "FROM TB_NFE N INNER JOIN TB_PESSOA P ON P.ID_PESSOA = N.ID_PESSOA "
                             "WHERE N.ID_EMPRESA = :ID AND N.SITUACAO = :SITUACAO AND N.DHRECBTO >= :INICIO "
                             "AND N.DHRECBTO < :FIM ORDER BY N.NUMERO ASC"))
        .ParamInteger(QStringLiteral("ID"), EmpresaEmUso())
        .ParamString(QStringLiteral("SITUACAO"), aStatus)
        .ParamDateTime(QStringLiteral("INICIO"), aDataInicio.startOfDay())
        .ParamDateTime(QStringLiteral("FIM"), aDataFinal.addDays(1).startOfDay())
        .OpenSQL(&aCDS);
}

// Fills four datasets with separate queries. Header, carrier and items are found by the note's
// key, but the customer is found by the code passed in, so the caller must give the code that
// belongs to this note.
void TServiceNfe::doCarregaDataSetNotaFiscal(int aNumero,
    int aSerie,
    TClientDataSet& aCabecalho,
    TClientDataSet& aCliente,
    TClientDataSet& aTransportadora,
    TClientDataSet& aItens,
    const QString& aAmbiente,
    const QString& aCodigoCliente)
{
    ComPrefixo(QStringLiteral("[CARREGAR DADOS] "), [&] {
        const int idEmpresa = EmpresaEmUso();
        const auto chave
            = [&](const QString& aSql) { return TSqlNfe::doComChave(aSql, idEmpresa, aSerie, aNumero, aAmbiente); };
        // The description of the operation comes along as NATUREZA_OPERACAO, which
        // kCabecalhoNaoGravados keeps out of a later save. Being an inner join, it gives no header
        // when the note's operation is not registered.
        chave(QStringLiteral("SELECT N.*, O.DESCRICAO AS NATUREZA_OPERACAO FROM TB_NFE N INNER JOIN TB_NATOPERACAO O "
                             "ON N.ID_NATOPERACAO = O.ID_NATOPERACAO WHERE N.ID_EMPRESA = :ID AND N.SERIE = :SERIE "
                             "AND N.NUMERO = :NUMERO AND N.AMBIENTE = :AMBIENTE"))
            ->OpenSQL(&aCabecalho);
        // A code that is not a number converts to 0 and is searched as such.
        Ds()->Sql(QStringLiteral("SELECT * FROM TB_PESSOA WHERE ID_PESSOA = :ID_PESSOA"))
            .ParamInteger(QStringLiteral("ID_PESSOA"), aCodigoCliente.trimmed().toLongLong())
            .OpenSQL(&aCliente);
        // Empty when the note has no carrier, or when the carrier's city code is not in TB_CIDADE.
        chave(QStringLiteral(
                  "SELECT DISTINCT T.*, C.DESCRICAO AS CIDADE_DESCRICAO, C.ID_UF AS UF FROM TB_TRANSPORTADORA T "
                  "INNER JOIN TB_NFE N ON T.ID_TRANSPORTADORA = N.ID_TRANSPORTADORA "
                  "INNER JOIN TB_CIDADE C ON T.CIDADE = C.COD_IBGE WHERE N.ID_EMPRESA = :ID "
                  "AND N.SERIE = :SERIE AND N.NUMERO = :NUMERO AND N.AMBIENTE = :AMBIENTE"))
            ->OpenSQL(&aTransportadora);
        // The product is matched by company as well as by code, so the same code under another
        // company does not duplicate the item. An item whose product is missing is left out by the
        // inner join.
        chave(
            QStringLiteral("SELECT I.*, P.* FROM TB_NFE_ITEM I INNER JOIN TB_PRODUTO P ON I.ID_PRODUTO = P.ID_PRODUTO "
                           "WHERE I.ID_EMPRESA = :ID AND P.ID_EMPRESA = :ID AND I.SERIE = :SERIE "
                           "AND I.NUMERO = :NUMERO AND I.AMBIENTE = :AMBIENTE ORDER BY I.ITEM"))
            ->OpenSQL(&aItens);
    });
}

QString TServiceNfe::doRetornaXMLNFePorChave(const QString& aChave)
{
    return ComPrefixo(QStringLiteral("[CONSULTAR XML NF-E POR CHAVE] "), [&] {
        TClientDataSet cds;
        doCapturaXMLNFePorChave(aChave, cds);
        // Tests for a row, not for content: a note that exists with a null XML passes and does not
        // raise this error.
        if (cds.IsEmpty())
            throw EErro(QStringLiteral("XML não encontrado !"));
        return cds.Fields(0).AsString();
    });
}

// The access key identifies a note by itself, so this lookup is not limited to the emitter in use,
// unlike the one by number.
void TServiceNfe::doCapturaXMLNFePorChave(const QString& aChave, TClientDataSet& aCDS)
{
    ComPrefixo(QStringLiteral("[CONSULTAR XML NF-E POR CHAVE] "), [&] {
        Ds()->Sql(QStringLiteral("SELECT XML FROM TB_NFE WHERE CHAVE_ACESSO = :CHAVE"))
            .ParamString(QStringLiteral("CHAVE"), aChave)
            .OpenSQL(&aCDS);
    });
}

void TServiceNfe::doCapturaXMLNFePorNumero(int aNumeroNota, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[CONSULTAR XML NF-E POR NÚMERO] "), [&] {
        TSqlNfe::doComChave(
            QStringLiteral("SELECT XML FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                           "AND AMBIENTE = :AMBIENTE"),
            EmpresaEmUso(), aSerie, aNumeroNota, aAmbiente)
            ->OpenSQL(&aCDS);
    });
}

// Proposes the next number without reserving it: two desks asking together can get the same one,
// which InserirNova resolves at the insert. With 57 as the highest stored, NUMERO_NOTA at 100 and
// 100 to 110 voided, it goes 58, then 100, then 111.
int TServiceNfe::doGeraNumeroNfe(int aIdEmpresa, int aSerie, const QString& aAmbiente)
{
    const qint64 proximo
        = Ds()->Sql(QStringLiteral("SELECT COALESCE(MAX(NUMERO), 0) + 1 FROM TB_NFE WHERE ID_EMPRESA = :ID "
                                   "AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"))
              .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
              .ParamInteger(QStringLiteral("SERIE"), aSerie)
              .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
              .ToResultInteger();
    // The company's own setting is a floor shared by all its series and environments. It is used
    // as the next number itself, not as the last one used, so no 1 is added.
    const qint64 numeroNota = Ds()->Sql(QStringLiteral("SELECT COALESCE(MAX(NUMERO_NOTA), 0) FROM TB_EMPRESA "
                                                       "WHERE ID_EMPRESA = :ID"))
                                  .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                                  .ToResultInteger();
    qint64 numero = proximo < numeroNota ? numeroNota : proximo;
    // A number inside a voided range can never be authorized (rejection 206): the next NF-e starts after the
    // range. Ranges can touch one another, so the search goes on from the end of each.
    for (int i = 0; i < 1000; ++i) {
        // The query looks for ranges that contain the candidate. When several overlap, MAX takes
        // the farthest end, which saves passes.
        const qint64 fim
            = Ds()->Sql(QStringLiteral("SELECT COALESCE(MAX(NUM_FINAL), 0) FROM TB_NFE_INUTILIZACAO "
                                       "WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE "
                                       "AND NUM_INICIAL <= :N1 AND NUM_FINAL >= :N2"))
                  .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                  .ParamInteger(QStringLiteral("SERIE"), aSerie)
                  .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
                  .ParamInteger(QStringLiteral("N1"), numero)
                  .ParamInteger(QStringLiteral("N2"), numero)
                  .ToResultInteger();
        // With no range around the candidate the query gives 0, which is below it, and the search
        // ends. Otherwise the candidate moves past the end, so it grows on each pass.
        if (fim < numero)
            break;
        numero = fim + 1;
    }
    return int(numero);
}

// Returns the number under which the note was stored, which on an insert may differ from the one
// the header came with. The dataset's state chooses the path: insert state creates a note,
// anything else updates the loaded one.
int TServiceNfe::doGravarNfe(TClientDataSet& aCabecalho, TClientDataSet& aItens)
{
    const bool inserindo = aCabecalho.State() == TDataSetState::dsInsert;
    int numero = 0;
    if (inserindo) {
        AtribuirGravando(aCabecalho, QStringLiteral("ID_EMPRESA"), EmpresaEmUso());
        if (Valor(aCabecalho, QStringLiteral("SITUACAO")).toString().trimmed().isEmpty())
            AtribuirGravando(aCabecalho, QStringLiteral("SITUACAO"), QStringLiteral("A"));
        // Zero or less means "give me a number". Series and environment must already be filled,
        // since numbering runs separately for each.
        if (Valor(aCabecalho, QStringLiteral("NUMERO")).toInt() <= 0)
            AtribuirGravando(aCabecalho, QStringLiteral("NUMERO"),
                doGeraNumeroNfe(EmpresaEmUso(), Valor(aCabecalho, QStringLiteral("SERIE")).toInt(),
                    Valor(aCabecalho, QStringLiteral("AMBIENTE")).toString()));
        // The header is posted only after the database accepted it. If the insert fails, it stays
        // in insert state and the user can correct it and save again as a new note.
        numero = InserirNova(aCabecalho, aItens);
        aCabecalho.Post();
    } else {
        // the key as stored: the row is addressed by the values it was loaded with
        const auto antigo = [&](const QString& aCampo) {
            // The same preference for the loaded value as in MontaUpdate, so the row whose status
            // is checked is the row that gets updated.
            const TField& f = aCabecalho.FieldByName(aCampo);
            return f.OldValue().isValid() && !f.OldValue().isNull() ? f.OldValue() : f.Value();
        };
        numero = antigo(QStringLiteral("NUMERO")).toInt();
        const int serie = antigo(QStringLiteral("SERIE")).toInt();
        const QString ambiente = antigo(QStringLiteral("AMBIENTE")).toString();
        // Read from the database because another desk may have sent the note since it was loaded
        // here; the letter in the dataset could be out of date.
        const QString situacao = SituacaoGravada(numero, serie, ambiente);
        if (situacao.isEmpty())
            throw EErro(QStringLiteral("%1 não encontrada !").arg(Identificacao(numero, serie)));
        const TStatusNfe status = TSituacaoNfe::doStatusNfe(situacao);
        if (status != TStatusNfe::tnfEmDigitacao)
            throw EErro(QStringLiteral("%1 está %2: só uma NF-e em DIGITAÇÃO pode ser alterada !")
                            .arg(Identificacao(numero, serie), TSituacaoNfe::doLegenda(status)));
        // Items added on screen may have no key yet; without this they could not be inserted under
        // the note.
        CopiarChave(aCabecalho, aItens);
        {
            TTransacao transacao;
            Executar(MontaUpdate(QStringLiteral("TB_NFE"), aCabecalho, kChaves, kCabecalhoNaoGravados));
            // New items are inserted and the loop below updates the others. The inserted ones keep
            // their STATUS until after the commit, so that loop still sees them as new and does
            // not write them a second time.
            InserirItens(aItens, [&] { return IsItemNovo(aItens); });
            for (aItens.First(); !aItens.Eof(); aItens.Next())
                if (!IsItemNovo(aItens))
                    Executar(MontaUpdate(QStringLiteral("TB_NFE_ITEM"), aItens,
                        kChaves + QStringList { QStringLiteral("ITEM") }, TServiceNfeItem::CamposNaoGravados()));
            transacao.Confirmar();
        }
        // A caller may already have posted the header, so it is posted only if still being edited.
        // Both this and the merge wait for the commit; after a failure the changes are still
        // pending for another save.
        if (aCabecalho.State() != TDataSetState::dsBrowse)
            aCabecalho.Post();
        aCabecalho.MergeChangeLog();
    }
    MarcarItensGravados(aItens);
    return numero;
}

// Copies a note by loading it, changing the header in memory and inserting it as new. This works
// because MontaInsert writes the current value of every filled column, whether or not it was
// changed.
int TServiceNfe::doClonarNFe(int aNumero, int aSerie, const QString& aAmbiente)
{
    const int idEmpresa = EmpresaEmUso();
    TClientDataSet cabecalho;
    TClientDataSet itens;
    TSqlNfe::doComChave(
        QStringLiteral("SELECT * FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                       "AND AMBIENTE = :AMBIENTE"),
        idEmpresa, aSerie, aNumero, aAmbiente)
        ->OpenSQL(&cabecalho);
    if (cabecalho.IsEmpty())
        throw EErro(QStringLiteral("%1 não encontrada !").arg(Identificacao(aNumero, aSerie)));
    // Read without the join to products that the loading for display uses, so the rows hold only
    // columns of TB_NFE_ITEM and can be inserted back as they are.
    TSqlNfe::doComChave(
        QStringLiteral("SELECT * FROM TB_NFE_ITEM WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                       "AND AMBIENTE = :AMBIENTE ORDER BY ITEM"),
        idEmpresa, aSerie, aNumero, aAmbiente)
        ->OpenSQL(&itens);

    // Taken once, so issue and exit carry exactly the same instant.
    const QDateTime agora = Relogio();
    cabecalho.Edit();
    cabecalho.FieldByName(QStringLiteral("NUMERO")).SetValue(doGeraNumeroNfe(idEmpresa, aSerie, aAmbiente));
    // These belong to the original's sending and receipt. Cleared to null, they are left out of
    // the INSERT, and the copy starts with no key, protocol or document.
    for (const QString& vazio : { QStringLiteral("CHAVE_ACESSO"), QStringLiteral("XML"), QStringLiteral("PROTOCOLO"),
             QStringLiteral("NPROT"), QStringLiteral("XMOTIVO"), QStringLiteral("DHRECBTO") })
        cabecalho.FieldByName(vazio).Clear();
    cabecalho.FieldByName(QStringLiteral("CSTAT")).SetValue(0);
    cabecalho.FieldByName(QStringLiteral("SITUACAO")).SetValue(QStringLiteral("A"));
    cabecalho.FieldByName(QStringLiteral("DT_EMISSAO")).SetValue(agora);
    cabecalho.FieldByName(QStringLiteral("DTHR_SAIDA")).SetValue(agora);
    // A new random code from 0 to 99999998, as the upper bound is excluded, so the copy does not
    // repeat the original's.
    cabecalho.FieldByName(QStringLiteral("CODIGO_NUMERICO")).SetValue(QRandomGenerator::global()->bounded(99999999));
    cabecalho.Post();
    // The items still hold the original's number here; InserirNova copies the new key to them
    // before inserting, and may draw a further number if this one is taken.
    return InserirNova(cabecalho, itens);
}

// Writes the whole answer at once: key, receipt time, protocol, code, reason and XML are all
// overwritten. A caller that wants to keep one of them must pass its present value.
void TServiceNfe::doGravarStatus(const QString& ASituacao,
    int ANumero,
    const QString& AMensagem,
    int AStatus,
    const QString& AXml,
    const QDateTime& ADataHoraRecto,
    const QString& ANumeroProtocolo,
    const QString& AChave,
    const QString& AAmbiente,
    int ASerie)
{
    ComPrefixo(QStringLiteral("[GRAVAR STATUS NF-E] "), [&] {
        // Must come before the UPDATE: it raises for a processed note that would get a different
        // letter, and so protects the stored protocol and XML.
        ExigirNaoProcessada(ANumero, ASerie, AAmbiente, ASituacao);
        Ds()->Sql(
                QStringLiteral("UPDATE TB_NFE SET SITUACAO = :SITUACAO, CHAVE_ACESSO = :CHAVE, DHRECBTO = :DHRECBTO, "
                               "NPROT = :NPROT, CSTAT = :CSTAT, XMOTIVO = :XMOTIVO, XML = :XML WHERE ID_EMPRESA = :ID "
                               "AND SERIE = :SERIE AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"))
            .ParamString(QStringLiteral("SITUACAO"), ASituacao)
            .ParamString(QStringLiteral("CHAVE"), AChave)
            .ParamDateTime(QStringLiteral("DHRECBTO"), ADataHoraRecto)
            .ParamString(QStringLiteral("NPROT"), ANumeroProtocolo)
            .ParamInteger(QStringLiteral("CSTAT"), AStatus)
            .ParamString(QStringLiteral("XMOTIVO"), AMensagem)
            .ParamString(QStringLiteral("XML"), AXml)
            .ParamInteger(QStringLiteral("ID"), EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), ASerie)
            .ParamInteger(QStringLiteral("NUMERO"), ANumero)
            .ParamString(QStringLiteral("AMBIENTE"), AAmbiente)
            .ExecSQL();
    });
}

// Stores document and letter only; key, protocol, receipt time and reason stay as they were. The
// rule about processed notes is the same as in doGravarStatus.
void TServiceNfe::doGravaXMLNFe(
    int aNumeroNota, int aSerie, const QString& aXml, const QString& aSituacao, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[GRAVAR XML NF-E] "), [&] {
        ExigirNaoProcessada(aNumeroNota, aSerie, aAmbiente, aSituacao);
        Ds()->Sql(QStringLiteral("UPDATE TB_NFE SET XML = :XML, SITUACAO = :SITUACAO WHERE ID_EMPRESA = :ID "
                                 "AND SERIE = :SERIE AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"))
            .ParamString(QStringLiteral("XML"), aXml)
            .ParamString(QStringLiteral("SITUACAO"), aSituacao)
            .ParamInteger(QStringLiteral("ID"), EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), aSerie)
            .ParamInteger(QStringLiteral("NUMERO"), aNumeroNota)
            .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
            .ExecSQL();
    });
}

void TServiceNfe::doMarcarEnvio(int aNumero,
    int aSerie,
    const QString& aAmbiente,
    const QString& aChave,
    const QString& aXmlAssinado,
    qint64 aCodigoNumerico)
{
    ComPrefixo(QStringLiteral("[MARCAR ENVIO NF-E] "), [&] {
        TTransacao transacao;
        // The reason column carries this sending's own mark, so that two desks sending the same NF-e at once
        // (whose documents may be identical) find out which of them took it.
        const QString marca = QStringLiteral("ENVIANDO %1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Test and change are one statement: SITUACAO = 'A' in the WHERE lets only the first desk
        // match the row. A separate check beforehand would leave a gap in which both could pass.
        Ds()->Sql(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'T', XMOTIVO = :MARCA, CHAVE_ACESSO = :CHAVE, "
                                 "XML = :XML, CODIGO_NUMERICO = :CNF WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND "
                                 "NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE AND SITUACAO = 'A'"))
            .ParamString(QStringLiteral("MARCA"), marca)
            .ParamString(QStringLiteral("CHAVE"), aChave)
            .ParamString(QStringLiteral("XML"), aXmlAssinado)
            .ParamInteger(QStringLiteral("CNF"), aCodigoNumerico)
            .ParamInteger(QStringLiteral("ID"), EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), aSerie)
            .ParamInteger(QStringLiteral("NUMERO"), aNumero)
            .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
            .ExecSQL();
        // The row is read back to learn who won. If desk X took the note, desk Y's UPDATE matched
        // nothing, and Y finds 'T' with X's mark in XMOTIVO; the letter alone would look like
        // success.
        TClientDataSet gravado;
        TSqlNfe::doComChave(
            QStringLiteral("SELECT SITUACAO, XMOTIVO FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE "
                           "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"),
            EmpresaEmUso(), aSerie, aNumero, aAmbiente)
            ->OpenSQL(&gravado);
        if (gravado.IsEmpty())
            throw EErro(Identificacao(aNumero, aSerie) + QStringLiteral(" não encontrada !"));
        if (gravado.FieldByName(QStringLiteral("SITUACAO")).AsString() != QLatin1String("T")
            || gravado.FieldByName(QStringLiteral("XMOTIVO")).AsString() != marca)
            throw EErro(QStringLiteral("%1 não está mais em DIGITAÇÃO: outro usuário já a enviou. Consulte a NF-e.")
                            .arg(Identificacao(aNumero, aSerie)));
        // Reached only by the desk whose mark is in the row; the exceptions above leave before
        // anything is confirmed. The mark stays in XMOTIVO until a later result or reason
        // overwrites it.
        transacao.Confirmar();
    });
}

// Records only code and reason and leaves the letter alone, so it also works on a processed note,
// with no check of its status. The reason is cut to its first 2000 characters.
void TServiceNfe::doGravarMotivo(int aNumero, int aSerie, const QString& aAmbiente, int aCStat, const QString& aMotivo)
{
    ComPrefixo(QStringLiteral("[GRAVAR MOTIVO NF-E] "), [&] {
        Ds()->Sql(QStringLiteral("UPDATE TB_NFE SET CSTAT = :CSTAT, XMOTIVO = :XMOTIVO WHERE ID_EMPRESA = :ID "
                                 "AND SERIE = :SERIE AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"))
            .ParamInteger(QStringLiteral("CSTAT"), aCStat)
            .ParamString(QStringLiteral("XMOTIVO"), aMotivo.left(2000))
            .ParamInteger(QStringLiteral("ID"), EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), aSerie)
            .ParamInteger(QStringLiteral("NUMERO"), aNumero)
            .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
            .ExecSQL();
    });
}

// Does not go through ExigirNaoProcessada, which would refuse the change of letter on a processed
// note. Only the letter changes, so the key, protocol and XML of the authorization remain.
void TServiceNfe::doGravaCancelamento(int aNumero, int aSerie, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[GRAVAR CANCELAMENTO NF-E] "), [&] {
        TSqlNfe::doComChave(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'C' WHERE ID_EMPRESA = :ID AND SERIE = :SERIE "
                                           "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"),
            EmpresaEmUso(), aSerie, aNumero, aAmbiente)
            ->ExecSQL();
    });
}

// The note is found by its present access key, because the adjustment may replace the key itself;
// when it does not change, the same key must be passed as the new one. The check on processed
// notes is left out, this being one of the two ways to move them. Protocol and receipt time are
// not touched.
void TServiceNfe::doGravaAjusteNFe(
    const QString& aSituacao, const QString& aChaveAtual, const QString& aChaveNova, const QString& aXml, int aCstat)
{
    ComPrefixo(QStringLiteral("[GRAVAR AJUSTE NF-E] "), [&] {
        Ds()->Sql(QStringLiteral("UPDATE TB_NFE SET SITUACAO = :SITUACAO, CHAVE_ACESSO = :CHAVE_NOVA, CSTAT = :CSTAT, "
                                 "XML = :XML WHERE ID_EMPRESA = :ID AND CHAVE_ACESSO = :CHAVE_ATUAL"))
            .ParamString(QStringLiteral("SITUACAO"), aSituacao)
            .ParamString(QStringLiteral("CHAVE_NOVA"), aChaveNova)
            .ParamInteger(QStringLiteral("CSTAT"), aCstat)
            .ParamString(QStringLiteral("XML"), aXml)
            .ParamInteger(QStringLiteral("ID"), EmpresaEmUso())
            .ParamString(QStringLiteral("CHAVE_ATUAL"), aChaveAtual)
            .ExecSQL();
    });
}

void TServiceNfe::doExcluir(int aNumero, int aSerie, const QString& aAmbiente, int aIdEmpresa)
{
    Q_UNUSED(aIdEmpresa); // always the emitter in use
    // Opened before the status is read, so the check and both deletes belong to the same
    // transaction.
    TTransacao transacao;
    const QString situacao = SituacaoGravada(aNumero, aSerie, aAmbiente);
    // A note that does not exist is no error: there is nothing to delete, and the method returns
    // quietly.
    if (situacao.isEmpty())
        return;
    const TStatusNfe status = TSituacaoNfe::doStatusNfe(situacao);
    if (!TSituacaoNfe::IsPodeExcluir(status))
        throw EErro(QStringLiteral("%1 está %2: só uma NF-e em DIGITAÇÃO pode ser excluída !")
                        .arg(Identificacao(aNumero, aSerie), TSituacaoNfe::doLegenda(status)));
    // Items go before the header, so at no point are there items without their note. If either
    // delete fails, Confirmar is not reached.
    for (const QString& tabela : { QStringLiteral("TB_NFE_ITEM"), QStringLiteral("TB_NFE") })
        TSqlNfe::doComChave(
            QStringLiteral("DELETE FROM %1 WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO "
                           "AND AMBIENTE = :AMBIENTE")
                .arg(tabela),
            EmpresaEmUso(), aSerie, aNumero, aAmbiente)
            ->ExecSQL();
    transacao.Confirmar();
}

namespace {
// The letters are placed in the SQL text because one parameter cannot stand for an IN list. They
// must arrive already quoted and be constants of the code, as in the calls below. All series and
// both environments are counted together.
int Contar(int aIdEmpresa, const QString& aSituacoes)
{
    return int(Ds()->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE WHERE ID_EMPRESA = :ID AND SITUACAO IN (%1)")
                             .arg(aSituacoes))
                   .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                   .ToResultInteger());
}
} // namespace

int TServiceNfe::doQtdeNfeEmDigitacao() { return Contar(EmpresaEmUso(), QStringLiteral("'A'")); }
int TServiceNfe::doQtdeNfeAutorizada() { return Contar(EmpresaEmUso(), QStringLiteral("'E'")); }
int TServiceNfe::doQtdeNfeCancelada() { return Contar(EmpresaEmUso(), QStringLiteral("'C'")); }
// Counts for the emitter given, which need not be the one in use, unlike the three counts above.
// It takes in 'D' besides 'E' and 'C', so it can exceed the sum of authorized and cancelled.
int TServiceNfe::doQtdeNfeProcessada(int aIdEmissor) { return Contar(aIdEmissor, QStringLiteral("'E', 'C', 'D'")); }
