#include "TDatasetSoci.h"

#include "TConexaoSoci.h"
#include "TErroSql.h"
#include "core/EErro.h"

#include <QDateTime>
#include <algorithm>
#include <ctime>
#include <deque>
#include <soci/firebird/soci-firebird.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

namespace {

std::tm paraTm(const QDateTime& aValor)
{
    std::tm t {};
    const QDate d = aValor.date();
    const QTime h = aValor.time();
    t.tm_year = d.year() - 1900;
    t.tm_mon = d.month() - 1;
    t.tm_mday = d.day();
    t.tm_hour = h.hour();
    t.tm_min = h.minute();
    t.tm_sec = h.second();
    t.tm_isdst = -1;
    return t;
}

QDateTime deTm(const std::tm& t)
{
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec));
}

} // namespace

// The values bound to one statement live here until it is released: SOCI keeps their addresses, so a
// statement prepared once runs again with new values written into the same places.
struct TDatasetSoci::TEstado
{
    enum TTipoVaga { tvInteiro, tvReal, tvData, tvTexto, tvBlob };
    struct TVaga
    {
        TTipoVaga Tipo = tvTexto;
        long long Inteiro = 0;
        double Real = 0;
        std::tm Data {};
        std::string Texto;
        soci::long_string Longo;
        soci::indicator Indicador = soci::i_ok;
        // The bytes a Firebird text parameter holds (0: any).
        std::size_t Capacidade = 0;
    };
    // A column of a Firebird result, received in a place of its own type: SOCI's row of unknown shape
    // cannot hold a Firebird BLOB.
    struct TSaida
    {
        short TipoFb = 0;
        bool Escala = false; // a NUMERIC/DECIMAL kept as a scaled integer
        bool Texto = false; // a BLOB of text (SUB_TYPE 1)
        bool Bytes = false; // a CHAR/VARCHAR of the OCTETS character set
        long long Inteiro = 0;
        double Real = 0;
        std::tm Data {};
        std::string Cadeia;
        std::unique_ptr<soci::blob> Blob;
        soci::indicator Indicador = soci::i_ok;
    };
    std::deque<TVaga> Vagas;
    std::deque<TSaida> Saidas;
    soci::row Linha;
    std::unique_ptr<soci::statement> Comando;
    TTipoBanco Banco = tbFirebird;

    static int TipoDe(const QVariant& aValor)
    {
        if (EhNulo(aValor))
            return -1;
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
        case QMetaType::QDateTime:
            return tvData;
        default:
            return tvTexto;
        }
    }

    // Writes a value into a place of its type; false when the place holds another type.
    bool Escrever(TVaga& aVaga, const QVariant& aValor)
    {
        const int tipo = TipoDe(aValor);
        if (tipo < 0) {
            aVaga.Indicador = soci::i_null;
            return true;
        }
        if (aVaga.Tipo == tvBlob) {
            // A Firebird BLOB takes the bytes, or the UTF-8 of any other value.
            aVaga.Indicador = soci::i_ok;
            aVaga.Longo.value = aValor.typeId() == QMetaType::QByteArray ? aValor.toByteArray().toStdString()
                                                                         : aValor.toString().toStdString();
            return true;
        }
        if (tipo != aVaga.Tipo)
            return false;
        aVaga.Indicador = soci::i_ok;
        switch (aVaga.Tipo) {
        case tvInteiro:
            aVaga.Inteiro = aValor.toLongLong();
            break;
        case tvReal:
            aVaga.Real = aValor.toDouble();
            break;
        case tvData:
            aVaga.Data = paraTm(
                aValor.typeId() == QMetaType::QDate ? QDateTime(aValor.toDate(), QTime(0, 0)) : aValor.toDateTime());
            break;
        case tvTexto:
            if (aValor.typeId() == QMetaType::QByteArray) {
                const QByteArray bytes = aValor.toByteArray();
                // PostgreSQL takes bytea in its hexadecimal text form; the others store the bytes as given.
                aVaga.Texto = Banco == tbPostgreSQL ? "\\x" + bytes.toHex().toStdString() : bytes.toStdString();
            } else if (aValor.typeId() == QMetaType::QTime) {
                aVaga.Texto = aValor.toTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
            } else {
                aVaga.Texto = aValor.toString().toStdString();
            }
            if (aVaga.Capacidade > 0 && aVaga.Texto.size() > aVaga.Capacidade)
                return false;
            break;
        case tvBlob:
            break;
        }
        return true;
    }

    // Binds a value to the next placeholder, in the type SOCI sends for it (aBlob: a Firebird BLOB's).
    void Vincular(soci::statement& aComando, const QVariant& aValor, bool aBlob = false)
    {
        TVaga& v = Vagas.emplace_back();
        const int tipo = TipoDe(aValor);
        v.Tipo = aBlob ? tvBlob : tipo < 0 ? tvTexto : static_cast<TTipoVaga>(tipo);
        Escrever(v, aValor);
        switch (v.Tipo) {
        case tvInteiro:
            aComando.exchange(soci::use(v.Inteiro, v.Indicador));
            break;
        case tvReal:
            aComando.exchange(soci::use(v.Real, v.Indicador));
            break;
        case tvData:
            aComando.exchange(soci::use(v.Data, v.Indicador));
            break;
        case tvTexto:
            aComando.exchange(soci::use(v.Texto, v.Indicador));
            break;
        case tvBlob:
            aComando.exchange(soci::use(v.Longo, v.Indicador));
            break;
        }
    }

    // The statement for aTexto with aValores bound to its placeholders, ready to run. aLinhas: its rows are
    // read (into a row of unknown shape; on Firebird every result is received, column by column).
    void Montar(soci::session& aSessao, const std::string& aTexto, const QVariantList& aValores, bool aLinhas)
    {
        Vagas.clear();
        Saidas.clear();
        Comando = std::make_unique<soci::statement>(aSessao);
        soci::statement& st = *Comando;
        if (Banco != tbFirebird) {
            if (aLinhas)
                st.exchange(soci::into(Linha));
            for (const QVariant& valor : aValores)
                Vincular(st, valor);
            st.alloc();
            st.prepare(aTexto);
            st.define_and_bind();
            return;
        }
        st.alloc();
        st.prepare(aTexto);
        auto* fb = static_cast<soci::firebird_statement_backend*>(st.get_backend());
        XSQLDA* entrada = fb->sqlda2p_;
        for (int i = 0; i < aValores.size(); ++i) {
            XSQLVAR* var = i < entrada->sqld ? entrada->sqlvar + i : nullptr;
            const bool blob = var && (var->sqltype & ~1) == SQL_BLOB;
            Vincular(st, aValores.at(i), blob);
            if (var && !blob)
                Converter(*var, Vagas.back());
        }
        XSQLDA* saida = fb->sqldap_;
        for (int i = 0; i < saida->sqld; ++i)
            Receber(st, saida->sqlvar[i], aSessao);
        st.define_and_bind();
    }

    // A Firebird parameter goes in the type of the value bound to it and the server converts it to the
    // column's, as the other engines' drivers have it (a decimal rounded to the column's scale, a text
    // measured against the column's width) instead of SOCI's conversions (a CHAR blank-filled to its byte
    // width, a decimal truncated).
    static void Converter(XSQLVAR& aVar, TVaga& aVaga)
    {
        const short antes = aVar.sqltype & ~1;
        aVar.sqlscale = 0;
        switch (aVaga.Tipo) {
        case tvInteiro:
            aVar.sqltype = SQL_INT64 | 1;
            aVar.sqllen = sizeof(ISC_INT64);
            break;
        case tvReal:
            aVar.sqltype = SQL_DOUBLE | 1;
            aVar.sqllen = sizeof(double);
            break;
        case tvData:
            aVar.sqltype = SQL_TIMESTAMP | 1;
            aVar.sqllen = sizeof(ISC_TIMESTAMP);
            break;
        case tvTexto:
            // A text keeps the character set of the column it goes to; for any other it is plain text. Its
            // room is the column's width or the value's, the larger (every row of a batch sends all of it): a
            // longer value in a later row prepares the statement again.
            if (antes != SQL_TEXT && antes != SQL_VARYING) {
                aVar.sqlsubtype = 0;
                aVar.sqllen = 0;
            }
            aVaga.Capacidade = std::clamp<std::size_t>(
                std::max(static_cast<std::size_t>(std::max<short>(aVar.sqllen, 0)), aVaga.Texto.size()), 1, 32765);
            aVar.sqltype = SQL_VARYING | 1;
            aVar.sqllen = static_cast<ISC_SHORT>(aVaga.Capacidade);
            break;
        case tvBlob:
            break;
        }
    }

    void Receber(soci::statement& aComando, XSQLVAR& aVar, soci::session& aSessao)
    {
        TSaida& s = Saidas.emplace_back();
        s.TipoFb = static_cast<short>(aVar.sqltype & ~1);
        switch (s.TipoFb) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            s.Escala = aVar.sqlscale < 0;
            if (s.Escala)
                aComando.exchange(soci::into(s.Real, s.Indicador));
            else
                aComando.exchange(soci::into(s.Inteiro, s.Indicador));
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            aComando.exchange(soci::into(s.Real, s.Indicador));
            break;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            aComando.exchange(soci::into(s.Data, s.Indicador));
            break;
        case SQL_BLOB:
            s.Texto = aVar.sqlsubtype == 1;
            s.Blob = std::make_unique<soci::blob>(aSessao);
            aComando.exchange(soci::into(*s.Blob, s.Indicador));
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            s.Bytes = (aVar.sqlsubtype & 0xff) == 1;
            aComando.exchange(soci::into(s.Cadeia, s.Indicador));
            break;
        default:
            // Types SOCI does not read (BOOLEAN, ...) come as their text.
            aVar.sqltype = SQL_VARYING | 1;
            aVar.sqllen = 64;
            aVar.sqlsubtype = 0;
            aVar.sqlscale = 0;
            s.TipoFb = SQL_VARYING;
            aComando.exchange(soci::into(s.Cadeia, s.Indicador));
        }
    }

    QList<TColuna> ColunasFirebird()
    {
        const XSQLDA* saida = static_cast<soci::firebird_statement_backend*>(Comando->get_backend())->sqldap_;
        QList<TColuna> colunas;
        for (int i = 0; i < saida->sqld; ++i) {
            const XSQLVAR& var = saida->sqlvar[i];
            const TSaida& s = Saidas[static_cast<size_t>(i)];
            TFieldType tipo = TFieldType::ftString;
            switch (s.TipoFb) {
            case SQL_SHORT:
            case SQL_LONG:
                tipo = s.Escala ? TFieldType::ftFloat : TFieldType::ftInteger;
                break;
            case SQL_INT64:
                tipo = s.Escala ? TFieldType::ftFloat : TFieldType::ftLargeint;
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
                tipo = TFieldType::ftFloat;
                break;
            case SQL_TIMESTAMP:
                tipo = TFieldType::ftTimeStamp;
                break;
            case SQL_TYPE_DATE:
                tipo = TFieldType::ftDate;
                break;
            case SQL_TYPE_TIME:
                tipo = TFieldType::ftTime;
                break;
            case SQL_BLOB:
                tipo = s.Texto ? TFieldType::ftMemo : TFieldType::ftBlob;
                break;
            default:
                tipo = s.Bytes ? TFieldType::ftBlob : TFieldType::ftString;
            }
            colunas << TColuna { QString::fromUtf8(var.aliasname, var.aliasname_length), tipo };
        }
        return colunas;
    }

    // A Firebird column's value in the row just fetched.
    static QVariant ValorFirebird(TSaida& s)
    {
        if (s.Indicador == soci::i_null)
            return {};
        switch (s.TipoFb) {
        case SQL_SHORT:
        case SQL_LONG:
            return s.Escala ? QVariant(s.Real) : QVariant(static_cast<int>(s.Inteiro));
        case SQL_INT64:
            return s.Escala ? QVariant(s.Real) : QVariant(static_cast<qlonglong>(s.Inteiro));
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return s.Real;
        case SQL_TIMESTAMP:
            return deTm(s.Data);
        case SQL_TYPE_DATE:
            return QDate(s.Data.tm_year + 1900, s.Data.tm_mon + 1, s.Data.tm_mday);
        case SQL_TYPE_TIME:
            return QTime(s.Data.tm_hour, s.Data.tm_min, s.Data.tm_sec);
        case SQL_BLOB: {
            const std::size_t n = s.Blob->get_len();
            QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
            if (n > 0)
                bytes.resize(static_cast<qsizetype>(s.Blob->read(0, bytes.data(), n)));
            return s.Texto ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
        }
        default: {
            const std::string& texto = s.Cadeia;
            if (s.Bytes)
                return QByteArray(texto.data(), static_cast<qsizetype>(texto.size()));
            // A CHAR(n) comes blank-filled to the column's byte width (CHAR(1) 'S' as "S   " in a UTF-8
            // database): the blanks are padding, not data, as engine 0 reads them.
            std::size_t fim = texto.size();
            if (s.TipoFb == SQL_TEXT)
                while (fim > 0 && texto[fim - 1] == ' ')
                    --fim;
            return TextoOuBytes(texto.data(), fim);
        }
        }
    }
};

TDatasetSoci::TDatasetSoci() = default;

TDatasetSoci::~TDatasetSoci() = default;

QSqlQuery& TDatasetSoci::Dataset()
{
    throw EErro(QStringLiteral("O componente de acesso SOCI (TIPO_ENGINE 1) não oferece consultas Qt."));
}

iDataset& TDatasetSoci::ResetComponent()
{
    fEstado.reset();
    return *this;
}

iDataset& TDatasetSoci::BindParams() { return *this; }

QString TDatasetSoci::Marcador(int aOcorrencia) const { return QStringLiteral(":p%1").arg(aOcorrencia); }

TConexaoSoci& TDatasetSoci::Conexao()
{
    auto* c = dynamic_cast<TConexaoSoci*>(fConexao.get());
    if (!c)
        throw EErro(QStringLiteral("Dataset do componente SOCI ligado a uma conexão de outro componente !"));
    return *c;
}

void TDatasetSoci::Traduzir(const std::function<void()>& aPasso)
{
    try {
        aPasso();
    } catch (const soci::soci_error& e) {
        QString codigo;
        const QString texto = TConexaoSoci::TextoErro(e, &codigo);
        if (IsChaveDuplicada(codigo, texto, fConexao->TipoBanco()))
            throw EChaveDuplicada(texto);
        throw EErro(texto);
    }
}

void TDatasetSoci::doPreparar(const QString& aTexto, const TSqlPosicional& aSql)
{
    if (fParams.size() > aSql.Distintos.size())
        throw EErro(QStringLiteral("Índice de parâmetro fora dos limites (%1) !").arg(aSql.Distintos.size()));
    Conexao();
    fTexto = aTexto;
}

void TDatasetSoci::NovoEstado()
{
    fEstado = std::make_unique<TEstado>();
    fEstado->Banco = fConexao->TipoBanco();
}

void TDatasetSoci::Instrucao(const std::function<void()>& aCorpo)
{
    try {
        aCorpo();
    } catch (...) {
        // Outside a transaction of the program a statement that failed, or a batch stopped halfway, ends as
        // one that succeeded: what it did stays, and the next statement reads afresh (on Firebird it would
        // otherwise go on in the old transaction SOCI keeps).
        fEstado.reset();
        try {
            Conexao().doFimDeInstrucao();
        } catch (...) {
        }
        throw;
    }
    Traduzir([&] { Conexao().doFimDeInstrucao(); });
}

void TDatasetSoci::doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino)
{
    Instrucao([&] {
        Traduzir([&] {
            NovoEstado();
            fEstado->Montar(Conexao().Sessao(), fTexto.toStdString(), ValoresVinculados(aSql), true);
            soci::statement& st = *fEstado->Comando;
            bool temLinha = st.execute(true);
            if (!aDestino) {
                while (temLinha)
                    temLinha = st.fetch();
                return;
            }
            // The values of the row fetched, then the next row fetched.
            if (fEstado->Banco == tbFirebird) {
                doCarregar(*aDestino, fEstado->ColunasFirebird(), [&](const auto&, QList<QVariant>& aValores) {
                    if (!temLinha)
                        return false;
                    for (qsizetype i = 0; i < aValores.size(); ++i)
                        aValores[i] = TEstado::ValorFirebird(fEstado->Saidas[static_cast<size_t>(i)]);
                    temLinha = st.fetch();
                    return true;
                });
                return;
            }
            const soci::row& r = fEstado->Linha;
            const int n = static_cast<int>(r.size());
            QList<TColuna> colunas;
            std::vector<soci::data_type> tiposSoci;
            for (int i = 0; i < n; ++i) {
                const soci::column_properties& p = r.get_properties(static_cast<std::size_t>(i));
                TFieldType tipo = TFieldType::ftString;
                switch (p.get_data_type()) {
                case soci::dt_double:
                    tipo = TFieldType::ftFloat;
                    break;
                case soci::dt_integer:
                    tipo = TFieldType::ftInteger;
                    break;
                case soci::dt_long_long:
                case soci::dt_unsigned_long_long:
                    tipo = TFieldType::ftLargeint;
                    break;
                case soci::dt_date:
                    tipo = TFieldType::ftTimeStamp;
                    break;
                case soci::dt_blob:
                    tipo = TFieldType::ftBlob;
                    break;
                default:
                    tipo = TFieldType::ftString;
                }
                tiposSoci.push_back(p.get_data_type());
                colunas << TColuna { QString::fromStdString(p.get_name()), tipo };
            }
            std::vector<bool> bytea(static_cast<size_t>(n), false);
            if (fConexao->TipoBanco() == tbPostgreSQL) {
                auto* pg = static_cast<soci::postgresql_statement_backend*>(st.get_backend());
                for (int i = 0; i < n && pg->result_.get_result(); ++i)
                    bytea[static_cast<size_t>(i)] = PQftype(pg->result_.get_result(), i) == 17; // BYTEAOID
            }
            doCarregar(*aDestino, colunas, [&](const auto&, QList<QVariant>& valores) {
                if (!temLinha)
                    return false;
                for (int i = 0; i < n; ++i) {
                    const auto pos = static_cast<std::size_t>(i);
                    if (r.get_indicator(pos) == soci::i_null)
                        continue;
                    switch (tiposSoci[pos]) {
                    case soci::dt_double:
                        valores[i] = r.get<double>(pos);
                        break;
                    case soci::dt_integer:
                        valores[i] = r.get<int>(pos);
                        break;
                    case soci::dt_long_long:
                        valores[i] = static_cast<qlonglong>(r.get<long long>(pos));
                        break;
                    case soci::dt_unsigned_long_long:
                        valores[i] = static_cast<qlonglong>(r.get<unsigned long long>(pos));
                        break;
                    case soci::dt_date:
                        valores[i] = deTm(r.get<std::tm>(pos));
                        break;
                    default: {
                        const std::string& texto = r.get<std::string>(pos);
                        // PostgreSQL hands bytea over in its hexadecimal text form.
                        if (bytea[pos] && texto.size() >= 2 && texto[0] == '\\' && texto[1] == 'x')
                            valores[i] = QByteArray::fromHex(
                                QByteArray::fromRawData(texto.data() + 2, static_cast<qsizetype>(texto.size() - 2)));
                        else
                            valores[i] = TextoOuBytes(texto.data(), texto.size());
                    }
                    }
                }
                temLinha = st.fetch();
                return true;
            });
        });
        // A statement left open keeps its read lock (SQLite) or cursor: let go of it as soon as the rows are in.
        fEstado.reset();
    });
}

void TDatasetSoci::doExecutar(const TSqlPosicional& aSql)
{
    Instrucao([&] {
        Traduzir([&] {
            NovoEstado();
            soci::session& sessao = Conexao().Sessao();
            // On Firebird every statement is prepared: one that gives back values needs places for them.
            if (aSql.Ocorrencias.isEmpty() && fEstado->Banco != tbFirebird) {
                sessao.once << fTexto.toStdString();
                return;
            }
            fEstado->Montar(sessao, fTexto.toStdString(), ValoresVinculados(aSql), false);
            fEstado->Comando->execute(true);
        });
    });
}

void TDatasetSoci::doExecutarLote(
    const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
{
    Instrucao([&] {
        doPercorrerLote(aSql, aLinhas, aProgresso, [&](const QVariantList& aValores) {
            Traduzir([&] {
                // The statement prepared for the previous row runs again when every value fits its place.
                bool reaproveita = fEstado && fEstado->Comando;
                for (int i = 0; reaproveita && i < aValores.size(); ++i)
                    reaproveita = fEstado->Escrever(fEstado->Vagas[static_cast<size_t>(i)], aValores.at(i));
                if (!reaproveita) {
                    NovoEstado();
                    fEstado->Montar(Conexao().Sessao(), fTexto.toStdString(), aValores, false);
                }
                fEstado->Comando->execute(true);
            });
        });
    });
}
