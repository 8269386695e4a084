#pragma once

#include "TDatasetBase.h"

#include <memory>

class TConexaoSoci;

// Engine 1's dataset (where the original used a Zeos query): a SOCI statement on the connection's session.
class TDatasetSoci : public TDatasetBase
{
public:
    TDatasetSoci();
    ~TDatasetSoci() override;
    static iDatasetPtr New() { return std::make_shared<TDatasetSoci>(); }

    iDataset& ResetComponent() override;
    // No Qt query behind this engine: raises.
    QSqlQuery& Dataset() override;
    iDataset& BindParams() override;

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
    TConexaoSoci& Conexao();
    void NovoEstado();
    // Runs a statement's steps and then ends it (see TConexaoSoci::doFimDeInstrucao), whether they succeed or
    // fail.
    void Instrucao(const std::function<void()>& aCorpo);
    // Runs aPasso, turning the library's errors into EErro (EChaveDuplicada for a unique-key refusal).
    void Traduzir(const std::function<void()>& aPasso);

    QString fTexto;
    std::unique_ptr<TEstado> fEstado;
};
