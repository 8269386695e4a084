#pragma once

#include "TServiceNfeCadastroProduto.h"
#include "data/TClientDataSet.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

// The outcome of one draft.
struct TResultadoRascunho
{
    int Indice = 0; // position in the file, from 1
    bool Gravado = false;
    QString Erro; // the first refusal, when not saved
    int Numero = 0;
    int Serie = 0;
    QString Ambiente;
    int Itens = 0;
    QList<QPair<QString, double>> Totais; // header totals by column name, in a fixed order

    QJsonObject doJson() const;
    // "rascunho 1: NF-e 000012 série 1 gravada (3 itens) | VL_PRODUTOS 100,00 | ... | VL_TOTAL_NF 112,50"
    // or "rascunho 2: ERRO: <message>"
    QString doTexto() const;
};

// NF-e drafts handed over by other systems (an ERP, a web shop) as JSON: each draft becomes an NF-e in
// typing (A) of one emitter through the same steps as the entry windows — new-NF-e defaults, the client and
// its destination, the default additional message, each item with the copy of its product's fiscal
// defaults and the tax calculation, the discount spread, the totals and every check of both windows — and
// is saved with header and items in one transaction under the next number. A refused draft writes nothing.
//
// A draft is an object: "cliente" (ID_PESSOA, or the CPF/CNPJ with or without punctuation), "natureza"
// (ID_NATOPERACAO or the description), "itens" (array), optionally "desconto" (spread over the items) and
// header columns of TB_NFE by name; an item has "produto" (ID_PRODUTO) or "codigo" (the product's CODIGO)
// and optionally item columns of TB_NFE_ITEM by name and "difalBaseDupla". Unknown names are refused.
class TImportadorRascunhoNfe
{
public:
    // The most items an NF-e may have.
    static constexpr int MAXIMO_ITENS = 990;

    // The emitter (must exist); loads its row, the reference lists and the calculation tables once.
    explicit TImportadorRascunhoNfe(int aIdEmpresa);
    ~TImportadorRascunhoNfe();

    // The drafts of a file: one object or an array of objects (aLista tells which). Malformed JSON raises
    // EErro with the position.
    static QJsonArray doLerDocumento(const QByteArray& aJson, bool& aLista);

    // Builds, checks and saves one draft; a refusal or a database error comes back in the result.
    TResultadoRascunho doImportar(const QJsonValue& aRascunho, int aIndice);
    // Every draft of the file, each in its own transaction.
    QList<TResultadoRascunho> doImportarTodos(const QJsonArray& aRascunhos);

    // Header and item column names a draft may carry.
    static QStringList CamposCabecalho();
    static QStringList CamposItem();

private:
    struct TDados;
    struct TRascunho;
    std::unique_ptr<TDados> d;
};
