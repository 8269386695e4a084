#pragma once

#include "iConexao.h"

#include <functional>

// What the connections of every engine keep alike: the settings given by the setters (port and driver with
// the defaults of the kind and engine), whether a transaction is open and the frame of a transaction.
class TConexaoBase : public iConexao
{
public:
    TConexaoBase(TTipoBanco aTipoBanco, int aTipoEngine);

    iConexao& DataBase(const QString& aValor) override;
    iConexao& User(const QString& aValor) override;
    iConexao& Password(const QString& aValor) override;
    iConexao& Server(const QString& aValor) override;
    iConexao& Porta(const QString& aValor) override;
    iConexao& Driver(const QString& aValor) override;
    bool isTransacaoAberta() override { return isConectado() && fEmTransacao; }
    // Opening connects first and does nothing inside an open transaction. Closing commits and cancelling rolls
    // back; either one then closes the connection (a commit that fails rolls back and closes too).
    iConexao& AbrirTransacao() override;
    iConexao& FecharTransacao() override;
    iConexao& CancelarTransacao() override;
    TTipoBanco TipoBanco() const override { return fTipoBanco; }
    int TipoEngine() const { return fTipoEngine; }

    // Makes new, not yet opened connections of the same engine and settings, in the thread that calls it
    // (a connection belongs to the thread that made it): for work run on another thread.
    std::function<iConexaoPtr()> Fabrica() const;

    // Closes for good every idle physical connection of the process (the pool keeps them after "closing"):
    // before a database file is replaced, or the embedded database is handed to another program, and once a
    // new database is made. A connection open at the time stays open.
    static void doLiberarConexoes();

    // Default port of a kind (the same for every engine) and driver name of a kind for an engine.
    static QString PortaPadrao(TTipoBanco aTipo);
    static QString DriverPadrao(TTipoBanco aTipo, int aTipoEngine = 0);

    const QString& FDatabase() const { return fDatabase; }
    const QString& FPorta() const { return fPorta; }
    const QString& FDriver() const { return fDriver; }
    const QString& FServer() const { return fServer; }
    const QString& FUser() const { return fUser; }
    const QString& FPassword() const { return fPassword; }

protected:
    // The engine's own steps of a transaction, on the open connection; they raise EErro with the library's
    // message.
    virtual void doIniciarTransacao() = 0;
    virtual void doConfirmarTransacao() = 0;
    // The host, or "localhost" when none is named (servers reached over the network).
    QString ServidorOuLocal() const;

    TTipoBanco fTipoBanco;
    int fTipoEngine;
    QString fDatabase, fUser, fPassword, fServer, fPorta, fDriver;
    bool fEmTransacao = false;
};
