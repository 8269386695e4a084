#pragma once

#include "core/EErro.h"
#include "data/TClientDataSet.h"

#include <QString>
#include <QStringList>
#include <functional>

struct Tdest;
struct TLocal;

// Refusal of a client whose CNPJ/CPF the emitter already has: carries that client's key so the window can
// offer to open it.
class EDocumentoDuplicado : public EErro
{
public:
    EDocumentoDuplicado(const QString& aMensagem, int aIdPessoa)
        : EErro(aMensagem)
        , IdPessoa(aIdPessoa)
    {
    }
    int IdPessoa;
};

// Clients (TB_PESSOA), kept per emitter: searches and checks work within the emitter in use
// (TdmDados::fIdEmpresaEmissora) unless an emitter is given.
class TServiceCliente
{
public:
    static void doConsultarClientes(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doConsultarPorId(int aIdPessoa, TClientDataSet& aCDS);
    // Raises a clear refusal when an NF-e names the client.
    static void doExcluir(int aId);
    static bool IsDocumentoJaExiste(const QString& aDocumento);
    // Key of another client of the emitter with that CNPJ/CPF (compared by letters and digits); 0 when none.
    static int doIdDocumentoExistente(const QString& aDocumento, int aIdEmpresa, int aIdPessoaIgnorar = 0);
    // Active clients of the emitter in use for the NF-e entry, at most 20.
    static void doPesquisaAutoComplete(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 20);

    static void doNovoRegistro(TClientDataSet& aCDS);
    static void doPreencheNovoRegistro(TClientDataSet& aCDS);
    // The save checks in order, first failure raised; EDocumentoDuplicado for a CNPJ/CPF the emitter
    // already has. Returns the warnings that do not stop the save (taxpayer without state registration).
    static QStringList doValidar(TClientDataSet& aCDS, int aIdEmpresa);
    // Validates and writes the current row. A new row gets the next key and aIdEmpresa; an existing row
    // keeps its emitter. Returns the warnings of doValidar.
    static QStringList doGravar(TClientDataSet& aCDS, bool aInserindo, int aIdEmpresa);

    // Recipient import from NF-e files: per file, aProgresso(number, total) is called first.
    struct TResultadoImportacao
    {
        int Lidos = 0;
        int Inseridos = 0;
        int Duplicados = 0;
        QStringList Erros; // inserts that failed, with their file
    };
    static TResultadoImportacao doImportarClientesXML(
        const QStringList& aArquivos, int aIdEmpresa, const std::function<void(int, int)>& aProgresso = {});
    // One NF-e's recipient (dest, and its delivery place): true when inserted, false for a duplicate.
    static bool doGravarCliente(const Tdest& aDest, const TLocal& aEntrega, int aIndFinal, int aIdEmpresa);

    static int IdEmpresaAtual();
};
