#include "TdmDados.h"

#include "TFactoryConexao.h"
#include "TFactoryDataset.h"
#include "THelperDataSet.h"
#include "TServiceGeral.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"

namespace {
TdmDados* gInstancia = nullptr;

QString rotulo(const QString& aCodigo)
{
    return THelperDataSet::doExpressaoConcatenada({ aCodigo, QStringLiteral("' - '"), QStringLiteral("DESCRICAO") })
        + QStringLiteral(" AS ROTULO");
}
} // namespace

TdmDados::TdmDados(iConexaoPtr aConexao)
    : fConexao(aConexao ? std::move(aConexao) : TFactoryConexao::New())
{
    gInstancia = this;
}

TdmDados::~TdmDados()
{
    if (gInstancia == this)
        gInstancia = nullptr;
}

TdmDados* TdmDados::Instancia() { return gInstancia; }

iConexaoPtr TdmDados::Conexao()
{
    if (!gInstancia)
        throw EErro(QStringLiteral("Módulo de dados não criado: sem conexão com o banco de dados !"));
    return gInstancia->fConexao;
}

iDatasetPtr TdmDados::NovoDataset()
{
    auto ds = TFactoryDataset::New();
    ds->Connection(Conexao());
    return ds;
}

void TdmDados::doCarregaEmissores()
{
    auto ds = TFactoryDataset::New();
    ds->Connection(fConexao)
        .Sql(QStringLiteral("SELECT E.*, ")
            + THelperDataSet::doExpressaoConcatenada(
                { QStringLiteral("E.RAZAO_SOCIAL"), QStringLiteral("' - '"), QStringLiteral("E.CNPJ") })
            + QStringLiteral(" AS LABEL FROM TB_EMPRESA E ORDER BY E.RAZAO_SOCIAL"))
        .OpenSQL(&cdsEmissores);
}

void TdmDados::doCarregaCodigosFiscais()
{
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_UNIDADE ORDER BY UNIDADE"), cdsUnidadeTributavel);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_UNIDADE ORDER BY UNIDADE"), cdsUnidade);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT ID_ORIGEM, ") + rotulo(QStringLiteral("ID_ORIGEM"))
            + QStringLiteral(" FROM TB_ORIGEM ORDER BY ID_ORIGEM"),
        cdsOrigem);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT ID_CSTPIS, ") + rotulo(QStringLiteral("ID_CSTPIS"))
            + QStringLiteral(" FROM TB_CSTPIS ORDER BY ID_CSTPIS"),
        cdsPis);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT ID_CSTCOFINS, ") + rotulo(QStringLiteral("ID_CSTCOFINS"))
            + QStringLiteral(" FROM TB_CSTCOFINS ORDER BY ID_CSTCOFINS"),
        cdsCofins);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT ID_CSTIPI, ") + rotulo(QStringLiteral("ID_CSTIPI"))
            + QStringLiteral(" FROM TB_CSTIPI ORDER BY ID_CSTIPI"),
        cdsIpi);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_CFOP ORDER BY CFOP"), cdsCfop);
    const bool simples = TServiceGeral::IsEmpresaSimplesNacional(fIdEmpresaEmissora);
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT ID_CST, ") + rotulo(QStringLiteral("ID_CST"))
            + QStringLiteral(" FROM TB_CST WHERE SIMPLES_NACIONAL IN ")
            + (simples ? QStringLiteral("('S', 'A')") : QStringLiteral("('N', 'A')"))
            // in code order: the codes of both regimes (61) among the others, not before the usual 00 or 101
            + QStringLiteral(" ORDER BY ID_CST"),
        cdsCstCsosn);
}

void TdmDados::doFiltraCidade(const QString& aUF)
{
    // The state is bound as a parameter: no text typed or stored can change the statement.
    auto ds = TFactoryDataset::New();
    ds->Connection(fConexao);
    const QString colunas = QStringLiteral("SELECT COD_IBGE, ID_UF, ")
        + THelperDataSet::doExpressaoConcatenada(
            { QStringLiteral("DESCRICAO"), QStringLiteral("' - '"), QStringLiteral("ID_UF") })
        + QStringLiteral(" AS DESCRICAO FROM TB_CIDADE");
    if (aUF.isEmpty())
        ds->Sql(colunas + QStringLiteral(" ORDER BY DESCRICAO")).OpenSQL(&cdsCidade);
    else
        // A state code is two letters; anything else matches no city (and must not overflow the column).
        ds->Sql(colunas + QStringLiteral(" WHERE ID_UF = :UF ORDER BY DESCRICAO"))
            .ParamString(QStringLiteral("UF"), aUF.size() == 2 ? aUF : QString())
            .OpenSQL(&cdsCidade);
}

void TdmDados::doLocalizaEmissor()
{
    if (!cdsEmissores.Active() || cdsEmissores.IsEmpty())
        return;
    if (fIdEmpresaEmissora <= 0)
        throw EErro(QStringLiteral("Emissor não selecionado !"));
    if (!cdsEmissores.Locate(QStringLiteral("ID_EMPRESA"), fIdEmpresaEmissora))
        throw EErro(QStringLiteral("Emissor não encontrado !"));
}

void Tdm::doVerificaPermissao()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || !dm->cdsEmissores.Active() || dm->cdsEmissores.IsEmpty())
        return;
    try {
        doExigeEmissorAtivo(dm->cdsEmissores);
    } catch (const EErro& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ALERTA !"), e.Mensagem());
        throw EAbort();
    }
}

void Tdm::doExigeEmissorAtivo(const TClientDataSet& aEmissor)
{
    if (!aEmissor.Active() || aEmissor.IsEmpty())
        return;
    const TField* status = aEmissor.FindField(QStringLiteral("STATUS"));
    if (status && status->AsString().trimmed().toUpper() == QLatin1String("INATIVO"))
        throw EErro(QStringLiteral("Emissor selecionado está INATIVO.\r\n\r\nOs dados desse emissor ficam disponíveis "
                                   "apenas para consulta !"));
}

void Tdm::doAtualizacaoVersao3000()
{
    struct TAlteracao
    {
        const char* tabela;
        const char* campo;
        QStringList firebird;
        QStringList outros; // PostgreSQL, SQLite, MySQL and SQL Server
    };
    const TTipoBanco tipo = TFactoryConexao::TipoBancoAtual();
    const QString blob = tipo == tbPostgreSQL ? QStringLiteral("BYTEA")
        : tipo == tbSQLServer                 ? QStringLiteral("VARBINARY(MAX)")
        : tipo == tbMySQL                     ? QStringLiteral("LONGBLOB")
                                              : QStringLiteral("BLOB");
    const QString alterSenha = tipo == tbPostgreSQL
        ? QStringLiteral("ALTER TABLE TB_EMPRESA ALTER COLUMN SMTP_SENHA TYPE VARCHAR(200)")
        : tipo == tbMySQL     ? QStringLiteral("ALTER TABLE TB_EMPRESA MODIFY SMTP_SENHA VARCHAR(200)")
        : tipo == tbSQLServer ? QStringLiteral("ALTER TABLE TB_EMPRESA ALTER COLUMN SMTP_SENHA VARCHAR(200)")
                              : QString(); // SQLite does not bind text lengths
    const std::vector<TAlteracao> alteracoes = {
        { "TB_PRODUTO", "REDUCAO_BC_ICMS",
            { QStringLiteral("ALTER TABLE TB_PRODUTO ADD REDUCAO_BC_ICMS NUMERIC(5,2);") }, {} },
        { "TB_PRODUTO", "REDUCAO_BC_ICMS_ST",
            { QStringLiteral("ALTER TABLE TB_PRODUTO ADD REDUCAO_BC_ICMS_ST NUMERIC(5,2);") }, {} },
        { "TB_NFE_ITEM", "REDUCAO_BC_ICMS",
            { QStringLiteral("ALTER TABLE TB_NFE_ITEM ADD REDUCAO_BC_ICMS NUMERIC(5,2);") }, {} },
        { "TB_NFE_ITEM", "REDUCAO_BC_ICMS_ST",
            { QStringLiteral("ALTER TABLE TB_NFE_ITEM ADD REDUCAO_BC_ICMS_ST NUMERIC(5,2);") }, {} },
        { "TB_NFE_ITEM", "ALIQUOTA_ICMS_DIFERIMENTO",
            { QStringLiteral("ALTER TABLE TB_NFE_ITEM ADD ALIQUOTA_ICMS_DIFERIMENTO NUMERIC(5,2);") }, {} },
        { "TB_NFE_ITEM", "VIMPOSTO_ICMS_DIFERIMENTO",
            { QStringLiteral("ALTER TABLE TB_NFE_ITEM ADD VIMPOSTO_ICMS_DIFERIMENTO NUMERIC(15,2);") }, {} },
        { "TB_EMPRESA", "CERTIFICADO",
            { QStringLiteral("ALTER TABLE TB_EMPRESA ADD CERTIFICADO BLOB SUB_TYPE BINARY;") },
            { QStringLiteral("ALTER TABLE TB_EMPRESA ADD CERTIFICADO ") + blob } },
        { "TB_EMPRESA", "ALIQUOTA_SN",
            { QStringLiteral("ALTER TABLE TB_EMPRESA ADD ALIQUOTA_SN NUMERIC(5,2);"),
                QStringLiteral("UPDATE TB_EMPRESA SET ALIQUOTA_SN = 0;"),
                QStringLiteral("ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);") },
            { QStringLiteral("ALTER TABLE TB_EMPRESA ADD ALIQUOTA_SN NUMERIC(5,2)"),
                QStringLiteral("UPDATE TB_EMPRESA SET ALIQUOTA_SN = 0"), alterSenha } },
        { "TB_MENSAGEM_ADICIONAL", "MENSAGEM_PADRAO",
            { QStringLiteral("ALTER TABLE TB_MENSAGEM_ADICIONAL ADD MENSAGEM_PADRAO INTEGER DEFAULT 0;"),
                QStringLiteral("UPDATE TB_MENSAGEM_ADICIONAL SET MENSAGEM_PADRAO = 0 ") },
            {} },
    };
    for (const TAlteracao& a : alteracoes) {
        if (TServiceGeral::IsCampoExisteNaTabela(QLatin1String(a.tabela), QLatin1String(a.campo)))
            continue;
        const QStringList& instrucoes = tipo == tbFirebird || a.outros.isEmpty() ? a.firebird : a.outros;
        for (const QString& sql : instrucoes)
            if (!sql.isEmpty())
                TServiceGeral::doCriaCampoTabela(sql);
    }
}
