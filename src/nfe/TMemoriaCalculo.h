#pragma once

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>

// The calculation trace of one item ("memória de cálculo"): every value the tax calculation computed,
// in the order it computed them, with the formula, the values that went into it and the rounding, so
// that an accountant can redo each figure by hand.
class TMemoriaCalculo
{
public:
    enum class TArredondamentoPasso { Nenhum, R2, R4, T2, Maximo0 };

    struct TPasso
    {
        QString Operacao; // the calculation that computed it (doCalculaBaseIcms, ...)
        QString Coluna; // the item column written, or the name of an intermediate value (B, S, O, ...)
        QString Descricao;
        QString Formula; // over the names of Entradas
        QList<QPair<QString, double>> Entradas;
        double Calculado = 0; // before the rounding
        TArredondamentoPasso Arredondamento = TArredondamentoPasso::Nenhum;
        double Valor = 0; // after the rounding: the figure kept
        bool Gravado = false; // written into an item column (else an intermediate value)

        // "SUB_TOTAL (Total do produto) = R2(QUANTIDADE × VL_UNITARIO) = R2(3 × 3,335) = R2(10,005) = 10,00"
        QString doTexto() const;
    };

    // A decision that set or kept values without a formula ("ICMS_ALIQUOTA ≤ 0: base e valor zerados").
    void doAdicionarNota(const QString& aOperacao, const QString& aTexto);
    void doAdicionar(TPasso aPasso) { fPassos.append(std::move(aPasso)); }
    void doLimpar() { fPassos.clear(); }
    // The value of the last step was written into its column (a returned value that the caller stored).
    void doMarcarUltimoGravado();

    const QList<TPasso>& Passos() const { return fPassos; }
    // The last value recorded for a column or intermediate name (NaN when none).
    double doUltimoValor(const QString& aColuna) const;

    // One text line per step.
    QString doTexto() const;
    // [{"operacao", "coluna", "descricao", "formula", "entradas": [{"nome", "valor"}], "calculado",
    //   "arredondamento", "valor", "gravado", "texto"}]
    QJsonArray doJson() const;

    static QString doNomeArredondamento(TArredondamentoPasso aArredondamento);
    // A number as an accountant writes it: decimal comma, the 15-digit text, at least two decimals for
    // amounts ("100,00", "0,035", "18").
    static QString doFormataValor(double aValor, bool aMonetario);

private:
    QList<TPasso> fPassos;
};
