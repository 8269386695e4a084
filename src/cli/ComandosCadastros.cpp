// Registries from the command line: the same services and checks as the windows. Fields come as
// "--CAMPO VALOR" options (column names of the table) or as a JSON object in a file (--json ARQ);
// passwords only from environment variables. A refused record ends with exit code 1 and its message.
#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TdmDados.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceEmissor.h"
#include "registries/TServiceIbpt.h"
#include "registries/TServiceProduto.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

const QString SENHA_CERTIFICADO = QStringLiteral("NOTIVO_CERT_SENHA");
const QString SENHA_SMTP = QStringLiteral("NOTIVO_SMTP_SENHA");

// Options of the commands themselves, not fields.
const QStringList OPCOES = { QStringLiteral("--json"), QStringLiteral("--emitente"), QStringLiteral("--pfx"),
    QStringLiteral("--termo"), QStringLiteral("--status"), QStringLiteral("--arquivo") };

// The shared data module from String_Conexao.ini of the working folder, with dialogs written to stderr.
struct TSessao
{
    TSessao()
    {
        TComandoCli::AlertasNoConsole();
        dm.doCarregaEmissores();
    }
    TdmDados dm;
};

QJsonObject lerJson(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Arquivo não encontrado: ") + aArquivo);
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erro);
    if (!doc.isObject())
        throw EErro(QStringLiteral("%1: não é um objeto JSON (%2)").arg(aArquivo, erro.errorString()));
    return doc.object();
}

// Copies the fields given (JSON file first, then options) into the current row.
void preencher(const QStringList& aArgs, TClientDataSet& aCDS)
{
    QList<QPair<QString, QVariant>> valores;
    const QString json = TComandoCli::Opcao(aArgs, QStringLiteral("--json"));
    if (!json.isEmpty()) {
        const QJsonObject o = lerJson(json);
        for (auto it = o.begin(); it != o.end(); ++it)
            valores << qMakePair(it.key(), it.value().isNull() ? QVariant() : it.value().toVariant());
    }
    for (int i = 0; i < aArgs.size(); ++i) {
        const QString& a = aArgs.at(i);
        if (!a.startsWith(QLatin1String("--")))
            continue;
        if (OPCOES.contains(a)) {
            ++i;
            continue;
        }
        if (i + 1 >= aArgs.size())
            throw EErro(QStringLiteral("Falta o valor de %1.").arg(a));
        valores << qMakePair(a.mid(2), QVariant(aArgs.at(++i)));
    }
    for (const auto& [nome, valor] : valores) {
        const QString campo = nome.toUpper();
        if (campo == QLatin1String("CERTIFICADO_SENHA") || campo == QLatin1String("SMTP_SENHA"))
            throw EErro(QStringLiteral("Senhas não são aceitas como opção: use as variáveis de ambiente %1 e %2.")
                            .arg(SENHA_CERTIFICADO, SENHA_SMTP));
        TField* f = aCDS.FindField(campo);
        if (!f || (f->ProviderFlags == 0 && !f->FieldName.startsWith(QLatin1String("ID_"))))
            throw EErro(QStringLiteral("Campo desconhecido: %1").arg(nome));
        f->SetValue(valor);
    }
}

void listar(TClientDataSet& aCDS, const QStringList& aCampos)
{
    QTextStream out(stdout);
    out << aCampos.join(QLatin1Char('\t')) << '\n';
    for (aCDS.First(); !aCDS.Eof(); aCDS.Next()) {
        QStringList linha;
        for (const QString& c : aCampos)
            linha << aCDS.FieldByName(c).DisplayText();
        out << linha.join(QLatin1Char('\t')) << '\n';
    }
}

// A refused record: its message on stderr, exit code 1.
int recusado(const std::exception& e)
{
    QTextStream(stderr) << MensagemDe(e) << Qt::endl;
    return 1;
}

int emitenteCriar(const QStringList& aArgs)
{
    TSessao s;
    TClientDataSet cds;
    TServiceEmissor::doNovoRegistro(cds);
    try {
        preencher(aArgs, cds);
        const QString pfx = TComandoCli::Opcao(aArgs, QStringLiteral("--pfx"));
        if (!pfx.isEmpty()) {
            QFile f(pfx);
            if (!f.open(QIODevice::ReadOnly))
                throw EErro(QStringLiteral("Arquivo não encontrado: ") + pfx);
            const QByteArray dados = f.readAll();
            cds.FieldByName(QStringLiteral("CERTIFICADO")).SetValue(dados);
            cds.FieldByName(QStringLiteral("TIPO_CERTIFICADO")).SetValue(QStringLiteral("A1"));
            cds.FieldByName(QStringLiteral("CERTIFICADO_NUMERO"))
                .SetValue(TServiceCertificado::doLerNumeroSerieA1(
                    dados, qEnvironmentVariable(qPrintable(SENHA_CERTIFICADO))));
        }
        if (qEnvironmentVariableIsSet(qPrintable(SENHA_CERTIFICADO)))
            cds.FieldByName(QStringLiteral("CERTIFICADO_SENHA"))
                .SetValue(qEnvironmentVariable(qPrintable(SENHA_CERTIFICADO)));
        if (qEnvironmentVariableIsSet(qPrintable(SENHA_SMTP)))
            cds.FieldByName(QStringLiteral("SMTP_SENHA")).SetValue(qEnvironmentVariable(qPrintable(SENHA_SMTP)));
        const int id = TServiceEmissor::doGravar(cds, true);
        QTextStream(stdout) << "Emissor gravado: " << id << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        return recusado(e);
    }
}

int emitenteListar(const QStringList& aArgs)
{
    TSessao s;
    TClientDataSet cds;
    TServiceEmissor::doConsultar(TComandoCli::Opcao(aArgs, QStringLiteral("--termo")).toUpper(), cds);
    const QString status = TComandoCli::Opcao(aArgs, QStringLiteral("--status")).toUpper();
    if (!status.isEmpty()) {
        cds.SetFilter(
            QStringLiteral("STATUS = '%1'").arg(status == QLatin1String("INATIVO") ? status : QStringLiteral("ATIVO")));
        cds.SetFiltered(true);
    }
    listar(cds,
        { QStringLiteral("ID_EMPRESA"), QStringLiteral("CNPJ"), QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("UF"),
            QStringLiteral("STATUS"), QStringLiteral("EMISSOR_PADRAO") });
    return 0;
}

int clienteCriar(const QStringList& aArgs)
{
    TSessao s;
    const int emitente = TComandoCli::Emissor(aArgs, s.dm);
    s.dm.fIdEmpresaEmissora = emitente;
    TClientDataSet cds;
    TServiceCliente::doNovoRegistro(cds);
    try {
        preencher(aArgs, cds);
        for (const QString& aviso : TServiceCliente::doGravar(cds, true, emitente))
            QTextStream(stderr) << "AVISO: " << aviso << Qt::endl;
        QTextStream(stdout) << "Cliente gravado: " << cds.FieldByName(QStringLiteral("ID_PESSOA")).AsInteger()
                            << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        return recusado(e);
    }
}

int clienteListar(const QStringList& aArgs)
{
    TSessao s;
    s.dm.fIdEmpresaEmissora = TComandoCli::Emissor(aArgs, s.dm);
    TClientDataSet cds;
    TServiceCliente::doConsultarClientes(TComandoCli::Opcao(aArgs, QStringLiteral("--termo")).toUpper(), cds);
    listar(cds,
        { QStringLiteral("ID_PESSOA"), QStringLiteral("CNPJ_CPF"), QStringLiteral("NOME"), QStringLiteral("UF"),
            QStringLiteral("ATIVO") });
    return 0;
}

int produtoCriar(const QStringList& aArgs)
{
    TSessao s;
    const int emitente = TComandoCli::Emissor(aArgs, s.dm);
    s.dm.fIdEmpresaEmissora = emitente;
    TClientDataSet cds;
    TServiceProduto::doNovoRegistro(cds);
    try {
        preencher(aArgs, cds);
        TServiceProduto::doGravar(cds, true, emitente);
        QTextStream(stdout) << "Produto gravado: " << cds.FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger()
                            << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        return recusado(e);
    }
}

int produtoListar(const QStringList& aArgs)
{
    TSessao s;
    s.dm.fIdEmpresaEmissora = TComandoCli::Emissor(aArgs, s.dm);
    TClientDataSet cds;
    TServiceProduto::doConsultar(TComandoCli::Opcao(aArgs, QStringLiteral("--termo")).toUpper(), cds);
    listar(cds,
        { QStringLiteral("ID_PRODUTO"), QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("NCM"),
            QStringLiteral("CST"), QStringLiteral("VL_UNITARIO") });
    return 0;
}

int ibptCarregar(const QStringList& aArgs)
{
    const QStringList arquivos = TComandoCli::Posicionais(aArgs, {});
    if (arquivos.size() != 1)
        throw EErro(QStringLiteral("uso: notivo-cli ibpt carregar ARQUIVO.csv"));
    TSessao s;
    QTextStream out(stdout);
    TArquivoIbpt tabela;
    try {
        tabela = TServiceIbpt::doLerArquivo(arquivos.first());
    } catch (const EErro& e) {
        return recusado(e);
    }
    out << "Lidos " << tabela.Registros.size() << " registros (versão " << tabela.Versao << ")." << Qt::endl;
    const int total = static_cast<int>(tabela.Registros.size());
    TServiceIbpt::doCarregar(tabela, TdmDados::Conexao(), [&out, total](int aFeitas) {
        if (aFeitas % 5000 == 0 || aFeitas == total)
            out << "Gravados " << aFeitas << " de " << total << Qt::endl;
        return true;
    });
    out << "Tabela IBPT carregada: " << total << " registros." << Qt::endl;
    return 0;
}

int cclasstribAtualizar(const QStringList& aArgs)
{
    TSessao s;
    const QString arquivo = TComandoCli::Opcao(aArgs, QStringLiteral("--arquivo"));
    QByteArray json;
    if (!arquivo.isEmpty()) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw EErro(QStringLiteral("Arquivo não encontrado: ") + arquivo);
        json = f.readAll();
    } else {
        json = TServiceCstCClassTrib::doBaixarTabela();
    }
    try {
        const int n = TServiceCstCClassTrib::doAtualizarTabela(json);
        QTextStream(stdout) << "Tabela CClassTrib atualizada: " << n << " registros." << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        return recusado(e);
    }
}

const TRegistroComando r1(QStringLiteral("emitente criar"),
    QStringLiteral(
        "[--CAMPO VALOR ...] [--json ARQ] [--pfx ARQ.pfx]  (senhas em NOTIVO_CERT_SENHA e NOTIVO_SMTP_SENHA)"),
    emitenteCriar);
const TRegistroComando r2(
    QStringLiteral("emitente listar"), QStringLiteral("[--termo TEXTO] [--status ATIVO|INATIVO]"), emitenteListar);
const TRegistroComando r3(
    QStringLiteral("cliente criar"), QStringLiteral("[--emitente ID] [--CAMPO VALOR ...] [--json ARQ]"), clienteCriar);
const TRegistroComando r4(
    QStringLiteral("cliente listar"), QStringLiteral("[--emitente ID] [--termo TEXTO]"), clienteListar);
const TRegistroComando r5(
    QStringLiteral("produto criar"), QStringLiteral("[--emitente ID] [--CAMPO VALOR ...] [--json ARQ]"), produtoCriar);
const TRegistroComando r6(
    QStringLiteral("produto listar"), QStringLiteral("[--emitente ID] [--termo TEXTO]"), produtoListar);
const TRegistroComando r7(QStringLiteral("ibpt carregar"), QStringLiteral("ARQUIVO.csv"), ibptCarregar);
const TRegistroComando r8(QStringLiteral("cclasstrib atualizar"),
    QStringLiteral("[--arquivo RESPOSTA.json]  (sem arquivo: baixa de PARAMETROS/REST_API_BASE)"),
    cclasstribAtualizar);

} // namespace
