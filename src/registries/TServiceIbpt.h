#pragma once

#include "data/TClientDataSet.h"
#include "data/iConexao.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

// One record of the IBPT table file.
struct TRegistroIbpt
{
    QString Codigo;
    QString Ex;
    int Tipo = 0; // 0 NCM, 1 NBS, 2 service list (LST)
    QString Descricao;
    double Nacional = 0;
    double Importado = 0;
    double Estadual = 0;
    double Municipal = 0;
};

// The whole file: its records and the validity and version of its first data line.
struct TArquivoIbpt
{
    QList<TRegistroIbpt> Registros;
    QDate Inicio;
    QDate Fim;
    QString Versao;
};

// The IBPT approximate-tax table (TB_IBPT): search, reading of the published CSV and the load that replaces
// the table in one transaction.
class TServiceIbpt
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doLimpaTabela();

    // "TabelaIBPTax" + state + ".csv", or "TabelaIBPT.csv" without a state.
    static QString NomeArquivo(const QString& aUF);
    // The state of the file: PARAMETROS/UF_IBPT, else the emitter in use's state, else none.
    static QString UFInstalacao();
    // Address of the file on the maker's update server (PARAMETROS/SERVIDOR_ATUALIZACAO + "/atualizacao/ibpt/").
    static QString UrlArquivo(const QString& aNomeArquivo);

    // Reads the file's bytes (UTF-8, or Latin-1 as IBPT publishes it). Refuses, naming the line, a file
    // that is not the IBPT layout, is cut short or damaged, or mixes encodings; lines of 13 fields whose
    // kind is empty are skipped. Fewer than 1000 records: "Não existem registros de baixados !".
    static TArquivoIbpt doLerArquivo(const QByteArray& aConteudo);
    static TArquivoIbpt doLerArquivo(const QString& aArquivo);

    // Replaces the table's rows with the file's in one transaction of aConexao (one prepared INSERT for
    // every row; an empty "ex" is stored as '' so that the unique key sees duplicates). aProgresso gets the
    // rows written and may answer false to cancel: the transaction is then rolled back (EAbort), as on
    // any failure, and the old table stays whole.
    static void doCarregar(const TArquivoIbpt& aTabela,
        const iConexaoPtr& aConexao,
        const std::function<bool(int aFeitas)>& aProgresso = {});

    // A connection with the shared connection's settings for another thread (Qt connections belong to the
    // thread that made them); null when the engine cannot be copied.
    static std::function<iConexaoPtr()> doFabricaConexao(const iConexaoPtr& aConexao);
};
