#pragma once

#include "TItemCalculo.h"
#include "TMemoriaCalculo.h"
#include "TTabelaIbpt.h"
#include "iRegraCClassTrib.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <memory>

// One calculation request of the command line (`notivo-cli imposto calcular`):
// {"nfe": {"finalidade", "crt", "modFrete", "reforma"}, "produto": {the five base percentages},
//  "item": {columns of the item by name}, "ibpt": [rows], "cclasstrib": {"CODIGO": IND_GIBS_CBS}}.
struct TEntradaCalculo
{
    TNfeCalculo Nfe;
    TProdutoCalculo Produto;
    TItemCalculo Item;
    std::shared_ptr<TTabelaIbpt> Ibpt;
    std::shared_ptr<TRegraCClassTribMemoria> Regra;
};

// Reads the requests, runs them and writes the answers. Input errors raise EErro naming the field
// ("[3].item.QUANTIDADE: ..."). The IBPT table and the cClassTrib rules stay empty (null) when absent.
class TCalculoImpostoJson
{
public:
    enum class TOperacao { ValorProduto, DifalSimples, DifalDupla, RecalcularIbsCbs };
    // "valor-produto", "difal-simples", "difal-dupla", "recalcular-ibscbs"; false for anything else.
    static bool doOperacao(const QString& aNome, TOperacao& aOperacao);

    // The requests of a file: one object or an array of them (aLista tells which), each to be read with
    // doLerObjeto under the path doCaminho gives for its position.
    static QJsonArray doLerDocumento(const QByteArray& aJson, bool& aLista);
    static QString doCaminho(bool aLista, int aIndice);
    static TEntradaCalculo doLerObjeto(const QJsonValue& aValor, const QString& aCaminho);

    // Runs the operation on the request's item; aMemoria (optional) receives the trace.
    static void doExecutar(TEntradaCalculo& aEntrada, TOperacao aOperacao, TMemoriaCalculo* aMemoria = nullptr);

    // {"item": {every column, in the order of TItemCalculo::Colunas}} (+ "memoria" when given) as compact text.
    static QByteArray doResposta(const TItemCalculo& aItem, const TMemoriaCalculo* aMemoria = nullptr);
    static QByteArray doRespostaErro(const QString& aMensagem);
};
