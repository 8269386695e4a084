#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Footer messages offered for the NF-e's additional information (TB_MENSAGEM_ADICIONAL).
class TServiceMensagemRodape
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doExcluir(int aId);
    // The text of the default message other than aIdExceto (empty when there is none).
    static QString doMensagemPadrao(int aIdExceto = 0);
    // Makes aId the only default message.
    static void doDefinePadrao(int aId);
};
