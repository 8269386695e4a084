#pragma once

#include <QHash>
#include <QString>

// Groups of the IBS/CBS tax reform whose presence the authority's validation rules tie to the item's CST
// and cClassTrib (the items' groups) or to the items (the totals). Names are the layout's tags.
enum class TGrupoReforma {
    gIBSCBS,
    gIBSCBSMono,
    gTransfCred,
    gAjusteCompet,
    gEstornoCred,
    gCredPresOper,
    gCredPresIBSZFM,
    gDif, // in gIBSUF, gIBSMun and gCBS
    gRed, // in gIBSUF, gIBSMun and gCBS
    gTribRegular,
    gTribCompraGov,
    gMonoPadrao,
    gMonoReten,
    gMonoRet,
    gMonoDif,
    IBSCBSTot,
    IBSCBSTot_gIBS,
    IBSCBSTot_gCBS,
    IBSCBSTot_gMono,
    IBSCBSTot_gEstornoCred,
};

// What the rules say of a group: it must be there, it may not be there, or nothing (an unknown code:
// the values decide, as for any optional group).
enum class TRegraPresenca { Livre, Exige, NaoPermite };

// Presence rules of the reform groups of an item, from the indicators of the CST table (ind_gIBSCBS,
// ind_gIBSCBSMono, ind_gRed, ind_gDif, ind_gTransfCred, ind_gCredPresIBSZFM, ind_gAjusteCompet; 1 requires
// the group, 0 forbids it) and of the cClassTrib table (ind_gTribRegular, ind_gCredPresOper,
// ind_gMonoPadrao, ind_gMonoReten, ind_gMonoRet, ind_gMonoDif, ind_gEstornoCred). Padrao() holds the
// tables published on 2025-12-12; a newer publication (the cClassTrib registry) can replace them.
class TRegrasReforma
{
public:
    struct TIndicadoresCST
    {
        bool gIBSCBS = false;
        bool gIBSCBSMono = false;
        bool gRed = false;
        bool gDif = false;
        bool gTransfCred = false;
        bool gCredPresIBSZFM = false;
        bool gAjusteCompet = false;
        bool RedutorBC = false;
        bool operator==(const TIndicadoresCST&) const = default;
    };
    struct TIndicadoresClassTrib
    {
        bool gTribRegular = false;
        bool gCredPresOper = false;
        bool gMonoPadrao = false;
        bool gMonoReten = false;
        bool gMonoRet = false;
        bool gMonoDif = false;
        bool gEstornoCred = false;
        bool operator==(const TIndicadoresClassTrib&) const = default;
    };

    // Indicators by CST (3 digits).
    QHash<QString, TIndicadoresCST> CST;
    // Indicators by cClassTrib (6 digits); a cClassTrib of a known CST that is not listed has none set.
    QHash<QString, TIndicadoresClassTrib> ClassTrib;

    static const TRegrasReforma& Padrao();

    // Rule of an item group for the item's CST and cClassTrib. Totals and gTribCompraGov depend on the
    // whole document and are decided by the writer.
    TRegraPresenca Regra(TGrupoReforma aGrupo, const QString& aCST, const QString& aClassTrib) const;
};
