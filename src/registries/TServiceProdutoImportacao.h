#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct TNFe;

// Products from the items of NF-e XML files (the hardened reader), as new products of one emitter. An item
// is a duplicate when the emitter already has a product with its cEAN as GTIN ("SEM GTIN" and empty never
// match), its cProd as code, or its xProd as description (upper case); duplicates are only counted.
class TServiceProdutoImportacao
{
public:
    struct TResultado
    {
        int Lidos = 0;
        int Inseridos = 0;
        int Duplicados = 0;
        QStringList Erros; // one per file that could not be handled: "FILE: reason"
    };
    // aProgressoArquivo(number, total) before each file; aProgressoItem(number, total) before each item.
    static TResultado doImportarProdutosXML(const QStringList& aArquivos,
        int aIdEmpresa,
        const std::function<void(int, int)>& aProgressoArquivo = {},
        const std::function<void(int, int)>& aProgressoItem = {});
    // The items of one NF-e; each file is one transaction (an error leaves none of its products).
    static void doGravarProduto(const TNFe& aNFe,
        int aIdEmpresa,
        TResultado& aResultado,
        const std::function<void(int, int)>& aProgressoItem = {});
};
