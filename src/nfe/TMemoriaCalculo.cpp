#include "TMemoriaCalculo.h"

#include "TArredondamento.h"

#include <QJsonObject>
#include <cmath>
#include <limits>

namespace {

bool IsLetraNome(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The formula with each name of aEntradas replaced by its value (whole names only).
QString Substituir(const QString& aFormula, const QList<QPair<QString, double>>& aEntradas)
{
    QString saida;
    saida.reserve(aFormula.size() * 2);
    int i = 0;
    while (i < aFormula.size()) {
        if (!IsLetraNome(aFormula.at(i))) {
            saida += aFormula.at(i++);
            continue;
        }
        int fim = i;
        while (fim < aFormula.size() && IsLetraNome(aFormula.at(fim)))
            ++fim;
        const QStringView nome = QStringView(aFormula).mid(i, fim - i);
        bool achou = false;
        for (const auto& [entrada, valor] : aEntradas)
            if (nome == entrada) {
                saida += TMemoriaCalculo::doFormataValor(valor, false);
                achou = true;
                break;
            }
        if (!achou)
            saida += nome;
        i = fim;
    }
    return saida;
}

} // namespace

QString TMemoriaCalculo::doNomeArredondamento(TArredondamentoPasso aArredondamento)
{
    switch (aArredondamento) {
    case TArredondamentoPasso::R2:
        return QStringLiteral("R2");
    case TArredondamentoPasso::R4:
        return QStringLiteral("R4");
    case TArredondamentoPasso::T2:
        return QStringLiteral("T2");
    case TArredondamentoPasso::Maximo0:
        return QStringLiteral("max(0; x)");
    case TArredondamentoPasso::Nenhum:
        break;
    }
    return QStringLiteral("nenhum");
}

QString TMemoriaCalculo::doFormataValor(double aValor, bool aMonetario)
{
    QString texto = TArredondamento::doTexto15(aValor);
    if (aMonetario) {
        const int ponto = texto.indexOf(QLatin1Char('.'));
        if (ponto < 0)
            texto += QStringLiteral(".00");
        else if (texto.size() - ponto - 1 < 2)
            texto += QString(2 - (texto.size() - ponto - 1), QLatin1Char('0'));
    }
    texto.replace(QLatin1Char('.'), QLatin1Char(','));
    return texto;
}

QString TMemoriaCalculo::TPasso::doTexto() const
{
    if (Formula.isEmpty())
        return Descricao;
    QString texto = Descricao.isEmpty() ? Coluna : Coluna + QStringLiteral(" (") + Descricao + QLatin1Char(')');
    texto += QStringLiteral(" = ") + Formula;
    QString ultimo = Formula;
    const auto acrescentar = [&](const QString& aParte) {
        if (aParte != ultimo)
            texto += QStringLiteral(" = ") + aParte;
        ultimo = aParte;
    };
    acrescentar(Substituir(Formula, Entradas));
    const QString calculado = doFormataValor(Calculado, false);
    switch (Arredondamento) {
    case TArredondamentoPasso::Nenhum:
        break;
    case TArredondamentoPasso::Maximo0:
        acrescentar(QStringLiteral("max(0; %1)").arg(calculado));
        break;
    default:
        acrescentar(doNomeArredondamento(Arredondamento) + QLatin1Char('(') + calculado + QLatin1Char(')'));
        break;
    }
    const bool monetario = Arredondamento == TArredondamentoPasso::R2 || Arredondamento == TArredondamentoPasso::T2;
    acrescentar(doFormataValor(Valor, monetario));
    return texto;
}

void TMemoriaCalculo::doMarcarUltimoGravado()
{
    if (!fPassos.isEmpty())
        fPassos.last().Gravado = true;
}

void TMemoriaCalculo::doAdicionarNota(const QString& aOperacao, const QString& aTexto)
{
    TPasso passo;
    passo.Operacao = aOperacao;
    passo.Descricao = aTexto;
    fPassos.append(std::move(passo));
}

double TMemoriaCalculo::doUltimoValor(const QString& aColuna) const
{
    for (auto it = fPassos.crbegin(); it != fPassos.crend(); ++it)
        if (!it->Formula.isEmpty() && it->Coluna == aColuna)
            return it->Valor;
    return std::numeric_limits<double>::quiet_NaN();
}

QString TMemoriaCalculo::doTexto() const
{
    QString texto;
    QString operacao;
    for (const TPasso& p : fPassos) {
        if (p.Operacao != operacao) {
            operacao = p.Operacao;
            texto += QStringLiteral("[%1]\n").arg(operacao);
        }
        texto += QStringLiteral("  ") + p.doTexto() + QLatin1Char('\n');
    }
    return texto;
}

QJsonArray TMemoriaCalculo::doJson() const
{
    QJsonArray passos;
    for (const TPasso& p : fPassos) {
        QJsonObject o;
        o.insert(QStringLiteral("operacao"), p.Operacao);
        o.insert(QStringLiteral("descricao"), p.Descricao);
        if (!p.Formula.isEmpty()) {
            o.insert(QStringLiteral("coluna"), p.Coluna);
            o.insert(QStringLiteral("formula"), p.Formula);
            QJsonArray entradas;
            for (const auto& [nome, valor] : p.Entradas)
                entradas.append(QJsonObject { { QStringLiteral("nome"), nome }, { QStringLiteral("valor"), valor } });
            o.insert(QStringLiteral("entradas"), entradas);
            o.insert(QStringLiteral("calculado"), p.Calculado);
            o.insert(QStringLiteral("arredondamento"), doNomeArredondamento(p.Arredondamento));
            o.insert(QStringLiteral("valor"), p.Valor);
            o.insert(QStringLiteral("gravado"), p.Gravado);
        }
        o.insert(QStringLiteral("texto"), p.doTexto());
        passos.append(o);
    }
    return passos;
}
