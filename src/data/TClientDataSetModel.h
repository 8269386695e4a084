#pragma once

#include "TClientDataSet.h"

#include <QAbstractTableModel>

// Item-model view of a client dataset for grids: visible fields as columns (DisplayLabel as header),
// DisplayText as the shown text, the raw value under Qt::EditRole; follows every change of the dataset.
class TClientDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TClientDataSetModel(TClientDataSet& aDataSet, QObject* aParent = nullptr);
    ~TClientDataSetModel() override;

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndice, int aPapel = Qt::DisplayRole) const override;
    QVariant headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& aIndice) const override;
    bool setData(const QModelIndex& aIndice, const QVariant& aValor, int aPapel = Qt::EditRole) override;

    // Read-only grids refuse editing whatever the fields say.
    void SetSomenteLeitura(bool aValor) { fSomenteLeitura = aValor; }
    TField& CampoDaColuna(int aColuna) const;

private:
    void RecalcularColunas();
    TClientDataSet& fDataSet;
    std::vector<int> fColunas;
    int fOuvinte = 0;
    bool fSomenteLeitura = true;
};
