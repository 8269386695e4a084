/*
 * Reads and writes the event rows and voided number ranges of the company in use, and decides from
 * the stored NF-e letters whether a request can be refused before it is sent. The two event checks
 * share one routine, which looks up the NF-e's letter and turns a refusal into a status code, a
 * reason and a readable detail; the range check builds its refusal through the same helper. The
 * checks only read, and recording an event or a voided range is a separate call that repeats none
 * of them, so the caller must run the check first. The list queries fill a dataset owned by the
 * caller, and some then shorten a duplicate of the long text column while the full text stays in
 * its own column.
 */
#include "TServiceNfeEvento.h"

#include "TSituacaoNfe.h"
#include "TSqlNfe.h"
#include "core/EErro.h"

namespace {

// Text columns are read back whole on every engine: the cut copies are made here, not in SQL.
void Cortar(TClientDataSet& aCDS, const QString& aOrigem, const QString& aDestino, int aTamanho)
{
    // Walks from the first row wherever the caller left the cursor. aDestino must already hold the
    // full text, because rows that fit are skipped: the queries ensure this by selecting the same
    // column twice under an alias.
    for (aCDS.First(); !aCDS.Eof(); aCDS.Next()) {
        const QString texto = aCDS.FieldByName(aOrigem).AsString();
        // A text of exactly aTamanho is left alone. With a limit of 3000, a text of 3200
        // characters keeps its first 3000 and one of 3000 is not edited at all.
        if (texto.size() <= aTamanho)
            continue;
        aCDS.Edit();
        aCDS.FieldByName(aDestino).SetValue(texto.left(aTamanho));
        aCDS.Post();
    }
    // The loop ends past the last row, so the cursor goes back to the first one for the caller.
    aCDS.First();
}

// The authority's reasons for the requests refused before sending.
const char* const kJaCancelada = "Rejeição: Cancelamento para NF-e já cancelada"; // 420
// Also the answer for a correction letter on a cancelled NF-e, since the 420 reason is kept for
// cancellation requests.
const char* const kExigeAutorizada = "Rejeição: O evento exige uma NF-e autorizada"; // 580
const char* const kNumeroUtilizado = "Rejeição: Um número da faixa já foi utilizado"; // 241

// These two endings follow the colon in Detalhe, which is why they start in lower case and carry
// the final full stop.
const char* const kEventoNaoEnviado = "o pedido não foi enviado à SEFAZ.";
const char* const kInutilizacaoNaoEnviada = "a inutilização não foi enviada à SEFAZ.";

// "NF-e nº 000012 série 1 está na situação CANCELADA (C): o pedido não foi enviado à SEFAZ."
TRecusaLocalNfe Recusa(
    int aCStat, const char* aMotivo, int aNumero, int aSerie, const QString& aSituacao, const char* aNaoEnviado)
{
    // Situacao keeps the stored letter, while Detalhe shows both its caption and the letter, so a
    // letter can still be recognised in the message whatever caption it maps to.
    TRecusaLocalNfe r;
    r.CStat = aCStat;
    r.XMotivo = QString::fromUtf8(aMotivo);
    r.Situacao = aSituacao;
    const TStatusNfe status = TSituacaoNfe::doStatusNfe(aSituacao);
    // The four values go into a single arg call, which replaces all markers in one pass. Chained
    // calls would search the inserted texts again, and a percent marker inside one of them could
    // be replaced by mistake.
    r.Detalhe = QStringLiteral("%1 está na situação %2 (%3): %4")
                    .arg(TSqlNfe::doIdentificacao(aNumero, aSerie), TSituacaoNfe::doLegenda(status), aSituacao,
                        QString::fromUtf8(aNaoEnviado));
    // For an NF-e whose sending has no known result, the refusal alone would not tell the user how
    // to go on, so the next step is added to the detail.
    if (TSituacaoNfe::IsAguardaConsulta(status))
        r.Detalhe += QStringLiteral(" O resultado do envio dessa NF-e é desconhecido: consulte-a na SEFAZ para "
                                    "acertar a situação dela antes.");
    return r;
}

// Shared by cancellation and correction letter. The two differ only for an NF-e already cancelled:
// cancelling it again gives 420, correcting it gives 580. Any other situation that is neither
// empty nor authorised gives 580 for both.
TRecusaLocalNfe VerificaEvento(int aNumero, int aSerie, const QString& aAmbiente, bool aCancelamento)
{
    const QString situacao = TServiceNfeEvento::doSituacaoNfe(aNumero, aSerie, aAmbiente);
    const TStatusNfe status = TSituacaoNfe::doStatusNfe(situacao);
    // An empty letter is not a refusal: without a known local situation there is nothing to refuse
    // on, so the request may go ahead just as for an authorised NF-e. The result then carries the
    // letter and leaves the other fields at their defaults.
    if (situacao.isEmpty() || status == TStatusNfe::tnfAutorizada) {
        TRecusaLocalNfe r;
        r.Situacao = situacao;
        return r;
    }
    if (aCancelamento && status == TStatusNfe::tnfCancelada)
        return Recusa(420, kJaCancelada, aNumero, aSerie, situacao, kEventoNaoEnviado);
    return Recusa(580, kExigeAutorizada, aNumero, aSerie, situacao, kEventoNaoEnviado);
}

} // namespace

// Adds one row per call and does not look for an existing one. ASequencia is stored as given, so
// the caller works it out beforehand, for instance from doCapturaUltimaSequencia.
void TServiceNfeEvento::doGravaEvento(int ANumero,
    int ASerie,
    const QString& AXml,
    const QString& AObservacao,
    const QString& AMotivo,
    int AStatus,
    const QString& AProtocolo,
    const QDateTime& ADtHrProtocolo,
    const QDateTime& ADtHrEvento,
    int ASequencia,
    const QString& ADescricao,
    const QString& ATipo,
    const QString& AAmbiente)
{
    // Values are bound by name, so their order is free, but ANumero and ASerie are both integers
    // and the compiler will not notice if they are swapped. AStatus goes to CSTAT and
    // ADtHrProtocolo to DTHRRECBTO, the column doConsultarEventosNfe sorts by.
    ComPrefixo(QStringLiteral("[GRAVAR EVENTO NF-E] "), [&] {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral(
                "INSERT INTO TB_NFE_EVENTO (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, TIPO, DESCRICAO, SEQUENCIA, "
                "DTHR_EVENTO, PROTOCOLO, DTHRRECBTO, CSTAT, XMOTIVO, OBSERVACAO, XML) VALUES (:ID, :SERIE, :NUMERO, "
                ":AMBIENTE, :TIPO, :DESCRICAO, :SEQUENCIA, :DTHR_EVENTO, :PROTOCOLO, :DTHRRECBTO, :CSTAT, :XMOTIVO, "
                ":OBSERVACAO, :XML)"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), ASerie)
            .ParamInteger(QStringLiteral("NUMERO"), ANumero)
            .ParamString(QStringLiteral("AMBIENTE"), AAmbiente)
            .ParamString(QStringLiteral("TIPO"), ATipo)
            .ParamString(QStringLiteral("DESCRICAO"), ADescricao)
            .ParamInteger(QStringLiteral("SEQUENCIA"), ASequencia)
            .ParamDateTime(QStringLiteral("DTHR_EVENTO"), ADtHrEvento)
            .ParamString(QStringLiteral("PROTOCOLO"), AProtocolo)
            .ParamDateTime(QStringLiteral("DTHRRECBTO"), ADtHrProtocolo)
            .ParamInteger(QStringLiteral("CSTAT"), AStatus)
            .ParamString(QStringLiteral("XMOTIVO"), AMotivo)
            .ParamString(QStringLiteral("OBSERVACAO"), AObservacao)
            .ParamString(QStringLiteral("XML"), AXml)
            .ExecSQL();
    });
}

// Returns the highest sequence stored, not the next free one. The maximum covers every TIPO of the
// NF-e: with a correction letter at 2 and another event at 1 the result is 2. COALESCE turns the
// NULL of an NF-e without events into 0.
int TServiceNfeEvento::doCapturaUltimaSequencia(int aNumero, int aSerie, const QString& aAmbiente)
{
    int r = 0;
    ComPrefixo(QStringLiteral("[CONSULTAR SEQUENCIA EVENTO NF-E] "), [&] {
        // doComChave takes the series before the number, the reverse of this method's own
        // parameters. Both are integers, so a swap would compile and query another NF-e.
        r = int(TSqlNfe::doComChave(QStringLiteral("SELECT COALESCE(MAX(SEQUENCIA), 0) FROM TB_NFE_EVENTO WHERE "
                                                   "ID_EMPRESA = :ID AND SERIE = :SERIE AND NUMERO = :NUMERO AND "
                                                   "AMBIENTE = :AMBIENTE"),
            TSqlNfe::EmpresaEmUso(), aSerie, aNumero, aAmbiente)
                    ->ToResultInteger());
    });
    return r;
}

// The rows come with the highest sequence first, so the latest XML of that type is on the first
// row.
void TServiceNfeEvento::doCapturaXMLEvento(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aTipo)
{
    ComPrefixo(QStringLiteral("[CONSULTAR XML EVENTO NF-E] "), [&] {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("SELECT XML FROM TB_NFE_EVENTO WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND "
                                 "NUMERO = :NUMERO AND TIPO = :TIPO ORDER BY SEQUENCIA DESC"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), aSerie)
            .ParamInteger(QStringLiteral("NUMERO"), aNumero)
            .ParamString(QStringLiteral("TIPO"), aTipo)
            .OpenSQL(&aCDS);
    });
}

// Finds only rows whose ATipo was stored as exactly CCE by doGravaEvento. The newest correction
// comes first.
void TServiceNfeEvento::doCapturaHistoricoCCE(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[CONSULTAR HISTÓRICO CCE] "), [&] {
        TSqlNfe::doComChave(QStringLiteral("SELECT SEQUENCIA, OBSERVACAO FROM TB_NFE_EVENTO WHERE ID_EMPRESA = :ID "
                                           "AND SERIE = :SERIE AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE AND "
                                           "TIPO = 'CCE' ORDER BY SEQUENCIA DESC"),
            TSqlNfe::EmpresaEmUso(), aSerie, aNumero, aAmbiente)
            ->OpenSQL(&aCDS);
    });
}

// Sorted by the time of the event itself, whereas doConsultarEventosNfe sorts by the time of
// receipt, so the two lists may differ in order.
void TServiceNfeEvento::doCapturaEventos(int aNumero, int aSerie, TClientDataSet& aCDS)
{
    ComPrefixo(QStringLiteral("[CONSULTAR EVENTOS NF-E] "), [&] {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("SELECT XML, TIPO, DESCRICAO, SEQUENCIA FROM TB_NFE_EVENTO WHERE ID_EMPRESA = :ID "
                                 "AND SERIE = :SERIE AND NUMERO = :NUMERO ORDER BY DTHR_EVENTO"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), aSerie)
            .ParamInteger(QStringLiteral("NUMERO"), aNumero)
            .OpenSQL(&aCDS);
    });
}

void TServiceNfeEvento::doConsultarEventosNfe(int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[CONSULTAR XML EVENTOS NF-E] "), [&] {
        TSqlNfe::doComChave(QStringLiteral("SELECT E.*, E.OBSERVACAO AS OBSERVACAO1 FROM TB_NFE_EVENTO E WHERE "
                                           "E.ID_EMPRESA = :ID AND E.SERIE = :SERIE AND E.NUMERO = :NUMERO AND "
                                           "E.AMBIENTE = :AMBIENTE ORDER BY E.DTHRRECBTO"),
            TSqlNfe::EmpresaEmUso(), aSerie, aNumero, aAmbiente)
            ->OpenSQL(&aCDS);
        // OBSERVACAO1 starts as a full copy through the alias in the query and is cut here;
        // OBSERVACAO keeps the whole text.
        Cortar(aCDS, QStringLiteral("OBSERVACAO"), QStringLiteral("OBSERVACAO1"), 3000);
    });
}

// The letter is trimmed and put in upper case so that padding or lower case in the column does not
// change the status it maps to. VerificaEvento relies on an empty result meaning that no situation
// is known.
QString TServiceNfeEvento::doSituacaoNfe(int aNumero, int aSerie, const QString& aAmbiente)
{
    QString r;
    ComPrefixo(QStringLiteral("[CONSULTAR SITUAÇÃO NF-E] "), [&] {
        r = TSqlNfe::doComChave(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE "
                                               "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"),
            TSqlNfe::EmpresaEmUso(), aSerie, aNumero, aAmbiente)
                ->ToResultString()
                .trimmed()
                .toUpper();
    });
    return r;
}

TRecusaLocalNfe TServiceNfeEvento::doVerificaCancelamento(int aNumero, int aSerie, const QString& aAmbiente)
{
    return VerificaEvento(aNumero, aSerie, aAmbiente, true);
}

TRecusaLocalNfe TServiceNfeEvento::doVerificaCartaCorrecao(int aNumero, int aSerie, const QString& aAmbiente)
{
    return VerificaEvento(aNumero, aSerie, aAmbiente, false);
}

// One row stands for the whole range, from ANumInicial to ANumFinal, not one row per number.
// DTHR_CADASTRO comes from the database clock, while DTHRRECBTO is the time handed in by the
// caller.
void TServiceNfeInutilizacao::doGravarInutilizacao(int AAno,
    int ANumInicial,
    const QString& AXml,
    const QDateTime& ADtHrProtocolo,
    const QString& AProtocolo,
    const QString& AJustificativa,
    const QString& AAmbiente,
    int ASerie,
    int ANumFinal)
{
    ComPrefixo(QStringLiteral("[GRAVAR INUTILIZAÇÃO NUMERAÇÃO] "), [&] {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, DTHR_CADASTRO, ANO, SERIE, NUM_INICIAL, "
                                 "NUM_FINAL, PROTOCOLO, DTHRRECBTO, JUSTIFICATIVA, XML, AMBIENTE) VALUES (:ID, "
                                 "CURRENT_TIMESTAMP, :ANO, :SERIE, :NUM_INICIAL, :NUM_FINAL, :PROTOCOLO, :DTHRRECBTO, "
                                 ":JUSTIFICATIVA, :XML, :AMBIENTE)"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .ParamInteger(QStringLiteral("ANO"), AAno)
            .ParamInteger(QStringLiteral("SERIE"), ASerie)
            .ParamInteger(QStringLiteral("NUM_INICIAL"), ANumInicial)
            .ParamInteger(QStringLiteral("NUM_FINAL"), ANumFinal)
            .ParamString(QStringLiteral("PROTOCOLO"), AProtocolo)
            .ParamDateTime(QStringLiteral("DTHRRECBTO"), ADtHrProtocolo)
            .ParamString(QStringLiteral("JUSTIFICATIVA"), AJustificativa)
            .ParamString(QStringLiteral("XML"), AXml)
            .ParamString(QStringLiteral("AMBIENTE"), AAmbiente)
            .ExecSQL();
    });
}

void TServiceNfeInutilizacao::doConsultaInutilizacao(TClientDataSet& aCDS)
{
    ComPrefixo(QStringLiteral("[CONSULTAR INUTILIZAÇÃO] "), [&] {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("SELECT I.*, I.JUSTIFICATIVA AS JUSTIFICATIVA1 FROM TB_NFE_INUTILIZACAO I WHERE "
                                 "I.ID_EMPRESA = :ID ORDER BY I.DTHRRECBTO DESC"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .OpenSQL(&aCDS);
        Cortar(aCDS, QStringLiteral("JUSTIFICATIVA"), QStringLiteral("JUSTIFICATIVA1"), 2000);
    });
}

// Both days are included in full. The end is compared as earlier than the start of the following
// day, so with a final date of 31 January a receipt at 23:59:59 that day is found and one at 00:00
// on 1 February is not. Rows without DTHRRECBTO fail the comparison and appear only in
// doConsultaInutilizacao.
void TServiceNfeInutilizacao::doConsultaInutilizacaoPorData(
    TClientDataSet& aCDS, const QDate& ADataInicial, const QDate& ADataFinal)
{
    ComPrefixo(QStringLiteral("[CONSULTAR INUTILIZAÇÃO] "), [&] {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("SELECT I.*, I.JUSTIFICATIVA AS JUSTIFICATIVA1 FROM TB_NFE_INUTILIZACAO I WHERE "
                                 "I.ID_EMPRESA = :ID AND I.DTHRRECBTO >= :INICIO AND I.DTHRRECBTO < :FIM ORDER BY "
                                 "I.DTHRRECBTO DESC"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .ParamDateTime(QStringLiteral("INICIO"), ADataInicial.startOfDay())
            .ParamDateTime(QStringLiteral("FIM"), ADataFinal.addDays(1).startOfDay())
            .OpenSQL(&aCDS);
        Cortar(aCDS, QStringLiteral("JUSTIFICATIVA"), QStringLiteral("JUSTIFICATIVA1"), 2000);
    });
}

// Counts recorded ranges, not numbers: a range from 10 to 15 adds 1. Every environment of the
// company is included.
int TServiceNfeInutilizacao::doQtdeNfeInutilizacao()
{
    return int(TSqlNfe::Novo()
                   ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_INUTILIZACAO WHERE ID_EMPRESA = :ID"))
                   .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
                   .ToResultInteger());
}

// Both ends belong to the range, and numbers with no NF-e stored raise no objection. The first
// blocking NF-e in number order decides: for 10 to 15 with 11 in typing and 13 authorised, 11 is
// passed over and the refusal names 13. If none blocks, r comes back as it was built.
TRecusaLocalNfe TServiceNfeInutilizacao::doVerificaFaixa(
    int aSerie, const QString& aAmbiente, int aNumeroInicial, int aNumeroFinal)
{
    TRecusaLocalNfe r;
    ComPrefixo(QStringLiteral("[CONSULTAR NUMERAÇÃO NF-E] "), [&] {
        TClientDataSet nfes;
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("SELECT NUMERO, SITUACAO FROM TB_NFE WHERE ID_EMPRESA = :ID AND SERIE = :SERIE AND "
                                 "AMBIENTE = :AMBIENTE AND NUMERO >= :INICIAL AND NUMERO <= :FINAL ORDER BY NUMERO"))
            .ParamInteger(QStringLiteral("ID"), TSqlNfe::EmpresaEmUso())
            .ParamInteger(QStringLiteral("SERIE"), aSerie)
            .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
            .ParamInteger(QStringLiteral("INICIAL"), aNumeroInicial)
            .ParamInteger(QStringLiteral("FINAL"), aNumeroFinal)
            .OpenSQL(&nfes);
        // An NF-e in typing never reached the authority, or was refused by it (a refused NF-e does not take its
        // number): voiding that number is what the voiding is for. Every other letter means the authority
        // took the number (E, C, D, R) or may have (T, P, I: the outcome of the sending is not known yet).
        for (nfes.First(); !nfes.Eof(); nfes.Next()) {
            // Normalised as in doSituacaoNfe, so the same stored letter gives the same status in
            // both checks.
            const QString situacao = nfes.FieldByName(QStringLiteral("SITUACAO")).AsString().trimmed().toUpper();
            const TStatusNfe status = TSituacaoNfe::doStatusNfe(situacao);
            if (status == TStatusNfe::tnfEmDigitacao || status == TStatusNfe::tnfNone)
                continue;
            // The return below leaves only the lambda; r is captured by reference and carries the
            // refusal out to the caller.
            r = Recusa(241, kNumeroUtilizado, nfes.FieldByName(QStringLiteral("NUMERO")).AsInteger(), aSerie, situacao,
                kInutilizacaoNaoEnviada);
            // Must come after Recusa, which has already written the letter into Detalhe. The
            // letter belongs to one NF-e of the range, so the caller gets it only within that
            // text.
            r.Situacao.clear();
            return;
        }
    });
    return r;
}
