#include "TDatasetQtSql.h"

#include "TCacheMetadados.h"
#include "TConexaoQtSql.h"
#include "TErroSql.h"
#include "core/EErro.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace {

// Firebird's type code of a fixed-width CHAR column (the low bit marks a nullable one).
constexpr int kSqlText = 452;

QString semBrancosAoFim(const QString& aTexto)
{
    qsizetype fim = aTexto.size();
    while (fim > 0 && aTexto.at(fim - 1) == QLatin1Char(' '))
        --fim;
    return aTexto.left(fim);
}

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

} // namespace

QSqlQuery& TDatasetQtSql::Dataset()
{
    if (fPreparada)
        return *fPreparada;
    if (!fQuery) {
        if (!fConexao)
            throw EErro(QStringLiteral("Dataset sem conexão !"));
        fQuery.emplace(fConexao->RetornaConexao());
    }
    return *fQuery;
}

iDataset& TDatasetQtSql::ResetComponent()
{
    if (fPreparada) {
        // Back to the connection, prepared, for the next statement of the same text.
        fPreparada->finish();
        fPreparada.reset();
        fTextoPreparado.clear();
    }
    if (fQuery) {
        fQuery->finish();
        fQuery->clear();
    }
    fQuery.reset();
    return *this;
}

void TDatasetQtSql::doPreparar(const QString& aTexto, const TSqlPosicional& aSql)
{
    // Without placeholders the text runs as it is: some servers cannot prepare DDL.
    fTextoDireto = aSql.Ocorrencias.isEmpty() ? aTexto : QString();
    if (fTextoDireto.isEmpty()) {
        if (auto* conexao = dynamic_cast<TConexaoQtSql*>(fConexao.get())) {
            bool nova = false;
            fPreparada = conexao->Preparada(aTexto, nova);
            if (fPreparada && !nova)
                return;
            if (fPreparada) {
                fTextoPreparado = aTexto;
                fPreparada->setForwardOnly(true);
                fPreparada->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
                if (!fPreparada->prepare(aTexto)) {
                    const QSqlError erro = fPreparada->lastError();
                    fPreparada.reset();
                    conexao->doDescartarPreparada(aTexto);
                    throw EErro(TextoErroSql(erro));
                }
                return;
            }
        }
    }
    QSqlQuery& q = Dataset();
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (fTextoDireto.isEmpty() && !q.prepare(aTexto))
        throw EErro(TextoErroSql(q.lastError()));
}

bool TDatasetQtSql::Executar()
{
    QSqlQuery& q = Dataset();
    return fTextoDireto.isEmpty() ? q.exec() : q.exec(fTextoDireto);
}

iDataset& TDatasetQtSql::BindParams()
{
    Vincular(TSqlPosicional::Converter(TextoSQL()));
    return *this;
}

void TDatasetQtSql::Vincular(const TSqlPosicional& aSql)
{
    if (fParams.size() > aSql.Distintos.size())
        throw EErro(QStringLiteral("Índice de parâmetro fora dos limites (%1) !").arg(aSql.Distintos.size()));
    QSqlQuery& q = Dataset();
    const QVariantList valores = ValoresVinculados(aSql);
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores.at(i));
}

void TDatasetQtSql::doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino)
{
    QSqlQuery& q = Dataset();
    Vincular(aSql);
    if (!Executar()) {
        const QString erro = TextoErroSql(q.lastError());
        ResetComponent();
        throw EErro(erro);
    }
    if (aDestino) {
        auto* conexao = dynamic_cast<TConexaoQtSql*>(fConexao.get());
        doCopiarQuery(q, *aDestino,
            conexao && fTextoDireto.isEmpty() ? conexao->Chave() + QLatin1Char('\n') + TextoSQL() : QString());
    }
    // The rows are copied: the statement goes (Firebird's read transaction of it ends here).
    ResetComponent();
}

void TDatasetQtSql::doExecutar(const TSqlPosicional& aSql)
{
    QSqlQuery& q = Dataset();
    Vincular(aSql);
    if (!Executar()) {
        if (IsChaveDuplicada(q.lastError(), fConexao->TipoBanco()))
            throw EChaveDuplicada(TextoErroSql(q.lastError()));
        throw EErro(TextoErroSql(q.lastError()));
    }
    q.finish();
}

void TDatasetQtSql::doExecutarLote(
    const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
{
    QSqlQuery& q = Dataset();
    doPercorrerLote(aSql, aLinhas, aProgresso, [&](const QVariantList& aValores) {
        for (int i = 0; i < aValores.size(); ++i)
            q.bindValue(i, aValores.at(i));
        if (!q.exec())
            throw EErro(TextoErroSql(q.lastError()));
    });
    q.finish();
}

namespace {
// The columns of a query as the client dataset takes them, and which ones are Firebird CHAR(n).
struct TColunasConsulta
{
    QList<TDatasetBase::TColuna> Colunas;
    std::vector<bool> CharFixo;
};

std::shared_ptr<const TColunasConsulta> lerColunas(QSqlQuery& aQuery)
{
    auto r = std::make_shared<TColunasConsulta>();
    const QSqlRecord registro = aQuery.record();
    const int n = registro.count();
    const bool firebird = aQuery.driver() && aQuery.driver()->dbmsType() == QSqlDriver::Interbase;
    r->CharFixo.assign(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        const QSqlField campo = registro.field(i);
        r->Colunas << TDatasetBase::TColuna { campo.name(), tipoDoCampo(campo), campo.length(), campo.precision() };
        r->CharFixo[static_cast<size_t>(i)] = firebird && (campo.typeID() & ~1) == kSqlText;
    }
    return r;
}
} // namespace

void TDatasetQtSql::doCopiarQuery(QSqlQuery& aQuery, TClientDataSet& aDataSet, const QString& aChaveColunas)
{
    // Only Firebird's are kept: its driver pays a catalogue query per decimal column, and its types do not
    // follow the values (SQLite's do: an expression's type comes from the first row).
    const bool guardar
        = !aChaveColunas.isEmpty() && aQuery.driver() && aQuery.driver()->dbmsType() == QSqlDriver::Interbase;
    const std::shared_ptr<const TColunasConsulta> colunas = guardar
        ? TCacheMetadados::Obter<TColunasConsulta>(aChaveColunas, [&] { return lerColunas(aQuery); })
        : lerColunas(aQuery);
    const int n = static_cast<int>(colunas->Colunas.size());
    // Firebird hands a CHAR(n) value over in a buffer of the column's byte width, blank-filled: in a UTF-8
    // database CHAR(1) 'S' arrives as "S   ". The blanks are padding, not data (the other kinds give "S"),
    // and a filter or comparison on the value would never match with them.
    const std::vector<bool>& charFixo = colunas->CharFixo;
    doCarregar(aDataSet, colunas->Colunas, [&](const std::vector<TFieldType>& tipos, QList<QVariant>& valores) {
        if (!aQuery.next())
            return false;
        for (int i = 0; i < n; ++i) {
            QVariant v = aQuery.value(i);
            if (v.isNull())
                v = QVariant();
            else if (tipos[static_cast<size_t>(i)] == TFieldType::ftMemo && v.typeId() == QMetaType::QByteArray)
                v = QString::fromUtf8(v.toByteArray());
            else if (charFixo[static_cast<size_t>(i)] && v.typeId() == QMetaType::QString)
                v = semBrancosAoFim(v.toString());
            valores[i] = std::move(v);
        }
        return true;
    });
}
