#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

// The small filter language of the client dataset:
//   TIPO = 'S' AND (OPERACAO = 'D' OR VALOR >= 10.5) AND NOT OBS IS NULL
// Comparisons = <> < > <= >= and LIKE ('%' and '_'), AND, OR, NOT, parentheses, IS [NOT] NULL,
// text in single quotes ('' for a quote), numbers with a decimal point. A comparison with null is false.
class TFiltroExpressao
{
public:
    using TBuscaCampo = std::function<QVariant(const QString& aCampo)>;

    // Raises EErro with the position of a syntax error.
    explicit TFiltroExpressao(const QString& aTexto);
    ~TFiltroExpressao();
    // Names of the fields the expression reads, for checking them against the dataset.
    QStringList Campos() const;
    bool Avaliar(const TBuscaCampo& aBusca) const;
    // An integer or floating-point value (booleans and texts are not).
    static bool IsNumero(const QVariant& aValor);

    struct TNo;

private:
    std::unique_ptr<TNo> fRaiz;
};
