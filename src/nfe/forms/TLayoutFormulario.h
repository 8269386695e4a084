#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// Small layout pieces shared by the NF-e windows.

// A caption over its control, in a grid cell (the caption is the control's buddy: Alt+letter reaches it).
inline void Celula(
    QGridLayout* aGrade, int aLinha, int aColuna, const QString& aRotulo, QWidget* aControle, int aColunas = 1)
{
    auto* caixa = new QWidget(aControle->parentWidget());
    auto* l = new QVBoxLayout(caixa);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto* rotulo = new QLabel(aRotulo, caixa);
    rotulo->setBuddy(aControle);
    l->addWidget(rotulo);
    l->addWidget(aControle);
    aGrade->addWidget(caixa, aLinha, aColuna, 1, aColunas);
}

// A field's caption in bold dark grey.
inline QLabel* RotuloNegrito(const QString& aTexto, QWidget* aPai)
{
    auto* l = new QLabel(aTexto, aPai);
    l->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(56,56,56);"));
    return l;
}
