#pragma once

#include "TfrmPadraoConsulta.h"
#include "data/TClientDataSetModel.h"

// Grid model of the list windows: the registry's columns in its order, then "Editar" and "Excluir";
// even rows shaded, nothing editable in place.
class TModeloConsulta : public TClientDataSetModel
{
    Q_OBJECT
public:
    TModeloConsulta(TClientDataSet& aDataSet, QObject* aPai = nullptr);
    void SetColunas(const QList<TColunaGrade>& aColunas);
    const QList<TColunaGrade>& Colunas() const { return fColunas; }
    // Captions of the button columns after the data columns ("Editar", "Excluir" by default).
    void SetBotoes(const QStringList& aBotoes);
    // Whether a button (index into the captions) answers in a row; Qt::UserRole of its cell.
    std::function<bool(int aBotao, int aLinha)> BotaoHabilitado;
    // Background of a whole row of data (its row in the dataset), before the columns' own colours.
    std::function<QColor(int aLinha)> CorLinha;

    int columnCount(const QModelIndex& aPai = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndice, int aPapel = Qt::DisplayRole) const override;
    QVariant headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& aIndice) const override;

private:
    TClientDataSet& fDados;
    QList<TColunaGrade> fColunas;
    QStringList fBotoes { QStringLiteral("Editar"), QStringLiteral("Excluir") };
};
