/*
 * Fills a combo box from a dataset or item by item, and translates between the selected row and
 * its code. Selection goes through SetValor, which compares codes as trimmed text, and Valor reads
 * the code back from the item data. Reloading uses both to carry the current choice over to the
 * new rows, while text changes refresh the tool tip.
 */
#include "TCampoLista.h"

#include <QAbstractItemView>

TCampoLista::TCampoLista(QWidget* aPai)
    : QComboBox(aPai)
{
    setMaxVisibleItems(20);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    connect(this, &QComboBox::currentTextChanged, this, &TCampoLista::doAtualizaDica);
}

void TCampoLista::doAtualizaDica()
{
    // A tip that differs from the last automatic one was set from outside and stays.
    if (!toolTip().isEmpty() && toolTip() != fDicaAutomatica)
        return;
    fDicaAutomatica = currentText();
    setToolTip(fDicaAutomatica);
}

void TCampoLista::doCarregar(TClientDataSet& aDados, const QString& aCodigo, const QString& aRotulo, bool aComCodigo)
{
    const QVariant atual = Valor();
    // Listeners get no change signals from this combo while it is emptied and refilled.
    const bool bloqueado = blockSignals(true);
    clear();
    if (aDados.Active()) {
        const int codigo = aDados.FieldByName(aCodigo).Index();
        const TField* rotulo = aDados.FindField(aRotulo);
        for (int i = 0; i < aDados.RecordCount(); ++i) {
            const QString c = aDados.Valor(i, codigo).toString().trimmed();
            const QString r = rotulo ? aDados.Valor(i, rotulo->Index()).toString().trimmed() : QString();
            // Code "0" with label "Nacional" shows "0 - Nacional"; a label already starting with
            // "0 - " is not prefixed twice, and an empty label leaves the code alone.
            if (!aComCodigo)
                addItem(r, c);
            else
                addItem(
                    r.isEmpty() ? c : (r.startsWith(c + QLatin1String(" - ")) ? r : c + QStringLiteral(" - ") + r), c);
        }
    }
    // Adding to an empty combo selects its first row by itself; this puts back the earlier code,
    // or no selection if that code is gone.
    SetValor(atual);
    blockSignals(bloqueado);
    // the list opens wide enough for the descriptions
    view()->setMinimumWidth(std::max(width(), 420));
}

void TCampoLista::doAdicionar(const QString& aTexto, const QVariant& aCodigo) { addItem(aTexto, aCodigo); }

QVariant TCampoLista::Valor() const
{
    if (currentIndex() < 0)
        return QVariant();
    const QVariant v = currentData();
    // A blank code reads as null, the same as no selection.
    return v.toString().trimmed().isEmpty() ? QVariant() : v;
}

void TCampoLista::SetValor(const QVariant& aValor)
{
    const QString procurado = aValor.isNull() ? QString() : aValor.toString().trimmed();
    // With duplicate codes the first row wins.
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString().trimmed() == procurado && !procurado.isEmpty()) {
            setCurrentIndex(i);
            return;
        }
    // an empty code matches an item kept as empty ("NENHUMA"), else nothing is shown
    for (int i = 0; i < count() && procurado.isEmpty(); ++i)
        if (itemData(i).toString().trimmed().isEmpty()) {
            setCurrentIndex(i);
            return;
        }
    setCurrentIndex(-1);
}
