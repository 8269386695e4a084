#pragma once

#include <QString>

class QDialog;
class QLabel;
class QToolButton;
class QWidget;

// The dark title band of the registries' borderless windows: the caption (both drag the window) and the
// close image, which rejects the dialog and never takes the focus (a space bar meant for a field must not
// close the window). Estilo() is its part of the window's style sheet.
struct TFaixaTitulo
{
    QWidget* Painel = nullptr; // "pnlTopo"
    QLabel* Titulo = nullptr; // "lblTitulo"
    QToolButton* Fechar = nullptr; // "imgFechar"

    TFaixaTitulo(QDialog* aJanela, const QString& aTitulo, const QString& aDicaFechar);
    static QString Estilo();
};
