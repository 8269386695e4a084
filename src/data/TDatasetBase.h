#pragma once

#include "TSqlPosicional.h"
#include "iDataset.h"

#include <functional>

// What the datasets of every engine do alike: collecting the text and the parameters, the SQL log, the
// error prefixes, closing the connection after a command outside a transaction, the single-value reads and
// the builder operations. An engine supplies the few steps that talk to its library.
class TDatasetBase : public iDataset
{
public:
    iDataset& Connection(iConexaoPtr aConexao) override;
    iDataset& ExecSQL() override;
    iDataset& OpenSQL(TClientDataSet* aDataSet) override;
    iDataset& StoreLog() override;
    iDataset& OpenCDS_Array(const QStringList& aSqls, const std::vector<TClientDataSet*>& aDataSets) override;
    std::unique_ptr<TClientDataSet> OpenSQLToCDS() override;
    iDataset& SetParams(const TParametros& aParametros) override;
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

    // A parameter's value as it is bound: a typed null for an empty value, booleans as 1/0 (every kind
    // stores them so).
    static QVariant ValorVinculado(const TParametro& aParametro);
    // The column list of a result into an empty client dataset: names in upper case; a second column of
    // the same name (a join without aliases) becomes NAME_1. Answers the field types actually used.
    struct TColuna
    {
        QString Nome;
        TFieldType Tipo;
        int Tamanho = 0;
        int Precisao = 0;
    };
    static std::vector<TFieldType> doCriarCampos(TClientDataSet& aDataSet, const QList<TColuna>& aColunas);
    // Is the value one that the database stores as NULL? As Qt's drivers do: a null text, bytes or date too.
    static bool EhNulo(const QVariant& aValor);
    // A text column's value as the program reads it; bytes that are not UTF-8 (a binary column) stay bytes,
    // so that AsBytes gives back exactly what was stored either way.
    static QVariant TextoOuBytes(const char* aDados, size_t aTamanho);

protected:
    // The steps an engine supplies. aTexto is the statement with its placeholders in the form the engine's
    // library expects (Marcador) and without a closing ";"; aSql maps each placeholder to its parameter.
    virtual QString Marcador(int aOcorrencia) const;
    virtual void doPreparar(const QString& aTexto, const TSqlPosicional& aSql) = 0;
    // Binds fParams, runs the query and copies its rows into aDestino when given.
    virtual void doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino) = 0;
    // Binds fParams and runs the command; a unique-key refusal is raised as EChaveDuplicada.
    virtual void doExecutar(const TSqlPosicional& aSql) = 0;
    // Runs the command once per row of values (value i goes to the parameter of first appearance i).
    virtual void doExecutarLote(
        const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
        = 0;
    // Lets go of the engine's statement.
    virtual void doLiberar() = 0;

    // The values of aSql's placeholders, in the order they appear: from the parameters, or from a row of a
    // batch (value i of the row goes to the parameter of first appearance i).
    QVariantList ValoresVinculados(const TSqlPosicional& aSql) const;
    static QVariantList ValoresDaLinha(const TSqlPosicional& aSql, const QVariantList& aLinha);
    // A batch: aPasso runs with the values of each row in turn, aProgresso after each (false stops the run
    // with EAbort).
    static void doPercorrerLote(const TSqlPosicional& aSql,
        const QList<QVariantList>& aLinhas,
        const TProgressoLote& aProgresso,
        const std::function<void(const QVariantList&)>& aPasso);
    // A result into aDestino: its fields from aColunas, then a row each time aProxima fills aValores (one
    // null per column to begin with) and answers true; aTipos are the field types made.
    using TProximaLinha = std::function<bool(const std::vector<TFieldType>& aTipos, QList<QVariant>& aValores)>;
    static void doCarregar(TClientDataSet& aDestino, const QList<TColuna>& aColunas, const TProximaLinha& aProxima);

    TParametros fParams;
    iConexaoPtr fConexao;

private:
    iDataset& Adicionar(const QString& aLinha);
    iDataset& Param(const QString& aNome, TTipoParametro aTipo, const QVariant& aValor);
    using TCorpo = std::function<void(const TSqlPosicional&)>;
    // Prepares the collected text, runs aCorpo, and always empties text and parameters; errors are raised
    // again with aPrefixo. A command (aComando) closes the connection when no transaction is open.
    iDataset& Rodar(const QString& aPrefixo, bool aComando, const TCorpo& aCorpo);
    QVariant PrimeiroValor();

    QString fSQL;
};
