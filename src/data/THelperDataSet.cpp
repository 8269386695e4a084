/*
 * Turns rows of a TClientDataSet into parameterised INSERT and UPDATE statements with matching
 * parameter lists, copies rows between datasets, and writes SQL in the dialect of the current
 * database. Each statement builder and its parameter builder apply the same field tests, and
 * placeholders carry the field's name, so the two must change together. Build the statement first:
 * that call posts the pending edit, which the parameter call does not do. The dialect comes from
 * the kind recorded in TFactoryConexao, not from a connection argument.
 */
#include "THelperDataSet.h"

#include "TDatasetQtSql.h"
#include "TFactoryConexao.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"

namespace {
constexpr TProviderFlags DADOS = pfInUpdate | pfInWhere;

// Exact equality, not a bit test: a field with pfInKey added to these two flags is neither data
// nor key, and neither INSERT nor UPDATE mentions it.
bool ehCampoDeDados(const TField& c) { return c.ProviderFlags == DADOS; }

bool ehChave(const TField& c) { return c.ProviderFlags == pfInKey; }

TTipoParametro tipoParametro(const TField& c)
{
    if (c.IsTexto())
        return TTipoParametro::tpString;
    if (c.IsInteiro())
        return TTipoParametro::tpInteger;
    if (c.IsReal())
        return TTipoParametro::tpFloat;
    switch (c.DataType) {
    case TFieldType::ftBoolean:
        return TTipoParametro::tpBoolean;
    case TFieldType::ftDate:
        return TTipoParametro::tpDate;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        return TTipoParametro::tpDateTime;
    case TFieldType::ftTime:
        return TTipoParametro::tpTime;
    case TFieldType::ftBlob:
        return TTipoParametro::tpBlob;
    default:
        return TTipoParametro::tpVariant;
    }
}

void logarCampos(TClientDataSet& aDataSet)
{
    if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_CAMPOS"), QString(), false))
        THelperSystem::doGravaLogCampos(QStringLiteral("logSQL.txt"), THelperDataSet::doCamposParaLog(aDataSet));
}

// Compares across types, so a field is not rewritten for its type alone: integer 10 and double
// 10.0 are equal. Once either side is a QString the comparison is by text, where "10.00" and 10
// differ. Dates do not convert to double and are also compared as text.
bool mesmoValor(const QVariant& a, const QVariant& b)
{
    bool okA = false, okB = false;
    const bool numeros = a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString;
    if (numeros) {
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB)
            return x == y;
    }
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}
} // namespace

TParametro THelperDataSet::doParametroDoCampo(const TField& aCampo)
{
    return TParametro { aCampo.FieldName, tipoParametro(aCampo), aCampo.Value() };
}

TParametros THelperDataSet::doCamposParaLog(TClientDataSet& aDataSet)
{
    TParametros campos;
    for (int i = 0; i < aDataSet.FieldCount(); ++i)
        campos << doParametroDoCampo(aDataSet.Fields(i));
    return campos;
}

// With ID_PESSOA flagged pfInKey, NOME filled and OBS null, the result is INSERT INTO
// TB_PESSOA(NOME)VALUES(:NOME). An empty string means there is nothing to insert, so callers must
// check before executing.
QString THelperDataSet::doMontaSQLInsert(const QString& aTabela, TClientDataSet& aDataSet)
{
    try {
        if (aDataSet.State() == TDataSetState::dsInsert)
            aDataSet.Post();
        logarCampos(aDataSet);
        QStringList colunas, valores;
        for (int i = 0; i < aDataSet.FieldCount(); ++i) {
            const TField& c = aDataSet.Fields(i);
            // Leaving a null column out lets the table's own default apply.
            if (!ehCampoDeDados(c) || c.IsNull())
                continue;
            colunas << c.FieldName;
            valores << QLatin1Char(':') + c.FieldName;
        }
        if (colunas.isEmpty())
            return QString();
        return QStringLiteral("INSERT INTO ") + aTabela + QLatin1Char('(') + colunas.join(QStringLiteral(", "))
            + QStringLiteral(")VALUES(") + valores.join(QStringLiteral(", ")) + QLatin1Char(')');
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("Erro [ESCRITA SQL INSERT]: ") + MensagemDe(e));
    }
}

void THelperDataSet::doMontaParametrosInsert(TParametros& aParametros, TClientDataSet& aDataSet)
{
    aParametros.clear();
    for (int i = 0; i < aDataSet.FieldCount(); ++i) {
        const TField& c = aDataSet.Fields(i);
        if (ehCampoDeDados(c) && !c.IsNull())
            aParametros << doParametroDoCampo(c);
    }
}

// Decides whether a data field enters the SET list. Tag 1 forces it in even when unchanged; a blob
// goes by its Modified flag without comparing contents; other fields compare the old value with
// the new.
bool THelperDataSet::doUsaCampoNoUpdate(const TField& aCampo)
{
    if (aCampo.Tag == 1)
        return true;
    if (aCampo.IsBlob())
        return aCampo.Modified();
    const QVariant antigo = aCampo.OldValue();
    const QVariant novo = aCampo.NewValue();
    // A field nobody assigned since the row was loaded is not rewritten.
    if (!novo.isValid())
        return false;
    // An unassigned value has already left above. It would also answer isNull, so without that
    // test an untouched field with an old value would count as changed to null.
    if (antigo.isNull() && novo.isNull())
        return false;
    if (antigo.isNull() || novo.isNull())
        return true;
    return !mesmoValor(antigo, novo);
}

QString THelperDataSet::doMontaSQLUpdate(const QString& aTabela, TClientDataSet& aDataSet)
{
    try {
        if (aDataSet.State() == TDataSetState::dsEdit)
            aDataSet.Post();
        logarCampos(aDataSet);
        QStringList set, where;
        for (int i = 0; i < aDataSet.FieldCount(); ++i) {
            const TField& c = aDataSet.Fields(i);
            if (ehCampoDeDados(c) && doUsaCampoNoUpdate(c))
                set << c.FieldName + QStringLiteral(" = :") + c.FieldName;
        }
        // This comes before the key check, so an unchanged row gives an empty string and does not
        // raise for a missing key.
        if (set.isEmpty())
            return QString();
        for (int i = 0; i < aDataSet.FieldCount(); ++i) {
            const TField& c = aDataSet.Fields(i);
            if (ehChave(c))
                where << c.FieldName + QStringLiteral(" = :") + c.FieldName;
        }
        // Without a key the UPDATE would reach every row of the table.
        if (where.isEmpty())
            throw EErro(QStringLiteral("Instrução UPDATE sem cláusula WHERE !"));
        return QStringLiteral("UPDATE ") + aTabela + QStringLiteral(" SET ") + set.join(QStringLiteral(", "))
            + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("Erro [ESCRITA SQL UPDATE]: ") + MensagemDe(e));
    }
}

// Follows the order of the statement: SET fields, then keys. Keys carry their current value, so
// the row is found only while its key keeps the stored value.
void THelperDataSet::doMontaParametrosUpdate(TParametros& aParametros, TClientDataSet& aDataSet)
{
    aParametros.clear();
    for (int i = 0; i < aDataSet.FieldCount(); ++i) {
        const TField& c = aDataSet.Fields(i);
        if (!ehCampoDeDados(c) || !doUsaCampoNoUpdate(c))
            continue;
        TParametro p = doParametroDoCampo(c);
        // The parameter stays in the list, since SET already names it; only its value is dropped,
        // while its type remains.
        if (c.IsNull())
            p.Valor = QVariant(); // the column is set to NULL
        aParametros << p;
    }
    for (int i = 0; i < aDataSet.FieldCount(); ++i) {
        const TField& c = aDataSet.Fields(i);
        if (ehChave(c))
            aParametros << doParametroDoCampo(c);
    }
}

void THelperDataSet::doCopyDataToClientDataSet(QSqlQuery& aOrigem, TClientDataSet& aDataSet)
{
    TDatasetQtSql::doCopiarQuery(aOrigem, aDataSet);
    for (int i = 0; i < aDataSet.FieldCount(); ++i) {
        aDataSet.Fields(i).ReadOnly = false;
        aDataSet.Fields(i).Required = false;
    }
}

void THelperDataSet::doCopyDataToClientDataSet(TClientDataSet& aOrigem, TClientDataSet& aDataSet)
{
    // Clearing first makes doWriteToClientDataSet find no fields and rebuild the structure from
    // the source.
    aDataSet.ClearFields();
    doWriteToClientDataSet(aOrigem, aDataSet);
    for (int i = 0; i < aDataSet.FieldCount(); ++i) {
        aDataSet.Fields(i).ReadOnly = false;
        aDataSet.Fields(i).Required = false;
    }
}

// Copies from the source's current row to its end, matching fields by name. A destination that
// already has fields keeps its structure, and those missing from the source are not assigned.
void THelperDataSet::doWriteToClientDataSet(TClientDataSet& aOrigem, TClientDataSet& aDestino)
{
    QString campoAtual;
    try {
        if (aDestino.Active()) {
            aDestino.Cancel();
            aDestino.Close();
        }
        aDestino.DisableControls();
        if (aDestino.FieldCount() == 0) {
            for (int i = 0; i < aOrigem.FieldCount(); ++i) {
                const TField& o = aOrigem.Fields(i);
                const TFieldType tipo = o.DataType == TFieldType::ftExtended ? TFieldType::ftFloat : o.DataType;
                TField& d = aDestino.AddField(o.FieldName, tipo, o.Size, o.Precision);
                d.DisplayFormat = o.DisplayFormat;
                d.DisplayLabel = o.DisplayLabel;
            }
        }
        aDestino.CreateDataSet();
        const int recNoOrigem = aOrigem.RecNo();
        while (!aOrigem.Eof() && !aOrigem.IsEmpty()) {
            aDestino.Append();
            for (int i = 0; i < aDestino.FieldCount(); ++i) {
                TField& d = aDestino.Fields(i);
                // Remembered so that the error text can name the field being copied.
                campoAtual = d.FieldName;
                if (const TField* o = aOrigem.FindField(d.FieldName))
                    d.SetValue(o->Value());
            }
            aDestino.Post();
            aOrigem.Next();
        }
        campoAtual.clear();
        Q_UNUSED(recNoOrigem);
        aDestino.First();
        aDestino.EnableControls();
    } catch (const std::exception& e) {
        aDestino.EnableControls();
        throw EErro(
            QStringLiteral("Erro [ESCRITA DATASET] \r\nCAMPO: ") + campoAtual + QStringLiteral("\r\n") + MensagemDe(e));
    }
}

// Answers 0.0 when the aggregate is null or does not convert to a number, such as the maximum of a
// text field holding names.
double THelperDataSet::doRetornaValorAgreggate(TClientDataSet& aDataSet, const QString& aCampo, TAggregateRetorne aTipo)
{
    QVariant v;
    switch (aTipo) {
    case TAggregateRetorne::tarSomar:
        v = aDataSet.Soma(aCampo);
        break;
    case TAggregateRetorne::tarMaxima:
        v = aDataSet.Maximo(aCampo);
        break;
    case TAggregateRetorne::tarContar:
        v = aDataSet.Contagem(aCampo);
        break;
    case TAggregateRetorne::tarMedia:
        v = aDataSet.Media(aCampo);
        break;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    return v.isNull() || !ok ? 0.0 : d;
}

// MySQL by default reads || as a logical OR, hence CONCAT there and on SQL Server, whose CONCAT
// needs at least two arguments. The parentheses keep the || chain a single operand inside a larger
// expression.
QString THelperDataSet::doExpressaoConcatenada(const QStringList& aExpressoes)
{
    const TTipoBanco tipo = TFactoryConexao::TipoBancoAtual();
    if (tipo == tbFirebird || tipo == tbSQLite || tipo == tbPostgreSQL)
        return QLatin1Char('(') + aExpressoes.join(QStringLiteral(" || ")) + QLatin1Char(')');
    return QStringLiteral("CONCAT(") + aExpressoes.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Writes an insert-or-update with one placeholder per column in each dialect, so the caller binds
// each column once. Columns ID and NOME with key ID on SQLite give INSERT INTO T (ID, NOME) VALUES
// (:ID, :NOME) ON CONFLICT (ID) DO UPDATE SET NOME = EXCLUDED.NOME, which needs a unique index or
// primary key on ID.
QString THelperDataSet::doMontaSQLUpsert(
    const QString& aTabela, const QStringList& aColunas, const QStringList& aChaves)
{
    QStringList valores, atualiza, naoChaves;
    for (const QString& c : aColunas) {
        valores << QLatin1Char(':') + c;
        if (!aChaves.contains(c, Qt::CaseInsensitive))
            naoChaves << c;
    }
    const QString colunas = aColunas.join(QStringLiteral(", "));
    switch (TFactoryConexao::TipoBancoAtual()) {
    case tbFirebird:
        return QStringLiteral("UPDATE OR INSERT INTO %1 (%2) VALUES (%3) MATCHING (%4)")
            .arg(aTabela, colunas, valores.join(QStringLiteral(", ")), aChaves.join(QStringLiteral(", ")));
    case tbPostgreSQL:
    case tbSQLite:
        for (const QString& c : naoChaves)
            atualiza << c + QStringLiteral(" = EXCLUDED.") + c;
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO %5")
            .arg(aTabela, colunas, valores.join(QStringLiteral(", ")), aChaves.join(QStringLiteral(", ")),
                atualiza.isEmpty() ? QStringLiteral("NOTHING")
                                   : QStringLiteral("UPDATE SET ") + atualiza.join(QStringLiteral(", ")));
    case tbMySQL:
        // MySQL's clause does not name aChaves: a conflict on any unique key of the table triggers
        // the update.
        for (const QString& c : naoChaves)
            atualiza << c + QStringLiteral(" = VALUES(") + c + QLatin1Char(')');
        // The clause needs at least one assignment, so a key is set to itself and the row stays as
        // it was. aChaves must not be empty here.
        if (atualiza.isEmpty())
            atualiza << aChaves.first() + QStringLiteral(" = ") + aChaves.first();
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON DUPLICATE KEY UPDATE %4")
            .arg(aTabela, colunas, valores.join(QStringLiteral(", ")), atualiza.join(QStringLiteral(", ")));
    case tbSQLServer: {
        // MERGE matches the target T against S, a one-row source made from the parameters; later
        // clauses read S, so no placeholder is repeated.
        QStringList origem, on;
        for (const QString& c : aColunas)
            origem << QLatin1Char(':') + c + QStringLiteral(" AS ") + c;
        for (const QString& k : aChaves)
            on << QStringLiteral("T.") + k + QStringLiteral(" = S.") + k;
        for (const QString& c : naoChaves)
            atualiza << QStringLiteral("T.") + c + QStringLiteral(" = S.") + c;
        QStringList sValores;
        for (const QString& c : aColunas)
            sValores << QStringLiteral("S.") + c;
        QString sql = QStringLiteral("MERGE INTO %1 AS T USING (SELECT %2) AS S ON %3")
                          .arg(aTabela, origem.join(QStringLiteral(", ")), on.join(QStringLiteral(" AND ")));
        if (!atualiza.isEmpty())
            sql += QStringLiteral(" WHEN MATCHED THEN UPDATE SET ") + atualiza.join(QStringLiteral(", "));
        // SQL Server demands the closing semicolon on MERGE.
        sql += QStringLiteral(" WHEN NOT MATCHED THEN INSERT (%1) VALUES (%2);")
                   .arg(colunas, sValores.join(QStringLiteral(", ")));
        return sql;
    }
    }
    return QString();
}

// A missing field and an empty one both give an empty text, so the caller cannot tell them apart.
QString TextoDoCampo(const TClientDataSet& aDataSet, const char* aCampo)
{
    const TField* f = aDataSet.FindField(QLatin1String(aCampo));
    return f ? f->AsString().trimmed() : QString();
}
