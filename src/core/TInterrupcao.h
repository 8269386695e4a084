#pragma once

#include "EErro.h"

#include <QString>

// SIGINT and SIGTERM for the command-line program. The first signal asks the running command to stop: the
// network transfers (curl's progress callbacks) see it within a second and raise EInterrompido, so a
// download's temporary file is removed and the open transaction is rolled back as the exception unwinds;
// whatever does not notice it (a database statement, a long loop) is ended after a short grace time by a
// watcher thread with the same exit code. A second signal ends the process at once. Nothing is written under
// a file's real name before it is complete (temporary name, then rename), and a transaction left open dies
// with the process, so neither way leaves half a result behind.
//
// Exit code: 128 + the signal's number (130 for SIGINT, 143 for SIGTERM), as shells report a killed command.
class TInterrupcao
{
public:
    // Installs the handlers and the watcher; aGracaMs is how long a command has to stop by itself.
    static void Instalar(int aGracaMs = 2000);
    // The name in the lines written on a signal ("notivo-cli" unless told; the desktop program is "notivo",
    // which polls Solicitada() and leaves its event loops).
    static void DefinirPrograma(const char* aPrograma);
    // Was a stop asked for? Safe from any thread.
    static bool Solicitada();
    // The signal received (0 for none), the exit code that goes with it and the line the user reads.
    static int Sinal();
    static int CodigoSaida();
    static QString Mensagem();
    // Writes Mensagem() on stderr, once per process whoever calls it first (the command's end or the watcher).
    static void doAvisar();
    // Raises EInterrompido when a stop was asked for (long loops call it between steps).
    static void doVerificar();
};

class EInterrompido : public EErro
{
public:
    EInterrompido()
        : EErro(TInterrupcao::Mensagem(), TTipoErro::teInterrompido)
    {
    }
};
