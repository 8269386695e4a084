#include "TServiceEmissor.h"

#include "TServiceCadastro.h"
#include "TValidadorCadastro.h"
#include "core/EErro.h"
#include "core/ERecusaCampo.h"
#include "core/THelperIni.h"
#include "core/TProtecaoDados.h"
#include "data/TFactoryDataset.h"
#include "data/THelperDataSet.h"
#include "data/THelperPesquisa.h"
#include "data/TTransacao.h"
#include "data/TdmDados.h"

#include <QRegularExpression>

namespace {

qint64 conta(const QString& aSql, int aId)
{
    return TdmDados::NovoDataset()->Sql(aSql).ParamInteger(QStringLiteral("ID"), aId).ToResultInteger();
}
} // namespace

QStringList TServiceEmissor::NomesSSLLib()
{
    return { QStringLiteral("libNone"), QStringLiteral("libOpenSSL"), QStringLiteral("libCapicom"),
        QStringLiteral("libCapicomDelphiSoap"), QStringLiteral("libWinCrypt"), QStringLiteral("libCustom") };
}

QStringList TServiceEmissor::NomesSSLType()
{
    return { QStringLiteral("LT_all"), QStringLiteral("LT_SSLv2"), QStringLiteral("LT_SSLv3"),
        QStringLiteral("LT_TLSv1"), QStringLiteral("LT_TLSv1_1"), QStringLiteral("LT_TLSv1_2"),
        QStringLiteral("LT_TLSv1_3"), QStringLiteral("LT_SSHv2") };
}

QStringList TServiceEmissor::NomesVersaoNFe()
{
    return { QStringLiteral("ve200"), QStringLiteral("ve300"), QStringLiteral("ve310"), QStringLiteral("ve400") };
}

void TServiceEmissor::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TdmDados::NovoDataset();
    d->Select(QStringLiteral("*")).From(QStringLiteral("TB_EMPRESA"));
    if (!aTermo.isEmpty())
        d->Where(QStringLiteral("(%1 OR %2)")
                     .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("CNPJ"), QStringLiteral("CNPJ")),
                         THelperPesquisa::doCondicaoContem(QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("RAZAO"))))
            .ParamString(QStringLiteral("CNPJ"), THelperPesquisa::doContem(aTermo.left(14)))
            .ParamString(QStringLiteral("RAZAO"), THelperPesquisa::doContem(aTermo));
    d->OrderAsc(QStringLiteral("RAZAO_SOCIAL")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_EMPRESA"));
    aCDS.FieldByName(QStringLiteral("ALIQUOTA_SN")).DisplayFormat = QStringLiteral("#0.00");
}

QString TServiceEmissor::doMotivoNaoExcluir(int aId)
{
    // Issued, cancelled or denied NF-e, their events and voided numbers are fiscal records: they keep the
    // emitter. NF-e whose outcome at the authority is still open (time-out, in processing, excessive use,
    // duplicate) may be authorized there: they keep it too, until settled.
    if (conta(QStringLiteral("SELECT COUNT(*) FROM TB_NFE WHERE ID_EMPRESA = :ID AND SITUACAO IN ('E', 'C', 'D')"), aId)
            > 0
        || conta(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_EVENTO WHERE ID_EMPRESA = :ID"), aId) > 0)
        return QStringLiteral("Esse emissor possui NF-e gravada e não pode ser excluído !");
    if (conta(QStringLiteral("SELECT COUNT(*) FROM TB_NFE WHERE ID_EMPRESA = :ID AND SITUACAO IN ('T', 'P', 'I', 'R')"),
            aId)
        > 0)
        return QStringLiteral("Esse emissor possui NF-e com retorno pendente da SEFAZ e não pode ser excluído !\r\n\r\n"
                              "Consulte essas notas para concluir a situação delas.");
    if (conta(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_INUTILIZACAO WHERE ID_EMPRESA = :ID"), aId) > 0)
        return QStringLiteral("Esse emissor possui numeração de NF-e inutilizada e não pode ser excluído !");
    return QString();
}

void TServiceEmissor::doExcluir(int aId)
{
    const QString motivo = doMotivoNaoExcluir(aId);
    if (!motivo.isEmpty())
        throw EErro(motivo);
    // What is left of the emitter goes with it: NF-e still being typed, clients and products.
    TTransacao::Executar(TdmDados::Conexao(), [aId] {
        for (const char* sql : { "DELETE FROM TB_NFE_ITEM WHERE ID_EMPRESA = :ID",
                 "DELETE FROM TB_NFE WHERE ID_EMPRESA = :ID", "DELETE FROM TB_PESSOA WHERE ID_EMPRESA = :ID",
                 "DELETE FROM TB_PRODUTO WHERE ID_EMPRESA = :ID", "DELETE FROM TB_EMPRESA WHERE ID_EMPRESA = :ID" })
            TdmDados::NovoDataset()->Sql(QLatin1String(sql)).ParamInteger(QStringLiteral("ID"), aId).ExecSQL();
    });
}

void TServiceEmissor::doInativarEmissor(int aIdEmissor)
{
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("UPDATE TB_EMPRESA SET STATUS = :STATUS WHERE ID_EMPRESA = :ID"))
        .ParamString(QStringLiteral("STATUS"), QStringLiteral("INATIVO"))
        .ParamInteger(QStringLiteral("ID"), aIdEmissor)
        .ExecSQL();
}

bool TServiceEmissor::CnpjNesseEnderecoJaExiste(
    const QString& aCNPJ, const QString& aStatus, int aIdEmissor, const QString& aRua)
{
    auto d = TdmDados::NovoDataset();
    QString sql = QStringLiteral("SELECT COUNT(*) FROM TB_EMPRESA WHERE CNPJ = :CNPJ AND STATUS = :STATUS AND "
                                 "ENDERECO = :RUA");
    if (aIdEmissor != 0)
        sql += QStringLiteral(" AND ID_EMPRESA <> :ID");
    d->Sql(sql)
        .ParamString(QStringLiteral("CNPJ"), aCNPJ)
        .ParamString(QStringLiteral("STATUS"), aStatus)
        .ParamString(QStringLiteral("RUA"), aRua);
    if (aIdEmissor != 0)
        d->ParamInteger(QStringLiteral("ID"), aIdEmissor);
    return d->ToResultInteger() > 0;
}

void TServiceEmissor::doCarregarEmissores(TClientDataSet& aCDS, const QString& aStatus)
{
    auto d = TdmDados::NovoDataset();
    QString sql = QStringLiteral("SELECT E.*, ")
        + THelperDataSet::doExpressaoConcatenada(
            { QStringLiteral("E.RAZAO_SOCIAL"), QStringLiteral("' - '"), QStringLiteral("E.CNPJ") })
        + QStringLiteral(" AS LABEL FROM TB_EMPRESA E");
    if (!aStatus.isEmpty())
        sql += QStringLiteral(" WHERE E.STATUS = :STATUS");
    d->Sql(sql + QStringLiteral(" ORDER BY E.RAZAO_SOCIAL"));
    if (!aStatus.isEmpty())
        d->ParamString(QStringLiteral("STATUS"), aStatus);
    d->OpenSQL(&aCDS);
}

void TServiceEmissor::doCarregaEmissor(int aIdEmissor, TClientDataSet& aCDS)
{
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("SELECT * FROM TB_EMPRESA WHERE ID_EMPRESA = :ID"))
        .ParamInteger(QStringLiteral("ID"), aIdEmissor)
        .OpenSQL(&aCDS);
    if (aCDS.IsEmpty())
        throw EErro(QStringLiteral("Emissor não encontrado !"));
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_EMPRESA"));
}

int TServiceEmissor::ToCountEmissores(const QString& aStatus)
{
    auto d = TdmDados::NovoDataset();
    if (aStatus.isEmpty())
        return static_cast<int>(d->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_EMPRESA")).ToResultInteger());
    return static_cast<int>(d->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_EMPRESA WHERE STATUS = :STATUS"))
                                .ParamString(QStringLiteral("STATUS"), aStatus)
                                .ToResultInteger());
}

void TServiceEmissor::doPreencheNovoRegistro(TClientDataSet& aCDS)
{
    auto define = [&aCDS](const char* aCampo, const QVariant& aValor) {
        if (TField* f = aCDS.FindField(QLatin1String(aCampo)))
            f->SetValue(aValor);
    };
    auto ini = [](const char* aChave, const QString& aPadrao) {
        return THelperIni::doLeString(QStringLiteral("PARAMETROS"), QLatin1String(aChave), QString(), aPadrao);
    };
    define("DANFE_ORIENTACAO", QStringLiteral("R"));
    define("WS_TIPO_AMBIENTE", QStringLiteral("P"));
    define("NUMERO_NOTA", 0);
    define("SERIE", 1);
    define("SERIE_INICIAL", 0);
    define("TIPO_ENVIO", QStringLiteral("1"));
    define("TIMEOUT", 30000);
    define("AGUARDA_RETORNO", 3000);
    define("NUMERO_TENTATIVAS", 3);
    define("INTERVALO_TENTATIVAS", 3000);
    define("EMISSOR_PADRAO", 0);
    define("SSLLIB", 4);
    define("SSLTYPE", 5);
    define("VERSAO_NFE", 3);
    define("ALIQUOTA_SN", 0.0);
    define("SMTP_SERVIDOR", ini("SMTP_HOST", ini("SMTP_RELAY_HOST", QString())));
    define("SMTP_PORTA", ini("SMTP_PORTA", QStringLiteral("587")).toInt());
    define("SMTP_USUARIO", ini("SMTP_USUARIO", QStringLiteral("apikey")));
    define("SMTP_SENHA", ini("SMTP_KEY", QString()));
    define("SMTP_TLS", ini("SMTP_TLS", QStringLiteral("T")));
    define("SMTP_SSL", ini("SMTP_SSL", QStringLiteral("F")));
}

void TServiceEmissor::doNovoRegistro(TClientDataSet& aCDS)
{
    if (!aCDS.Active())
        TdmDados::NovoDataset()->Sql(QStringLiteral("SELECT * FROM TB_EMPRESA WHERE 1 = 0")).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_EMPRESA"));
    aCDS.Append();
    doPreencheNovoRegistro(aCDS);
}

void TServiceEmissor::doValidar(TClientDataSet& aCDS)
{
    const QString cnpj = TValidadorCadastro::doDocumento(TextoDoCampo(aCDS, "CNPJ"));
    if (TextoDoCampo(aCDS, "RAZAO_SOCIAL").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a RAZAO SOCIAL !"), QStringLiteral("RAZAO_SOCIAL"));
    if (cnpj.size() != 14 && cnpj.size() != 11)
        throw ERecusaCampo(QStringLiteral("CNPJ/CPF deve possuir 14 ou 11 dígitos !"), QStringLiteral("CNPJ"));
    if (aCDS.FieldByName(QStringLiteral("CRT")).IsNull() || TextoDoCampo(aCDS, "CRT").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o CRT do Emissor !"), QStringLiteral("CRT"));
    if (TextoDoCampo(aCDS, "CIDADE").isEmpty() || TextoDoCampo(aCDS, "CIDADE") == QLatin1String("0"))
        throw ERecusaCampo(QStringLiteral("Informe o código IBGE !"), QStringLiteral("CIDADE"));
    const int id = aCDS.FieldByName(QStringLiteral("ID_EMPRESA")).IsNull()
        ? 0
        : std::max(0, aCDS.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
    if (CnpjNesseEnderecoJaExiste(aCDS.FieldByName(QStringLiteral("CNPJ")).AsString(), QStringLiteral("ATIVO"), id,
            aCDS.FieldByName(QStringLiteral("ENDERECO")).AsString()))
        throw ERecusaCampo(
            QStringLiteral("CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !"), QStringLiteral("CNPJ"));
    // The NF-e would be refused by the authority for any of these.
    QString erro = TValidadorCadastro::doVerificaDocumento(cnpj);
    QString coluna = QStringLiteral("CNPJ");
    if (erro.isEmpty()) {
        coluna = QStringLiteral("CIDADE");
        erro = TValidadorCadastro::IsUFValida(TextoDoCampo(aCDS, "UF"))
            ? TValidadorCadastro::doVerificaMunicipio(TextoDoCampo(aCDS, "CIDADE"), TextoDoCampo(aCDS, "UF"))
            : QStringLiteral("Informe a UF do Emissor !");
    }
    if (erro.isEmpty()) {
        coluna = QStringLiteral("IE");
        erro = TValidadorCadastro::doVerificaIE(TextoDoCampo(aCDS, "IE"), TextoDoCampo(aCDS, "UF"));
    }
    if (!erro.isEmpty())
        throw ERecusaCampo(erro, coluna);
    if (aCDS.FieldByName(QStringLiteral("NUMERO_TENTATIVAS")).AsInteger() > 5)
        throw ERecusaCampo(
            QStringLiteral("Nº de Tentativas deve ser no máximo 5 !"), QStringLiteral("NUMERO_TENTATIVAS"));
    if (!aCDS.FieldByName(QStringLiteral("INTERVALO_TENTATIVAS")).IsNull()
        && aCDS.FieldByName(QStringLiteral("INTERVALO_TENTATIVAS")).AsInteger() < 1000)
        throw ERecusaCampo(QStringLiteral("Interv. entre Tentativas deve ser no mínimo 1000 milissegundos !"),
            QStringLiteral("INTERVALO_TENTATIVAS"));
}

QString TServiceEmissor::doProtegeSegredo(const QString& aValor)
{
    if (aValor.isEmpty() || TProtecaoDados::IsProtegido(aValor))
        return aValor;
    return TProtecaoDados::Proteger(aValor);
}

QString TServiceEmissor::doAmbiente(const TClientDataSet& aCDS)
{
    return TextoDoCampo(aCDS, "WS_TIPO_AMBIENTE").toUpper() == QLatin1String("P") ? QStringLiteral("P")
                                                                                  : QStringLiteral("H");
}

int TServiceEmissor::doSerieNovaNfe(const TClientDataSet& aCDS)
{
    const int serieInicial = aCDS.FieldByName(QStringLiteral("SERIE_INICIAL")).AsInteger();
    if (doAmbiente(aCDS) != QLatin1String("P"))
        return serieInicial;
    return std::max(aCDS.FieldByName(QStringLiteral("SERIE")).AsInteger(), serieInicial);
}

bool TServiceEmissor::IsEnderecoEmail(const QString& aTexto)
{
    static const QRegularExpression endereco(QStringLiteral("^[^@\\s<>\"]+@[^@\\s<>\"]+$"));
    return endereco.match(aTexto.trimmed()).hasMatch();
}

QString TServiceEmissor::doRemetenteEmail(
    const QString& aServidor, const QString& aUsuario, const QString& aEmailEmissor)
{
    const QString relay
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SMTP_RELAY_HOST")).trimmed();
    if (!relay.isEmpty() && relay.compare(aServidor.trimmed(), Qt::CaseInsensitive) == 0)
        return THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SMTP_RELAY_REMETENTE")).trimmed();
    if (IsEnderecoEmail(aUsuario))
        return aUsuario.trimmed();
    if (IsEnderecoEmail(aEmailEmissor))
        return aEmailEmissor.trimmed();
    throw EErro(
        QStringLiteral("Sem remetente para o e-mail: o usuário SMTP \"%1\" não é um endereço de e-mail. Informe "
                       "o E-MAIL do emissor, que então será o remetente.")
            .arg(aUsuario.trimmed()));
}

QString TServiceEmissor::SenhaCertificado(const TClientDataSet& aCDS)
{
    return TProtecaoDados::Desproteger(aCDS.FieldByName(QStringLiteral("CERTIFICADO_SENHA")).AsString());
}

QString TServiceEmissor::SenhaSmtp(const TClientDataSet& aCDS)
{
    return TProtecaoDados::Desproteger(aCDS.FieldByName(QStringLiteral("SMTP_SENHA")).AsString());
}

int TServiceEmissor::doGravar(TClientDataSet& aCDS, bool aInserindo)
{
    if (aCDS.State() == TDataSetState::dsBrowse)
        aCDS.Edit();
    // Stored as the NF-e carries them: the CNPJ's letters and digits, the CEP's digits.
    auto normaliza = [&aCDS](const char* aCampo, const QString& aValor) {
        TField& f = aCDS.FieldByName(QLatin1String(aCampo));
        if (!f.IsNull() && f.AsString() != aValor)
            f.SetValue(aValor);
    };
    normaliza("CNPJ", TValidadorCadastro::doDocumento(TextoDoCampo(aCDS, "CNPJ")));
    normaliza("CEP", TValidadorCadastro::doSoDigitos(TextoDoCampo(aCDS, "CEP")));
    TValidadorCadastro::doAjustaCaixa(aCDS,
        { "RAZAO_SOCIAL", "NOME_FANTASIA", "ENDERECO", "BAIRRO", "COMPLEMENTO", "DESC_CIDADE", "UF" },
        { "EMAIL", "SMTP_SERVIDOR", "SMTP_USUARIO", "EMAIL_CONTADOR" });
    doValidar(aCDS);
    // Secrets never reach the table in clear.
    for (const char* campo : { "CERTIFICADO_SENHA", "SMTP_SENHA" }) {
        TField& f = aCDS.FieldByName(QLatin1String(campo));
        const QString protegido = doProtegeSegredo(f.AsString());
        if (protegido != f.AsString())
            f.SetValue(protegido);
    }
    const bool padrao = aCDS.FieldByName(QStringLiteral("EMISSOR_PADRAO")).AsInteger() == 1;
    TField& chave = aCDS.FieldByName(QStringLiteral("ID_EMPRESA"));
    int id = 0;
    TTransacao::Executar(TdmDados::Conexao(), [&] {
        if (!aInserindo) {
            TServiceCadastro::doGravarRegistro(
                aCDS, QStringLiteral("TB_EMPRESA"), QStringLiteral("ID_EMPRESA"), false, false);
            id = chave.AsInteger();
        } else {
            // The database assigns the key: the field stays a key and is left out of the INSERT.
            chave.SetValue(-1);
            chave.ProviderFlags = pfInKey;
            aCDS.Post();
            TParametros parametros;
            const QString sql = THelperDataSet::doMontaSQLInsert(QStringLiteral("TB_EMPRESA"), aCDS);
            THelperDataSet::doMontaParametrosInsert(parametros, aCDS);
            TdmDados::NovoDataset()->Sql(sql).SetParams(parametros).ExecSQL();
            id = static_cast<int>(
                TdmDados::NovoDataset()
                    ->Sql(QStringLiteral("SELECT MAX(ID_EMPRESA) FROM TB_EMPRESA WHERE CNPJ = :CNPJ"))
                    .ParamString(QStringLiteral("CNPJ"), aCDS.FieldByName(QStringLiteral("CNPJ")).AsString())
                    .ToResultInteger());
        }
        // One default emitter: the one saved last as default.
        if (padrao)
            TdmDados::NovoDataset()
                ->Sql(QStringLiteral(
                    "UPDATE TB_EMPRESA SET EMISSOR_PADRAO = 0 WHERE ID_EMPRESA <> :ID AND EMISSOR_PADRAO = 1"))
                .ParamInteger(QStringLiteral("ID"), id)
                .ExecSQL();
    });
    if (aInserindo) {
        aCDS.Edit();
        chave.SetValue(id);
        aCDS.Post();
        aCDS.MergeChangeLog();
    }
    return id;
}
