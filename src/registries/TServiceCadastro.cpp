/*
 * Saves the edited row of a client dataset to its table and prepares searched datasets for that
 * save. The ProviderFlags and Tag set on the fields steer the SQL that THelperDataSet builds, so
 * they must be set before the statement text is asked for. A save posts the row, builds the
 * statement, runs it and only then merges the change log.
 */
#include "TServiceCadastro.h"

#include "core/EErro.h"
#include "data/TFactoryDataset.h"
#include "data/TGeradorChave.h"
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
    iConexaoPtr conexao = TdmDados::Conexao();
    auto executar = [&](const QString& aSql, const TParametros& aParametros) {
        TFactoryDataset::New()->Connection(conexao).Sql(aSql).SetParams(aParametros).ExecSQL();
    };
    if (aInserindo) {
        chave.ProviderFlags = pfInUpdate | pfInWhere;
        auto inserir = [&] {
            // The row is posted first because the statement and its parameters are built from the
            // dataset, not from the edit controls.
            if (aCDS.State() != TDataSetState::dsBrowse)
                aCDS.Post();
            TParametros parametros;
            const QString sql = THelperDataSet::doMontaSQLInsert(aTabela, aCDS);
            THelperDataSet::doMontaParametrosInsert(parametros, aCDS);
            if (!sql.isEmpty())
                executar(sql, parametros);
        };
        if (aChaveGerada) {
            // The largest key + 1, taken so that two desks saving at once never both get it.
            TGeradorChave::doInserirComChave(conexao, aTabela, aCampoChave, [&](qint64 aChave) {
                // A call that has already posted leaves the dataset in browse state, so a further
                // call with another key has to reopen the row.
                if (aCDS.State() == TDataSetState::dsBrowse)
                    aCDS.Edit();
                chave.SetValue(aChave);
                inserir();
            });
        } else {
            inserir();
        }
    } else {
        chave.ProviderFlags = pfInKey;
        for (const QString& nome : aSempreGravar)
            aCDS.FieldByName(nome).Tag = 1;
        if (aCDS.State() != TDataSetState::dsBrowse)
            aCDS.Post();
        TParametros parametros;
        const QString sql = THelperDataSet::doMontaSQLUpdate(aTabela, aCDS);
        THelperDataSet::doMontaParametrosUpdate(parametros, aCDS);
        if (sql.isEmpty())
            return; // nothing changed
        executar(sql, parametros);
    }
    // Reached only when no exception was raised, so a failed statement leaves the pending changes
    // in the dataset.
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
        // A name missing from this query is skipped, so one list of joined columns can serve
        // several searches.
        if (TField* campo = aCDS.FindField(nome)) {
            campo->ProviderFlags = 0;
            campo->ReadOnly = false;
        }
    }
}
