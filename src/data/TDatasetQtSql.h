#pragma once

#include "TSqlPosicional.h"
#include "iDataset.h"

#include <functional>
#include <optional>

// Engine 0's dataset (where the original used a FireDAC query): a QSqlQuery on the shared connection.
class TDatasetQtSql : public iDataset
{
public:
    static iDatasetPtr New() { return std::make_shared<TDatasetQtSql>(); }

    iDataset& Connection(iConexaoPtr aConexao) override;
    iDataset& ExecSQL() override;
    iDataset& OpenSQL(TClientDataSet* aDataSet) override;
    iDataset& ResetComponent() override;
    iDataset& StoreLog() override;
    QSqlQuery& Dataset() override;
    iDataset& OpenCDS_Array(const QStringList& aSqls, const std::vector<TClientDataSet*>& aDataSets) override;
    std::unique_ptr<TClientDataSet> OpenSQLToCDS() override;
    iDataset& SetParams(const TParametros& aParametros) override;
    iDataset& BindParams() override;
    iDataset& ParamInteger(const QString& aNome, qint64 aValor) override;
    iDataset& ParamString(const QString& aNome, const QString& aValor) override;
    iDataset& ParamFloat(const QString& aNome, double aValor) override;
    iDataset& ParamBoolean(const QString& aNome, bool aValor) override;
    iDataset& ParamDate(const QString& aNome, const QDate& aValor) override;
    iDataset& ParamDateTime(const QString& aNome, const QDateTime& aValor) override;
    iDataset& ParamTime(const QString& aNome, const QTime& aValor) override;
    iDataset& ParamBloby(const QString& aNome, const QByteArray& aValor) override;
    int ToCount() override;
    qint64 ToResultInteger() override;
    double ToResultDouble() override;
    QString ToResultString() override;
    QDateTime ToResultDate() override;
    iDataset& Select(const QString& aTexto) override;
    iDataset& SelectAdd(const QString& aTexto) override;
    iDataset& From(const QString& aTexto) override;
    iDataset& Join(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir) override;
    iDataset& LeftJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir) override;
    iDataset& RightJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir) override;
    iDataset& Where(const QString& aTexto) override;
    iDataset& WhereAdd(const QString& aTexto) override;
    iDataset& Limit(int aLinhas) override;
    iDataset& OrderDesc(const QString& aTexto) override;
    iDataset& OrderAsc(const QString& aTexto) override;
    iDataset& Group(const QString& aTexto) override;
    iDataset& Having(const QString& aTexto) override;
    iDataset& UnionAll() override;
    iDataset& Concatenar(const QStringList& aExpressoes, const QString& aAlias) override;
    iDataset& Sql(const QString& aTexto) override;
    iDataset& ExecSQLLote(const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso = {}) override;
    QString TextoSQL() const override { return fSQL; }

    // Structure and rows of a finished query into a client dataset (field names in upper case).
    static void doCopiarQuery(QSqlQuery& aQuery, TClientDataSet& aDataSet);

private:
    iDataset& Adicionar(const QString& aLinha);
    iDataset& Param(const QString& aNome, TTipoParametro aTipo, const QVariant& aValor);
    void Preparar(const TSqlPosicional& aSql);
    void Limpar();
    using TCorpo = std::function<void(QSqlQuery&, const TSqlPosicional&)>;
    // Prepares the collected text, runs aCorpo, and always empties text and parameters; errors are raised
    // again with aPrefixo. A command (aComando) closes the connection when no transaction is open.
    iDataset& Rodar(const QString& aPrefixo, bool aComando, const TCorpo& aCorpo);
    bool Executar();
    // Binds the pending parameters to the placeholders of the converted statement.
    void Vincular(const TSqlPosicional& aSql);
    QVariant PrimeiroValor();

    QString fSQL;
    QString fTextoDireto;
    TParametros fParams;
    std::optional<QSqlQuery> fQuery;
    iConexaoPtr fConexao;
};
