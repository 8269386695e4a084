#include "TServiceCadastro.h"

#include "core/EErro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperDataSet.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"

QString TServiceCadastro::doContem(const QString& aTermo) { return QLatin1Char('%') + aTermo + QLatin1Char('%'); }

void TServiceCadastro::doGravarRegistro(TClientDataSet& aCDS,
    const QString& aTabela,
    const QString& aCampoChave,
    bool aInserindo,
    bool aChaveGerada,
    const QStringList& aSempreGravar)
{
    TField& chave = aCDS.FieldByName(aCampoChave);
    TParametros parametros;
    QString sql;
    if (aInserindo) {
        chave.ProviderFlags = pfInUpdate | pfInWhere;
        if (aChaveGerada) {
            if (aCDS.State() == TDataSetState::dsBrowse)
                aCDS.Edit();
            chave.SetValue(TServiceGeral::doMaiorValorCampoInteiro(aTabela, aCampoChave) + 1);
        }
        if (aCDS.State() != TDataSetState::dsBrowse)
            aCDS.Post();
        sql = THelperDataSet::doMontaSQLInsert(aTabela, aCDS);
        THelperDataSet::doMontaParametrosInsert(parametros, aCDS);
    } else {
        chave.ProviderFlags = pfInKey;
        for (const QString& nome : aSempreGravar)
            aCDS.FieldByName(nome).Tag = 1;
        if (aCDS.State() != TDataSetState::dsBrowse)
            aCDS.Post();
        sql = THelperDataSet::doMontaSQLUpdate(aTabela, aCDS);
        THelperDataSet::doMontaParametrosUpdate(parametros, aCDS);
    }
    if (sql.isEmpty())
        return; // nothing changed
    TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(sql).SetParams(parametros).ExecSQL();
    aCDS.MergeChangeLog();
    chave.ProviderFlags = pfInKey;
}

void TServiceCadastro::doMarcaChave(TClientDataSet& aCDS, const QString& aCampoChave)
{
    aCDS.FieldByName(aCampoChave).ProviderFlags = pfInKey;
}

void TServiceCadastro::doLimpaFlags(TClientDataSet& aCDS, const QStringList& aCampos)
{
    for (const QString& nome : aCampos) {
        if (TField* campo = aCDS.FindField(nome)) {
            campo->ProviderFlags = 0;
            campo->ReadOnly = false;
        }
    }
}
