#pragma once

#include "TModeloGrade.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QLineEdit;
class QTableView;

// The search-as-you-type of the entry windows (client, product): while the box has the focus, every change
// of its text searches again and the result grid appears under the box when it has rows (an empty text hides
// it). A double click on the box shows every row (or hides the grid). Down or Enter in the box go to the
// grid (Enter does nothing else while the grid is hidden); in the grid Enter or a double click chooses the
// row, Escape goes back to the box, and so does Up on the first row.
// A search brings one page of rows when aPesquisar passes Limite() to its service; scrolling to the end of the
// grid, or PageDown / End on its last row, brings the next page of the same search.
class TPesquisaRapida : public QObject
{
    Q_OBJECT
public:
    TPesquisaRapida(QLineEdit* aCaixa,
        QWidget* aJanela,
        TClientDataSet& aDados,
        const QList<TColunaModelo>& aColunas,
        const QList<int>& aLarguras,
        std::function<void(const QString&)> aPesquisar,
        std::function<void()> aEscolher);

    // Rows a search brings at a time (the grid shows ten).
    static constexpr int PAGINA = 20;

    QTableView* Grade() const { return fGrade; }
    TModeloGrade* Modelo() const { return fModelo; }
    // Searches with aTexto and shows or hides the grid by the rows found (errors go to aPesquisar's caller).
    void doPesquisar(const QString& aTexto);
    void doEsconder();
    // The row limit for aPesquisar's service: the rows shown so far plus one, which only tells whether more
    // match.
    int Limite() const;
    // Whether more rows match than the grid shows, and the next page of them.
    bool IsHaMais() const { return fHaMais; }
    void doCarregarMais();
    // Changes of the box's text made by the window itself (loading, choosing) do not search.
    void SetSuspensa(bool aSuspensa) { fSuspensa = aSuspensa; }

protected:
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

private:
    void doMostrar();
    void doEscolher();
    QLineEdit* fCaixa;
    QWidget* fJanela;
    TClientDataSet& fDados;
    QTableView* fGrade;
    TModeloGrade* fModelo;
    std::function<void(const QString&)> fPesquisar;
    std::function<void()> fEscolher;
    int fLargura = 0;
    bool fSuspensa = false;
    // Rows of the current search asked for, the text they belong to, and whether more match.
    int fLimite = PAGINA;
    QString fTexto;
    bool fHaMais = false;
    mutable bool fLimiteLido = false;
    bool fCarregando = false;
};
