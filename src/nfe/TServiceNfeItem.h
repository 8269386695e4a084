#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// The items (TB_NFE_ITEM) of one NF-e.
class TServiceNfeItem
{
public:
    // "I.*, P.DESCRICAO, NCM_TEMP (empty), STATUS ('E')" by ITEM; DESCRICAO, NCM_TEMP and STATUS are never
    // written, the five key columns address updates.
    static void doConsultarItemNfe(
        int aNumero, int aSerie, TClientDataSet& aCDS, const QString& aAmbiente, int aIdEmpresa);
    // Deletes one item / every item, only while the NF-e is in typing (A) or not stored yet.
    static void doExcluir(int aNumero, int aSerie, const QString& aAmbiente, int aItem, int aIdEmpresa);
    static void doExcluirItensNFe(int aNumero, int aSerie, const QString& aAmbiente, int aIdEmpresa);

    // The columns an item query carries that are not columns of TB_NFE_ITEM.
    static const QStringList& CamposNaoGravados();
};
