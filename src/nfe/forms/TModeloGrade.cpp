/*
 * Presents the rows of a client dataset to Qt's views, reading values from the dataset when a view
 * asks and keeping no copy. A listener registered in the constructor turns dataset events into
 * model signals and is removed in the destructor, so the dataset must outlive the model. A column
 * with a Botao text shows that caption in its cells; the others read the dataset field named by
 * Campo.
 */
#include "TModeloGrade.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLocale>

TModeloGrade::TModeloGrade(TClientDataSet& aDataSet, QList<TColunaModelo> aColunas, QObject* aPai)
    : QAbstractTableModel(aPai)
    , fDados(aDataSet)
    , fColunas(std::move(aColunas))
{
    fOuvinte = fDados.AdicionarOuvinte([this](TEventoDataSet aEvento, int aLinha) {
        // Moving the dataset's cursor changes no shown value, and a reset here would cost the view
        // its current row and scroll.
        if (aEvento == TEventoDataSet::edCursor)
            return;
        // One changed row in range is only repainted; other events reset the model, after which
        // views lose their current index.
        if (aEvento == TEventoDataSet::edLinhaAlterada && aLinha >= 0 && aLinha < rowCount()) {
            Q_EMIT dataChanged(index(aLinha, 0), index(aLinha, columnCount() - 1));
            return;
        }
        beginResetModel();
        endResetModel();
    });
}

TModeloGrade::~TModeloGrade() { fDados.RemoverOuvinte(fOuvinte); }

int TModeloGrade::rowCount(const QModelIndex& aPai) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return aPai.isValid() || !fDados.Active() ? 0 : fDados.RecordCount();
}

int TModeloGrade::columnCount(const QModelIndex& aPai) const { return aPai.isValid() ? 0 : int(fColunas.size()); }

int TModeloGrade::doColunaBotao(const QString& aBotao) const
{
    for (int i = 0; i < fColunas.size(); ++i)
        if (fColunas.at(i).Botao == aBotao)
            return i;
    return -1;
}

QVariant TModeloGrade::data(const QModelIndex& aIndice, int aPapel) const
{
    if (!aIndice.isValid() || aIndice.row() >= rowCount() || aIndice.column() >= columnCount())
        return QVariant();
    const TColunaModelo& coluna = fColunas.at(aIndice.column());
    if (!coluna.Botao.isEmpty()) {
        switch (aPapel) {
        case Qt::DisplayRole:
            return coluna.Botao;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignCenter);
        case Qt::ForegroundRole:
            return QBrush(coluna.Botao == QLatin1String("Excluir") ? QColor(192, 57, 43) : QColor(20, 58, 116));
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::ToolTipRole:
            return coluna.Botao == QLatin1String("Excluir") ? QStringLiteral("Excluir o item (Delete)")
                                                            : QStringLiteral("Alterar o item (Enter)");
        default:
            return QVariant();
        }
    }
    // A Campo the dataset lacks leaves the cell blank instead of failing.
    const TField* campo = fDados.FindField(coluna.Campo);
    if (!campo)
        return QVariant();
    const QVariant valor = fDados.Valor(aIndice.row(), campo->Index());
    switch (aPapel) {
    case Qt::DisplayRole:
        // Null is answered before Formato runs, so a formatter never receives one.
        if (valor.isNull())
            return QString();
        return coluna.Formato ? coluna.Formato(valor) : valor.toString().trimmed();
    case Qt::EditRole:
        return valor;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(coluna.Alinhamento);
    case Qt::BackgroundRole:
        // Rows count from 0, so the second, fourth and so on are shaded.
        return aIndice.row() % 2 == 1 ? QVariant(QBrush(QColor(241, 244, 248))) : QVariant();
    default:
        return QVariant();
    }
}

QVariant TModeloGrade::headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel) const
{
    if (aOrientacao != Qt::Horizontal || aPapel != Qt::DisplayRole || aSecao < 0 || aSecao >= columnCount())
        return QVariant();
    return fColunas.at(aSecao).Titulo;
}

Qt::ItemFlags TModeloGrade::flags(const QModelIndex& aIndice) const
{
    return aIndice.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString TModeloGrade::doNumero(const QVariant& aValor, int aCasas)
{
    // Brazilian separators whatever the system's locale: 1234.5 with 2 decimals gives "1.234,50".
    // A value that is not a number converts to 0.
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(aValor.toDouble(), 'f', aCasas);
}

QString TModeloGrade::doMoeda(const QVariant& aValor, int aCasas)
{
    return QStringLiteral("R$ ") + doNumero(aValor, aCasas);
}
