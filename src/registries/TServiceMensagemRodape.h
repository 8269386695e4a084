#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Footer messages offered for the NF-e's additional information (TB_MENSAGEM_ADICIONAL).
class TServiceMensagemRodape
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS);
    static void doExcluir(int aId);
};
