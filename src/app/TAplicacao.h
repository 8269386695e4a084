#pragma once

#include <QStringList>
#include <functional>

// The program's start: Portuguese library texts, the message back end, the data modules, the start-up
// window and the main window. Shared by main() and the start-up tests.
class TAplicacao
{
public:
    // Loads the Qt translations shipped with the system for Brazilian Portuguese.
    static void doInstalaTraducoes();
    // Makes the registry windows openable from the main window's menu.
    static void doRegistraFormularios();
    // Runs the schema additions (when the database opens) and the start-up steps. When a step ends
    // start-up it says why in Portuguese (dialog, stderr, error log) and offers the settings window, then
    // tries again with the saved settings; false when the user declines. aHistorico gets the status texts.
    static bool doIniciar(QStringList* aHistorico = nullptr);
    // Shows the settings window modally (replaceable by tests).
    static std::function<void()> fAbreConfiguracao;
};
