#pragma once

#include "iConexao.h"

// Builds the configured connection from CONEXAO in String_Conexao.ini (not opened yet) and records the
// database kind and engine that the dataset and script factories follow.
class TFactoryConexao
{
public:
    static iConexaoPtr New();
    // Builds a connection of the given kind and engine with explicit settings (no INI involved).
    static iConexaoPtr New(int aTipoBanco, int aTipoEngine);

    static TTipoBanco TipoBancoAtual();
    static int TipoEngineAtual();
    static void DefinirAtuais(TTipoBanco aTipoBanco, int aTipoEngine);
};
