#include "TClientDataSet.h"

#include "TFiltroExpressao.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"

#include <QLocale>
#include <cmath>

namespace {

bool valoresIguais(const QVariant& a, const QVariant& b, unsigned aOpcoes = 0)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (TFiltroExpressao::IsNumero(a) || TFiltroExpressao::IsNumero(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        return okA && okB && x == y;
    }
    if (a.typeId() == QMetaType::QDate || a.typeId() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime();
    const QString sa = a.toString(), sb = b.toString();
    const Qt::CaseSensitivity cs = (aOpcoes & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (aOpcoes & loPartialKey)
        return sa.startsWith(sb, cs);
    return sa.compare(sb, cs) == 0;
}
// No column of the database holds more than 15 digits; NaN and infinities are no values at all.
bool cabeEmColuna(double aValor) { return std::isfinite(aValor) && std::fabs(aValor) < 1e15; }

} // namespace

// ---------------------------------------------------------------- TField

bool TField::IsTexto() const
{
    return DataType == TFieldType::ftString || DataType == TFieldType::ftWideString || DataType == TFieldType::ftMemo
        || DataType == TFieldType::ftWideMemo;
}

bool TField::IsInteiro() const
{
    return DataType == TFieldType::ftSmallint || DataType == TFieldType::ftInteger || DataType == TFieldType::ftWord
        || DataType == TFieldType::ftLargeint || DataType == TFieldType::ftShortint;
}

bool TField::IsReal() const
{
    return DataType == TFieldType::ftFloat || DataType == TFieldType::ftCurrency || DataType == TFieldType::ftBCD
        || DataType == TFieldType::ftFMTBcd || DataType == TFieldType::ftExtended;
}

bool TField::IsData() const
{
    return DataType == TFieldType::ftDate || DataType == TFieldType::ftTime || DataType == TFieldType::ftDateTime
        || DataType == TFieldType::ftTimeStamp;
}

QVariant TField::Converter(const QVariant& aValor) const
{
    if (!aValor.isValid() || aValor.isNull())
        return QVariant();
    auto invalido = [&] {
        return EErro(QStringLiteral("'%1' não é um valor válido para o campo %2 !").arg(aValor.toString(), FieldName));
    };
    if (IsTexto())
        return aValor.toString();
    if (IsInteiro()) {
        if (aValor.typeId() == QMetaType::QString && aValor.toString().trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        qlonglong n = aValor.toLongLong(&ok);
        if (!ok) {
            const double d = aValor.toDouble(&ok);
            ok = ok && std::isfinite(d) && std::fabs(d) < 9.2e18;
            n = ok ? static_cast<qlonglong>(std::llround(d)) : 0;
        }

        if (!ok)
            throw invalido();
        if (DataType == TFieldType::ftLargeint)
            return QVariant::fromValue<qlonglong>(n);
        return QVariant::fromValue<int>(static_cast<int>(n));
    }
    if (IsReal()) {
        if (aValor.typeId() == QMetaType::QString) {
            QString s = aValor.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            // Typed values use the decimal comma; a point alone is read as the decimal point.
            if (s.contains(QLatin1Char(',')))
                s = s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double d = s.toDouble(&ok);
            if (!ok || !cabeEmColuna(d))
                throw invalido();
            return d;
        }
        bool ok = false;
        const double d = aValor.toDouble(&ok);
        if (!ok || !cabeEmColuna(d))
            throw invalido();
        return d;
    }
    switch (DataType) {
    case TFieldType::ftBoolean:
        if (aValor.typeId() == QMetaType::QString) {
            const QString s = aValor.toString().trimmed().toUpper();
            return s == QLatin1String("S") || s == QLatin1String("T") || s == QLatin1String("TRUE")
                || s == QLatin1String("1");
        }
        return aValor.toBool();
    case TFieldType::ftDate:
        if (aValor.typeId() == QMetaType::QString) {
            QDate d = QDate::fromString(aValor.toString(), QStringLiteral("dd/MM/yyyy"));
            if (!d.isValid())
                d = QDate::fromString(aValor.toString().left(10), Qt::ISODate);
            if (!d.isValid())
                throw invalido();
            return d;
        }
        return aValor.toDate();
    case TFieldType::ftTime:
        return aValor.toTime();
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        if (aValor.typeId() == QMetaType::QDate)
            return QDateTime(aValor.toDate(), QTime(0, 0));
        return aValor.toDateTime();
    case TFieldType::ftBlob:
        return aValor.toByteArray();
    default:
        return aValor;
    }
}

QVariant TField::Value() const
{
    const TClientDataSet& ds = *fDataSet;
    if (ds.fEstado == TDataSetState::dsEdit || ds.fEstado == TDataSetState::dsInsert)
        return ds.fBuffer.Valores.at(fIndex);
    const auto* reg = ds.RegistroAtual();
    return reg ? reg->Valores.at(fIndex) : QVariant();
}

void TField::SetValue(const QVariant& aValor)
{
    TClientDataSet& ds = *fDataSet;
    if (ds.fEstado != TDataSetState::dsEdit && ds.fEstado != TDataSetState::dsInsert)
        throw EErro(QStringLiteral("O registro não está em edição (campo %1) !").arg(FieldName));
    if (ReadOnly)
        throw EErro(QStringLiteral("O campo %1 não pode ser alterado !").arg(FieldName));
    ds.fBuffer.Valores[fIndex] = Converter(aValor);
    ds.fBuffer.Atribuidos.setBit(fIndex);
}

QVariant TField::OldValue() const
{
    const TClientDataSet& ds = *fDataSet;
    if (ds.fEstado == TDataSetState::dsInsert)
        return QVariant();
    const auto* reg = ds.RegistroAtual();
    return reg ? reg->Originais.at(fIndex) : QVariant();
}

QVariant TField::NewValue() const
{
    const TClientDataSet& ds = *fDataSet;
    const bool editando = ds.fEstado == TDataSetState::dsEdit || ds.fEstado == TDataSetState::dsInsert;
    const auto* reg = editando ? &ds.fBuffer : ds.RegistroAtual();
    if (!reg || !reg->Atribuidos.testBit(fIndex))
        return QVariant(QMetaType(QMetaType::UnknownType));
    const QVariant v = reg->Valores.at(fIndex);
    // A value assigned as null is recorded as a null of the field's kind, so it is told apart from "none".
    return v.isValid() ? v : QVariant(QMetaType(QMetaType::Nullptr));
}

bool TField::Modified() const { return NewValue().isValid(); }

bool TField::IsNull() const { return Value().isNull(); }

QString TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return THelperSystem::doFormataNumero(v.toDouble());
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::Double)
        return static_cast<int>(std::llround(v.toDouble()));
    return v.toInt();
}

qint64 TField::AsLargeInt() const { return Value().toLongLong(); }

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString)
        return QString(v.toString()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    return v.toDouble();
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().toUpper();
        return s == QLatin1String("S") || s == QLatin1String("T") || s == QLatin1String("TRUE")
            || s == QLatin1String("1");
    }
    return v.toBool();
}

QDate TField::AsDate() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

QByteArray TField::AsBytes() const { return Value().toByteArray(); }

QString TField::DisplayText() const
{
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    if ((IsReal() || IsInteiro()) && !DisplayFormat.isEmpty()) {
        const int ponto = DisplayFormat.indexOf(QLatin1Char('.'));
        const int decimais = ponto < 0 ? 0 : static_cast<int>(DisplayFormat.size() - ponto - 1);
        static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        QString texto = br.toString(v.toDouble(), 'f', decimais);
        if (!DisplayFormat.contains(QLatin1Char(',')))
            texto.remove(br.groupSeparator());
        return texto;
    }
    if (DataType == TFieldType::ftDate)
        return v.toDate().toString(DisplayFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy") : DisplayFormat);
    if (DataType == TFieldType::ftDateTime || DataType == TFieldType::ftTimeStamp)
        return v.toDateTime().toString(DisplayFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : DisplayFormat);
    if (IsBlob())
        return QStringLiteral("(BLOB)");
    return AsString();
}

// ---------------------------------------------------------------- TClientDataSet

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

TField& TClientDataSet::AddField(const QString& aNome, TFieldType aTipo, int aTamanho, int aPrecisao)
{
    if (Active())
        throw EErro(QStringLiteral("Não é possível criar o campo %1 com o dataset aberto !").arg(aNome));
    if (FindField(aNome))
        throw EErro(QStringLiteral("Campo %1 duplicado !").arg(aNome));
    auto campo = std::make_unique<TField>();
    campo->FieldName = aNome;
    campo->DataType = aTipo;
    campo->Size = aTamanho;
    campo->Precision = aPrecisao;
    campo->fDataSet = this;
    campo->fIndex = static_cast<int>(fCampos.size());
    fIndiceNomes.insert(aNome, campo->fIndex);
    fIndiceNomesDobrados.insert(aNome.toCaseFolded(), campo->fIndex);
    fCampos.push_back(std::move(campo));
    return *fCampos.back();
}

void TClientDataSet::ClearFields()
{
    Close();
    fCampos.clear();
    fIndiceNomes.clear();
    fIndiceNomesDobrados.clear();
}

TField* TClientDataSet::FindField(const QString& aNome) const
{
    auto it = fIndiceNomes.constFind(aNome);
    if (it == fIndiceNomes.constEnd()) {
        it = fIndiceNomesDobrados.constFind(aNome.toCaseFolded());
        if (it == fIndiceNomesDobrados.constEnd())
            return nullptr;
    }
    TField* campo = fCampos[static_cast<size_t>(*it)].get();
    if (campo->FieldName.compare(aNome, Qt::CaseInsensitive) == 0)
        return campo;
    // A field renamed after it was made: looked for the long way.
    for (const auto& c : fCampos)
        if (c->FieldName.compare(aNome, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

TField& TClientDataSet::FieldByName(const QString& aNome) const
{
    TField* campo = FindField(aNome);
    if (!campo)
        throw EErro(QStringLiteral("Campo '%1' não encontrado !").arg(aNome));
    return *campo;
}

void TClientDataSet::CreateDataSet()
{
    if (fCampos.empty())
        throw EErro(QStringLiteral("Dataset sem campos definidos !"));
    fRegistros.clear();
    fDeletados = 0;
    fEstado = TDataSetState::dsBrowse;
    RecalcularVisiveis();
    First();
    Notificar(TEventoDataSet::edReset, -1);
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    CreateDataSet();
}

void TClientDataSet::Close()
{
    fRegistros.clear();
    fVisiveis.clear();
    fEstado = TDataSetState::dsInactive;
    fCursor = -1;
    fEof = fBof = true;
    fDeletados = 0;
    Notificar(TEventoDataSet::edReset, -1);
}

void TClientDataSet::EmptyDataSet()
{
    ExigirAtivo();
    fEstado = TDataSetState::dsBrowse;
    fRegistros.clear();
    fDeletados = 0;
    RecalcularVisiveis();
    First();
    Notificar(TEventoDataSet::edReset, -1);
}

void TClientDataSet::ExigirAtivo() const
{
    if (!Active())
        throw EErro(QStringLiteral("Dataset fechado !"));
}

int TClientDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    return fFiltrado && fExpressao ? static_cast<int>(fVisiveis.size()) : static_cast<int>(fRegistros.size());
}

int TClientDataSet::IndiceReal(int aVisivel) const
{
    if (aVisivel < 0 || aVisivel >= RecordCount())
        return -1;
    return fFiltrado && fExpressao ? fVisiveis[static_cast<size_t>(aVisivel)] : aVisivel;
}

TClientDataSet::TRegistro* TClientDataSet::RegistroAtual() const
{
    const int real = IndiceReal(fCursor);
    return real < 0 ? nullptr : const_cast<TRegistro*>(&fRegistros[static_cast<size_t>(real)]);
}

void TClientDataSet::CheckBrowseMode()
{
    if (fEstado == TDataSetState::dsEdit || fEstado == TDataSetState::dsInsert)
        Post();
}

void TClientDataSet::SetRecNo(int aRecNo)
{
    CheckBrowseMode();
    const int n = RecordCount();
    fCursor = n == 0 ? -1 : std::clamp(aRecNo - 1, 0, n - 1);
    fBof = fEof = n == 0;
    Notificar(TEventoDataSet::edCursor, fCursor);
}

void TClientDataSet::First()
{
    CheckBrowseMode();
    fCursor = RecordCount() > 0 ? 0 : -1;
    fBof = true;
    fEof = RecordCount() == 0;
    Notificar(TEventoDataSet::edCursor, fCursor);
}

void TClientDataSet::Last()
{
    CheckBrowseMode();
    fCursor = RecordCount() - 1;
    fEof = true;
    fBof = RecordCount() == 0;
    Notificar(TEventoDataSet::edCursor, fCursor);
}

void TClientDataSet::Next()
{
    CheckBrowseMode();
    fBof = false;
    if (fCursor + 1 < RecordCount())
        ++fCursor;
    else
        fEof = true;
    Notificar(TEventoDataSet::edCursor, fCursor);
}

void TClientDataSet::Prior()
{
    CheckBrowseMode();
    fEof = false;
    if (fCursor > 0)
        --fCursor;
    else
        fBof = true;
    Notificar(TEventoDataSet::edCursor, fCursor);
}

void TClientDataSet::NovoRegistro(bool aNoFim)
{
    ExigirAtivo();
    CheckBrowseMode();
    fBuffer = TRegistro();
    const int n = FieldCount();
    fBuffer.Valores = QList<QVariant>(n);
    fBuffer.Originais = QList<QVariant>(n);
    fBuffer.Atribuidos = QBitArray(n);
    fBuffer.Inserido = true;
    fPosicaoInsercao = aNoFim ? -1 : IndiceReal(fCursor);
    fEstado = TDataSetState::dsInsert;
    if (OnNewRecord)
        OnNewRecord(*this);
}

void TClientDataSet::Append() { NovoRegistro(true); }

void TClientDataSet::Insert() { NovoRegistro(false); }

void TClientDataSet::Edit()
{
    ExigirAtivo();
    if (fEstado == TDataSetState::dsEdit || fEstado == TDataSetState::dsInsert)
        return;
    if (RecordCount() == 0) {
        Append();
        return;
    }
    fBuffer = *RegistroAtual();
    if (fBuffer.Atribuidos.size() != FieldCount())
        fBuffer.Atribuidos = QBitArray(FieldCount());
    fEstado = TDataSetState::dsEdit;
}

void TClientDataSet::Post()
{
    if (fEstado != TDataSetState::dsEdit && fEstado != TDataSetState::dsInsert)
        return;
    for (const auto& c : fCampos)
        if (c->Required && fBuffer.Valores.at(c->fIndex).isNull())
            throw EErro(QStringLiteral("O campo %1 é obrigatório !")
                            .arg(c->DisplayLabel.isEmpty() ? c->FieldName : c->DisplayLabel));
    if (fEstado == TDataSetState::dsInsert) {
        int real = fPosicaoInsercao < 0 ? static_cast<int>(fRegistros.size()) : fPosicaoInsercao;
        fRegistros.insert(fRegistros.begin() + real, std::move(fBuffer));
        fEstado = TDataSetState::dsBrowse;
        RecalcularVisiveis();
        // The cursor follows the new row (when the filter lets it be seen).
        fCursor = -1;
        for (int i = 0; i < RecordCount(); ++i)
            if (IndiceReal(i) == real) {
                fCursor = i;
                break;
            }
        if (fCursor < 0)
            fCursor = std::min(real, RecordCount() - 1);
        fEof = fBof = false;
        Notificar(TEventoDataSet::edLinhaInserida, fCursor);
    } else {
        TRegistro* reg = RegistroAtual();
        fBuffer.Alterado = fBuffer.Alterado || fBuffer.Atribuidos.count(true) > 0;
        *reg = std::move(fBuffer);
        fEstado = TDataSetState::dsBrowse;
        if (fFiltrado && fExpressao && !PassaFiltro(*reg)) {
            RecalcularVisiveis();
            fCursor = std::min(fCursor, RecordCount() - 1);
            Notificar(TEventoDataSet::edReset, -1);
        } else {
            Notificar(TEventoDataSet::edLinhaAlterada, fCursor);
        }
    }
    fBuffer = TRegistro();
}

void TClientDataSet::Cancel()
{
    if (fEstado == TDataSetState::dsEdit || fEstado == TDataSetState::dsInsert) {
        fBuffer = TRegistro();
        fEstado = TDataSetState::dsBrowse;
        Notificar(TEventoDataSet::edLinhaAlterada, fCursor);
    }
}

void TClientDataSet::Delete()
{
    ExigirAtivo();
    if (fEstado == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    fEstado = TDataSetState::dsBrowse;
    const int real = IndiceReal(fCursor);
    if (real < 0)
        throw EErro(QStringLiteral("Não há registro para excluir !"));
    if (!fRegistros[static_cast<size_t>(real)].Inserido)
        ++fDeletados;
    const int linha = fCursor;
    fRegistros.erase(fRegistros.begin() + real);
    RecalcularVisiveis();
    if (fCursor >= RecordCount())
        fCursor = RecordCount() - 1;
    fEof = fBof = RecordCount() == 0;
    Notificar(TEventoDataSet::edLinhaRemovida, linha);
}

bool TClientDataSet::Locate(const QString& aCampos, const QVariantList& aValores, unsigned aOpcoes)
{
    ExigirAtivo();
    CheckBrowseMode();
    std::vector<int> indices;
    for (const QString& nome : aCampos.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        indices.push_back(FieldByName(nome.trimmed()).fIndex);
    if (indices.size() != static_cast<size_t>(aValores.size()))
        throw EErro(QStringLiteral("Locate: número de campos e valores diferente !"));
    const int n = RecordCount();
    for (int i = 0; i < n; ++i) {
        const TRegistro& reg = fRegistros[static_cast<size_t>(IndiceReal(i))];
        bool igual = true;
        for (size_t k = 0; k < indices.size() && igual; ++k) {
            const TField& campo = *fCampos[static_cast<size_t>(indices[k])];
            const QVariant procurado = aValores.at(static_cast<int>(k)).isNull()
                ? QVariant()
                : campo.Converter(aValores.at(static_cast<int>(k)));
            igual = valoresIguais(reg.Valores.at(indices[k]), procurado, aOpcoes);
        }
        if (igual) {
            fCursor = i;
            fEof = fBof = false;
            Notificar(TEventoDataSet::edCursor, fCursor);
            return true;
        }
    }
    return false;
}

bool TClientDataSet::PassaFiltro(const TRegistro& aRegistro) const
{
    return fExpressao->Avaliar([&](const QString& aCampo) {
        const TField* campo = FindField(aCampo);
        if (!campo)
            throw EErro(QStringLiteral("Campo '%1' do filtro não encontrado !").arg(aCampo));
        return aRegistro.Valores.at(campo->fIndex);
    });
}

void TClientDataSet::RecalcularVisiveis()
{
    fVisiveis.clear();
    if (!fFiltrado || !fExpressao)
        return;
    fVisiveis.reserve(fRegistros.size());
    for (size_t i = 0; i < fRegistros.size(); ++i)
        if (PassaFiltro(fRegistros[i]))
            fVisiveis.push_back(static_cast<int>(i));
}

void TClientDataSet::SetFilter(const QString& aFiltro)
{
    std::unique_ptr<TFiltroExpressao> nova;
    if (!aFiltro.trimmed().isEmpty()) {
        nova = std::make_unique<TFiltroExpressao>(aFiltro);
        for (const QString& nome : nova->Campos())
            FieldByName(nome);
    }
    CheckBrowseMode();
    fFiltro = aFiltro;
    fExpressao = std::move(nova);
    RecalcularVisiveis();
    if (Active()) {
        First();
        Notificar(TEventoDataSet::edReset, -1);
    }
}

void TClientDataSet::SetFiltered(bool aFiltrado)
{
    if (aFiltrado == fFiltrado)
        return;
    CheckBrowseMode();
    fFiltrado = aFiltrado;
    RecalcularVisiveis();
    if (Active()) {
        First();
        Notificar(TEventoDataSet::edReset, -1);
    }
}

QList<QVariant> TClientDataSet::Agregaveis(const QString& aCampo) const
{
    const int indice = FieldByName(aCampo).fIndex;
    QList<QVariant> valores;
    const int n = RecordCount();
    valores.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QVariant& v = fRegistros[static_cast<size_t>(IndiceReal(i))].Valores.at(indice);
        if (!v.isNull())
            valores << v;
    }
    return valores;
}

QVariant TClientDataSet::Soma(const QString& aCampo) const
{
    const QList<QVariant> valores = Agregaveis(aCampo);
    if (valores.isEmpty())
        return QVariant();
    double soma = 0;
    for (const QVariant& v : valores)
        soma += v.toDouble();
    return soma;
}

QVariant TClientDataSet::Maximo(const QString& aCampo) const
{
    const QList<QVariant> valores = Agregaveis(aCampo);
    if (valores.isEmpty())
        return QVariant();
    QVariant maior = valores.first();
    for (const QVariant& v : valores)
        if (QVariant::compare(v, maior) == QPartialOrdering::Greater)
            maior = v;
    return maior;
}

QVariant TClientDataSet::Contagem(const QString& aCampo) const { return static_cast<int>(Agregaveis(aCampo).size()); }

QVariant TClientDataSet::Media(const QString& aCampo) const
{
    const QList<QVariant> valores = Agregaveis(aCampo);
    if (valores.isEmpty())
        return QVariant();
    return Soma(aCampo).toDouble() / valores.size();
}

int TClientDataSet::ChangeCount() const
{
    int n = fDeletados;
    for (const TRegistro& r : fRegistros)
        if (r.Inserido || r.Alterado)
            ++n;
    return n;
}

void TClientDataSet::MergeChangeLog()
{
    CheckBrowseMode();
    for (TRegistro& r : fRegistros) {
        r.Originais = r.Valores;
        r.Atribuidos = QBitArray(FieldCount());
        r.Inserido = r.Alterado = false;
    }
    fDeletados = 0;
}

void TClientDataSet::Reservar(int aLinhas) { fRegistros.reserve(static_cast<size_t>(aLinhas)); }

void TClientDataSet::AppendRegistroCarregado(QList<QVariant> aValores)
{
    TRegistro reg;
    aValores.resize(FieldCount());
    reg.Originais = aValores; // shared until the row is edited
    reg.Valores = std::move(aValores);
    fRegistros.push_back(std::move(reg));
}

QVariant TClientDataSet::Valor(int aLinha, int aColuna) const
{
    if (fEstado == TDataSetState::dsEdit && aLinha == fCursor)
        return fBuffer.Valores.at(aColuna);
    const int real = IndiceReal(aLinha);
    return real < 0 ? QVariant() : fRegistros[static_cast<size_t>(real)].Valores.at(aColuna);
}

void TClientDataSet::SetValor(int aLinha, int aColuna, const QVariant& aValor)
{
    SetRecNo(aLinha + 1);
    Edit();
    Fields(aColuna).SetValue(aValor);
    Post();
}

int TClientDataSet::AdicionarOuvinte(TOuvinte aOuvinte)
{
    fOuvintes.emplace_back(fProximoOuvinte, std::move(aOuvinte));
    return fProximoOuvinte++;
}

void TClientDataSet::RemoverOuvinte(int aId)
{
    std::erase_if(fOuvintes, [aId](const auto& o) { return o.first == aId; });
}

void TClientDataSet::EnableControls()
{
    if (fControlesDesligados > 0 && --fControlesDesligados == 0 && fPendenteReset) {
        fPendenteReset = false;
        Notificar(TEventoDataSet::edReset, -1);
    }
}

void TClientDataSet::Notificar(TEventoDataSet aEvento, int aLinha)
{
    if (fControlesDesligados > 0) {
        if (aEvento != TEventoDataSet::edCursor)
            fPendenteReset = true;
        return;
    }
    const auto ouvintes = fOuvintes;
    for (const auto& [id, ouvinte] : ouvintes)
        ouvinte(aEvento, aLinha);
}
