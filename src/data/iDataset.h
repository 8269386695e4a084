#pragma once

#include "TClientDataSet.h"
#include "core/TParametro.h"
#include "iConexao.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One statement at a time on the shared connection: collect the SQL (whole or piece by piece) and its
// parameters, then open it into a client dataset, read one value or execute it. Parameters bind by the
// order in which their placeholders (":NAME") first appear in the text.
class iDataset
{
public:
    virtual ~iDataset() = default;
    virtual iDataset& Connection(iConexaoPtr aConexao) = 0;
    virtual iDataset& ExecSQL() = 0;
    virtual iDataset& OpenSQL(TClientDataSet* aDataSet) = 0;
    virtual iDataset& ResetComponent() = 0;
    virtual iDataset& StoreLog() = 0;
    virtual QSqlQuery& Dataset() = 0;
    virtual iDataset& OpenCDS_Array(const QStringList& aSqls, const std::vector<TClientDataSet*>& aDataSets) = 0;
    virtual std::unique_ptr<TClientDataSet> OpenSQLToCDS() = 0;
    virtual iDataset& SetParams(const TParametros& aParametros) = 0;
    virtual iDataset& BindParams() = 0;
    virtual iDataset& ParamInteger(const QString& aNome, qint64 aValor) = 0;
    virtual iDataset& ParamString(const QString& aNome, const QString& aValor) = 0;
    virtual iDataset& ParamFloat(const QString& aNome, double aValor) = 0;
    virtual iDataset& ParamBoolean(const QString& aNome, bool aValor) = 0;
    virtual iDataset& ParamDate(const QString& aNome, const QDate& aValor) = 0;
    virtual iDataset& ParamDateTime(const QString& aNome, const QDateTime& aValor) = 0;
    virtual iDataset& ParamTime(const QString& aNome, const QTime& aValor) = 0;
    virtual iDataset& ParamBloby(const QString& aNome, const QByteArray& aValor) = 0;
    virtual int ToCount() = 0;
    virtual qint64 ToResultInteger() = 0;
    virtual double ToResultDouble() = 0;
    virtual QString ToResultString() = 0;
    virtual QDateTime ToResultDate() = 0;
    virtual iDataset& Select(const QString& aTexto) = 0;
    virtual iDataset& SelectAdd(const QString& aTexto) = 0;
    virtual iDataset& From(const QString& aTexto) = 0;
    virtual iDataset& Join(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir) = 0;
    virtual iDataset& LeftJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir) = 0;
    virtual iDataset& RightJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir) = 0;
    virtual iDataset& Where(const QString& aTexto) = 0;
    virtual iDataset& WhereAdd(const QString& aTexto) = 0;
    virtual iDataset& Limit(int aLinhas) = 0;
    virtual iDataset& OrderDesc(const QString& aTexto) = 0;
    virtual iDataset& OrderAsc(const QString& aTexto) = 0;
    virtual iDataset& Group(const QString& aTexto) = 0;
    virtual iDataset& Having(const QString& aTexto) = 0;
    virtual iDataset& UnionAll() = 0;
    virtual iDataset& Concatenar(const QStringList& aExpressoes, const QString& aAlias) = 0;
    virtual iDataset& Sql(const QString& aTexto) = 0;

    // Runs the collected statement once per row of values (bound by position), prepared once; inside the
    // caller's transaction when one is open. For bulk loads. aProgresso, when given, is called after each
    // row with the number of rows done; answering false stops the run with EAbort.
    using TProgressoLote = std::function<bool(int aFeitas)>;
    virtual iDataset& ExecSQLLote(const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso = {}) = 0;
    // The collected text (for tests and logs).
    virtual QString TextoSQL() const = 0;
};

using iDatasetPtr = std::shared_ptr<iDataset>;
