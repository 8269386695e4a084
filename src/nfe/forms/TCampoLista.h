#pragma once

#include "data/TClientDataSet.h"
#include "registries/forms/iCampoValor.h"

#include <QComboBox>
#include <functional>

// A lookup list bound to a code column: each row shows "code - description" and keeps the code. A stored
// code is found by its text, whatever the column's type (an integer origin, a text CST); a code the list
// does not hold shows nothing, so saving asks for it again.
class TCampoLista : public QComboBox, public iCampoValor
{
    Q_OBJECT
public:
    explicit TCampoLista(QWidget* aPai = nullptr);

    // One item per row of aDados: aCodigo is kept, "code - " + aRotulo shown (aRotulo alone without aComCodigo).
    void doCarregar(TClientDataSet& aDados, const QString& aCodigo, const QString& aRotulo, bool aComCodigo = true);
    void doAdicionar(const QString& aTexto, const QVariant& aCodigo);

    QVariant Valor() const override;
    void SetValor(const QVariant& aValor) override;
    QString Codigo() const { return Valor().toString().trimmed(); }

private:
    // The tool tip shows the chosen text whole (a description longer than the box is cut short on screen); a
    // tool tip the window set itself is kept.
    void doAtualizaDica();
    QString fDicaAutomatica;
};
