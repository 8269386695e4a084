#pragma once

#include <QByteArray>
#include <QString>

// A password or PIN kept in memory only in scrambled form. The key is a fresh text made of the time of
// day at which the value was set (hours, minutes, seconds, milliseconds: nine digits); the clear text
// exists only in the buffer that Texto() returns to the code that uses it.
class TSenhaProtegida
{
public:
    TSenhaProtegida() = default;
    ~TSenhaProtegida();
    TSenhaProtegida(const TSenhaProtegida&) = delete;
    TSenhaProtegida& operator=(const TSenhaProtegida&) = delete;

    void Definir(const QString& aSenha);
    void Limpar();
    bool Vazia() const { return fEmbaralhada.isEmpty(); }
    // The clear text; callers wipe it (Apagar) once used.
    QByteArray Texto() const;
    bool Igual(const QString& aSenha) const;

    static void Apagar(QByteArray& aDados);

private:
    void Embaralhar(QByteArray& aDados) const;

    QByteArray fEmbaralhada;
    QByteArray fChave;
};
