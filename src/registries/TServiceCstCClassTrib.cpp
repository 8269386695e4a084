#include "TServiceCstCClassTrib.h"

#include "TJsonReader.h"
#include "TServiceCadastro.h"
#include "core/Constantes.h"
#include "core/EErro.h"
#include "core/TApiRest.h"
#include "core/TCitacao.h"
#include "core/THelperSystem.h"
#include "core/TLeitorNumero.h"
#include "data/TFactoryDataset.h"
#include "data/THelperDataSet.h"
#include "data/THelperPesquisa.h"
#include "data/TTransacao.h"
#include "data/TdmDados.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
// The short code columns compared with a longer "contains" pattern: cast, so that no database describes
// the parameter by the column's length (Firebird would cut the pattern to 3 or 6 characters).
const QString CST_TEXTO = QStringLiteral("CAST(CST AS VARCHAR(60))");
const QString CCLASSTRIB_TEXTO = QStringLiteral("CAST(CCLASSTRIB AS VARCHAR(60))");

enum class TTipoColuna { Texto, Inteiro, Decimal, Data, Indicador };

struct TColuna
{
    const char* Coluna;
    const char* Membro;
    TTipoColuna Tipo;
};

// Columns of the table and the API member each one comes from.
const TColuna COLUNAS[] = {
    { "CST", "cst", TTipoColuna::Texto },
    { "DESCRICAO_CST", "descricao_cst", TTipoColuna::Texto },
    { "CCLASSTRIB", "cclass_trib", TTipoColuna::Texto },
    { "NOME_CCLASSTRIB", "nome_cclasstrib", TTipoColuna::Texto },
    { "DESCRICAO_CCLASSTRIB", "descricao_cclass_trib", TTipoColuna::Texto },
    { "STATUS", "status", TTipoColuna::Indicador },
    { "ARTIGO_LC", "lc_artigo", TTipoColuna::Texto },
    { "REDACAO_LC", "lc_redacao", TTipoColuna::Texto },
    { "TIPO_ALIQUOTA", "tipo_aliquota", TTipoColuna::Texto },
    { "P_RED_IBS", "pRedIBS", TTipoColuna::Decimal },
    { "P_RED_CBS", "pRedCBS", TTipoColuna::Decimal },
    { "IND_REDUTOR_BC", "ind_RedutorBC", TTipoColuna::Indicador },
    { "IND_GTRIB_REGULAR", "ind_gTribRegular", TTipoColuna::Indicador },
    { "IND_GCRED_PRES_OPERACAO", "ind_gCredPresOperacao", TTipoColuna::Indicador },
    { "IND_GMONO_PADRAO", "ind_gMonoPadrao", TTipoColuna::Indicador },
    { "IND_GMONO_RETENCAO", "ind_gMonoRetencao", TTipoColuna::Indicador },
    { "IND_GMONO_RETIDO", "ind_gMonoRetido", TTipoColuna::Indicador },
    { "IND_GMONO_DIF", "ind_gMonoDif", TTipoColuna::Indicador },
    { "IND_GESTORNO_CRED", "ind_gEstornoCred", TTipoColuna::Indicador },
    { "IND_NFE", "indNFe", TTipoColuna::Indicador },
    { "IND_NFCE", "indNFCe", TTipoColuna::Indicador },
    { "IND_NFE_ABI", "indNFeABI", TTipoColuna::Indicador },
    { "ANEXO", "anexo", TTipoColuna::Texto },
    { "DATA_INI_VIGENCIA", "data_ini_vigencia", TTipoColuna::Data },
    { "CREDITO_PARA", "credito_para", TTipoColuna::Texto },
    { "IND_GDIF", "ind_gDif", TTipoColuna::Indicador },
    { "IND_GRED", "ind_gRed", TTipoColuna::Indicador },
    { "IND_GIBS_CBS", "ind_gIbsCbs", TTipoColuna::Indicador },
};

TParametro valorDoMembro(const QJsonObject& aObjeto, const TColuna& aColuna)
{
    const QString nome = QLatin1String(aColuna.Coluna);
    const QJsonValue v = aObjeto.value(QLatin1String(aColuna.Membro));
    if (v.isUndefined())
        throw EErro(QStringLiteral("Membro \"%1\" não encontrado.").arg(QLatin1String(aColuna.Membro)));
    const QString texto = TJsonReader::Texto(v).trimmed();
    auto invalido = [&] {
        return EErro(QStringLiteral("Valor \"%1\" inválido em \"%2\".")
                         .arg(doCitarTextoExterno(texto.toUtf8(), 60), QLatin1String(aColuna.Membro)));
    };
    switch (aColuna.Tipo) {
    case TTipoColuna::Texto:
        return { nome, TTipoParametro::tpString, v.isNull() ? QVariant() : QVariant(texto) };
    case TTipoColuna::Indicador:
    case TTipoColuna::Inteiro: {
        if (v.isNull() || texto.isEmpty())
            return { nome, TTipoParametro::tpInteger, 0 };
        if (v.isBool())
            return { nome, TTipoParametro::tpInteger, v.toBool() ? 1 : 0 };
        bool ok = false;
        const int n = texto.toInt(&ok);
        if (!ok)
            throw invalido();
        return { nome, TTipoParametro::tpInteger, n };
    }
    case TTipoColuna::Decimal: {
        if (v.isNull() || texto.isEmpty())
            return { nome, TTipoParametro::tpFloat, 0.0 };
        // the reductions are percentages
        const auto d = TLeitorNumero::Numero(QString(texto).replace(QLatin1Char(','), QLatin1Char('.')));
        if (!d || TLeitorNumero::Problema(*d, TLeitorNumero::FaixaDoCampo(nome)))
            throw invalido();
        return { nome, TTipoParametro::tpFloat, *d };
    }
    case TTipoColuna::Data: {
        if (v.isNull() || texto.isEmpty())
            throw invalido();
        QDate data = QDate::fromString(texto.left(10), Qt::ISODate);
        if (!data.isValid())
            throw invalido();
        return { nome, TTipoParametro::tpDate, data };
    }
    }
    throw invalido();
}
} // namespace

bool TServiceCstCClassTrib::PodeAtualizar(const QDateTime& aAgora)
{
    std::unique_ptr<TClientDataSet> linha = TdmDados::NovoDataset()
                                                ->Select(QStringLiteral("DATA_ATUALIZACAO"))
                                                .From(QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS"))
                                                .Limit(1)
                                                .OpenSQLToCDS();
    if (linha->IsEmpty())
        return true;
    const TField& data = linha->FieldByName(QStringLiteral("DATA_ATUALIZACAO"));
    if (data.IsNull())
        return true;
    // Whole days: 29 days and 23 hours is still 29.
    return data.AsDateTime().secsTo(aAgora) / 86400 > 29;
}

QString TServiceCstCClassTrib::ProcurarDescricaoCST(const QString& aCst)
{
    std::unique_ptr<TClientDataSet> r
        = TdmDados::NovoDataset()
              ->Sql(QStringLiteral(
                  "SELECT DESCRICAO_CST FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CST = :CST AND IND_NFE = 1"))
              .ParamString(QStringLiteral("CST"), aCst)
              .OpenSQLToCDS();
    return r->IsEmpty() ? QString() : r->FieldByName(QStringLiteral("DESCRICAO_CST")).AsString();
}

bool TServiceCstCClassTrib::ProcurarCClasstrib(
    const QString& aCst, const QString& aCClasstrib, QString& aDescricao, QString& aRedacao, QString& aNomeCClasstrib)
{
    std::unique_ptr<TClientDataSet> r
        = TdmDados::NovoDataset()
              ->Sql(QStringLiteral(
                  "SELECT DESCRICAO_CCLASSTRIB, REDACAO_LC, NOME_CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS "
                  "WHERE CST = :CST AND CCLASSTRIB = :CCLASSTRIB AND IND_NFE = 1"))
              .ParamString(QStringLiteral("CST"), aCst)
              .ParamString(QStringLiteral("CCLASSTRIB"), aCClasstrib)
              .OpenSQLToCDS();
    if (r->IsEmpty())
        return false;
    aDescricao = r->FieldByName(QStringLiteral("DESCRICAO_CCLASSTRIB")).AsString();
    aRedacao = r->FieldByName(QStringLiteral("REDACAO_LC")).AsString();
    aNomeCClasstrib = r->FieldByName(QStringLiteral("NOME_CCLASSTRIB")).AsString();
    return true;
}

void TServiceCstCClassTrib::doConsultaFull(const QString& aCst,
    const QString& aDescricaoCst,
    TClientDataSet& aCDS,
    const QString& aNomeCClasstrib,
    const QString& aCClasstrib)
{
    auto d = TdmDados::NovoDataset();
    d->Select(QStringLiteral("*"))
        .From(QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS"))
        .Where(QStringLiteral("IND_NFE = 1"));
    if (!aCst.isEmpty())
        d->WhereAdd(QStringLiteral("AND ") + CST_TEXTO + QStringLiteral(" LIKE :CST"))
            .ParamString(QStringLiteral("CST"), TServiceCadastro::doContem(aCst));
    if (!aDescricaoCst.isEmpty())
        d->WhereAdd(QStringLiteral("AND ")
             + THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO_CST"), QStringLiteral("DESCRICAO_CST")))
            .ParamString(QStringLiteral("DESCRICAO_CST"), THelperPesquisa::doContem(aDescricaoCst));
    if (!aCClasstrib.isEmpty())
        d->WhereAdd(QStringLiteral("AND ") + CCLASSTRIB_TEXTO + QStringLiteral(" LIKE :CCLASSTRIB"))
            .ParamString(QStringLiteral("CCLASSTRIB"), TServiceCadastro::doContem(aCClasstrib));
    if (!aNomeCClasstrib.isEmpty())
        d->WhereAdd(QStringLiteral("AND ")
             + THelperPesquisa::doCondicaoContem(QStringLiteral("NOME_CCLASSTRIB"), QStringLiteral("NOME")))
            .ParamString(QStringLiteral("NOME"), THelperPesquisa::doContem(aNomeCClasstrib));
    d->OrderAsc(QStringLiteral("CST, CCLASSTRIB")).OpenSQL(&aCDS);
}

void TServiceCstCClassTrib::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TdmDados::NovoDataset();
    d->Select(QStringLiteral("*")).From(QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS"));
    if (!aTermo.isEmpty()) {
        const QString termo = THelperPesquisa::doContem(aTermo);
        d->Where(QStringLiteral("(") + CST_TEXTO + QStringLiteral(" LIKE :CST OR ") + CCLASSTRIB_TEXTO
             + QStringLiteral(" LIKE :CCLASSTRIB OR %1 OR %2 OR %3)")
                   .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO_CST"), QStringLiteral("DCST")),
                       THelperPesquisa::doCondicaoContem(QStringLiteral("REDACAO_LC"), QStringLiteral("REDACAO")),
                       THelperPesquisa::doCondicaoContem(
                           QStringLiteral("DESCRICAO_CCLASSTRIB"), QStringLiteral("DCLASS"))))
            .ParamString(QStringLiteral("CST"), TServiceCadastro::doContem(aTermo))
            .ParamString(QStringLiteral("CCLASSTRIB"), TServiceCadastro::doContem(aTermo))
            .ParamString(QStringLiteral("DCST"), termo)
            .ParamString(QStringLiteral("REDACAO"), termo)
            .ParamString(QStringLiteral("DCLASS"), termo);
    }
    d->OrderAsc(QStringLiteral("CST, CCLASSTRIB")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("CCLASSTRIB"));
}

void TServiceCstCClassTrib::doConsultarCClasstrib(const QString& aCClassTrib, TClientDataSet& aCDS)
{
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("SELECT * FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = :CCLASSTRIB"))
        .ParamString(QStringLiteral("CCLASSTRIB"), aCClassTrib)
        .OpenSQL(&aCDS);
}

int TServiceCstCClassTrib::doAtualizarTabela(const QByteArray& aJson, const QDateTime& aAgora)
{
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(aJson, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        throw EErro(erro.error != QJsonParseError::NoError ? erro.errorString()
                                                           : QStringLiteral("a resposta não é um objeto JSON"));
    const QJsonValue resultado = doc.object().value(QStringLiteral("result"));
    if (!resultado.isArray())
        throw EErro(QStringLiteral("\"result\" não é uma lista"));
    QStringList colunas;
    for (const TColuna& c : COLUNAS)
        colunas << QLatin1String(c.Coluna);
    colunas << QStringLiteral("DATA_ATUALIZACAO");
    const QString sql = THelperDataSet::doMontaSQLUpsert(
        QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS"), colunas, { QStringLiteral("CCLASSTRIB") });
    // One transaction: a refused element leaves the table as it was.
    int gravados = 0;
    TTransacao::Executar(TdmDados::Conexao(), [&] {
        for (const QJsonValue& elemento : resultado.toArray()) {
            const QJsonObject o = elemento.toObject();
            try {
                if (!elemento.isObject())
                    throw EErro(QStringLiteral("elemento não é um objeto"));
                TParametros parametros;
                for (const TColuna& c : COLUNAS)
                    parametros << valorDoMembro(o, c);
                const QString codigo = parametros.at(2).Valor.toString();
                if (codigo.size() != 6)
                    throw EErro(QStringLiteral("cClassTrib deve conter 6 dígitos."));
                parametros << TParametro { QStringLiteral("DATA_ATUALIZACAO"), TTipoParametro::tpDateTime, aAgora };
                TdmDados::NovoDataset()->Sql(sql).SetParams(parametros).ExecSQL();
                ++gravados;
            } catch (const std::exception& e) {
                throw EErro(QStringLiteral("ERRO - CCLASSTRIB: ")
                    + TJsonReader::Texto(o.value(QStringLiteral("cclass_trib"))).left(60) + QStringLiteral("\r\n")
                    + MensagemDe(e));
            }
        }
    });
    return gravados;
}

QByteArray TServiceCstCClassTrib::doBaixarTabela()
{
    const TRespostaHttp r = TApiRest::Get(Constantes::REST_CCLASSTRIB, fTempoLimiteMs);
    if (r.Status != 200 || r.Corpo.trimmed().isEmpty())
        throw EErro(QStringLiteral("Requisição retornou vazia "));
    return r.Corpo;
}

int TServiceCstCClassTrib::AtualizacaoAutomatica()
{
    if (!TApiRest::IsConfigurada() || !THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()))
        return -1;
    return doAtualizarTabela(doBaixarTabela());
}
