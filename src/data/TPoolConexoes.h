#pragma once

#include <QString>
#include <memory>

// A physical connection waiting in the pool: closed for good when it is destroyed.
class TConexaoOciosa
{
public:
    virtual ~TConexaoOciosa() = default;
    // Answers whether the connection still works (a cheap round trip); a broken one is dropped.
    virtual bool isViva() = 0;
};

// The idle physical connections of this process: "closing" a connection after a transaction or after a
// statement outside one hands its physical connection here, and the next opening with the same settings takes
// it back instead of attaching to the database again. One idle connection per settings key and thread (a Qt
// SQL connection belongs to the thread that made it): the pool of a thread lives and dies with that thread.
// An idle connection is closed after a short while (embedded Firebird opens the file for one program at a time,
// and another program of the desk may want it) and when the pool is emptied.
class TPoolConexoes
{
public:
    // The idle connection of this thread for aChave, alive, or null (none, too old, or broken: dropped).
    static std::unique_ptr<TConexaoOciosa> Tomar(const QString& aChave);
    // Keeps aConexao for aChave, for at most aOciosaMs; an older idle connection of the same key is closed.
    static void Devolver(const QString& aChave, std::unique_ptr<TConexaoOciosa> aConexao, int aOciosaMs);
    // Closes every idle connection for good: this thread's at once, the other threads' the next time they use
    // the pool. For a settings change, before a database file is replaced or handed to another program, and
    // after a database is created.
    static void Esvaziar();
    // Idle connections of this thread (for tests and the log).
    static int Ociosas();
    // Closes this thread's idle connections older than their time (the idle timer runs it).
    static void doFecharVencidas();
};
