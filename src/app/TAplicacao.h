#pragma once

#include <QStringList>

// The program's start: Portuguese library texts, the message back end, the data modules, the start-up
// window and the main window. Shared by main() and the start-up tests.
class TAplicacao
{
public:
    // Loads the Qt translations shipped with the system for Brazilian Portuguese.
    static void doInstalaTraducoes();
    // Makes the registry windows openable from the main window's menu.
    static void doRegistraFormularios();
    // Runs the start-up steps; false when one of them ended the program. aHistorico gets the status texts.
    static bool doIniciar(QStringList* aHistorico = nullptr);
};
