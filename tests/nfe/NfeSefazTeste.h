#pragma once

// The NF-e workflow against the SEFAZ simulator: one SQLite database, one simulator, one emitter of the
// simulator's certificate (EMPRESA TESTE, RJ) with a client, a person and two products, the settings in the
// working folder's INI; NF-e in typing of 100.00 made on demand. Shared by the tests and the benchmark.

#include "../fiscal/ws/TSimuladorTeste.h"
#include "BancoNfe.h"
#include "core/THelperIni.h"
#include "nfe/TdmNFe.h"

#include <QDir>

namespace nfe_sefaz {

using namespace banco_nfe;

struct TDialogo
{
    TTipoAvisoNfe Tipo;
    QString Titulo;
    QString Texto;
};

// The host of the routines in the tests: keeps the status steps and the dialogs.
class TInterfaceTeste : public iNfeInterface
{
public:
    void doMostrarStatus(const QString& aTitulo, const QString& aTexto) override
    {
        Titulo = aTitulo;
        Passos << aTexto;
        Aberta = true;
    }
    void doFecharStatus() override { Aberta = false; }
    void doMensagem(TTipoAvisoNfe aTipo, const QString& aTitulo, const QString& aTexto) override
    {
        Dialogos.append({ aTipo, aTitulo, aTexto });
    }
    bool doPergunta(const QString& aTitulo, const QString&, QString* aJustificativa) override
    {
        Perguntas << aTitulo;
        if (aJustificativa && !Justificativa.isEmpty())
            *aJustificativa = Justificativa;
        return Responde;
    }
    QStringList Passos;
    QString Titulo;
    bool Aberta = false;
    QList<TDialogo> Dialogos;
    // Questions asked (titles), the answer given and the justification typed.
    QStringList Perguntas;
    bool Responde = false;
    QString Justificativa;
};

using TCampos = QList<QPair<QString, QVariant>>;

inline void Inserir(const QString& aTabela, const TCampos& aCampos)
{
    QStringList nomes, params;
    for (const auto& [nome, valor] : aCampos) {
        nomes << nome;
        params << QLatin1Char(':') + nome;
    }
    iDatasetPtr d = Ds();
    d->Sql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(aTabela, nomes.join(','), params.join(',')));
    for (const auto& [nome, valor] : aCampos) {
        switch (valor.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            d->ParamInteger(nome, valor.toLongLong());
            break;
        case QMetaType::Double:
            d->ParamFloat(nome, valor.toDouble());
            break;
        case QMetaType::QDateTime:
            d->ParamDateTime(nome, valor.toDateTime());
            break;
        default:
            d->ParamString(nome, valor.toString());
        }
    }
    d->ExecSQL();
}

// Replaces (or adds) fields of a list.
inline TCampos Com(TCampos aBase, const TCampos& aMudancas)
{
    for (const auto& m : aMudancas) {
        bool achou = false;
        for (auto& c : aBase)
            if (c.first == m.first) {
                c.second = m.second;
                achou = true;
            }
        if (!achou)
            aBase << m;
    }
    return aBase;
}

inline int gEmpresa = 0;
inline qint64 gCliente = 0;
inline qint64 gClienteFisica = 0;
inline qint64 gProduto = 0;

inline const QString H = QStringLiteral("H");

// The database kind of the workflow tests: SQLite (other kinds are covered by the records suite); the window
// road defines it as the program's default, embedded Firebird.
#ifndef NOTIVO_BANCO_NFE_SEFAZ
#define NOTIVO_BANCO_NFE_SEFAZ tbSQLite
#endif

// One database, one simulator, one emitter of the simulator's certificate (EMPRESA TESTE, RJ), settings in
// the working folder's INI.
class TAmbienteNfe : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const TTipoBanco tipo = NOTIVO_BANCO_NFE_SEFAZ;
        QDir::setCurrent(Pasta().path());
        auto& sim = TSimuladorTeste::Instancia();
        const QDir pastaSim(sim.Pasta());
        THelperIni::doGravaString("PARAMETROS", "SERVICOS_SEFAZ", QString(), pastaSim.filePath("servicos.ini"));
        THelperIni::doGravaString("PARAMETROS", "ARQUIVO_CA_ADICIONAL", QString(), pastaSim.filePath("ac-teste.pem"));
        THelperIni::doGravaString("PARAMETROS", "PASTA_SCHEMAS", QString(), TSimuladorTeste::PastaSchemas());
        THelperIni::doGravaString("PARAMETROS", "PASTA_DOCUMENTOS", QString(), Pasta().filePath("DOCUMENTOS"));
        THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", QString(), int(tipo));
        THelperIni::doGravaString("CONEXAO", "Database", QString(), Parametros(tipo).Banco);
        fDm = std::make_unique<TdmDados>(Banco(tipo));
        Inserir("TB_EMPRESA",
            { { "ID_EMPRESA", 1 }, { "RAZAO_SOCIAL", "EMPRESA TESTE LTDA" }, { "CNPJ", "12345678000195" },
                { "IE", "82440348" }, { "CEP", "24801072" }, { "ENDERECO", "RUA FRANCISCO GOMES CARDOSO" },
                { "NUMERO", "10" }, { "BAIRRO", "NACILANDIA" }, { "CIDADE", 3301900 }, { "DESC_CIDADE", "ITABORAI" },
                { "UF", "RJ" }, { "FONE", "(21) 2635-7696" }, { "CRT", 3 }, { "STATUS", "ATIVO" },
                { "EMISSOR_PADRAO", 1 }, { "SERIE", 1 }, { "VERSAO_NFE", 3 }, { "TIPO_CERTIFICADO", "A1" },
                { "CERTIFICADO_NUMERO", pastaSim.filePath("empresa-teste.pfx") }, { "WS_TIPO_AMBIENTE", "H" },
                { "TIPO_ENVIO", "1" }, { "TIMEOUT", 4000 }, { "AGUARDA_RETORNO", 0 }, { "NUMERO_TENTATIVAS", 3 },
                { "INTERVALO_TENTATIVAS", 0 }, { "EMAIL_AUTOMATICO", 0 } });
        gEmpresa = 1;
        TdmDados::Instancia()->fIdEmpresaEmissora = gEmpresa;
        const TCampos cliente = { { "ID_PESSOA", 1 }, { "ID_EMPRESA", 1 },
            { "NOME", "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL" }, { "TIPO_PESSOA", "J" },
            { "CONTRIBUINTE", "S" }, { "CNPJ_CPF", "12.520.520/0009-61" }, { "IE_RG", "11226809" },
            { "FONE", "22992092175" }, { "EMAIL", "cliente@exemplo.com.br" }, { "CEP", "24800021" },
            { "ENDERECO", "RUA ACACIO CAMPOS DOS SANTOS" }, { "NUMERO", "58" }, { "BAIRRO", "CENTRO" },
            { "CIDADE", 3301900 }, { "MUNICIPIO", "ITABORAI" }, { "UF", "RJ" } };
        Inserir("TB_PESSOA", cliente);
        gCliente = 1;
        Inserir("TB_PESSOA",
            Com(cliente,
                { { "ID_PESSOA", 2 }, { "TIPO_PESSOA", "F" }, { "CONTRIBUINTE", "N" }, { "CNPJ_CPF", "52998224725" },
                    { "IE_RG", "123456789" } }));
        gClienteFisica = 2;
        Inserir("TB_PRODUTO",
            { { "ID_PRODUTO", 1 }, { "ID_EMPRESA", 1 }, { "CODIGO", "P-001" }, { "GTIN", "7891000315507" },
                { "DESCRICAO", "PNEU ARO 13" }, { "NCM", "40111000" }, { "UND", "UN" } });
        Inserir("TB_PRODUTO",
            { { "ID_PRODUTO", 2 }, { "ID_EMPRESA", 1 }, { "CODIGO", "" }, { "GTIN", "7891000315508" },
                { "DESCRICAO", "CAMARA DE AR" }, { "NCM", "40131000" }, { "UND", "UN" } });
        gProduto = 1;
    }
    void TearDown() override
    {
        fDm.reset();
        Fechar();
    }
    std::unique_ptr<TdmDados> fDm;
};

inline int NovoNumero()
{
    static int n = 0;
    return ++n;
}

// Header of an NF-e in typing of 100.00 (two items: 2 × 30.00 and 1 × 40.00), ICMS 18 %, PIS/COFINS, IBS/CBS.
inline TCampos Cabecalho(int aNumero)
{
    const QDateTime agora = QDateTime::currentDateTime().addSecs(-60);
    return { { "ID_EMPRESA", gEmpresa }, { "SERIE", 1 }, { "NUMERO", aNumero }, { "AMBIENTE", "H" },
        { "SITUACAO", "A" }, { "ID_PESSOA", int(gCliente) }, { "ID_NATOPERACAO", 1 }, { "DT_EMISSAO", agora },
        { "DTHR_SAIDA", agora }, { "TIPO_NFE", 1 }, { "FINALIDADE", 1 }, { "FORMA_PAGAMENTO", 0 },
        { "MEIO_PAGAMENTO", "01" }, { "TIPOFRETE", 9 }, { "ID_TRANSPORTADORA", 1 }, { "DESTINO_OPERACAO", 0 },
        { "CLIENTE_CONSUMIDOR_FINAL", 0 }, { "TIPO_ATENDIMENTO", 1 }, { "USAR_ENDERECO_ENTREGA", 0 },
        { "OBSERVACAO", "PEDIDO 77" }, { "VL_PRODUTOS", 100.0 }, { "VL_BASE_ICMS", 100.0 }, { "VL_ICMS", 18.0 },
        { "VL_PIS", 1.65 }, { "VL_COFINS", 7.6 }, { "VL_TOTAL_NF", 100.0 }, { "VL_APROXI_IMPOSTO", 31.45 },
        { "CODIGO_NUMERICO", 10000000 + aNumero * 13 }, { "IBSCBS_V_BC", 100.0 }, { "IBSCBS_V_IBS", 0.1 },
        { "IBSCBS_V_IBS_UF", 0.1 }, { "IBSCBS_V_CBS", 0.9 } };
}

inline TCampos Item(int aNumero, int aItem, qint64 aProduto, double aQuantidade, double aUnitario)
{
    const double total = aQuantidade * aUnitario;
    const double icms = total * 0.18;
    return { { "ID_EMPRESA", gEmpresa }, { "SERIE", 1 }, { "NUMERO", aNumero }, { "AMBIENTE", "H" }, { "ITEM", aItem },
        { "ID_PRODUTO", int(aProduto) }, { "CFOP", 5102 }, { "NCM", "40111000" }, { "UND", "UN" },
        { "QUANTIDADE", aQuantidade }, { "VL_UNITARIO", aUnitario }, { "SUB_TOTAL", total }, { "VL_TOTAL", total },
        { "ORIGEM", 0 }, { "CST", "00" }, { "MODALIDADE_ICMS", 3 }, { "ICMS_VBASE", total }, { "ICMS_ALIQUOTA", 18.0 },
        { "ICMS_VIMPOSTO", icms }, { "PIS_CST", "01" }, { "PIS_VBASE", total }, { "PIS_ALIQUOTA", 1.65 },
        { "PIS_VIMPOSTO", total * 0.0165 }, { "COFINS_CST", "01" }, { "COFINS_VBASE", total },
        { "COFINS_ALIQUOTA", 7.6 }, { "COFINS_VIMPOSTO", total * 0.076 }, { "CCLASSTRIB", "000001" },
        { "IBSCBS_CST", "000" }, { "V_ITEM", total }, { "IBSCBS_V_BC", total }, { "IBSCBS_P_UF", 0.1 },
        { "IBSCBS_V_UF", total * 0.001 }, { "IBSCBS_P_MUN", 0.0 }, { "IBSCBS_V_MUN", 0.0 }, { "IBSCBS_P_FED", 0.9 },
        { "IBSCBS_V_FED", total * 0.009 }, { "IBSCBS_V_IBS", total * 0.001 } };
}

// A stored NF-e in typing; returns its number.
inline int NovaNfe(const TCampos& aMudancasCabecalho = {}, const TCampos& aMudancasItem1 = {})
{
    const int n = NovoNumero();
    Inserir("TB_NFE", Com(Cabecalho(n), aMudancasCabecalho));
    Inserir("TB_NFE_ITEM", Com(Item(n, 1, gProduto, 2, 30), aMudancasItem1));
    Inserir("TB_NFE_ITEM", Item(n, 2, 2, 1, 40));
    return n;
}

inline QString Situacao(int aNumero)
{
    return Ds()
        ->Sql("SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = 1 AND SERIE = 1 AND AMBIENTE = 'H' AND NUMERO = :N")
        .ParamInteger("N", aNumero)
        .ToResultString();
}
inline QString XmlGravado(int aNumero)
{
    return Ds()
        ->Sql("SELECT XML FROM TB_NFE WHERE ID_EMPRESA = 1 AND SERIE = 1 AND AMBIENTE = 'H' AND NUMERO = :N")
        .ParamInteger("N", aNumero)
        .ToResultString();
}

} // namespace nfe_sefaz
