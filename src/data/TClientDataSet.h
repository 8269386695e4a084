#pragma once

#include <QBitArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

enum class TFieldType {
    ftUnknown,
    ftString,
    ftWideString,
    ftMemo,
    ftWideMemo,
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftShortint,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    ftExtended,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    ftBlob
};

// Which statements a field takes part in: data fields carry pfInUpdate+pfInWhere, keys pfInKey alone.
enum TProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4 };
using TProviderFlags = unsigned;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

class TClientDataSet;
class TFiltroExpressao;

class TField
{
public:
    QString FieldName;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;
    int Precision = 0;
    TProviderFlags ProviderFlags = pfInUpdate | pfInWhere;
    int Tag = 0;
    QString DisplayLabel;
    QString DisplayFormat; // "#,##0.00" style: decimals after the point, grouping when a comma is present
    bool ReadOnly = false;
    bool Required = false;
    bool Visible = true;

    int Index() const { return fIndex; }
    TClientDataSet& DataSet() const { return *fDataSet; }

    QVariant Value() const;
    void SetValue(const QVariant& aValor);
    // The value when the row was loaded or last merged; invalid for a row not yet stored.
    QVariant OldValue() const;
    // The value assigned in this row since it was loaded; an invalid QVariant when none was assigned.
    QVariant NewValue() const;
    bool IsNull() const;
    bool IsBlob() const { return DataType == TFieldType::ftBlob; }
    bool IsTexto() const;
    bool IsInteiro() const;
    bool IsReal() const;
    bool IsData() const;
    // For blobs: assigned since loaded.
    bool Modified() const;

    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDate AsDate() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;
    void SetAsString(const QString& aValor) { SetValue(aValor); }
    void SetAsInteger(qint64 aValor) { SetValue(aValor); }
    void SetAsFloat(double aValor) { SetValue(aValor); }
    void SetAsBoolean(bool aValor) { SetValue(aValor); }
    void SetAsDateTime(const QDateTime& aValor) { SetValue(aValor); }
    void SetAsDate(const QDate& aValor) { SetValue(aValor); }
    void Clear() { SetValue(QVariant()); }
    // Text for grids and reports (DisplayFormat applied to numbers, dd/mm/yyyy dates).
    QString DisplayText() const;
    // The value converted to the field's type (null stays null).
    QVariant Converter(const QVariant& aValor) const;

private:
    friend class TClientDataSet;
    TClientDataSet* fDataSet = nullptr;
    int fIndex = -1;
};

// Events that views of the dataset (item models, bound controls) follow.
enum class TEventoDataSet { edReset, edLinhaAlterada, edLinhaInserida, edLinhaRemovida, edCursor };

// In-memory dataset used by every service and window: typed fields with provider flags and tags, rows with
// their original and new values, browse/edit/insert states, a cursor, locate, a small filter expression,
// aggregates and an on-new-record handler.
class TClientDataSet
{
public:
    TClientDataSet();
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // Structure.
    TField& AddField(const QString& aNome, TFieldType aTipo, int aTamanho = 0, int aPrecisao = 0);
    void CreateDataSet();
    void ClearFields();
    int FieldCount() const { return static_cast<int>(fCampos.size()); }
    TField& Fields(int aIndice) const { return *fCampos.at(static_cast<size_t>(aIndice)); }
    TField* FindField(const QString& aNome) const;
    TField& FieldByName(const QString& aNome) const;

    // State.
    bool Active() const { return fEstado != TDataSetState::dsInactive; }
    void Open();
    void Close();
    TDataSetState State() const { return fEstado; }
    void EmptyDataSet();

    // Cursor over the visible (filtered) rows.
    int RecordCount() const;
    int RecNo() const { return fCursor + 1; }
    void SetRecNo(int aRecNo);
    bool IsEmpty() const { return RecordCount() == 0; }
    bool Eof() const { return fEof; }
    bool Bof() const { return fBof; }
    void First();
    void Last();
    void Next();
    void Prior();

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    std::function<void(TClientDataSet&)> OnNewRecord;

    bool Locate(const QString& aCampos, const QVariantList& aValores, unsigned aOpcoes = 0);
    bool Locate(const QString& aCampo, const QVariant& aValor, unsigned aOpcoes = 0)
    {
        return Locate(aCampo, QVariantList { aValor }, aOpcoes);
    }

    // Filter: "TIPO = 'S' AND OPERACAO = 'D'"; comparisons, AND, OR, NOT, parentheses, IS [NOT] NULL.
    void SetFilter(const QString& aFiltro);
    QString Filter() const { return fFiltro; }
    void SetFiltered(bool aFiltrado);
    bool Filtered() const { return fFiltrado; }

    // Aggregates over the visible rows; null when there is nothing to aggregate.
    QVariant Soma(const QString& aCampo) const;
    QVariant Maximo(const QString& aCampo) const;
    QVariant Contagem(const QString& aCampo) const;
    QVariant Media(const QString& aCampo) const;

    // Change log: rows inserted, changed or deleted since loaded.
    int ChangeCount() const;
    void MergeChangeLog();

    // Fast load (used by the statement layer): appends a stored row as unchanged.
    void AppendRegistroCarregado(QList<QVariant> aValores);
    void Reservar(int aLinhas);

    // Direct access by visible row, for item models.
    QVariant Valor(int aLinha, int aColuna) const;
    void SetValor(int aLinha, int aColuna, const QVariant& aValor);

    // Views follow the dataset through these listeners.
    using TOuvinte = std::function<void(TEventoDataSet, int aLinha)>;
    int AdicionarOuvinte(TOuvinte aOuvinte);
    void RemoverOuvinte(int aId);
    void DisableControls() { ++fControlesDesligados; }
    void EnableControls();

private:
    friend class TField;
    struct TRegistro
    {
        QList<QVariant> Valores;
        QList<QVariant> Originais;
        QBitArray Atribuidos;
        bool Inserido = false;
        bool Alterado = false;
    };

    TRegistro* RegistroAtual() const;
    int IndiceReal(int aVisivel) const;
    void RecalcularVisiveis();
    bool PassaFiltro(const TRegistro& aRegistro) const;
    void ExigirAtivo() const;
    void CheckBrowseMode();
    void Notificar(TEventoDataSet aEvento, int aLinha);
    void NovoRegistro(bool aNoFim);
    QList<QVariant> Agregaveis(const QString& aCampo) const;

    std::vector<std::unique_ptr<TField>> fCampos;
    // Position of each field by its name as written and case folded (names are unique whatever the case): a
    // lookup by name does not compare it with every field (a service reads dozens of fields by name per row).
    QHash<QString, int> fIndiceNomes, fIndiceNomesDobrados;
    std::vector<TRegistro> fRegistros;
    std::vector<int> fVisiveis; // used only while filtered
    TDataSetState fEstado = TDataSetState::dsInactive;
    int fCursor = -1;
    bool fEof = true;
    bool fBof = true;
    TRegistro fBuffer;
    int fPosicaoInsercao = -1;
    QString fFiltro;
    bool fFiltrado = false;
    std::unique_ptr<TFiltroExpressao> fExpressao;
    int fDeletados = 0;
    std::vector<std::pair<int, TOuvinte>> fOuvintes;
    int fProximoOuvinte = 1;
    int fControlesDesligados = 0;
    bool fPendenteReset = false;
};
