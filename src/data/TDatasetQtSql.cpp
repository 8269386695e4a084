#include "TDatasetQtSql.h"

#include "TErroSql.h"
#include "TFactoryConexao.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperLog.h"
#include "core/TLogTexto.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace {

TFieldType tipoDoCampo(const QSqlField& aCampo)
{
    switch (aCampo.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return TFieldType::ftInteger;
    case QMetaType::Short:
    case QMetaType::UShort:
        return TFieldType::ftSmallint;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TFieldType::ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::QDate:
        return TFieldType::ftDate;
    case QMetaType::QTime:
        return TFieldType::ftTime;
    case QMetaType::QDateTime:
        return TFieldType::ftTimeStamp;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    case QMetaType::QString:
        return aCampo.length() <= 0 || aCampo.length() > 32000 ? TFieldType::ftMemo : TFieldType::ftString;
    default:
        return TFieldType::ftString;
    }
}

QVariant valorVinculado(const TParametro& p)
{
    if (p.Valor.isNull() || !p.Valor.isValid()) {
        switch (p.Tipo) {
        case TTipoParametro::tpString:
            return QVariant(QMetaType::fromType<QString>());
        case TTipoParametro::tpInteger:
            return QVariant(QMetaType::fromType<qlonglong>());
        case TTipoParametro::tpFloat:
            return QVariant(QMetaType::fromType<double>());
        case TTipoParametro::tpDate:
            return QVariant(QMetaType::fromType<QDate>());
        case TTipoParametro::tpDateTime:
            return QVariant(QMetaType::fromType<QDateTime>());
        case TTipoParametro::tpBlob:
            return QVariant(QMetaType::fromType<QByteArray>());
        default:
            return QVariant();
        }
    }
    if (p.Tipo == TTipoParametro::tpBoolean)
        return p.Valor.toBool() ? 1 : 0; // stored as 1/0 in every kind
    return p.Valor;
}
} // namespace

iDataset& TDatasetQtSql::Connection(iConexaoPtr aConexao)
{
    fConexao = std::move(aConexao);
    fQuery.reset();
    return *this;
}

QSqlQuery& TDatasetQtSql::Dataset()
{
    if (!fQuery) {
        if (!fConexao)
            throw EErro(QStringLiteral("Dataset sem conexão !"));
        fQuery.emplace(fConexao->RetornaConexao());
    }
    return *fQuery;
}

iDataset& TDatasetQtSql::ResetComponent()
{
    if (fQuery) {
        fQuery->finish();
        fQuery->clear();
    }
    fQuery.reset();
    return *this;
}

iDataset& TDatasetQtSql::StoreLog()
{
    const QString arquivo = QStringLiteral("LogSQL_") + THelperLog::Relogio()().toString(QStringLiteral("ddMMyyyyHH"))
        + QStringLiteral(".txt");
    TLogTexto::New()->Diretorio(QStringLiteral("SQL")).NomeArquivo(arquivo).GravarLogSql(fSQL);
    TLogTexto::New()->Diretorio(QStringLiteral("SQL")).NomeArquivo(arquivo).GravarLogParams(fParams);
    return *this;
}

void TDatasetQtSql::Limpar()
{
    fSQL.clear();
    fParams.clear();
}

void TDatasetQtSql::Preparar(const TSqlPosicional& aSql)
{
    if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_SQL"), QString(), false))
        StoreLog();
    if (!fConexao)
        throw EErro(QStringLiteral("Dataset sem conexão !"));
    fConexao->Conectar();
    ResetComponent();
    QSqlQuery& q = Dataset();
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    // A closing ";" is script syntax; some servers refuse it in a single statement.
    QString texto = aSql.Texto.trimmed();
    while (texto.endsWith(QLatin1Char(';')))
        texto = texto.chopped(1).trimmed();
    // Without placeholders the text runs as it is: some servers cannot prepare DDL.
    fTextoDireto = aSql.Ocorrencias.isEmpty() ? texto : QString();
    if (fTextoDireto.isEmpty() && !q.prepare(texto))
        throw EErro(TextoErroSql(q.lastError()));
}

bool TDatasetQtSql::Executar()
{
    QSqlQuery& q = Dataset();
    return fTextoDireto.isEmpty() ? q.exec() : q.exec(fTextoDireto);
}

iDataset& TDatasetQtSql::BindParams()
{
    Vincular(TSqlPosicional::Converter(fSQL));
    return *this;
}

void TDatasetQtSql::Vincular(const TSqlPosicional& aSql)
{
    if (fParams.size() > aSql.Distintos.size())
        throw EErro(QStringLiteral("Índice de parâmetro fora dos limites (%1) !").arg(aSql.Distintos.size()));
    QSqlQuery& q = Dataset();
    for (int i = 0; i < aSql.Ocorrencias.size(); ++i) {
        const int distinto = aSql.Ocorrencias.at(i);
        q.bindValue(i, distinto < fParams.size() ? valorVinculado(fParams.at(distinto)) : QVariant());
    }
}

iDataset& TDatasetQtSql::Rodar(const QString& aPrefixo, bool aComando, const TCorpo& aCorpo)
{
    if (fSQL.trimmed().isEmpty()) {
        fParams.clear();
        return *this;
    }
    try {
        const TSqlPosicional sql = TSqlPosicional::Converter(fSQL);
        Preparar(sql);
        aCorpo(Dataset(), sql);
        Dataset().finish();
        if (aComando) {
            ResetComponent();
            // Outside a transaction a command closes the connection; the next statement opens it again.
            if (!fConexao->isTransacaoAberta())
                fConexao->Desconectar();
        }
    } catch (const EAbort&) {
        // A run stopped by its caller is not a database error.
        Limpar();
        if (aComando)
            ResetComponent();
        throw;
    } catch (const std::exception& e) {
        Limpar();
        if (aComando)
            ResetComponent();
        if (dynamic_cast<const EChaveDuplicada*>(&e))
            throw EChaveDuplicada(aPrefixo + MensagemDe(e));
        throw EErro(aPrefixo + MensagemDe(e));
    }
    Limpar();
    return *this;
}

iDataset& TDatasetQtSql::OpenSQL(TClientDataSet* aDataSet)
{
    return Rodar(QStringLiteral("Erro [EXECUTAR CONSULTA]: "), false, [&](QSqlQuery& q, const TSqlPosicional& sql) {
        Vincular(sql);
        if (!Executar())
            throw EErro(TextoErroSql(q.lastError()));
        if (aDataSet)
            doCopiarQuery(q, *aDataSet);
    });
}

iDataset& TDatasetQtSql::ExecSQL()
{
    return Rodar(QStringLiteral("Erro [EXECUTAR SQL]: "), true, [&](QSqlQuery& q, const TSqlPosicional& sql) {
        Vincular(sql);
        if (!Executar()) {
            if (IsChaveDuplicada(q.lastError(), fConexao->TipoBanco()))
                throw EChaveDuplicada(TextoErroSql(q.lastError()));
            throw EErro(TextoErroSql(q.lastError()));
        }
    });
}

iDataset& TDatasetQtSql::ExecSQLLote(const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
{
    return Rodar(QStringLiteral("Erro [EXECUTAR SQL]: "), true, [&](QSqlQuery& q, const TSqlPosicional& sql) {
        int feitas = 0;
        for (const QVariantList& linha : aLinhas) {
            for (int i = 0; i < sql.Ocorrencias.size(); ++i) {
                const int distinto = sql.Ocorrencias.at(i);
                q.bindValue(i, distinto < linha.size() ? linha.at(distinto) : QVariant());
            }
            if (!q.exec())
                throw EErro(TextoErroSql(q.lastError()));
            if (aProgresso && !aProgresso(++feitas))
                throw EAbort();
        }
    });
}

void TDatasetQtSql::doCopiarQuery(QSqlQuery& aQuery, TClientDataSet& aDataSet)
{
    const QSqlRecord registro = aQuery.record();
    aDataSet.DisableControls();
    aDataSet.ClearFields();
    const int n = registro.count();
    std::vector<TFieldType> tipos(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QSqlField campo = registro.field(i);
        QString nome = campo.name().toUpper();
        // Two columns of the same name (a join without aliases) keep both, as NAME and NAME_1.
        for (int k = 1; aDataSet.FindField(nome); ++k)
            nome = campo.name().toUpper() + QLatin1Char('_') + QString::number(k);
        TField& f
            = aDataSet.AddField(nome, tipoDoCampo(campo), std::max(0, campo.length()), std::max(0, campo.precision()));
        tipos[static_cast<size_t>(i)] = f.DataType;
    }
    aDataSet.CreateDataSet();
    while (aQuery.next()) {
        QList<QVariant> valores(n);
        for (int i = 0; i < n; ++i) {
            QVariant v = aQuery.value(i);
            if (v.isNull())
                v = QVariant();
            else if (tipos[static_cast<size_t>(i)] == TFieldType::ftMemo && v.typeId() == QMetaType::QByteArray)
                v = QString::fromUtf8(v.toByteArray());
            valores[i] = std::move(v);
        }
        aDataSet.AppendRegistroCarregado(std::move(valores));
    }
    aDataSet.First();
    aDataSet.EnableControls();
}

iDataset& TDatasetQtSql::OpenCDS_Array(const QStringList& aSqls, const std::vector<TClientDataSet*>& aDataSets)
{
    for (int i = 0; i < aSqls.size() && static_cast<size_t>(i) < aDataSets.size(); ++i) {
        Sql(aSqls.at(i));
        OpenSQL(aDataSets[static_cast<size_t>(i)]);
    }
    return *this;
}

std::unique_ptr<TClientDataSet> TDatasetQtSql::OpenSQLToCDS()
{
    auto cds = std::make_unique<TClientDataSet>();
    try {
        OpenSQL(cds.get());
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("Erro [RETORNAR CLIENTDATASET]: ") + MensagemDe(e));
    }
    return cds;
}

iDataset& TDatasetQtSql::SetParams(const TParametros& aParametros)
{
    fParams = aParametros;
    return *this;
}

iDataset& TDatasetQtSql::Param(const QString& aNome, TTipoParametro aTipo, const QVariant& aValor)
{
    fParams.append(TParametro { aNome, aTipo, aValor });
    return *this;
}

iDataset& TDatasetQtSql::ParamInteger(const QString& aNome, qint64 aValor)
{
    return Param(aNome, TTipoParametro::tpInteger, QVariant::fromValue<qlonglong>(aValor));
}

iDataset& TDatasetQtSql::ParamString(const QString& aNome, const QString& aValor)
{
    return Param(aNome, TTipoParametro::tpString, aValor);
}

iDataset& TDatasetQtSql::ParamFloat(const QString& aNome, double aValor)
{
    return Param(aNome, TTipoParametro::tpFloat, aValor);
}

iDataset& TDatasetQtSql::ParamBoolean(const QString& aNome, bool aValor)
{
    return Param(aNome, TTipoParametro::tpBoolean, aValor);
}

iDataset& TDatasetQtSql::ParamDate(const QString& aNome, const QDate& aValor)
{
    return Param(aNome, TTipoParametro::tpDate, aValor);
}

iDataset& TDatasetQtSql::ParamDateTime(const QString& aNome, const QDateTime& aValor)
{
    return Param(aNome, TTipoParametro::tpDateTime, aValor);
}

iDataset& TDatasetQtSql::ParamTime(const QString& aNome, const QTime& aValor)
{
    return Param(aNome, TTipoParametro::tpTime, aValor);
}

iDataset& TDatasetQtSql::ParamBloby(const QString& aNome, const QByteArray& aValor)
{
    return Param(aNome, TTipoParametro::tpBlob, aValor);
}

QVariant TDatasetQtSql::PrimeiroValor()
{
    TClientDataSet cds;
    OpenSQL(&cds);
    if (!cds.Active() || cds.IsEmpty() || cds.FieldCount() == 0)
        return QVariant();
    return cds.Fields(0).Value();
}

int TDatasetQtSql::ToCount()
{
    TClientDataSet cds;
    OpenSQL(&cds);
    return cds.RecordCount();
}

qint64 TDatasetQtSql::ToResultInteger()
{
    const QVariant v = PrimeiroValor();
    if (v.typeId() == QMetaType::Double)
        return static_cast<qint64>(std::llround(v.toDouble()));
    return v.toLongLong();
}

double TDatasetQtSql::ToResultDouble() { return PrimeiroValor().toDouble(); }

QString TDatasetQtSql::ToResultString() { return PrimeiroValor().toString(); }

QDateTime TDatasetQtSql::ToResultDate()
{
    const QVariant v = PrimeiroValor();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

iDataset& TDatasetQtSql::Adicionar(const QString& aLinha)
{
    fSQL += aLinha + QLatin1Char('\n');
    return *this;
}

iDataset& TDatasetQtSql::Sql(const QString& aTexto)
{
    fSQL.clear();
    if (!aTexto.isEmpty())
        Adicionar(aTexto);
    return *this;
}

iDataset& TDatasetQtSql::Select(const QString& aTexto) { return Adicionar(QStringLiteral("SELECT  ") + aTexto); }

iDataset& TDatasetQtSql::SelectAdd(const QString& aTexto) { return Adicionar(aTexto); }

iDataset& TDatasetQtSql::From(const QString& aTexto) { return Adicionar(QStringLiteral("FROM ") + aTexto); }

iDataset& TDatasetQtSql::Join(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir)
{
    return Adicionar(QStringLiteral("INNER JOIN  ") + aTabela + QStringLiteral(" ON ") + aCampoEsq
        + QStringLiteral(" = ") + aCampoDir);
}

iDataset& TDatasetQtSql::LeftJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir)
{
    return Adicionar(QStringLiteral("LEFT JOIN  ") + aTabela + QStringLiteral(" ON ") + aCampoEsq
        + QStringLiteral(" = ") + aCampoDir);
}

iDataset& TDatasetQtSql::RightJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir)
{
    return Adicionar(QStringLiteral("RIGHT JOIN  ") + aTabela + QStringLiteral(" ON ") + aCampoEsq
        + QStringLiteral(" = ") + aCampoDir);
}

iDataset& TDatasetQtSql::Where(const QString& aTexto)
{
    if (aTexto.trimmed().isEmpty())
        return *this;
    return Adicionar(QStringLiteral("WHERE ") + aTexto);
}

iDataset& TDatasetQtSql::WhereAdd(const QString& aTexto)
{
    if (aTexto.trimmed().isEmpty())
        return *this;
    return Adicionar(aTexto);
}

iDataset& TDatasetQtSql::Limit(int aLinhas)
{
    if (aLinhas <= 0)
        return *this;
    static const QRegularExpression select(QStringLiteral("\\bSELECT\\b"), QRegularExpression::CaseInsensitiveOption);
    switch (TFactoryConexao::TipoBancoAtual()) {
    case tbFirebird:
        fSQL.replace(select, QStringLiteral("SELECT FIRST ") + QString::number(aLinhas));
        break;
    case tbSQLServer:
        fSQL.replace(select, QStringLiteral("SELECT TOP ") + QString::number(aLinhas));
        break;
    default:
        Adicionar(QStringLiteral(" LIMIT ") + QString::number(aLinhas));
    }
    return *this;
}

iDataset& TDatasetQtSql::OrderDesc(const QString& aTexto)
{
    return Adicionar(QStringLiteral("ORDER BY  ") + aTexto + QStringLiteral(" DESC"));
}

iDataset& TDatasetQtSql::OrderAsc(const QString& aTexto)
{
    return Adicionar(QStringLiteral("ORDER BY  ") + aTexto + QStringLiteral(" ASC"));
}

iDataset& TDatasetQtSql::Group(const QString& aTexto) { return Adicionar(QStringLiteral("GROUP BY ") + aTexto); }

iDataset& TDatasetQtSql::Having(const QString& aTexto) { return Adicionar(QStringLiteral("HAVING ") + aTexto); }

iDataset& TDatasetQtSql::UnionAll() { return Adicionar(QStringLiteral("UNION ALL")); }

iDataset& TDatasetQtSql::Concatenar(const QStringList& aExpressoes, const QString& aAlias)
{
    const TTipoBanco tipo = TFactoryConexao::TipoBancoAtual();
    const bool barras = tipo == tbFirebird || tipo == tbSQLite;
    const QString juntas = aExpressoes.join(barras ? QStringLiteral("||") : QStringLiteral(","));
    if (barras)
        return Adicionar(QLatin1Char('(') + juntas + QStringLiteral(") AS ") + aAlias);
    return Adicionar(QStringLiteral("CONCAT(") + juntas + QStringLiteral(") AS ") + aAlias);
}
