#include "TRegrasReforma.h"

namespace {

TRegrasReforma CriarPadrao()
{
    TRegrasReforma r;
    // CST: gIBSCBS, gIBSCBSMono, gRed, gDif, gTransfCred, gCredPresIBSZFM, gAjusteCompet, RedutorBC
    const struct
    {
        const char* cst;
        TRegrasReforma::TIndicadoresCST ind;
    } csts[] = {
        { "000", { true, false, false, false, false, false, false, false } },
        { "010", { true, false, false, false, false, false, false, false } },
        { "011", { true, false, true, false, false, false, false, false } },
        { "200", { true, false, true, false, false, false, false, false } },
        { "220", { true, false, false, false, false, false, false, false } },
        { "221", { true, false, false, false, false, false, false, false } },
        { "222", { true, false, false, false, false, false, false, true } },
        { "400", { false, false, false, false, false, false, false, false } },
        { "410", { false, false, false, false, false, false, false, false } },
        { "510", { true, false, false, true, false, false, false, false } },
        { "515", { true, false, true, true, false, false, false, false } },
        { "550", { true, false, false, false, false, false, false, false } },
        { "620", { false, true, false, false, false, false, false, false } },
        { "800", { false, false, false, false, true, false, false, false } },
        { "810", { false, false, false, false, false, true, false, false } },
        { "811", { false, false, false, false, false, false, true, false } },
        { "820", { false, false, false, false, false, false, false, false } },
        { "830", { true, false, false, false, false, false, false, false } },
    };
    for (const auto& c : csts)
        r.CST.insert(QString::fromLatin1(c.cst), c.ind);

    // The cClassTrib with an indicator set; every other one of a known CST has none.
    auto marcar = [&r](std::initializer_list<const char*> aCodigos, bool TRegrasReforma::TIndicadoresClassTrib::*aInd) {
        for (const char* c : aCodigos)
            r.ClassTrib[QString::fromLatin1(c)].*aInd = true;
    };
    using T = TRegrasReforma::TIndicadoresClassTrib;
    marcar({ "200022", "200024", "550001", "550002", "550003", "550004", "550005", "550006", "550007", "550008",
               "550009", "550010", "550011", "550012", "550013", "550014", "550015", "550016", "550017", "550018",
               "550019", "550020", "550021" },
        &T::gTribRegular);
    marcar({ "000003", "000004", "410014", "410016" }, &T::gCredPresOper);
    marcar({ "620001", "620002", "620003", "620004" }, &T::gMonoPadrao);
    marcar({ "620002" }, &T::gMonoReten);
    marcar({ "620004", "620005", "620006" }, &T::gMonoRet);
    marcar({ "620003" }, &T::gMonoDif);
    marcar({ "410026", "410030" }, &T::gEstornoCred);
    return r;
}

TRegraPresenca De(bool aExige) { return aExige ? TRegraPresenca::Exige : TRegraPresenca::NaoPermite; }

}

const TRegrasReforma& TRegrasReforma::Padrao()
{
    static const TRegrasReforma padrao = CriarPadrao();
    return padrao;
}

TRegraPresenca TRegrasReforma::Regra(TGrupoReforma aGrupo, const QString& aCST, const QString& aClassTrib) const
{
    const auto c = CST.constFind(aCST.trimmed());
    if (c == CST.constEnd())
        return TRegraPresenca::Livre;
    const TIndicadoresCST& i = *c;
    static const TIndicadoresClassTrib nenhum;
    const auto ct = ClassTrib.constFind(aClassTrib.trimmed());
    const TIndicadoresClassTrib& k = ct == ClassTrib.constEnd() ? nenhum : *ct;
    switch (aGrupo) {
    case TGrupoReforma::gIBSCBS:
        return De(i.gIBSCBS);
    case TGrupoReforma::gIBSCBSMono:
        return De(i.gIBSCBSMono);
    case TGrupoReforma::gTransfCred:
        return De(i.gTransfCred);
    case TGrupoReforma::gAjusteCompet:
        return De(i.gAjusteCompet);
    case TGrupoReforma::gCredPresIBSZFM:
        return De(i.gCredPresIBSZFM);
    case TGrupoReforma::gDif:
        return De(i.gDif);
    case TGrupoReforma::gRed:
        return De(i.gRed);
    case TGrupoReforma::gEstornoCred:
        return De(k.gEstornoCred);
    case TGrupoReforma::gCredPresOper:
        return De(k.gCredPresOper);
    case TGrupoReforma::gTribRegular:
        return De(k.gTribRegular);
    case TGrupoReforma::gMonoPadrao:
        return De(k.gMonoPadrao);
    case TGrupoReforma::gMonoReten:
        return De(k.gMonoReten);
    case TGrupoReforma::gMonoRet:
        return De(k.gMonoRet);
    case TGrupoReforma::gMonoDif:
        return De(k.gMonoDif);
    case TGrupoReforma::gTribCompraGov:
    case TGrupoReforma::IBSCBSTot:
    case TGrupoReforma::IBSCBSTot_gIBS:
    case TGrupoReforma::IBSCBSTot_gCBS:
    case TGrupoReforma::IBSCBSTot_gMono:
    case TGrupoReforma::IBSCBSTot_gEstornoCred:
        break;
    }
    return TRegraPresenca::Livre;
}
