#include "TCalculoImpostoJson.h"

#include "TCalculoImpostoItem.h"
#include "core/EErro.h"
#include "core/TLeitorNumero.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace {

[[noreturn]] void Recusar(const QString& aCampo, const QString& aMotivo)
{
    throw EErro(aCampo + QStringLiteral(": ") + aMotivo);
}

QString TipoJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return QStringLiteral("um texto");
    case QJsonValue::Bool:
        return QStringLiteral("verdadeiro/falso");
    case QJsonValue::Array:
        return QStringLiteral("uma lista");
    case QJsonValue::Object:
        return QStringLiteral("um objeto");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("um número");
    }
}

// Absent and null read as 0.
double Numero(const QJsonValue& v, const QString& aCampo)
{
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        Recusar(aCampo, QStringLiteral("esperado um número, veio %1").arg(TipoJson(v)));
    const double d = v.toDouble();
    if (!std::isfinite(d))
        Recusar(aCampo, QStringLiteral("número fora do alcance"));
    // the column's range by its name (the last part of the path)
    return TLeitorNumero::Conferir(d, aCampo, TLeitorNumero::FaixaDoCampo(aCampo.section(QLatin1Char('.'), -1)));
}

int Inteiro(const QJsonValue& v, const QString& aCampo, int aMinimo, int aMaximo, int aPadrao)
{
    if (v.isUndefined() || v.isNull())
        return aPadrao;
    const double d = Numero(v, aCampo);
    if (d != std::floor(d) || d < aMinimo || d > aMaximo)
        Recusar(aCampo, QStringLiteral("esperado um inteiro de %1 a %2").arg(aMinimo).arg(aMaximo));
    return int(d);
}

QString Texto(const QJsonValue& v, const QString& aCampo)
{
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        Recusar(aCampo, QStringLiteral("esperado um texto, veio %1").arg(TipoJson(v)));
    return v.toString();
}

QJsonObject Objeto(const QJsonValue& v, const QString& aCampo, std::initializer_list<const char*> aChaves)
{
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isObject())
        Recusar(aCampo, QStringLiteral("esperado um objeto, veio %1").arg(TipoJson(v)));
    const QJsonObject o = v.toObject();
    if (aChaves.size() > 0)
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool conhecida = false;
            for (const char* chave : aChaves)
                conhecida = conhecida || it.key() == QLatin1String(chave);
            if (!conhecida)
                Recusar(aCampo + QLatin1Char('.') + it.key(), QStringLiteral("campo desconhecido"));
        }
    return o;
}

void EscreverTexto(QByteArray& aSaida, const QString& aTexto)
{
    aSaida += '"';
    for (const QChar c : aTexto) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            aSaida += '\\';
            aSaida += char(u);
        } else if (u < 0x20) {
            aSaida += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            aSaida += QString(c).toUtf8();
        }
    }
    aSaida += '"';
}

void EscreverNumero(QByteArray& aSaida, double aValor)
{
    if (aValor == 0)
        aSaida += '0';
    else
        aSaida += QByteArray::number(aValor, 'g', QLocale::FloatingPointShortest);
}

} // namespace

bool TCalculoImpostoJson::doOperacao(const QString& aNome, TOperacao& aOperacao)
{
    static const std::pair<const char*, TOperacao> nomes[] = {
        { "valor-produto", TOperacao::ValorProduto },
        { "difal-simples", TOperacao::DifalSimples },
        { "difal-dupla", TOperacao::DifalDupla },
        { "recalcular-ibscbs", TOperacao::RecalcularIbsCbs },
    };
    for (const auto& [nome, operacao] : nomes)
        if (aNome == QLatin1String(nome)) {
            aOperacao = operacao;
            return true;
        }
    return false;
}

TEntradaCalculo TCalculoImpostoJson::doLerObjeto(const QJsonValue& aValor, const QString& aCaminho)
{
    const QString raiz = aCaminho.isEmpty() ? QString() : aCaminho + QLatin1Char('.');
    if (!aValor.isObject())
        Recusar(aCaminho.isEmpty() ? QStringLiteral("(raiz)") : aCaminho,
            QStringLiteral("esperado um objeto, veio %1").arg(TipoJson(aValor)));
    const QJsonObject o = Objeto(aValor, aCaminho, { "nfe", "produto", "item", "ibpt", "cclasstrib" });
    TEntradaCalculo e;

    const QString cNfe = raiz + QStringLiteral("nfe");
    const QJsonObject nfe
        = Objeto(o.value(QStringLiteral("nfe")), cNfe, { "finalidade", "crt", "modFrete", "reforma" });
    e.Nfe.Finalidade
        = TpcnFinalidadeNFe(Inteiro(nfe.value(QStringLiteral("finalidade")), cNfe + ".finalidade", 0, 3, 0));
    e.Nfe.CRT = Inteiro(nfe.value(QStringLiteral("crt")), cNfe + ".crt", 1, 4, 3);
    e.Nfe.ModFrete = TpcnModalidadeFrete(Inteiro(nfe.value(QStringLiteral("modFrete")), cNfe + ".modFrete", 0, 5, 0));
    const QJsonValue reforma = nfe.value(QStringLiteral("reforma"));
    if (!reforma.isUndefined() && !reforma.isNull() && !reforma.isBool())
        Recusar(cNfe + ".reforma", QStringLiteral("esperado true ou false, veio %1").arg(TipoJson(reforma)));
    e.Nfe.Reforma = reforma.toBool(false);

    const QString cProduto = raiz + QStringLiteral("produto");
    const QJsonObject produto = Objeto(o.value(QStringLiteral("produto")), cProduto,
        { "ICMS_BASE", "ICMSST_BASE", "PIS_BASE", "COFINS_BASE", "IPI_BASE" });
    e.Produto.ICMS_BASE = Numero(produto.value(QStringLiteral("ICMS_BASE")), cProduto + ".ICMS_BASE");
    e.Produto.ICMSST_BASE = Numero(produto.value(QStringLiteral("ICMSST_BASE")), cProduto + ".ICMSST_BASE");
    e.Produto.PIS_BASE = Numero(produto.value(QStringLiteral("PIS_BASE")), cProduto + ".PIS_BASE");
    e.Produto.COFINS_BASE = Numero(produto.value(QStringLiteral("COFINS_BASE")), cProduto + ".COFINS_BASE");
    e.Produto.IPI_BASE = Numero(produto.value(QStringLiteral("IPI_BASE")), cProduto + ".IPI_BASE");

    const QString cItem = raiz + QStringLiteral("item");
    const QJsonObject item = Objeto(o.value(QStringLiteral("item")), cItem, {});
    // The per-unit retained-ST amounts arrive under the item's column names; a column of their own
    // (as the program itself answers) wins, so an answer fed back never multiplies twice.
    const std::pair<const char*, const char*> retidos[] = {
        { "ICMSST_RETVALOR_BASE", "ICMSST_RETVALOR_BASE_UN" },
        { "ICMSSTRET_RETIDO_ANTERIORMENTE", "ICMSSTRET_RETIDO_ANT_UN" },
        { "ICMSSTRET_SUBSTITUTO", "ICMSSTRET_SUBSTITUTO_UN" },
    };
    for (auto it = item.begin(); it != item.end(); ++it) {
        const QString campo = cItem + QLatin1Char('.') + it.key();
        const TItemCalculo::TColuna* c = TItemCalculo::doColuna(it.key());
        if (!c)
            Recusar(campo, QStringLiteral("coluna desconhecida"));
        switch (c->Tipo) {
        case TItemCalculo::TTipoColuna::Numero:
            e.Item.*c->Numero = Numero(it.value(), campo);
            break;
        case TItemCalculo::TTipoColuna::Inteiro:
            e.Item.*c->Inteiro = Inteiro(it.value(), campo, 0, it.key() == QLatin1String("ORIGEM") ? 8 : 1, 0);
            break;
        case TItemCalculo::TTipoColuna::Texto:
            e.Item.*c->Texto = Texto(it.value(), campo);
            break;
        }
    }
    for (const auto& [coluna, unitario] : retidos)
        if (!item.contains(QLatin1String(unitario)) && item.contains(QLatin1String(coluna))) {
            const TItemCalculo::TColuna* origem = TItemCalculo::doColuna(QLatin1String(coluna));
            const TItemCalculo::TColuna* destino = TItemCalculo::doColuna(QLatin1String(unitario));
            e.Item.*destino->Numero = e.Item.*origem->Numero;
        }

    const QString cIbpt = raiz + QStringLiteral("ibpt");
    const QJsonValue ibpt = o.value(QStringLiteral("ibpt"));
    if (!ibpt.isUndefined() && !ibpt.isNull()) {
        e.Ibpt = std::make_shared<TTabelaIbpt>();
        if (!ibpt.isArray())
            Recusar(cIbpt, QStringLiteral("esperado uma lista, veio %1").arg(TipoJson(ibpt)));
        const QJsonArray linhas = ibpt.toArray();
        for (int n = 0; n < linhas.size(); ++n) {
            const QString cLinha = QStringLiteral("%1[%2]").arg(cIbpt).arg(n);
            if (!linhas.at(n).isObject())
                Recusar(cLinha, QStringLiteral("esperado um objeto, veio %1").arg(TipoJson(linhas.at(n))));
            const QJsonObject l = Objeto(linhas.at(n), cLinha,
                { "ID_CODIGO", "ALIQ_NACIONAL", "ALIQ_IMPORTADO", "ALIQ_ESTADUAL", "ALIQ_MUNICIPAL" });
            TAliquotasIbpt a;
            a.ALIQ_NACIONAL = Numero(l.value(QStringLiteral("ALIQ_NACIONAL")), cLinha + ".ALIQ_NACIONAL");
            a.ALIQ_IMPORTADO = Numero(l.value(QStringLiteral("ALIQ_IMPORTADO")), cLinha + ".ALIQ_IMPORTADO");
            a.ALIQ_ESTADUAL = Numero(l.value(QStringLiteral("ALIQ_ESTADUAL")), cLinha + ".ALIQ_ESTADUAL");
            a.ALIQ_MUNICIPAL = Numero(l.value(QStringLiteral("ALIQ_MUNICIPAL")), cLinha + ".ALIQ_MUNICIPAL");
            e.Ibpt->doAdicionar(Texto(l.value(QStringLiteral("ID_CODIGO")), cLinha + ".ID_CODIGO"), a);
        }
    }

    const QString cRegra = raiz + QStringLiteral("cclasstrib");
    const QJsonObject regras = Objeto(o.value(QStringLiteral("cclasstrib")), cRegra, {});
    if (!regras.isEmpty())
        e.Regra = std::make_shared<TRegraCClassTribMemoria>();
    for (auto it = regras.begin(); it != regras.end(); ++it)
        e.Regra->doDefinir(
            it.key(), Inteiro(it.value(), cRegra + QLatin1Char('.') + it.key(), -2147483647, 2147483647, 0));
    return e;
}

QJsonArray TCalculoImpostoJson::doLerDocumento(const QByteArray& aJson, bool& aLista)
{
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(aJson, &erro);
    if (erro.error != QJsonParseError::NoError)
        throw EErro(QStringLiteral("JSON malformado: %1 (posição %2)").arg(erro.errorString()).arg(erro.offset));
    aLista = doc.isArray();
    return aLista ? doc.array() : QJsonArray { doc.object() };
}

QString TCalculoImpostoJson::doCaminho(bool aLista, int aIndice)
{
    return aLista ? QStringLiteral("[%1]").arg(aIndice) : QString();
}

void TCalculoImpostoJson::doExecutar(TEntradaCalculo& aEntrada, TOperacao aOperacao, TMemoriaCalculo* aMemoria)
{
    TCalculoImpostoItem calculo(aEntrada.Item, aEntrada.Produto, aEntrada.Nfe);
    calculo.TabelaIbpt(aEntrada.Ibpt.get()).RegraCClassTrib(aEntrada.Regra.get()).Memoria(aMemoria);
    switch (aOperacao) {
    case TOperacao::ValorProduto:
        calculo.doCalculaValorProduto();
        break;
    case TOperacao::DifalSimples:
        calculo.doCalculaDilfalBaseSimples();
        break;
    case TOperacao::DifalDupla:
        calculo.doCalculaDilfalBaseDupla();
        break;
    case TOperacao::RecalcularIbsCbs:
        calculo.doRecalculaIbsCbs();
        break;
    }
}

QByteArray TCalculoImpostoJson::doResposta(const TItemCalculo& aItem, const TMemoriaCalculo* aMemoria)
{
    QByteArray saida;
    saida.reserve(3000);
    saida += "{\"item\":{";
    bool primeiro = true;
    for (const TItemCalculo::TColuna& c : TItemCalculo::Colunas()) {
        if (!primeiro)
            saida += ',';
        primeiro = false;
        saida += '"';
        saida += c.Nome;
        saida += "\":";
        switch (c.Tipo) {
        case TItemCalculo::TTipoColuna::Numero:
            // a result past what the layout can carry (or no number at all) is an error, never inf/nan
            if (!std::isfinite(aItem.*c.Numero) || std::fabs(aItem.*c.Numero) >= 1e13)
                throw EErro(QStringLiteral("%1: o resultado do cálculo (%2) passa do tamanho do campo.")
                                .arg(QLatin1String(c.Nome), QString::number(aItem.*c.Numero, 'g', 6)));
            EscreverNumero(saida, aItem.*c.Numero);
            break;
        case TItemCalculo::TTipoColuna::Inteiro:
            saida += QByteArray::number(aItem.*c.Inteiro);
            break;
        case TItemCalculo::TTipoColuna::Texto:
            EscreverTexto(saida, aItem.*c.Texto);
            break;
        }
    }
    saida += '}';
    if (aMemoria) {
        saida += ",\"memoria\":";
        saida += QJsonDocument(aMemoria->doJson()).toJson(QJsonDocument::Compact);
    }
    saida += '}';
    return saida;
}

QByteArray TCalculoImpostoJson::doRespostaErro(const QString& aMensagem)
{
    QByteArray saida = "{\"erro\":";
    EscreverTexto(saida, aMensagem);
    saida += '}';
    return saida;
}
