#include "TDatasetSoci.h"

#include "TConexaoSoci.h"
#include "TErroSql.h"
#include "core/EErro.h"

#include <QDateTime>
#include <ctime>
#include <deque>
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
    enum TTipoVaga { tvInteiro, tvReal, tvData, tvTexto };
    struct TVaga
    {
        TTipoVaga Tipo = tvTexto;
        long long Inteiro = 0;
        double Real = 0;
        std::tm Data {};
        std::string Texto;
        soci::indicator Indicador = soci::i_ok;
    };
    std::deque<TVaga> Vagas;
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
            break;
        }
        return true;
    }

    // Binds a value to the next placeholder, in the type SOCI sends for it.
    void Vincular(soci::statement& aComando, const QVariant& aValor)
    {
        TVaga& v = Vagas.emplace_back();
        const int tipo = TipoDe(aValor);
        v.Tipo = tipo < 0 ? tvTexto : static_cast<TTipoVaga>(tipo);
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

void TDatasetSoci::doAbrir(const TSqlPosicional& aSql, TClientDataSet* aDestino)
{
    Traduzir([&] {
        fEstado = std::make_unique<TEstado>();
        fEstado->Banco = fConexao->TipoBanco();
        soci::session& sessao = Conexao().Sessao();
        fEstado->Comando = std::make_unique<soci::statement>(sessao);
        soci::statement& st = *fEstado->Comando;
        st.exchange(soci::into(fEstado->Linha));
        for (int i = 0; i < aSql.Ocorrencias.size(); ++i) {
            const int distinto = aSql.Ocorrencias.at(i);
            fEstado->Vincular(st, distinto < fParams.size() ? ValorVinculado(fParams.at(distinto)) : QVariant());
        }
        st.alloc();
        st.prepare(fTexto.toStdString());
        st.define_and_bind();
        bool temLinha = st.execute(true);
        if (!aDestino) {
            while (temLinha)
                temLinha = st.fetch();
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
        aDestino->DisableControls();
        doCriarCampos(*aDestino, colunas);
        while (temLinha) {
            QList<QVariant> valores(n);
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
            aDestino->AppendRegistroCarregado(std::move(valores));
            temLinha = st.fetch();
        }
        aDestino->First();
        aDestino->EnableControls();
    });
    // A statement left open keeps its read lock (SQLite) or cursor: let go of it as soon as the rows are in.
    fEstado.reset();
    Conexao().doFimDeInstrucao();
}

void TDatasetSoci::doExecutar(const TSqlPosicional& aSql)
{
    Traduzir([&] {
        fEstado = std::make_unique<TEstado>();
        fEstado->Banco = fConexao->TipoBanco();
        soci::session& sessao = Conexao().Sessao();
        if (aSql.Ocorrencias.isEmpty()) {
            sessao.once << fTexto.toStdString();
            Conexao().doFimDeInstrucao();
            return;
        }
        fEstado->Comando = std::make_unique<soci::statement>(sessao);
        soci::statement& st = *fEstado->Comando;
        for (int i = 0; i < aSql.Ocorrencias.size(); ++i) {
            const int distinto = aSql.Ocorrencias.at(i);
            fEstado->Vincular(st, distinto < fParams.size() ? ValorVinculado(fParams.at(distinto)) : QVariant());
        }
        st.alloc();
        st.prepare(fTexto.toStdString());
        st.define_and_bind();
        st.execute(true);
        Conexao().doFimDeInstrucao();
    });
}

void TDatasetSoci::doExecutarLote(
    const TSqlPosicional& aSql, const QList<QVariantList>& aLinhas, const TProgressoLote& aProgresso)
{
    auto valor = [&](const QVariantList& aLinha, int aOcorrencia) {
        const int distinto = aSql.Ocorrencias.at(aOcorrencia);
        return distinto < aLinha.size() ? aLinha.at(distinto) : QVariant();
    };
    int feitas = 0;
    for (const QVariantList& linha : aLinhas) {
        Traduzir([&] {
            // The statement prepared for the previous row runs again when every value fits its place.
            bool reaproveita = fEstado && fEstado->Comando;
            for (int i = 0; reaproveita && i < aSql.Ocorrencias.size(); ++i)
                reaproveita = fEstado->Escrever(fEstado->Vagas[static_cast<size_t>(i)], valor(linha, i));
            if (!reaproveita) {
                fEstado = std::make_unique<TEstado>();
                fEstado->Banco = fConexao->TipoBanco();
                fEstado->Comando = std::make_unique<soci::statement>(Conexao().Sessao());
                for (int i = 0; i < aSql.Ocorrencias.size(); ++i)
                    fEstado->Vincular(*fEstado->Comando, valor(linha, i));
                fEstado->Comando->alloc();
                fEstado->Comando->prepare(fTexto.toStdString());
                fEstado->Comando->define_and_bind();
            }
            fEstado->Comando->execute(true);
        });
        if (aProgresso && !aProgresso(++feitas))
            throw EAbort();
    }
    Conexao().doFimDeInstrucao();
}
