/*
 * Runs the base class's statements through POCO Data. doPreparar only keeps the text; Montar later
 * builds the statement and binds one place in TEstado per placeholder, in order. Queries copy
 * their rows through valorDe into the client dataset and then drop the statement, while a batch
 * keeps it and writes each row's values into the same places where it can. POCO's errors pass
 * through Traduzir, so that Rodar in the base class sees the program's own exceptions.
 */
#include "TDatasetPoco.h"

#include "TConexaoPoco.h"
#include "TErroSql.h"
#include "core/EErro.h"

#include <Poco/Data/LOB.h>
#include <Poco/Data/MetaColumn.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <QDateTime>
#include <deque>

using namespace Poco::Data::Keywords;

namespace {
// Copies the clock fields as they stand, without converting between time zones. The date must be
// valid; EhNulo has already turned invalid ones into nulls before a value gets here.
Poco::DateTime paraPoco(const QDateTime& aValor)
{
    const QDate d = aValor.date();
    const QTime h = aValor.time();
    return Poco::DateTime(d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), h.msec());
}
} // namespace

// The values bound to one statement live here until it is released: POCO keeps references to them, so a
// statement prepared once runs again with new values written into the same places.
struct TDatasetPoco::TEstado
{
    enum TTipoVaga { tvNulo, tvInteiro, tvReal, tvData, tvDataHora, tvTexto, tvBytes };
    // Only the member that matches Tipo holds the value; the others keep their defaults.
    struct TVaga
    {
        TTipoVaga Tipo = tvNulo;
        Poco::Int64 Inteiro = 0;
        double Real = 0;
        Poco::Data::Date Data;
        Poco::DateTime DataHora;
        std::string Texto;
        Poco::Data::BLOB Bytes;
    };
    // A deque, because adding at its end does not move the elements already there. A vector could
    // reallocate and leave the earlier bindings pointing at freed memory.
    std::deque<TVaga> Vagas;
    // Declared after Vagas so that it is destroyed first: the statement must not outlive the
    // values it refers to.
    std::unique_ptr<Poco::Data::Statement> Comando;

    static TTipoVaga TipoDe(const QVariant& aValor)
    {
        // Tested before the type, so a null of whatever type becomes tvNulo.
        if (EhNulo(aValor))
            return tvNulo;
        switch (aValor.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            return tvInteiro;
        case QMetaType::Double:
        case QMetaType::Float:
            return tvReal;
        case QMetaType::QDate:
            return tvData;
        case QMetaType::QDateTime:
            return tvDataHora;
        case QMetaType::QByteArray:
            return tvBytes;
        // Texts land here, and so do times, which Escrever formats as text.
        default:
            return tvTexto;
        }
    }

    // Writes a value into a place of its type; false when the place holds another type (or null).
    static bool Escrever(TVaga& aVaga, const QVariant& aValor)
    {
        // The binding was made for one type, and a null is bound without referring to the place at
        // all. A different kind of value therefore needs a new statement, not just a new content.
        if (TipoDe(aValor) != aVaga.Tipo)
            return false;
        switch (aVaga.Tipo) {
        // A null over a null: there is nothing to write and the binding still holds.
        case tvNulo:
            break;
        case tvInteiro:
            aVaga.Inteiro = aValor.toLongLong();
            break;
        case tvReal:
            aVaga.Real = aValor.toDouble();
            break;
        case tvData: {
            const QDate d = aValor.toDate();
            aVaga.Data = Poco::Data::Date(d.year(), d.month(), d.day());
            break;
        }
        case tvDataHora:
            aVaga.DataHora = paraPoco(aValor.toDateTime());
            break;
        case tvTexto:
            // Times go as text to the second, such as "08:05:00"; milliseconds are dropped.
            aVaga.Texto = aValor.typeId() == QMetaType::QTime
                ? aValor.toTime().toString(QStringLiteral("HH:mm:ss")).toStdString()
                : aValor.toString().toStdString();
            break;
        case tvBytes: {
            const QByteArray b = aValor.toByteArray();
            // The BLOB makes its own copy of the bytes, so the local array may go afterwards.
            aVaga.Bytes = Poco::Data::BLOB(
                reinterpret_cast<const unsigned char*>(b.constData()), static_cast<std::size_t>(b.size()));
            break;
        }
        }
        return true;
    }

    // POCO binds by position, so this must be called once per placeholder, in the order of the
    // text, and after the text has been given to the statement.
    void Vincular(const QVariant& aValor)
    {
        TVaga& v = Vagas.emplace_back();
        // Set first, because Escrever refuses a value whose type differs from that of the place.
        v.Tipo = TipoDe(aValor);
        Escrever(v, aValor);
        Poco::Data::Statement& st = *Comando;
        switch (v.Tipo) {
        case tvNulo:
            st, use(Poco::Data::Keywords::null);
            break;
        case tvInteiro:
            st, use(v.Inteiro);
            break;
        case tvReal:
            st, use(v.Real);
            break;
        case tvData:
            st, use(v.Data);
            break;
        case tvDataHora:
            st, use(v.DataHora);
            break;
        case tvTexto:
            st, use(v.Texto);
            break;
        case tvBytes:
            st, use(v.Bytes);
            break;
        }
    }
};

// Constructor and destructor are defined here because the unique_ptr needs the complete TEstado to
// delete it, and the header only declares that type.
TDatasetPoco::TDatasetPoco() = default;

TDatasetPoco::~TDatasetPoco() = default;

QSqlQuery& TDatasetPoco::Dataset()
{
    throw EErro(QStringLiteral("O componente de acesso POCO Data (TIPO_ENGINE 2) não oferece consultas Qt."));
}

iDataset& TDatasetPoco::ResetComponent()
{
    fEstado.reset();
    return *this;
}

// PostgreSQL numbers start at 1 while aOcorrencia starts at 0, so occurrence 2 becomes $3.
QString TDatasetPoco::Marcador(int aOcorrencia) const
{
    // libpq numbers its placeholders; the other connectors take "?".
    if (fConexao && fConexao->TipoBanco() == tbPostgreSQL)
        return QStringLiteral("$%1").arg(aOcorrencia + 1);
    return QStringLiteral("?");
}

// The cast also gives null when no connection is set, so that case raises the same error.
TConexaoPoco& TDatasetPoco::Conexao()
{
    auto* c = dynamic_cast<TConexaoPoco*>(fConexao.get());
    if (!c)
        throw EErro(QStringLiteral("Dataset do componente POCO Data ligado a uma conexão de outro componente !"));
    return *c;
}

// Only POCO's exceptions are translated; an EErro raised inside aPasso, for example by Conexao,
// passes through unchanged. The duplicate-key case is recognised from the error text and the kind
// of database.
void TDatasetPoco::Traduzir(const std::function<void()>& aPasso)
{
    try {
        aPasso();
    } catch (const Poco::Exception& e) {
        const QString texto = TConexaoPoco::TextoErro(e);
        if (IsChaveDuplicada(QString(), texto, fConexao->TipoBanco()))
            throw EChaveDuplicada(texto);
        throw EErro(texto);
    }
}

void TDatasetPoco::doPreparar(const QString& aTexto, const TSqlPosicional& aSql)
{
    // Too many parameters is an error, as with three values for two distinct names. Too few is
    // accepted, and the placeholders left over are bound as null.
    if (fParams.size() > aSql.Distintos.size())
        throw EErro(QStringLiteral("Índice de parâmetro fora dos limites (%1) !").arg(aSql.Distintos.size()));
    // Called for its check alone, so that a connection of another engine is refused before
    // anything is built.
    Conexao();
    fTexto = aTexto;
}

// Replaces the earlier state whole, statement and values together. If building fails partway,
// fEstado can be left without a Comando, which is why doExecutarLote tests both.
void TDatasetPoco::Montar(const QList<QVariant>& aValores)
{
    fEstado = std::make_unique<TEstado>();
    fEstado->Comando = std::make_unique<Poco::Data::Statement>(Conexao().Sessao());
    *fEstado->Comando << fTexto.toStdString();
    for (const QVariant& v : aValores)
        fEstado->Vincular(v);
}

namespace {
TFieldType tipoDoCampo(Poco::Data::MetaColumn::ColumnDataType aTipo)
{
    using M = Poco::Data::MetaColumn;
    switch (aTipo) {
    case M::FDT_BOOL:
    case M::FDT_INT8:
    case M::FDT_UINT8:
    case M::FDT_INT16:
    case M::FDT_UINT16:
    case M::FDT_INT32:
    case M::FDT_UINT32:
        return TFieldType::ftInteger;
    case M::FDT_INT64:
    case M::FDT_UINT64:
        return TFieldType::ftLargeint;
    case M::FDT_FLOAT:
    case M::FDT_DOUBLE:
        return TFieldType::ftFloat;
    case M::FDT_DATE:
        return TFieldType::ftDate;
    case M::FDT_TIME:
        return TFieldType::ftTime;
    case M::FDT_TIMESTAMP:
        return TFieldType::ftTimeStamp;
    case M::FDT_BLOB:
        return TFieldType::ftBlob;
    case M::FDT_CLOB:
        return TFieldType::ftMemo;
    default:
        return TFieldType::ftString;
    }
}

// The result's type follows the value held, not the column's declared type. Binary and text
// contents both go through TextoOuBytes, so a BLOB that holds valid UTF-8 comes back as text.
QVariant valorDe(const Poco::Dynamic::Var& v)
{
    if (v.isEmpty())
        return QVariant();
    const std::type_info& tipo = v.type();
    if (tipo == typeid(Poco::Data::BLOB)) {
        const auto& b = v.extract<Poco::Data::BLOB>();
        return TDatasetBase::TextoOuBytes(reinterpret_cast<const char*>(b.rawContent()), b.size());
    }
    if (tipo == typeid(Poco::Data::CLOB)) {
        const auto& c = v.extract<Poco::Data::CLOB>();
        return TDatasetBase::TextoOuBytes(c.rawContent(), c.size());
    }
    if (tipo == typeid(Poco::Data::Date)) {
        const auto& d = v.extract<Poco::Data::Date>();
        return QDate(d.year(), d.month(), d.day());
    }
    if (tipo == typeid(Poco::Data::Time)) {
        const auto& t = v.extract<Poco::Data::Time>();
        return QTime(t.hour(), t.minute(), t.second());
    }
    if (tipo == typeid(Poco::DateTime)) {
        const auto& d = v.extract<Poco::DateTime>();
        return QDateTime(QDate(d.year(), d.month(), d.day()), QTime(d.hour(), d.minute(), d.second(), d.millisecond()));
    }
    if (tipo == typeid(std::string)) {
        const auto& s = v.extract<std::string>();
        return TDatasetBase::TextoOuBytes(s.data(), s.size());
    }
    if (tipo == typeid(double) || tipo == typeid(float))
        return v.convert<double>();
    // Tested before isInteger, and gives 1 or 0, the same form in which ValorVinculado binds a
    // boolean.
    if (tipo == typeid(bool))
        return v.convert<bool>() ? 1 : 0;
    if (v.isInteger())
        return static_cast<qlonglong>(v.convert<Poco::Int64>());
    // Types not handled above are read as their text form.
    return QString::fromStdString(v.convert<std::string>());
}
} // namespace

void TDatasetPoco::doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino)
{
    Traduzir([&] {
        Montar(ValoresVinculados(aSql));
        fEstado->Comando->execute();
        // Leaves only the lambda; the statement is still let go of at the end of the method.
        if (!aDestino)
            return;
        Poco::Data::RecordSet rs(*fEstado->Comando);
        const std::size_t n = rs.columnCount();
        QList<TColuna> colunas;
        for (std::size_t i = 0; i < n; ++i)
            colunas << TColuna { QString::fromStdString(rs.columnName(i)), tipoDoCampo(rs.columnType(i)),
                static_cast<int>(rs.columnLength(i)), static_cast<int>(rs.columnPrecision(i)) };
        const std::size_t linhas = rs.rowCount();
        // Lives outside the row reader, which is called once per row and moves it forward.
        std::size_t r = 0;
        doCarregar(*aDestino, colunas, [&](const std::vector<TFieldType>& tipos, QList<QVariant>& valores) {
            if (r >= linhas)
                return false;
            for (std::size_t i = 0; i < n; ++i) {
                // The place in valores is already empty, which stands for null.
                if (rs.isNull(i, r))
                    continue;
                QVariant v = valorDe(rs.value(i, r));
                // Some columns typed as a date arrive with a time of day; it is cut off so that
                // the value agrees with the field.
                if (tipos[i] == TFieldType::ftDate && v.typeId() == QMetaType::QDateTime)
                    v = v.toDateTime().date();
                valores[static_cast<qsizetype>(i)] = std::move(v);
            }
            ++r;
            return true;
        });
    });
    // A statement left open keeps its read lock (SQLite) or cursor: let go of it as soon as the rows are in.
    fEstado.reset();
}

// The statement stays in fEstado after the run; Rodar lets go of it, on success and on error.
void TDatasetPoco::doExecutar(const TSqlPosicional& aSql)
{
    Traduzir([&] {
        Montar(ValoresVinculados(aSql));
        fEstado->Comando->execute();
    });
}

void TDatasetPoco::doExecutarLote(
    const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
{
    doPercorrerLote(aSql, aLinhas, aProgresso, [&](const QVariantList& aValores) {
        // Each row is translated on its own, and a row that fails ends the batch. The progress
        // call runs outside, so its EAbort does not pass through here.
        Traduzir([&] {
            // The statement built for the previous row runs again when every value fits its place.
            bool reaproveita = fEstado && fEstado->Comando;
            // Rodar released the old statement, so the first row always builds. After (1, "A"),
            // the row (2, "B") fits and reuses it; (3, null) writes the 3, fails on the null and
            // is built anew. The half-written places do no harm, since Montar discards them.
            // Indexing is sound because each row gives one value per placeholder.
            for (int i = 0; reaproveita && i < aValores.size(); ++i)
                reaproveita = TEstado::Escrever(fEstado->Vagas[static_cast<size_t>(i)], aValores.at(i));
            if (!reaproveita)
                Montar(aValores);
            fEstado->Comando->execute();
        });
    });
}
