#pragma once

#include "data/TClientDataSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <functional>

// A column of a grid: the dataset column it shows (empty for a button column), its title and how its
// value is written.
struct TColunaModelo
{
    QString Campo;
    QString Titulo;
    std::function<QString(const QVariant&)> Formato = {};
    Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
    QString Botao = {}; // text of a button column ("Editar"): the grid reacts to its clicks
};

// Read-only grid model over a client dataset with a fixed list of columns (the entry windows' item grid and
// search results); follows every change of the dataset.
class TModeloGrade : public QAbstractTableModel
{
    Q_OBJECT
public:
    TModeloGrade(TClientDataSet& aDataSet, QList<TColunaModelo> aColunas, QObject* aPai = nullptr);
    ~TModeloGrade() override;

    int rowCount(const QModelIndex& aPai = QModelIndex()) const override;
    int columnCount(const QModelIndex& aPai = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndice, int aPapel = Qt::DisplayRole) const override;
    QVariant headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& aIndice) const override;

    const QList<TColunaModelo>& Colunas() const { return fColunas; }
    int doColunaBotao(const QString& aBotao) const;

    // Number formats of the grids: "R$ 1.234,56" with aCasas decimals, "1.234,5678".
    static QString doMoeda(const QVariant& aValor, int aCasas = 2);
    static QString doNumero(const QVariant& aValor, int aCasas);

private:
    TClientDataSet& fDados;
    QList<TColunaModelo> fColunas;
    int fOuvinte = 0;
};
