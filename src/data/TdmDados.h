#pragma once

#include "TClientDataSet.h"
#include "iConexao.h"
#include "iDataset.h"

// The application-lifetime data module: the one shared connection, the emitter in use and the
// reference lists of the entry screens.
class TdmDados
{
public:
    // Builds the connection from the INI file (or takes the one given) and becomes the shared module.
    explicit TdmDados(iConexaoPtr aConexao = nullptr);
    ~TdmDados();
    TdmDados(const TdmDados&) = delete;
    TdmDados& operator=(const TdmDados&) = delete;

    static TdmDados* Instancia();
    // The shared connection; raises when no data module exists.
    static iConexaoPtr Conexao();
    // A new dataset of the current engine on the shared connection.
    static iDatasetPtr NovoDataset();

    // The loads raise their errors (the lists keep what they had); the window that asked shows them.
    void doCarregaEmissores();
    void doCarregaCodigosFiscais();
    void doFiltraCidade(const QString& aUF);
    void doLocalizaEmissor();

    iConexaoPtr fConexao;
    int fIdEmpresaEmissora = 0;
    TClientDataSet cdsEmissores;
    TClientDataSet cdsOrigem;
    TClientDataSet cdsCstCsosn;
    TClientDataSet cdsPis;
    TClientDataSet cdsCofins;
    TClientDataSet cdsIpi;
    TClientDataSet cdsUnidade;
    TClientDataSet cdsUnidadeTributavel;
    TClientDataSet cdsCfop;
    TClientDataSet cdsCidade;
    TClientDataSet cdsIBPT;
};

// The main data module's checks that do not need windows.
class Tdm
{
public:
    // Columns that must exist whatever the script state; the first error stops the list and is raised
    // (start-up shows it as "ERRO AO ATUALIZAR BANCO !").
    static void doAtualizacaoVersao3000();
    // An inactive emitter may be consulted but not worked on: shows the refusal and aborts silently.
    static void doVerificaPermissao();
    // The same rule for every caller (windows, command line, importer): raises EErro with the refusal when the
    // current row of aEmissor is an emitter inactivated in its registry.
    static void doExigeEmissorAtivo(const TClientDataSet& aEmissor);
};
