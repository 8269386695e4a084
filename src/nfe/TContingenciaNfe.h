#pragma once

#include "fiscal/model/TNFeEnums.h"

#include <QDateTime>
#include <QString>

// Contingency of the authorization: when a state's authority is down, its NF-e are authorized by the
// virtual contingency authority that serves that state (SVC-AN or SVC-RS), with emission type 6 or 7, the
// entry time (dhCont) and a justification (xJust) in every document — an NF-e in SVC without them is
// refused (rule 557).
//
// The state of each emitter is kept in this installation's settings (section CONTINGENCIA, keys by the
// emitter's id), so every action of every window and of the command line sees the same state until the way
// back is taken. An emitter whose row asks for emission type 6 or 7 without an entry recorded here gets one
// recorded the first time it is configured (entry time then, a standard justification).
struct TContingenciaNfe
{
    // Emission type in force for the emitter (teNormal when not in contingency).
    TpcnTipoEmissao Forma = teNormal;
    QDateTime DhCont;
    QString XJust;

    bool Ativa() const { return Forma == teSVCAN || Forma == teSVCRS; }
    // "SVC-AN" / "SVC-RS" of the form in force (empty when normal).
    QString NomeAutorizadora() const;

    // The contingency authority of a state ("SVC-AN" or "SVC-RS"; empty for an unknown state) and its
    // emission type.
    static QString SvcDaUF(const QString& aUF);
    static TpcnTipoEmissao FormaDaUF(const QString& aUF);
    static QString NomeDaForma(TpcnTipoEmissao aForma);

    // Justification when the switch was not made through the offer (row set by hand).
    static QString JustificativaPadrao(const QString& aUF);
    // The authority wants 15 to 256 characters.
    static bool IsJustificativaValida(const QString& aJustificativa);

    // State recorded for the emitter (Forma teNormal when none).
    static TContingenciaNfe doLer(int aIdEmpresa);
    static void doEntrar(int aIdEmpresa, TpcnTipoEmissao aForma, const QDateTime& aDhCont, const QString& aXJust);
    static void doSair(int aIdEmpresa);

    // Sends that ended in a time-out, one after the other, for the emitter (any answer of the authority
    // resets it).
    static int doRegistrarTimeout(int aIdEmpresa);
    static void doZerarTimeouts(int aIdEmpresa);
};
