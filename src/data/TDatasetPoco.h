#pragma once

#include "TDatasetBase.h"

#include <memory>

class TConexaoPoco;

// Engine 2's dataset (where the original used a dbExpress query): a POCO Data statement on the connection's
// session.
class TDatasetPoco : public TDatasetBase
{
public:
    TDatasetPoco();
    ~TDatasetPoco() override;
    static iDatasetPtr New() { return std::make_shared<TDatasetPoco>(); }

    iDataset& ResetComponent() override;
    // No Qt query behind this engine: raises.
    QSqlQuery& Dataset() override;
    iDataset& BindParams() override { return *this; }

protected:
    QString Marcador(int aOcorrencia) const override;
    void doPreparar(const QString& aTexto, const TSqlPosicional& aSql) override;
    void doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino) override;
    void doExecutar(const TSqlPosicional& aSql) override;
    void doExecutarLote(
        const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso) override;
    void doLiberar() override { ResetComponent(); }

private:
    struct TEstado;
    TConexaoPoco& Conexao();
    // Builds the statement with the values of one row bound (value i to placeholder i).
    void Montar(const QList<QVariant>& aValores);
    // Runs aPasso, turning the library's errors into EErro (EChaveDuplicada for a unique-key refusal).
    void Traduzir(const std::function<void()>& aPasso);

    QString fTexto;
    std::unique_ptr<TEstado> fEstado;
};
