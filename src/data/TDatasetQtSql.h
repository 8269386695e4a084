#pragma once

#include "TDatasetBase.h"

#include <optional>

// Engine 0's dataset (where the original used a FireDAC query): a QSqlQuery on the shared connection.
class TDatasetQtSql : public TDatasetBase
{
public:
    static iDatasetPtr New() { return std::make_shared<TDatasetQtSql>(); }

    iDataset& ResetComponent() override;
    QSqlQuery& Dataset() override;
    iDataset& BindParams() override;

    // Structure and rows of a finished query into a client dataset (field names in upper case). With
    // aChaveColunas, the columns learned the first time under that key are used again (Qt's Firebird driver
    // reads the catalogue for every decimal column each time it is asked).
    static void doCopiarQuery(QSqlQuery& aQuery, TClientDataSet& aDataSet, const QString& aChaveColunas = QString());

protected:
    void doPreparar(const QString& aTexto, const TSqlPosicional& aSql) override;
    void doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino) override;
    void doExecutar(const TSqlPosicional& aSql) override;
    void doExecutarLote(
        const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso) override;
    void doLiberar() override { ResetComponent(); }

private:
    bool Executar();
    // Binds the pending parameters to the placeholders of the converted statement.
    void Vincular(const TSqlPosicional& aSql);

    QString fTextoDireto;
    std::optional<QSqlQuery> fQuery;
    // A statement kept prepared by the connection, lent for this one statement.
    std::shared_ptr<QSqlQuery> fPreparada;
    QString fTextoPreparado;
};
