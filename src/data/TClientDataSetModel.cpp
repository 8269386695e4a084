/*
 * Presents a dataset as a Qt table model, with visible fields as columns and filtered rows as
 * rows. No cell values are kept here: reads and edits go straight to the dataset by row and field
 * index, through a column map that skips hidden fields. Changes come back through a listener
 * registered in the constructor, which turns dataset events into model signals. The dataset is
 * held by reference and used again in the destructor, so it must outlive the model.
 */
#include "TClientDataSetModel.h"

#include <QLocale>

TClientDataSetModel::TClientDataSetModel(TClientDataSet& aDataSet, QObject* aParent)
    : QAbstractTableModel(aParent)
    , fDataSet(aDataSet)
{
    RecalcularColunas();
    fOuvinte = fDataSet.AdicionarOuvinte([this](TEventoDataSet aEvento, int aLinha) {
        switch (aEvento) {
        case TEventoDataSet::edReset:
            beginResetModel();
            RecalcularColunas();
            endResetModel();
            break;
        case TEventoDataSet::edLinhaAlterada:
            // A negative row names no line to repaint, so no signal is emitted.
            if (aLinha >= 0)
                Q_EMIT dataChanged(index(aLinha, 0), index(aLinha, columnCount() - 1));
            break;
        case TEventoDataSet::edLinhaInserida:
        case TEventoDataSet::edLinhaRemovida:
            // Rows move under a filter; a reset keeps the views exact at little cost.
            beginResetModel();
            // The column map is kept here, since only edReset rebuilds it.
            endResetModel();
            break;
        case TEventoDataSet::edCursor:
            break;
        }
    });
}

// The listener captures this, so it must be removed before the model is gone.
TClientDataSetModel::~TClientDataSetModel() { fDataSet.RemoverOuvinte(fOuvinte); }

// Maps view columns to field indexes: with fields 0, 1, 2 and field 1 hidden, the map is {0, 2}
// and view column 1 reads field 2. A change to Visible shows only after the next edReset.
void TClientDataSetModel::RecalcularColunas()
{
    fColunas.clear();
    for (int i = 0; i < fDataSet.FieldCount(); ++i)
        if (fDataSet.Fields(i).Visible)
            fColunas.push_back(i);
}

TField& TClientDataSetModel::CampoDaColuna(int aColuna) const
{
    return fDataSet.Fields(fColunas.at(static_cast<size_t>(aColuna)));
}

int TClientDataSetModel::rowCount(const QModelIndex& aParent) const
{
    // The table is flat, so a valid parent has no children.
    return aParent.isValid() ? 0 : fDataSet.RecordCount();
}

int TClientDataSetModel::columnCount(const QModelIndex& aParent) const
{
    return aParent.isValid() ? 0 : static_cast<int>(fColunas.size());
}

QVariant TClientDataSetModel::data(const QModelIndex& aIndice, int aPapel) const
{
    if (!aIndice.isValid() || aIndice.row() >= rowCount() || aIndice.column() >= columnCount())
        return QVariant();
    const int coluna = fColunas[static_cast<size_t>(aIndice.column())];
    const TField& campo = fDataSet.Fields(coluna);
    const QVariant valor = fDataSet.Valor(aIndice.row(), coluna);
    switch (aPapel) {
    case Qt::DisplayRole: {
        // Without this exit a null number would be formatted as zero.
        if (valor.isNull())
            return QString();
        // Formatted from the stored value: painting must never move the dataset's cursor.
        if (campo.IsReal() || campo.IsInteiro() || campo.IsData()) {
            if (campo.IsData())
                return campo.DataType == TFieldType::ftDate
                    ? valor.toDate().toString(
                        campo.DisplayFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy") : campo.DisplayFormat)
                    : valor.toDateTime().toString(
                        campo.DisplayFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : campo.DisplayFormat);
            if (!campo.DisplayFormat.isEmpty()) {
                const int ponto = campo.DisplayFormat.indexOf(QLatin1Char('.'));
                // "#,##0.00" has 8 characters with the point at 5, giving 8 - 5 - 1 = 2 decimals.
                const int decimais = ponto < 0 ? 0 : static_cast<int>(campo.DisplayFormat.size() - ponto - 1);
                static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
                QString texto = br.toString(valor.toDouble(), 'f', decimais);
                // The locale groups thousands by itself, so under "0.00" the text 1.234,50 becomes
                // 1234,50.
                if (!campo.DisplayFormat.contains(QLatin1Char(',')))
                    texto.remove(br.groupSeparator());
                return texto;
            }
        }
        return valor.toString();
    }
    case Qt::EditRole:
        return valor;
    case Qt::TextAlignmentRole:
        if (campo.IsReal() || campo.IsInteiro())
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant TClientDataSetModel::headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel) const
{
    if (aOrientacao != Qt::Horizontal || aPapel != Qt::DisplayRole || aSecao >= columnCount())
        return QAbstractTableModel::headerData(aSecao, aOrientacao, aPapel);
    const TField& campo = CampoDaColuna(aSecao);
    return campo.DisplayLabel.isEmpty() ? campo.FieldName : campo.DisplayLabel;
}

Qt::ItemFlags TClientDataSetModel::flags(const QModelIndex& aIndice) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(aIndice);
    // Validity is tested first because an invalid index has column -1, which the checked lookup
    // would reject by throwing.
    if (aIndice.isValid() && !fSomenteLeitura && !CampoDaColuna(aIndice.column()).ReadOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TClientDataSetModel::setData(const QModelIndex& aIndice, const QVariant& aValor, int aPapel)
{
    if (!aIndice.isValid() || aPapel != Qt::EditRole || fSomenteLeitura)
        return false;
    // No dataChanged is emitted here; that signal comes only from the listener, on
    // edLinhaAlterada.
    fDataSet.SetValor(aIndice.row(), fColunas[static_cast<size_t>(aIndice.column())], aValor);
    return true;
}
