#include "TImportadorRascunhoNfe.h"

#include "TServiceNfeCadastro.h"
#include "TServiceNfeItem.h"
#include "TSqlNfe.h"
#include "core/EErro.h"
#include "core/TLeitorNumero.h"
#include "data/TCampos.h"
#include "data/THelperErroBanco.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceProduto.h"

#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <limits>
#include <set>

namespace {

enum class TTipo { Inteiro, Numero, Texto, DataHora, Data };

// A column a draft may carry: its kind, the most characters (texts), the values allowed (small integer
// codes of the window's radio groups and lists; empty: any) and, for item tax inputs, the group whose
// calculation runs when it is given.
struct TCampo
{
    const char* Nome;
    TTipo Tipo;
    int Tamanho = 0;
    std::initializer_list<int> Valores = {};
    bool Maiusculas = false;
    const char* Grupo = nullptr; // item tax group ("icms", "st", ...)
    bool Valor = false; // a value the window lets the user type over the calculation
};

const TCampo kCabecalho[] = {
    { "TIPO_NFE", TTipo::Inteiro, 0, { 0, 1 } },
    { "FINALIDADE", TTipo::Inteiro, 0, { 1, 2, 3, 4 } },
    { "DESTINO_OPERACAO", TTipo::Inteiro, 0, { 0, 1 } },
    { "FORMA_PAGAMENTO", TTipo::Inteiro, 0, { 0, 1 } },
    { "MEIO_PAGAMENTO", TTipo::Texto, 2 },
    { "TIPOFRETE", TTipo::Inteiro, 0, { 0, 1, 2, 3, 4, 9 } },
    { "CLIENTE_CONSUMIDOR_FINAL", TTipo::Inteiro, 0, { 0, 1 } },
    { "USAR_ENDERECO_ENTREGA", TTipo::Inteiro, 0, { 0, 1 } },
    { "TIPO_ATENDIMENTO", TTipo::Inteiro, 0, { 0, 1, 2, 3, 4 } },
    { "PEDIDO", TTipo::Texto, 60 },
    { "OBSERVACAO", TTipo::Texto, 5000 },
    { "NFE_REFERENCIADA", TTipo::Texto, 4000 },
    { "ID_NATOPERACAO", TTipo::Inteiro },
    { "ID_TRANSPORTADORA", TTipo::Inteiro },
    { "CARRO_PLACA", TTipo::Texto, 8, {}, true },
    { "CARRO_PLACA_UF", TTipo::Texto, 2, {}, true },
    { "RNTC", TTipo::Texto, 20 },
    { "VOL_QUANTIDADE", TTipo::Inteiro },
    { "VOL_ESPECIE", TTipo::Texto, 60 },
    { "VOL_MARCA", TTipo::Texto, 60 },
    { "VOL_NUMERO", TTipo::Texto, 60 },
    { "VOL_PESOLIQUIDO", TTipo::Numero },
    { "VOL_PESOBRUTO", TTipo::Numero },
    { "DT_EMISSAO", TTipo::DataHora },
    { "DTHR_SAIDA", TTipo::DataHora },
    { "D_PREV_ENTREGA", TTipo::Data },
    { "TP_GUIA", TTipo::Inteiro, 0, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    { "UF_GUIA", TTipo::Texto, 2, {}, true },
    { "SERIE_GUIA", TTipo::Texto, 9 },
    { "N_GUIA", TTipo::Texto, 9 },
};

// The quantity and values: what the item window recomputes the whole item from.
const char* const kValoresItem[] = { "QUANTIDADE", "VL_UNITARIO", "VL_DESCONTO", "VL_FRETE", "VL_SEGURO", "VL_OUTROS" };

const TCampo kItem[] = {
    { "QUANTIDADE", TTipo::Numero },
    { "VL_UNITARIO", TTipo::Numero },
    { "VL_DESCONTO", TTipo::Numero },
    { "VL_FRETE", TTipo::Numero },
    { "VL_SEGURO", TTipo::Numero },
    { "VL_OUTROS", TTipo::Numero },
    { "CFOP", TTipo::Inteiro },
    { "UND", TTipo::Texto, 6, {}, true },
    { "UND_TRIBUTAVEL", TTipo::Texto, 6, {}, true },
    { "QUANTIDADE_TRIBUTAVEL", TTipo::Numero },
    { "PEDIDO", TTipo::Texto, 60 },
    { "ITEM_PEDIDO", TTipo::Texto, 6 },
    { "INF_ADICIONAL", TTipo::Texto, 2000 },
    { "C_BENEF", TTipo::Texto, 10, {}, true },
    { "ANP", TTipo::Texto, 9 },
    { "ORIGEM", TTipo::Inteiro, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
    { "CST", TTipo::Texto, 3 },
    { "PIS_CST", TTipo::Texto, 2 },
    { "COFINS_CST", TTipo::Texto, 2 },
    { "IPI_CST", TTipo::Texto, 2 },
    { "IPI_ENQUADRAMENTO", TTipo::Texto, 3 },
    { "IPI_CLASSE", TTipo::Texto, 5 },
    { "IPI_SELO", TTipo::Texto, 60 },
    { "IPI_SELOQT", TTipo::Inteiro },
    { "IPI_CNPJPRODUTO", TTipo::Texto, 20 },
    { "INCIDE_IPI_NO_ICMS", TTipo::Inteiro, 0, { 0, 1 }, false, "icms" },
    { "MODALIDADE_ICMS", TTipo::Inteiro, 0, { 0, 1, 2, 3 } },
    { "MODALIDADE_ICMS_ST", TTipo::Inteiro, 0, { 0, 1, 2, 3, 4, 5, 6 } },
    { "IBSCBS_CST", TTipo::Texto, 3 },
    { "CCLASSTRIB", TTipo::Texto, 6 },
    { "IND_DOACAO", TTipo::Inteiro, 0, { 0, 1 } },
    { "N_ITEM", TTipo::Inteiro },
    { "CHAVE_ACESSO", TTipo::Texto, 44 },
    { "DEVOLUCAO_PORCENTAGEM", TTipo::Numero },
    { "IPI_VDEVOLUCAO", TTipo::Numero },
    // rates and percentages
    { "ICMS_ALIQUOTA", TTipo::Numero, 0, {}, false, "icms" },
    { "REDUCAO_BC_ICMS", TTipo::Numero, 0, {}, false, "icms" },
    { "ALIQUOTA_ICMS_DIFERIMENTO", TTipo::Numero, 0, {}, false, "icms" },
    { "ICMSST_MVA", TTipo::Numero, 0, {}, false, "st" },
    { "ICMSST_ALIQUOTA", TTipo::Numero, 0, {}, false, "st" },
    { "REDUCAO_BC_ICMS_ST", TTipo::Numero, 0, {}, false, "st" },
    { "FCP_ALIQUOTA", TTipo::Numero },
    { "SN_ALIQCREDITO", TTipo::Numero, 0, {}, false, "sn" },
    { "PIS_ALIQUOTA", TTipo::Numero, 0, {}, false, "pis" },
    { "COFINS_ALIQUOTA", TTipo::Numero, 0, {}, false, "cofins" },
    { "IPI_ALIQUOTA", TTipo::Numero, 0, {}, false, "ipi" },
    { "ICMSSTRET_ALIQUOTA", TTipo::Numero },
    { "ICMSST_RETVALOR_BASE_UN", TTipo::Numero },
    { "ICMSSTRET_RETIDO_ANT_UN", TTipo::Numero },
    { "ICMSSTRET_SUBSTITUTO_UN", TTipo::Numero },
    { "V_BC_UF_DEST", TTipo::Numero, 0, {}, false, "difal" },
    { "P_ICMS_UF_DEST", TTipo::Numero, 0, {}, false, "difal" },
    { "P_ICMS_INTER", TTipo::Numero, 0, {}, false, "difal" },
    { "P_ICMS_INTER_PART", TTipo::Numero, 0, {}, false, "difal" },
    { "IBSCBS_P_MUN", TTipo::Numero, 0, {}, false, "ibsmun" },
    { "IBSCBS_P_RED_MUN", TTipo::Numero, 0, {}, false, "ibsmun" },
    { "IBSCBS_P_DIF_MUN", TTipo::Numero, 0, {}, false, "ibsmun" },
    { "IBSCBS_P_UF", TTipo::Numero, 0, {}, false, "ibsuf" },
    { "IBSCBS_P_RED_UF", TTipo::Numero, 0, {}, false, "ibsuf" },
    { "IBSCBS_P_DIF_UF", TTipo::Numero, 0, {}, false, "ibsuf" },
    { "IBSCBS_P_FED", TTipo::Numero, 0, {}, false, "cbs" },
    { "IBSCBS_P_RED_FED", TTipo::Numero, 0, {}, false, "cbs" },
    { "IBSCBS_P_DIF_FED", TTipo::Numero, 0, {}, false, "cbs" },
    // values typed over the calculation (kept where the window keeps them: return and complementary NF-e)
    { "ICMS_VBASE", TTipo::Numero, 0, {}, false, "icms", true },
    { "ICMS_VIMPOSTO", TTipo::Numero, 0, {}, false, "icms", true },
    { "ICMSST_VBASE", TTipo::Numero, 0, {}, false, "st", true },
    { "ICMSST_VIMPOSTO", TTipo::Numero, 0, {}, false, "st", true },
    { "FCP_VBASE", TTipo::Numero, 0, {}, false, nullptr, true },
    { "FCP_VIMPOSTO", TTipo::Numero, 0, {}, false, nullptr, true },
    { "SN_VBASE", TTipo::Numero, 0, {}, false, "sn", true },
    { "PIS_VBASE", TTipo::Numero, 0, {}, false, "pis", true },
    { "PIS_VIMPOSTO", TTipo::Numero, 0, {}, false, "pis", true },
    { "COFINS_VBASE", TTipo::Numero, 0, {}, false, "cofins", true },
    { "COFINS_VIMPOSTO", TTipo::Numero, 0, {}, false, "cofins", true },
    { "IPI_VBASE", TTipo::Numero, 0, {}, false, "ipi", true },
    { "IPI_VIMPOSTO", TTipo::Numero, 0, {}, false, "ipi", true },
};

const char* const kTotais[] = { "VL_PRODUTOS", "VL_DESCONTO", "VL_FRETE", "VL_SEGURO", "VL_OUTRAS", "VL_BASE_ICMS",
    "VL_ICMS", "VL_BASE_ICMS_ST", "VL_ICMS_ST", "VL_IPI", "VL_IPI_DEVOLUCAO", "VL_PIS", "VL_COFINS", "V_ICMS_UF_DEST",
    "VL_APROXI_IMPOSTO", "IBSCBS_V_BC", "IBSCBS_V_IBS", "IBSCBS_V_CBS", "VL_TOTAL_NF" };

template <size_t N> const TCampo* Localiza(const TCampo (&aTabela)[N], const QString& aNome)
{
    for (const TCampo& c : aTabela)
        if (aNome == QLatin1String(c.Nome))
            return &c;
    return nullptr;
}

// The first character the XML of the NF-e cannot carry (control characters other than line breaks,
// non-characters); -1 when there is none.
int PosicaoControle(const QString& aTexto)
{
    for (int i = 0; i < aTexto.size(); ++i) {
        const char16_t c = aTexto.at(i).unicode();
        if ((c < 0x20 && c != u'\n' && c != u'\r') || (c >= 0x7f && c <= 0x9f) || c == 0xfffe || c == 0xffff)
            return i;
    }
    return -1;
}

// A date of a document being typed now: from 2000 up to the end of next year (the authority takes nothing
// else, and a year 9999 would only fail at sending).
void DataNoIntervalo(const QDate& aData, const QString& aRotulo)
{
    const QDate minimo(2000, 1, 1), maximo(QDate::currentDate().year() + 1, 12, 31);
    if (aData < minimo || aData > maximo)
        throw EErro(
            QStringLiteral("%1: a data %2 está fora do intervalo aceito (%3 a %4).")
                .arg(aRotulo, aData.toString(QStringLiteral("dd/MM/yyyy")),
                    minimo.toString(QStringLiteral("dd/MM/yyyy")), maximo.toString(QStringLiteral("dd/MM/yyyy"))));
}

// The JSON value as the column's value; refuses a value of the wrong kind or outside the allowed ones.
QVariant Converte(const TCampo& aCampo, const QJsonValue& aValor, const QString& aRotulo)
{
    if (aValor.isNull())
        return QVariant();
    switch (aCampo.Tipo) {
    case TTipo::Inteiro: {
        double n = 0;
        if (aValor.isDouble())
            n = aValor.toDouble();
        else if (aValor.isString() && !aValor.toString().trimmed().isEmpty()) {
            bool ok = false;
            n = aValor.toString().trimmed().toLongLong(&ok);
            if (!ok)
                throw EErro(QStringLiteral("%1: \"%2\" não é um número inteiro.").arg(aRotulo, aValor.toString()));
        } else
            throw EErro(QStringLiteral("%1: informe um número inteiro.").arg(aRotulo));
        if (n != std::floor(n) || std::fabs(n) > 2147483647.0)
            throw EErro(QStringLiteral("%1: %2 não é um número inteiro.").arg(aRotulo).arg(n));
        const int v = int(n);
        if (aCampo.Valores.size() > 0
            && std::find(aCampo.Valores.begin(), aCampo.Valores.end(), v) == aCampo.Valores.end()) {
            QStringList aceitos;
            for (int a : aCampo.Valores)
                aceitos << QString::number(a);
            throw EErro(QStringLiteral("%1: %2 não é um dos valores aceitos (%3).")
                            .arg(aRotulo)
                            .arg(v)
                            .arg(aceitos.join(QStringLiteral(", "))));
        }
        return v;
    }
    case TTipo::Numero: {
        if (!aValor.isDouble())
            throw EErro(QStringLiteral("%1: informe um número (ponto como separador decimal).").arg(aRotulo));
        return TLeitorNumero::Conferir(
            aValor.toDouble(), aRotulo, TLeitorNumero::FaixaDoCampo(QLatin1String(aCampo.Nome)));
    }
    case TTipo::Texto: {
        QString t;
        if (aValor.isString())
            t = aValor.toString().trimmed();
        else if (aValor.isDouble() && aValor.toDouble() == std::floor(aValor.toDouble()))
            t = QString::number(qint64(aValor.toDouble()));
        else
            throw EErro(QStringLiteral("%1: informe um texto.").arg(aRotulo));
        if (const int i = PosicaoControle(t); i >= 0)
            throw EErro(QStringLiteral("%1: caractere de controle (código %2) na posição %3; só quebras de linha são "
                                       "aceitas no texto.")
                            .arg(aRotulo)
                            .arg(t.at(i).unicode())
                            .arg(i + 1));
        if (aCampo.Maiusculas)
            t = t.toUpper();
        if (aCampo.Tamanho > 0 && t.size() > aCampo.Tamanho)
            throw EErro(
                QStringLiteral("%1: no máximo %2 caracteres (tem %3).").arg(aRotulo).arg(aCampo.Tamanho).arg(t.size()));
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    case TTipo::DataHora:
    case TTipo::Data: {
        const QString t = aValor.toString().trimmed();
        if (aCampo.Tipo == TTipo::Data) {
            const QDate data = QDate::fromString(t, Qt::ISODate);
            if (!aValor.isString() || !data.isValid())
                throw EErro(QStringLiteral("%1: informe a data como AAAA-MM-DD.").arg(aRotulo));
            DataNoIntervalo(data, aRotulo);
            return data;
        }
        QDateTime dh = QDateTime::fromString(t, Qt::ISODate);
        if (!dh.isValid())
            if (const QDate data = QDate::fromString(t, Qt::ISODate); data.isValid())
                dh = data.startOfDay();
        if (!aValor.isString() || !dh.isValid())
            throw EErro(QStringLiteral("%1: informe a data e hora como AAAA-MM-DDTHH:MM:SS.").arg(aRotulo));
        // the wall clock of the emitter: an offset given is converted to the local time
        if (dh.timeSpec() != Qt::LocalTime)
            dh = dh.toLocalTime();
        DataNoIntervalo(dh.date(), aRotulo);
        return dh;
    }
    }
    return QVariant();
}

// Refuses a row whose computed numbers do not fit their columns (a quantity times a unit value past 13
// digits), naming the first such field.
void CabeNoLayout(const TClientDataSet& aCDS, int aLinha, const QString& aCaminho)
{
    for (int c = 0; c < aCDS.FieldCount(); ++c) {
        const TField& f = aCDS.Fields(c);
        if (!f.IsReal())
            continue;
        const QVariant v = aLinha < 0 ? f.Value() : aCDS.Valor(aLinha, c);
        if (v.isNull())
            continue;
        TFaixaNumero faixa = TLeitorNumero::FaixaDoCampo(f.FieldName);
        faixa.Minimo = -std::numeric_limits<double>::max();
        faixa.Maximo = 0;
        if (const auto p = TLeitorNumero::Problema(v.toDouble(), faixa))
            throw EErro((aCaminho.isEmpty() ? QString() : aCaminho + QLatin1Char('.'))
                + QStringLiteral("%1: %2.").arg(f.FieldName, *p));
    }
}

QSet<QString> Codigos(const QString& aSql)
{
    TClientDataSet cds;
    TServiceGeral::doOpenConsulta(aSql, cds);
    QSet<QString> codigos;
    for (int i = 0; i < cds.RecordCount(); ++i)
        codigos.insert(cds.Valor(i, 0).toString().trimmed().toUpper());
    return codigos;
}

QString Rotulo(const QString& aCampo)
{
    static const QHash<QString, QString> nomes = {
        { QStringLiteral("UND"), QStringLiteral("UND") },
        { QStringLiteral("UND_TRIBUTAVEL"), QStringLiteral("UND TRIBUTÁVEL") },
        { QStringLiteral("PIS_CST"), QStringLiteral("CST do PIS") },
        { QStringLiteral("COFINS_CST"), QStringLiteral("CST da COFINS") },
        { QStringLiteral("IPI_CST"), QStringLiteral("CST do IPI") },
    };
    return nomes.value(aCampo, aCampo);
}

} // namespace

// ---- TResultadoRascunho -----------------------------------------------------------------------------

QJsonObject TResultadoRascunho::doJson() const
{
    QJsonObject o { { QStringLiteral("rascunho"), Indice }, { QStringLiteral("gravado"), Gravado } };
    if (!Gravado) {
        o.insert(QStringLiteral("erro"), Erro);
        return o;
    }
    o.insert(QStringLiteral("numero"), Numero);
    o.insert(QStringLiteral("serie"), Serie);
    o.insert(QStringLiteral("ambiente"), Ambiente);
    o.insert(QStringLiteral("itens"), Itens);
    QJsonObject totais;
    for (const auto& [nome, valor] : Totais)
        totais.insert(nome, valor);
    o.insert(QStringLiteral("totais"), totais);
    return o;
}

QString TResultadoRascunho::doTexto() const
{
    if (!Gravado)
        return QStringLiteral("rascunho %1: ERRO: %2").arg(Indice).arg(Erro);
    QStringList partes { QStringLiteral("rascunho %1: NF-e %2 série %3 gravada em digitação (%4 %5)")
                             .arg(Indice)
                             .arg(Numero, 6, 10, QLatin1Char('0'))
                             .arg(Serie)
                             .arg(Itens)
                             .arg(Itens == 1 ? QStringLiteral("item") : QStringLiteral("itens")) };
    for (const auto& [nome, valor] : Totais)
        partes << nome + QLatin1Char(' ') + QString::number(valor, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
    return partes.join(QStringLiteral(" | "));
}

// ---- TImportadorRascunhoNfe ---------------------------------------------------------------------------

struct TImportadorRascunhoNfe::TDados
{
    int IdEmpresa = 0;
    TClientDataSet Emitente;
    TRecursosCalculo Recursos;
    QSet<QString> Unidades, Origens, Csts, Pis, Cofins, Ipi, MeiosPagamento;
    QHash<int, QPair<QString, QString>> Cfops; // CFOP -> TIPO, OPERACAO
    QHash<int, std::shared_ptr<TClientDataSet>> Produtos;

    std::shared_ptr<TClientDataSet> Produto(int aId)
    {
        auto it = Produtos.constFind(aId);
        if (it != Produtos.cend())
            return *it;
        auto cds = std::make_shared<TClientDataSet>();
        TServiceProduto::doConsultarPorId(aId, *cds);
        if (cds->IsEmpty() || cds->FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger() != IdEmpresa)
            cds.reset();
        Produtos.insert(aId, cds);
        return cds;
    }
};

TImportadorRascunhoNfe::TImportadorRascunhoNfe(int aIdEmpresa)
    : d(std::make_unique<TDados>())
{
    d->IdEmpresa = aIdEmpresa;
    TSqlNfe::Novo()
        ->Sql(QStringLiteral("SELECT * FROM TB_EMPRESA WHERE ID_EMPRESA = :ID"))
        .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
        .OpenSQL(&d->Emitente);
    if (d->Emitente.IsEmpty())
        throw EErro(QStringLiteral("Emissor %1 não encontrado !").arg(aIdEmpresa));
    Tdm::doExigeEmissorAtivo(d->Emitente);
    // every service works on the emitter in use
    if (TdmDados* dm = TdmDados::Instancia())
        dm->fIdEmpresaEmissora = aIdEmpresa;
    d->Recursos = TRecursosCalculo::doCarregar();
    const bool simples = TServiceGeral::IsEmpresaSimplesNacional(aIdEmpresa);
    d->Unidades = Codigos(QStringLiteral("SELECT ID_UNIDADE FROM TB_UNIDADE"));
    d->Origens = Codigos(QStringLiteral("SELECT ID_ORIGEM FROM TB_ORIGEM"));
    d->Csts = Codigos(QStringLiteral("SELECT ID_CST FROM TB_CST WHERE SIMPLES_NACIONAL IN ")
        + (simples ? QStringLiteral("('S', 'A')") : QStringLiteral("('N', 'A')")));
    d->Pis = Codigos(QStringLiteral("SELECT ID_CSTPIS FROM TB_CSTPIS"));
    d->Cofins = Codigos(QStringLiteral("SELECT ID_CSTCOFINS FROM TB_CSTCOFINS"));
    d->Ipi = Codigos(QStringLiteral("SELECT ID_CSTIPI FROM TB_CSTIPI"));
    d->MeiosPagamento = Codigos(QStringLiteral("SELECT CODIGO FROM TB_FORMA_PAGAMENTO"));
    TClientDataSet cfops;
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT CFOP, TIPO, OPERACAO FROM TB_CFOP"), cfops);
    for (int i = 0; i < cfops.RecordCount(); ++i)
        d->Cfops.insert(cfops.Valor(i, 0).toInt(),
            { cfops.Valor(i, 1).toString().trimmed().toUpper(), cfops.Valor(i, 2).toString().trimmed().toUpper() });
}

TImportadorRascunhoNfe::~TImportadorRascunhoNfe() = default;

QStringList TImportadorRascunhoNfe::CamposCabecalho()
{
    QStringList nomes;
    for (const TCampo& c : kCabecalho)
        nomes << QLatin1String(c.Nome);
    return nomes;
}

QStringList TImportadorRascunhoNfe::CamposItem()
{
    QStringList nomes;
    for (const TCampo& c : kItem)
        nomes << QLatin1String(c.Nome);
    return nomes;
}

QJsonArray TImportadorRascunhoNfe::doLerDocumento(const QByteArray& aJson, bool& aLista)
{
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(aJson, &erro);
    if (erro.error != QJsonParseError::NoError)
        throw EErro(QStringLiteral("JSON inválido (posição %1): %2").arg(erro.offset).arg(erro.errorString()));
    aLista = doc.isArray();
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return QJsonArray { doc.object() };
    throw EErro(QStringLiteral("O arquivo deve conter um rascunho (objeto) ou uma lista de rascunhos."));
}

QList<TResultadoRascunho> TImportadorRascunhoNfe::doImportarTodos(const QJsonArray& aRascunhos)
{
    QList<TResultadoRascunho> resultados;
    resultados.reserve(aRascunhos.size());
    for (int i = 0; i < aRascunhos.size(); ++i)
        resultados << doImportar(aRascunhos.at(i), i + 1);
    return resultados;
}

// One draft on its way to the database: the steps below, run in order, build the header and the items as the
// entry windows do and refuse the draft with the first rule it breaks.
struct TImportadorRascunhoNfe::TRascunho
{
    TRascunho(TDados* aDados, const QJsonValue& aRascunho, TResultadoRascunho& aResultado)
        : d(aDados)
        , fRascunho(aRascunho)
        , r(aResultado)
    {
    }

    void CamposConhecidos();
    void Cabecalho();
    void Natureza();
    void Cliente();
    void MensagemPadrao();
    void ConferirCabecalho();
    void Itens();
    void NovoItem(int i, const QJsonValue& aItem);
    void RatearDesconto();
    void CalcularItens();
    void CalcularItem(int i);
    void ConferirItem(const QString& caminho);
    void Gravar();

    TDados* d;
    const QJsonValue& fRascunho;
    TResultadoRascunho& r;
    QJsonObject o;
    TContextoItemNfe base; // from the emitter alone, before the header is known
    TContextoItemNfe contexto; // from the finished header
    TClientDataSet cab;
    QString nomeCliente;
    TClientDataSet cdsItem;
    std::vector<TProdutoCalculo> bases;
    std::vector<QJsonObject> objetos;
    double descontoRateado = -1;
};

// An object, with no name the program does not know.
void TImportadorRascunhoNfe::TRascunho::CamposConhecidos()
{
    if (!fRascunho.isObject())
        throw EErro(QStringLiteral("o rascunho deve ser um objeto JSON."));
    o = fRascunho.toObject();
    static const QStringList especiais = { QStringLiteral("cliente"), QStringLiteral("natureza"),
        QStringLiteral("itens"), QStringLiteral("desconto") };
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!especiais.contains(it.key()) && !Localiza(kCabecalho, it.key()))
            throw EErro(QStringLiteral("campo desconhecido: %1").arg(it.key()));
}

// Header: the defaults of a new NF-e, then what the draft says.
void TImportadorRascunhoNfe::TRascunho::Cabecalho()
{
    base = TContextoItemNfe::doDoCabecalho(TClientDataSet(), d->Emitente);
    TServiceNfeCadastro::doEstrutura(cab);
    cab.Append();
    TServiceNfeCadastro::doNovoRegistro(cab, d->Emitente);
    cab.FieldByName(QStringLiteral("TIPO_ATENDIMENTO")).SetValue(0);
    cab.FieldByName(QStringLiteral("TP_GUIA")).SetValue(0);
    for (const TCampo& c : kCabecalho) {
        const QString nome = QLatin1String(c.Nome);
        if (!o.contains(nome))
            continue;
        QJsonValue valor = o.value(nome);
        if (nome == QLatin1String("NFE_REFERENCIADA") && valor.isArray()) {
            QStringList chaves;
            for (const QJsonValue& v : valor.toArray())
                chaves << v.toString().trimmed();
            valor = chaves.join(QLatin1Char(','));
        }
        cab.FieldByName(nome).SetValue(Converte(c, valor, nome));
    }
    if (o.contains(QStringLiteral("natureza")) && o.contains(QStringLiteral("ID_NATOPERACAO")))
        throw EErro(QStringLiteral("informe a natureza da operação uma vez só (natureza ou ID_NATOPERACAO)."));
}

// Nature of operation: by key or by description.
void TImportadorRascunhoNfe::TRascunho::Natureza()
{
    const QJsonValue natureza = o.value(QStringLiteral("natureza"));
    if (natureza.isDouble() || natureza.isString()) {
        const QString termo
            = natureza.isDouble() ? QString::number(qint64(natureza.toDouble())) : natureza.toString().trimmed();
        auto ds = TSqlNfe::Novo();
        if (natureza.isDouble())
            ds->Sql(QStringLiteral("SELECT ID_NATOPERACAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = :V"))
                .ParamInteger(QStringLiteral("V"), qint64(natureza.toDouble()));
        else
            ds->Sql(QStringLiteral("SELECT ID_NATOPERACAO FROM TB_NATOPERACAO WHERE UPPER(DESCRICAO) = :V"))
                .ParamString(QStringLiteral("V"), termo.toUpper());
        const auto achadas = ds->OpenSQLToCDS();
        if (achadas->IsEmpty())
            throw EErro(QStringLiteral("Natureza da operação \"%1\" não encontrada !").arg(termo));
        achadas->First();
        cab.FieldByName(QStringLiteral("ID_NATOPERACAO")).SetValue(achadas->Fields(0).AsInteger());
    } else if (!natureza.isUndefined() && !natureza.isNull()) {
        throw EErro(QStringLiteral("natureza: informe o código ou a descrição."));
    } else if (const TField& id = cab.FieldByName(QStringLiteral("ID_NATOPERACAO")); !id.IsNull()) {
        if (TSqlNfe::Novo()
                ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = :V"))
                .ParamInteger(QStringLiteral("V"), id.AsInteger())
                .ToResultInteger()
            == 0)
            throw EErro(QStringLiteral("Natureza da operação %1 não encontrada !").arg(id.AsInteger()));
    }
}

// The client: by key or by CPF/CNPJ, as choosing it in the search does.
void TImportadorRascunhoNfe::TRascunho::Cliente()
{
    const QJsonValue cliente = o.value(QStringLiteral("cliente"));
    if (!cliente.isUndefined() && !cliente.isNull()) {
        int idPessoa = 0;
        if (cliente.isDouble())
            idPessoa = int(cliente.toDouble());
        else if (cliente.isString())
            idPessoa = TServiceCliente::doIdDocumentoExistente(cliente.toString(), d->IdEmpresa);
        else
            throw EErro(QStringLiteral("cliente: informe o código ou o CPF/CNPJ."));
        TClientDataSet pessoa;
        if (idPessoa > 0)
            TServiceCliente::doConsultarPorId(idPessoa, pessoa);
        const QString termo = cliente.isDouble() ? QString::number(idPessoa) : cliente.toString();
        if (idPessoa <= 0 || pessoa.IsEmpty()
            || pessoa.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger() != d->IdEmpresa)
            throw EErro(QStringLiteral("Cliente \"%1\" não encontrado neste emissor !").arg(termo));
        if (TCampos::TextoAparado(pessoa, QStringLiteral("ATIVO")).toUpper() == QLatin1String("N"))
            throw EErro(QStringLiteral("Cliente \"%1\" está inativo !").arg(termo));
        nomeCliente = TCampos::TextoAparado(pessoa, QStringLiteral("NOME"));
        cab.FieldByName(QStringLiteral("ID_PESSOA")).SetValue(idPessoa);
        cab.FieldByName(QStringLiteral("NOME")).SetValue(nomeCliente);
        if (!o.contains(QStringLiteral("DESTINO_OPERACAO")))
            cab.FieldByName(QStringLiteral("DESTINO_OPERACAO"))
                .SetValue(TServiceNfeCadastro::doDestinoOperacao(TCampos::TextoAparado(pessoa, QStringLiteral("UF")),
                    TCampos::TextoAparado(d->Emitente, QStringLiteral("UF"))));
        if (!o.contains(QStringLiteral("CLIENTE_CONSUMIDOR_FINAL")))
            cab.FieldByName(QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"))
                .SetValue(pessoa.FieldByName(QStringLiteral("CONSUMIDOR_FINAL")).AsInteger() == 1 ? 1 : 0);
    }
}

// The default additional message of a new NF-e.
void TImportadorRascunhoNfe::TRascunho::MensagemPadrao()
{
    if (!o.contains(QStringLiteral("OBSERVACAO"))) {
        TClientDataSet mensagens;
        TServiceNfeCadastro::doConsultarMensagens(mensagens);
        const QString padrao = TServiceNfeCadastro::doMensagemPadrao(mensagens);
        if (!padrao.isEmpty())
            cab.FieldByName(QStringLiteral("OBSERVACAO")).SetValue(padrao);
    }
}

// The checks of the entry window, in its order.
void TImportadorRascunhoNfe::TRascunho::ConferirCabecalho()
{
    TValidacaoNfe validacao = TServiceNfeCadastro::doDadosValidacao(cab, nomeCliente, d->IdEmpresa);
    validacao.EmpresaSimples = base.IsSimples();
    TServiceNfeCadastro::doValidarPreenchimento(validacao);
    const QString meio = TCampos::TextoAparado(cab, QStringLiteral("MEIO_PAGAMENTO"));
    if (!d->MeiosPagamento.contains(meio.toUpper()))
        throw EErro(QStringLiteral("MEIO DE PAGAMENTO \"%1\" não existe na lista de meios de pagamento !").arg(meio));
    if (const TField& t = cab.FieldByName(QStringLiteral("ID_TRANSPORTADORA")); !t.IsNull()
        && TSqlNfe::Novo()
                ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_TRANSPORTADORA WHERE ID_TRANSPORTADORA = :V"))
                .ParamInteger(QStringLiteral("V"), t.AsInteger())
                .ToResultInteger()
            == 0)
        throw EErro(QStringLiteral("Transportadora %1 não encontrada !").arg(t.AsInteger()));
}

// The items, as the item window builds them.
void TImportadorRascunhoNfe::TRascunho::Itens()
{
    contexto = TContextoItemNfe::doDoCabecalho(cab, d->Emitente);
    const QJsonValue itensJson = o.value(QStringLiteral("itens"));
    if (!itensJson.isArray() || itensJson.toArray().isEmpty())
        throw EErro(QStringLiteral("Informe ao menos um item em \"itens\" !"));
    const QJsonArray itens = itensJson.toArray();
    if (itens.size() > TImportadorRascunhoNfe::MAXIMO_ITENS)
        throw EErro(QStringLiteral("itens: a NF-e aceita no máximo %1 itens (o rascunho tem %2).")
                        .arg(TImportadorRascunhoNfe::MAXIMO_ITENS)
                        .arg(itens.size()));
    TServiceNfeItem::doConsultarItemNfe(0, 0, cdsItem, QStringLiteral("-"), d->IdEmpresa);
    descontoRateado = o.value(QStringLiteral("desconto")).toDouble(-1);
    if (o.contains(QStringLiteral("desconto"))
        && (!o.value(QStringLiteral("desconto")).isDouble() || descontoRateado < 0))
        throw EErro(QStringLiteral("desconto: informe um número não negativo."));
    if (o.contains(QStringLiteral("desconto")))
        TLeitorNumero::Conferir(descontoRateado, QStringLiteral("desconto"), TFaixas::Valor);
    for (int i = 0; i < itens.size(); ++i)
        NovoItem(i, itens.at(i));
}

// One item of the draft: its product, its codes, texts and rates, then its quantity and values.
void TImportadorRascunhoNfe::TRascunho::NovoItem(int i, const QJsonValue& aItem)
{
    const QString caminho = QStringLiteral("Item %1").arg(i + 1);
    if (!aItem.isObject())
        throw EErro(caminho + QStringLiteral(": o item deve ser um objeto JSON."));
    const QJsonObject it = aItem.toObject();
    for (auto k = it.begin(); k != it.end(); ++k)
        if (k.key() != QLatin1String("produto") && k.key() != QLatin1String("codigo")
            && k.key() != QLatin1String("difalBaseDupla") && !Localiza(kItem, k.key()))
            throw EErro(QStringLiteral("%1: campo desconhecido: %2").arg(caminho, k.key()));
    if (o.contains(QStringLiteral("desconto")) && it.contains(QStringLiteral("VL_DESCONTO")))
        throw EErro(caminho
            + QStringLiteral(": informe o desconto nos itens ou em \"desconto\" do rascunho, "
                             "não nos dois."));
    // the product
    int idProduto = 0;
    if (it.value(QStringLiteral("produto")).isDouble()) {
        idProduto = int(it.value(QStringLiteral("produto")).toDouble());
    } else if (it.value(QStringLiteral("codigo")).isString()) {
        const QString codigo = it.value(QStringLiteral("codigo")).toString().trimmed();
        idProduto
            = int(TSqlNfe::Novo()
                      ->Sql(QStringLiteral("SELECT COALESCE(MIN(ID_PRODUTO), 0) FROM TB_PRODUTO WHERE ID_EMPRESA = :E "
                                           "AND CODIGO = :C"))
                      .ParamInteger(QStringLiteral("E"), d->IdEmpresa)
                      .ParamString(QStringLiteral("C"), codigo)
                      .ToResultInteger());
        if (idProduto <= 0)
            throw EErro(QStringLiteral("%1: PRODUTO de código \"%2\" não encontrado !").arg(caminho, codigo));
    } else {
        throw EErro(caminho
            + QStringLiteral(": informe \"produto\" (código do produto) ou \"codigo\" "
                             "(código interno)."));
    }
    const auto produto = d->Produto(idProduto);
    if (!produto)
        throw EErro(QStringLiteral("%1: PRODUTO %2 não encontrado !").arg(caminho).arg(idProduto));

    cdsItem.Append();
    TServiceNfeCadastroProduto::doNovoItem(cdsItem, d->IdEmpresa, cab.FieldByName(QStringLiteral("NUMERO")).AsInteger(),
        cab.FieldByName(QStringLiteral("SERIE")).AsInteger(), TCampos::TextoAparado(cab, QStringLiteral("AMBIENTE")));
    if (contexto.IsDevolucao())
        cdsItem.FieldByName(QStringLiteral("CST")).SetValue(TServiceNfeCadastroProduto::doCstDevolucao(contexto));
    cdsItem.FieldByName(QStringLiteral("PEDIDO")).SetValue(cab.FieldByName(QStringLiteral("PEDIDO")).Value());
    TServiceNfeCadastroProduto::doCopiaProduto(cdsItem, *produto, contexto);
    // codes, texts and rates first, then the quantity and values (as typed in the window)
    for (const TCampo& c : kItem) {
        const QString nome = QLatin1String(c.Nome);
        if (it.contains(nome) && !c.Valor)
            cdsItem.FieldByName(nome).SetValue(Converte(c, it.value(nome), caminho + QLatin1Char('.') + nome));
    }
    TProdutoCalculo bc;
    bc.doLerDoDataSet(*produto);
    TServiceNfeCadastroProduto::doCalculaValorProduto(cdsItem, bc, contexto, d->Recursos);
    cdsItem.Post();
    bases.push_back(bc);
    objetos.push_back(it);
}

// A discount of the whole draft, spread over the items.
void TImportadorRascunhoNfe::TRascunho::RatearDesconto()
{
    if (o.contains(QStringLiteral("desconto")))
        TServiceNfeCadastro::doRatearDesconto(cdsItem, descontoRateado, {});
}

// Each item again: the values typed over the calculation and the taxes of the groups the draft touched.
void TImportadorRascunhoNfe::TRascunho::CalcularItens()
{
    for (int i = 0; i < cdsItem.RecordCount(); ++i)
        CalcularItem(i);
}

void TImportadorRascunhoNfe::TRascunho::CalcularItem(int i)
{
    const QString caminho = QStringLiteral("Item %1").arg(i + 1);
    const QJsonObject& it = objetos[size_t(i)];
    const TProdutoCalculo& bc = bases[size_t(i)];
    cdsItem.SetRecNo(i + 1);
    cdsItem.Edit();
    if (o.contains(QStringLiteral("desconto")))
        TServiceNfeCadastroProduto::doCalculaValorProduto(cdsItem, bc, contexto, d->Recursos);
    // values typed over the calculation, then the calculations of the groups the draft touched
    std::set<QString> grupos;
    for (const TCampo& c : kItem) {
        const QString nome = QLatin1String(c.Nome);
        if (!it.contains(nome))
            continue;
        if (c.Valor)
            cdsItem.FieldByName(nome).SetValue(Converte(c, it.value(nome), caminho + QLatin1Char('.') + nome));
        else if (c.Grupo) // a rate or base: its tax is computed again, as leaving its edit does
            grupos.insert(QLatin1String(c.Grupo));
    }
    const bool dupla = it.value(QStringLiteral("difalBaseDupla")).toBool();
    if (dupla)
        grupos.insert(QStringLiteral("difal"));
    const auto executa = [&](const std::function<void(TCalculoImpostoItem&)>& aOperacao) {
        TServiceNfeCadastroProduto::doCalcular(cdsItem, bc, contexto, d->Recursos, aOperacao);
    };
    if (grupos.count(QStringLiteral("icms")))
        executa(contexto.IsSimples() ? [](TCalculoImpostoItem& c) { c.doAoAlterarIcmsCsosn900(); }
                                     : std::function<void(TCalculoImpostoItem&)>(
                                         [](TCalculoImpostoItem& c) { c.doAoAlterarIcmsProprio(); }));
    if (grupos.count(QStringLiteral("st")))
        executa([](TCalculoImpostoItem& c) { c.doAoAlterarIcmsST(); });
    if (grupos.count(QStringLiteral("sn")))
        executa([](TCalculoImpostoItem& c) { c.doAoAlterarCreditoSimplesNacional(); });
    if (grupos.count(QStringLiteral("ipi")))
        executa([](TCalculoImpostoItem& c) { c.doAoAlterarIPI(); });
    if (grupos.count(QStringLiteral("pis")))
        executa([](TCalculoImpostoItem& c) { c.doAoAlterarPIS(); });
    if (grupos.count(QStringLiteral("cofins")))
        executa([](TCalculoImpostoItem& c) { c.doAoAlterarCOFINS(); });
    if (grupos.count(QStringLiteral("difal")))
        executa(dupla ? [](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseDupla(); }
                      : std::function<void(TCalculoImpostoItem&)>(
                          [](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseSimples(); }));
    if (grupos.count(QStringLiteral("ibsmun")))
        executa([](TCalculoImpostoItem& c) { c.doCalculaIbsMun(); });
    if (grupos.count(QStringLiteral("ibsuf")))
        executa([](TCalculoImpostoItem& c) { c.doCalculaIbsUf(); });
    if (grupos.count(QStringLiteral("cbs")))
        executa([](TCalculoImpostoItem& c) { c.doCalculaCbs(); });

    ConferirItem(caminho);
    cdsItem.Post();
}

// The item window's checks, then what its lists would not have offered.
void TImportadorRascunhoNfe::TRascunho::ConferirItem(const QString& caminho)
{
    try {
        TServiceNfeCadastroProduto::doValidarItem(cdsItem, contexto);
    } catch (const EErro& e) {
        throw EErro(caminho + QStringLiteral(": ") + e.Mensagem());
    }
    const int cfop = cdsItem.FieldByName(QStringLiteral("CFOP")).AsInteger();
    const QString filtro = TServiceNfeCadastroProduto::doFiltroCfop(contexto);
    const auto cfopRow = d->Cfops.constFind(cfop);
    if (cfopRow == d->Cfops.cend() || !filtro.contains(QStringLiteral("TIPO = '%1'").arg(cfopRow->first))
        || !filtro.contains(QStringLiteral("OPERACAO = '%1'").arg(cfopRow->second)))
        throw EErro(QStringLiteral("%1: CFOP %2 não serve para uma NF-e de %3 %4 !")
                        .arg(caminho)
                        .arg(cfop)
                        .arg(contexto.TipoNfe == 0 ? QStringLiteral("entrada") : QStringLiteral("saída"),
                            contexto.Destino == 0 ? QStringLiteral("dentro do estado")
                                                  : QStringLiteral("para fora do estado")));
    const auto naLista = [&](const QString& aCampo, const QSet<QString>& aLista) {
        const QString valor = TCampos::TextoAparado(cdsItem, aCampo);
        if (!valor.isEmpty() && !aLista.contains(valor.toUpper()))
            throw EErro(QStringLiteral("%1: %2 \"%3\" não existe na lista !").arg(caminho, Rotulo(aCampo), valor));
    };
    naLista(QStringLiteral("UND"), d->Unidades);
    naLista(QStringLiteral("UND_TRIBUTAVEL"), d->Unidades);
    naLista(QStringLiteral("ORIGEM"), d->Origens);
    if (const QString cst = TCampos::TextoAparado(cdsItem, QStringLiteral("CST")); !d->Csts.contains(cst))
        throw EErro(QStringLiteral("%1: %2 %3 não existe para o regime tributário do emitente !")
                        .arg(caminho, contexto.IsSimples() ? QStringLiteral("CSOSN") : QStringLiteral("CST"), cst));
    naLista(QStringLiteral("PIS_CST"), d->Pis);
    naLista(QStringLiteral("COFINS_CST"), d->Cofins);
    naLista(QStringLiteral("IPI_CST"), d->Ipi);
}

// Totals, what must still fit the columns and the layout, and the save.
void TImportadorRascunhoNfe::TRascunho::Gravar()
{
    TServiceNfeCadastro::doCalculaTotalItens(cab, cdsItem, true);
    // what the calculation made of the values must still fit the columns and the layout
    for (int i = 0; i < cdsItem.RecordCount(); ++i)
        CabeNoLayout(cdsItem, i, QStringLiteral("Item %1").arg(i + 1));
    CabeNoLayout(cab, -1, QString()); // the header row being inserted
    r.Numero = TServiceNfeCadastro::doGravar(cab, cdsItem);
    r.Serie = cab.FieldByName(QStringLiteral("SERIE")).AsInteger();
    r.Ambiente = TCampos::TextoAparado(cab, QStringLiteral("AMBIENTE"));
    r.Itens = cdsItem.RecordCount();
    for (const char* t : kTotais) {
        const TField& f = cab.FieldByName(QLatin1String(t));
        r.Totais.append({ QLatin1String(t), f.IsNull() ? 0.0 : f.AsFloat() });
    }
    r.Gravado = true;
}

TResultadoRascunho TImportadorRascunhoNfe::doImportar(const QJsonValue& aRascunho, int aIndice)
{
    TResultadoRascunho r;
    r.Indice = aIndice;
    try {
        // the steps of a draft, in the order its refusals come
        static constexpr void (TRascunho::*passos[])() = { &TRascunho::CamposConhecidos, &TRascunho::Cabecalho,
            &TRascunho::Natureza, &TRascunho::Cliente, &TRascunho::MensagemPadrao, &TRascunho::ConferirCabecalho,
            &TRascunho::Itens, &TRascunho::RatearDesconto, &TRascunho::CalcularItens, &TRascunho::Gravar };
        TRascunho rascunho(d.get(), aRascunho, r);
        for (auto passo : passos)
            (rascunho.*passo)();
    } catch (const EAbort&) {
        r.Erro = QStringLiteral("Operação cancelada.");
    } catch (const std::exception& e) {
        r.Erro = MensagemDe(e);
        // the database's own words as one Portuguese sentence; the real text to the error log
        if (const QString traducao = THelperErroBanco::doTraduz(r.Erro); !traducao.isEmpty()) {
            THelperErroBanco::doRegistra(QStringLiteral("[GRAVAR RASCUNHO] ") + r.Erro);
            r.Erro = QStringLiteral("[GRAVAR RASCUNHO] ") + traducao;
        }
    }
    return r;
}
