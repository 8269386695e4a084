#include "TModeloConsulta.h"

#include <QBrush>
#include <QColor>

TModeloConsulta::TModeloConsulta(TClientDataSet& aDataSet, QObject* aPai)
    : TClientDataSetModel(aDataSet, aPai)
    , fDados(aDataSet)
{
    SetSomenteLeitura(true);
}

void TModeloConsulta::SetColunas(const QList<TColunaGrade>& aColunas)
{
    beginResetModel();
    fColunas = aColunas;
    endResetModel();
}

void TModeloConsulta::SetBotoes(const QStringList& aBotoes)
{
    beginResetModel();
    fBotoes = aBotoes;
    endResetModel();
}

int TModeloConsulta::columnCount(const QModelIndex& aPai) const
{
    return aPai.isValid() ? 0 : static_cast<int>(fColunas.size() + fBotoes.size());
}

QVariant TModeloConsulta::data(const QModelIndex& aIndice, int aPapel) const
{
    if (!aIndice.isValid() || aIndice.row() >= rowCount())
        return QVariant();
    const int n = static_cast<int>(fColunas.size());
    if (aIndice.column() >= n) {
        const int botao = aIndice.column() - n;
        if (aPapel == Qt::DisplayRole)
            return botao < fBotoes.size() ? fBotoes.at(botao) : QString();
        if (aPapel == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignCenter);
        if (aPapel == Qt::UserRole)
            return !BotaoHabilitado || BotaoHabilitado(botao, aIndice.row());
        if (aPapel == Qt::BackgroundRole)
            return aIndice.row() % 2 == 1 ? QVariant(QBrush(QColor(238, 238, 238))) : QVariant();
        return QVariant();
    }
    const TColunaGrade& coluna = fColunas.at(aIndice.column());
    const TField* campo = fDados.FindField(coluna.Campo);
    const QVariant valor = campo ? fDados.Valor(aIndice.row(), campo->Index()) : QVariant();
    if (aPapel == Qt::BackgroundRole) {
        QColor cor = CorLinha ? CorLinha(aIndice.row()) : QColor();
        if (!cor.isValid() && campo && coluna.CorFundo)
            cor = coluna.CorFundo(valor);
        if (cor.isValid())
            return QBrush(cor);
        return aIndice.row() % 2 == 1 ? QVariant(QBrush(QColor(238, 238, 238))) : QVariant();
    }
    if (aPapel == Qt::ForegroundRole) {
        const QColor cor = campo && coluna.CorTexto ? coluna.CorTexto(valor) : QColor();
        return QBrush(cor.isValid() ? cor : QColor(56, 56, 56));
    }
    if (!campo)
        return QVariant();
    switch (aPapel) {
    case Qt::DisplayRole:
        if (valor.isNull())
            return QString();
        return coluna.Formato ? coluna.Formato(valor) : valor.toString().trimmed();
    case Qt::EditRole:
        return valor;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(coluna.Alinhamento);
    case Qt::ToolTipRole:
        return valor.toString();
    default:
        return QVariant();
    }
}

QVariant TModeloConsulta::headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel) const
{
    if (aOrientacao != Qt::Horizontal)
        return QVariant();
    const int n = static_cast<int>(fColunas.size());
    if (aPapel == Qt::DisplayRole) {
        if (aSecao < n)
            return fColunas.at(aSecao).Titulo;
        return aSecao - n < fBotoes.size() ? fBotoes.at(aSecao - n) : QString();
    }
    return QVariant();
}

Qt::ItemFlags TModeloConsulta::flags(const QModelIndex& aIndice) const
{
    return aIndice.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
