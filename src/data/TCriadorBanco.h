#pragma once

#include "TDadosReferencia.h"
#include "iConexao.h"

#include <QString>
#include <functional>

// Creates a new Notivo database: the database itself where the kind needs it, the schema from
// db/<kind>/schema.sql run through the program's script executor, and the reference data loaded from the
// published code lists. Refuses, changing nothing, a database that already has tables.
struct TParametrosBanco
{
    TTipoBanco Tipo = tbFirebird;
    QString Banco;
    QString Servidor;
    QString Porta;
    QString Usuario;
    QString Senha;
};

class TCriadorBanco
{
public:
    using TProgresso = std::function<void(const QString&)>;

    static void Criar(const TParametrosBanco& aParametros,
        const QString& aDirScripts,
        const QString& aDirReferencia,
        const TProgresso& aProgresso = {});

    // Folder of the schema scripts: beside the executable ("db/") in an installed runtime folder, else the
    // source tree's.
    static QString DirScriptsPadrao();
    static QString DirReferenciaPadrao();
    static QString NomePasta(TTipoBanco aTipo);

    static bool PossuiTabelas(iConexaoPtr aConexao);
    // Inserts the rows of the reference tables, one prepared statement per table, in one transaction.
    static void CarregarDadosReferencia(
        iConexaoPtr aConexao, const std::vector<TTabelaReferencia>& aTabelas, const TProgresso& aProgresso);

private:
    static void CriarBancoFisico(const TParametrosBanco& aParametros);
};
