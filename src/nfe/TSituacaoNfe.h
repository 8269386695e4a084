#pragma once

#include "core/Constantes.h"

#include <QString>

// What happens to an NF-e (the events of its state table).
enum class TEventoNfe {
    teCriacao, // saved for the first time from the entry window, or cloned
    teAutorizacao, // the authority answered the sending with a cStat
    teFalhaComunicacao, // time-out or communication failure while sending
    teLoteEmProcessamento, // "LOTE EM PROCESSAMENTO"
    teConsumoIndevido, // "CONSUMO INDEVIDO"
    teDuplicidade, // "DUPLICIDADE"
    teErroEnvio, // any other answer or error of the sending
    teConsulta, // the authority answered a query of an NF-e whose outcome was unknown, with a cStat
    teCancelamento, // a cancellation event was accepted
    teAjuste // support adjustment: the chosen letter
};

// The status letters of TB_NFE.SITUACAO and the state table that moves an NF-e between them:
//
//   none        creation                                  A
//   A           authorization 100/150 | 110/301/302/303   E | D
//   A           failure | in process | excess | duplicate T | P | I | R
//   A           any other answer or error                 A
//   T, P, I, R  query 100/150 | 110/301/302/303 | 217     E | D | A (any other cStat: unchanged)
//   E           cancellation accepted                     C
//   any         support adjustment                        the chosen letter
//
// Processed NF-e (E, C, D) carry the authority's answer: only a cancellation (E) or an adjustment moves them.
class TSituacaoNfe
{
public:
    // The letter upper-cased; anything else is tnfNone.
    static TStatusNfe doStatusNfe(const QString& aStatus);
    static QString doLetra(TStatusNfe aStatus);
    // The list window's caption ("DIGITAÇÃO", "AUTORIZADA", ...); empty for tnfNone.
    static QString doLegenda(TStatusNfe aStatus);
    static QString doLegenda(const QString& aLetra) { return doLegenda(doStatusNfe(aLetra)); }

    static bool IsProcessada(TStatusNfe aStatus);
    // Only an NF-e in typing may be deleted (items first, then the header).
    static bool IsPodeExcluir(TStatusNfe aStatus) { return aStatus == TStatusNfe::tnfEmDigitacao; }
    // Outcome unknown: the NF-e waits for a query (T, P, I, R).
    static bool IsAguardaConsulta(TStatusNfe aStatus);

    // The status after aEvento on an NF-e in aAtual (tnfNone: not stored yet); aCStat is the authority's
    // answer for teAutorizacao and teConsulta, aEscolhido the letter of teAjuste. False when the table has
    // no such move (aNovo is then left as it was).
    static bool doTransicao(TStatusNfe aAtual,
        TEventoNfe aEvento,
        TStatusNfe& aNovo,
        int aCStat = 0,
        TStatusNfe aEscolhido = TStatusNfe::tnfNone);

    // Autorizado: 100, 150; denegado: 110, 301, 302, 303.
    static bool IsCStatAutorizado(int aCStat) { return aCStat == 100 || aCStat == 150; }
    static bool IsCStatDenegado(int aCStat);
};
