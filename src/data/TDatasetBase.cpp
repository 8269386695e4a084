/*
 * Collects SQL text and parameters and runs them as one statement on a connection. The builder and
 * parameter calls fill fSQL and fParams; the run calls go through Rodar, which converts the
 * placeholders, connects, prepares and then calls the engine's own step. That step takes its
 * values from here and, for a query, gives its rows to doCarregar. Text and parameters serve a
 * single run: they are emptied when it ends, with or without an error, so they must be set again
 * before the next. The reads that answer a plain value load the result into a temporary dataset
 * first.
 */
#include "TDatasetBase.h"

#include "TCacheMetadados.h"
#include "TErroSql.h"
#include "TFactoryConexao.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperLog.h"
#include "core/TLogTexto.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

// The null test comes before the boolean one, so an empty boolean is bound as null and not as 0.
// Booleans and times without a value take the default branch and give a null without a type.
QVariant TDatasetBase::ValorVinculado(const TParametro& p)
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

// QVariant::isNull in Qt 6 does not look inside the value it holds, so a null QString or an
// invalid QDate has to be tested by its own type. An empty text that is not null counts as a
// value.
bool TDatasetBase::EhNulo(const QVariant& aValor)
{
    if (!aValor.isValid() || aValor.isNull())
        return true;
    switch (aValor.typeId()) {
    case QMetaType::QString:
        return aValor.toString().isNull();
    case QMetaType::QByteArray:
        return aValor.toByteArray().isNull();
    case QMetaType::QDate:
        return !aValor.toDate().isValid();
    case QMetaType::QDateTime:
        return !aValor.toDateTime().isValid();
    case QMetaType::QTime:
        return !aValor.toTime().isValid();
    default:
        return false;
    }
}

QVariant TDatasetBase::TextoOuBytes(const char* aDados, size_t aTamanho)
{
    const QByteArray bytes(aDados, static_cast<qsizetype>(aTamanho));
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. A lone byte 0xE9, for instance, comes back as bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode is lazy: the conversion happens when the result is stored in the QString, so hasError
    // has an answer only after this line.
    QString texto = utf8.decode(bytes);
    if (utf8.hasError())
        return bytes;
    return texto;
}

std::vector<TFieldType> TDatasetBase::doCriarCampos(TClientDataSet& aDataSet, const QList<TColuna>& aColunas)
{
    aDataSet.ClearFields();
    std::vector<TFieldType> tipos;
    tipos.reserve(static_cast<size_t>(aColunas.size()));
    for (const TColuna& coluna : aColunas) {
        // Each try starts again from the original name: three columns called id become ID, ID_1
        // and ID_2.
        QString nome = coluna.Nome.toUpper();
        // Two columns of the same name (a join without aliases) keep both, as NAME and NAME_1.
        for (int k = 1; aDataSet.FindField(nome); ++k)
            nome = coluna.Nome.toUpper() + QLatin1Char('_') + QString::number(k);
        TField& f = aDataSet.AddField(nome, coluna.Tipo, std::max(0, coluna.Tamanho), std::max(0, coluna.Precisao));
        // The type is read back from the field that was made, because the row readers must follow
        // that one and not the type asked for.
        tipos.push_back(f.DataType);
    }
    aDataSet.CreateDataSet();
    return tipos;
}

// Ocorrencias holds, for each placeholder, the index of its parameter. With the indexes 0, 1, 0
// and the parameters 5 and 7 the values are 5, 7, 5. The parameter's place in fParams decides, not
// its name; a placeholder without a parameter gets an empty value.
QVariantList TDatasetBase::ValoresVinculados(const TSqlPosicional& aSql) const
{
    QVariantList valores;
    for (int distinto : aSql.Ocorrencias)
        valores << (distinto < fParams.size() ? ValorVinculado(fParams.at(distinto)) : QVariant());
    return valores;
}

QVariantList TDatasetBase::ValoresDaLinha(const TSqlPosicional& aSql, const QVariantList& aLinha)
{
    QVariantList valores;
    for (int distinto : aSql.Ocorrencias)
        valores << (distinto < aLinha.size() ? aLinha.at(distinto) : QVariant());
    return valores;
}

// The count given to aProgresso includes the row just run. A stop therefore comes after that row
// has taken effect, and nothing here undoes the rows already run; that is left to the caller's
// transaction.
void TDatasetBase::doPercorrerLote(const TSqlPosicional& aSql,
    const QList<QVariantList>& aLinhas,
    const TProgressoLote& aProgresso,
    const std::function<void(const QVariantList&)>& aPasso)
{
    int feitas = 0;
    for (const QVariantList& linha : aLinhas) {
        aPasso(ValoresDaLinha(aSql, linha));
        if (aProgresso && !aProgresso(++feitas))
            throw EAbort();
    }
}

void TDatasetBase::doCarregar(TClientDataSet& aDestino, const QList<TColuna>& aColunas, const TProximaLinha& aProxima)
{
    aDestino.DisableControls();
    const std::vector<TFieldType> tipos = doCriarCampos(aDestino, aColunas);
    for (;;) {
        // A new list for each row, because the previous one was moved into the dataset. Its values
        // start out empty, so aProxima may simply skip the columns that are null.
        QList<QVariant> valores(aColunas.size());
        if (!aProxima(tipos, valores))
            break;
        aDestino.AppendRegistroCarregado(std::move(valores));
    }
    // Loading ends on the first row, which PrimeiroValor counts on when it reads without moving.
    aDestino.First();
    aDestino.EnableControls();
}

iDataset& TDatasetBase::Connection(iConexaoPtr aConexao)
{
    fConexao = std::move(aConexao);
    // A statement kept from the former connection must not run on the new one.
    doLiberar();
    return *this;
}

// The file name ends in day, month, year and hour, so runs within the same hour share it. It logs
// the text as collected, before the placeholders are converted, and must be called before the run
// empties fSQL and fParams.
iDataset& TDatasetBase::StoreLog()
{
    const QString arquivo = QStringLiteral("LogSQL_") + THelperLog::Relogio()().toString(QStringLiteral("ddMMyyyyHH"))
        + QStringLiteral(".txt");
    TLogTexto::New()->Diretorio(QStringLiteral("SQL")).NomeArquivo(arquivo).GravarLogSql(fSQL);
    TLogTexto::New()->Diretorio(QStringLiteral("SQL")).NomeArquivo(arquivo).GravarLogParams(fParams);
    return *this;
}

QString TDatasetBase::Marcador(int) const { return QStringLiteral("?"); }

// The order of the steps matters: the log needs the text still in place, the connection must be
// open before the engine prepares, and the old statement is let go before a new one is made.
// Errors in the conversion or the log fall inside the try too, so they also empty the text and get
// the prefix.
iDataset& TDatasetBase::Rodar(const QString& aPrefixo, bool aComando, const TCorpo& aCorpo)
{
    // Blank text is not an error: nothing connects or runs, and a dataset given to OpenSQL stays
    // as it was. The parameters still go, so that they do not leak into the next statement.
    if (fSQL.trimmed().isEmpty()) {
        fParams.clear();
        return *this;
    }
    try {
        const TSqlPosicional sql = TSqlPosicional::Converter(fSQL, [this](int i) { return Marcador(i); });
        if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_SQL"), QString(), false))
            StoreLog();
        if (!fConexao)
            throw EErro(QStringLiteral("Dataset sem conexão !"));
        fConexao->Conectar();
        doLiberar();
        // A closing ";" is script syntax; some servers refuse it in a single statement.
        QString texto = sql.Texto.trimmed();
        // Trimming again after each cut also removes separated semicolons: "DELETE FROM T ; ;"
        // ends as "DELETE FROM T".
        while (texto.endsWith(QLatin1Char(';')))
            texto = texto.chopped(1).trimmed();
        // A change of structure: what was learned about columns and kept statements may no longer hold.
        TCacheMetadados::doNotar(texto);
        doPreparar(texto, sql);
        aCorpo(sql);
        if (aComando) {
            // The statement belongs to the open session, so it goes before the connection closes.
            // Queries skip this block and leave the connection open.
            doLiberar();
            // Outside a transaction a command closes the connection; the next statement opens it again.
            if (!fConexao->isTransacaoAberta())
                fConexao->Desconectar();
        }
    } catch (const EAbort&) {
        // A run stopped by its caller is not a database error.
        fSQL.clear();
        fParams.clear();
        if (aComando)
            doLiberar();
        // Raised again as it is, without a prefix, so the caller can still tell its own stop from
        // a failure.
        throw;
    } catch (const std::exception& e) {
        fSQL.clear();
        fParams.clear();
        if (aComando)
            doLiberar();
        // The new exception keeps the duplicate-key type; a plain EErro would leave callers only
        // the message to tell this case by.
        if (dynamic_cast<const EChaveDuplicada*>(&e))
            throw EChaveDuplicada(aPrefixo + MensagemDe(e));
        throw EErro(aPrefixo + MensagemDe(e));
    }
    fSQL.clear();
    fParams.clear();
    return *this;
}

// aDataSet may be null: the query then runs without its rows being copied.
iDataset& TDatasetBase::OpenSQL(TClientDataSet* aDataSet)
{
    return Rodar(QStringLiteral("Erro [EXECUTAR CONSULTA]: "), false,
        [&](const TSqlPosicional& sql) { doAbrir(sql, aDataSet); });
}

iDataset& TDatasetBase::ExecSQL()
{
    return Rodar(QStringLiteral("Erro [EXECUTAR SQL]: "), true, [&](const TSqlPosicional& sql) { doExecutar(sql); });
}

// The values come from aLinhas, not from fParams. The whole batch is one run, so outside a
// transaction the connection closes once at the end and not after each row.
iDataset& TDatasetBase::ExecSQLLote(const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
{
    return Rodar(QStringLiteral("Erro [EXECUTAR SQL]: "), true,
        [&](const TSqlPosicional& sql) { doExecutarLote(sql, aLinhas, aProgresso); });
}

// Texts and datasets are paired by position and the longer list's surplus is ignored: three texts
// with two datasets run two queries. Parameters set beforehand serve only the first text, since
// its run empties them.
iDataset& TDatasetBase::OpenCDS_Array(const QStringList& aSqls, const std::vector<TClientDataSet*>& aDataSets)
{
    for (int i = 0; i < aSqls.size() && static_cast<size_t>(i) < aDataSets.size(); ++i) {
        Sql(aSqls.at(i));
        OpenSQL(aDataSets[static_cast<size_t>(i)]);
    }
    return *this;
}

// The caller owns the dataset. An error carries two prefixes, this one in front of the one from
// Rodar.
std::unique_ptr<TClientDataSet> TDatasetBase::OpenSQLToCDS()
{
    auto cds = std::make_unique<TClientDataSet>();
    try {
        OpenSQL(cds.get());
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("Erro [RETORNAR CLIENTDATASET]: ") + MensagemDe(e));
    }
    return cds;
}

// Replaces the whole list, so parameters added one by one before this call are lost.
iDataset& TDatasetBase::SetParams(const TParametros& aParametros)
{
    fParams = aParametros;
    return *this;
}

// Appends even when the name is already in the list. Since values are matched by position,
// parameters must be added in the order in which their names first appear in the text.
iDataset& TDatasetBase::Param(const QString& aNome, TTipoParametro aTipo, const QVariant& aValor)
{
    fParams.append(TParametro { aNome, aTipo, aValor });
    return *this;
}

iDataset& TDatasetBase::ParamInteger(const QString& aNome, qint64 aValor)
{
    return Param(aNome, TTipoParametro::tpInteger, QVariant::fromValue<qlonglong>(aValor));
}

iDataset& TDatasetBase::ParamString(const QString& aNome, const QString& aValor)
{
    return Param(aNome, TTipoParametro::tpString, aValor);
}

iDataset& TDatasetBase::ParamFloat(const QString& aNome, double aValor)
{
    return Param(aNome, TTipoParametro::tpFloat, aValor);
}

iDataset& TDatasetBase::ParamBoolean(const QString& aNome, bool aValor)
{
    return Param(aNome, TTipoParametro::tpBoolean, aValor);
}

iDataset& TDatasetBase::ParamDate(const QString& aNome, const QDate& aValor)
{
    return Param(aNome, TTipoParametro::tpDate, aValor);
}

iDataset& TDatasetBase::ParamDateTime(const QString& aNome, const QDateTime& aValor)
{
    return Param(aNome, TTipoParametro::tpDateTime, aValor);
}

iDataset& TDatasetBase::ParamTime(const QString& aNome, const QTime& aValor)
{
    return Param(aNome, TTipoParametro::tpTime, aValor);
}

iDataset& TDatasetBase::ParamBloby(const QString& aNome, const QByteArray& aValor)
{
    return Param(aNome, TTipoParametro::tpBlob, aValor);
}

// Loads the complete result to read one value, so the query should be narrow. Without rows it
// answers an invalid QVariant, which the ToResult methods turn into 0, an empty text or an invalid
// date.
QVariant TDatasetBase::PrimeiroValor()
{
    TClientDataSet cds;
    OpenSQL(&cds);
    if (!cds.Active() || cds.IsEmpty() || cds.FieldCount() == 0)
        return QVariant();
    return cds.Fields(0).Value();
}

// Counts the rows loaded, not a value in them: a "SELECT COUNT(*)" without grouping answers 1
// here. Use ToResultInteger for that.
int TDatasetBase::ToCount()
{
    TClientDataSet cds;
    OpenSQL(&cds);
    return cds.RecordCount();
}

qint64 TDatasetBase::ToResultInteger()
{
    const QVariant v = PrimeiroValor();
    // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (v.typeId() == QMetaType::Double)
        return static_cast<qint64>(std::llround(v.toDouble()));
    return v.toLongLong();
}

double TDatasetBase::ToResultDouble() { return PrimeiroValor().toDouble(); }

QString TDatasetBase::ToResultString() { return PrimeiroValor().toString(); }

QDateTime TDatasetBase::ToResultDate()
{
    const QVariant v = PrimeiroValor();
    // A pure date becomes midnight of that day.
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

// The line break keeps the pieces apart, so callers need no space at the end of theirs.
iDataset& TDatasetBase::Adicionar(const QString& aLinha)
{
    fSQL += aLinha + QLatin1Char('\n');
    return *this;
}

// Replaces only the text; parameters already set stay for the next run.
iDataset& TDatasetBase::Sql(const QString& aTexto)
{
    fSQL.clear();
    if (!aTexto.isEmpty())
        Adicionar(aTexto);
    return *this;
}

iDataset& TDatasetBase::Select(const QString& aTexto) { return Adicionar(QStringLiteral("SELECT  ") + aTexto); }

iDataset& TDatasetBase::SelectAdd(const QString& aTexto) { return Adicionar(aTexto); }

iDataset& TDatasetBase::From(const QString& aTexto) { return Adicionar(QStringLiteral("FROM ") + aTexto); }

iDataset& TDatasetBase::Join(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir)
{
    return Adicionar(QStringLiteral("INNER JOIN  ") + aTabela + QStringLiteral(" ON ") + aCampoEsq
        + QStringLiteral(" = ") + aCampoDir);
}

iDataset& TDatasetBase::LeftJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir)
{
    return Adicionar(QStringLiteral("LEFT JOIN  ") + aTabela + QStringLiteral(" ON ") + aCampoEsq
        + QStringLiteral(" = ") + aCampoDir);
}

iDataset& TDatasetBase::RightJoin(const QString& aTabela, const QString& aCampoEsq, const QString& aCampoDir)
{
    return Adicionar(QStringLiteral("RIGHT JOIN  ") + aTabela + QStringLiteral(" ON ") + aCampoEsq
        + QStringLiteral(" = ") + aCampoDir);
}

iDataset& TDatasetBase::Where(const QString& aTexto)
{
    if (aTexto.trimmed().isEmpty())
        return *this;
    return Adicionar(QStringLiteral("WHERE ") + aTexto);
}

// Adds the text as it is, so the caller brings the AND or OR.
iDataset& TDatasetBase::WhereAdd(const QString& aTexto)
{
    if (aTexto.trimmed().isEmpty())
        return *this;
    return Adicionar(aTexto);
}

// Zero or less means no limit. Firebird and SQL Server take the limit right after SELECT, so the
// text must already hold its SELECT: with 10, "SELECT  NOME" becomes "SELECT FIRST 10  NOME". The
// other kinds take it at the end, so there this call must come after ORDER BY.
iDataset& TDatasetBase::Limit(int aLinhas)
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

// The direction follows the whole text, so in a list it applies to the last column: "A, B" sorts A
// ascending and B descending.
iDataset& TDatasetBase::OrderDesc(const QString& aTexto)
{
    return Adicionar(QStringLiteral("ORDER BY  ") + aTexto + QStringLiteral(" DESC"));
}

iDataset& TDatasetBase::OrderAsc(const QString& aTexto)
{
    return Adicionar(QStringLiteral("ORDER BY  ") + aTexto + QStringLiteral(" ASC"));
}

iDataset& TDatasetBase::Group(const QString& aTexto) { return Adicionar(QStringLiteral("GROUP BY ") + aTexto); }

iDataset& TDatasetBase::Having(const QString& aTexto) { return Adicionar(QStringLiteral("HAVING ") + aTexto); }

iDataset& TDatasetBase::UnionAll() { return Adicionar(QStringLiteral("UNION ALL")); }

// A and B with the alias X give "(A||B) AS X" on Firebird and SQLite and "CONCAT(A,B) AS X"
// elsewhere. No comma is added before or after, so the caller separates it from other columns.
// With || a single null operand makes the whole result null.
iDataset& TDatasetBase::Concatenar(const QStringList& aExpressoes, const QString& aAlias)
{
    const TTipoBanco tipo = TFactoryConexao::TipoBancoAtual();
    const bool barras = tipo == tbFirebird || tipo == tbSQLite;
    const QString juntas = aExpressoes.join(barras ? QStringLiteral("||") : QStringLiteral(","));
    if (barras)
        return Adicionar(QLatin1Char('(') + juntas + QStringLiteral(") AS ") + aAlias);
    return Adicionar(QStringLiteral("CONCAT(") + juntas + QStringLiteral(") AS ") + aAlias);
}
