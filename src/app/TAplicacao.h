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
    // The update check of the start-up window, the update centre and the update tool; libraries left by
    // an earlier update are moved into place here, before the data modules load anything.
    static void doInstalaAtualizacoes();
    // The crash report: handlers installed, the emitter and window in use followed as the focus moves.
    static void doInstalaRelatorioFalha();
    // Reports left by a crash of an earlier run: offers to send them to the support address
    // (PARAMETROS/EMAIL_SUPORTE) with the current emitter's mail account; each is offered once.
    static void doOfereceRelatoriosFalha();
    // Runs the schema additions (when the database opens) and the start-up steps. When a step ends
    // start-up it says why in Portuguese (dialog, stderr, error log) and offers the settings window, then
    // tries again with the saved settings; false when the user declines. aHistorico gets the status texts.
    static bool doIniciar(QStringList* aHistorico = nullptr);
    // Shows the settings window modally (replaceable by tests).
    static std::function<void()> fAbreConfiguracao;
};
