// Registries from the command line: the same services and checks as the windows. Fields come as
// "--CAMPO VALOR" options (column names of the table) or as a JSON object in a file (--json ARQ);
// passwords only from environment variables. A refused record ends with exit code 1 and its message.
#include "TComandoCli.h"
#include "core/EErro.h"
#include "core/TLeitorNumero.h"
#include "data/TdmDados.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceEmissor.h"
#include "registries/TServiceIbpt.h"
#include "registries/TServiceNaturezaOperacao.h"
#include "registries/TServiceProduto.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <functional>
#include <vector>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosCadastros {

// Creates and lists registry records and loads two tax tables. Every handler opens a TSessao
// before it calls the services that use the database. The "criar" handlers take a blank row from
// doNovoRegistro, let preencher fill it from the arguments and pass it to doGravar, which saves or
// refuses it; the "listar" handlers run a query and hand the rows to listar. Results go to stdout,
// refusals and warnings to stderr. The objects at the end bind the command names to the handlers
// and to the help built by TextoAjuda.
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
        // Done here so that the emitters are loaded before a handler passes the module to
        // TComandoCli::Emissor.
        dm.doCarregaEmissores();
    }
    // Lives as long as the session. Handlers declare the session before their data sets, so the
    // data sets are destroyed first.
    TdmDados dm;
};

// Throws EErro both when the file does not open and when the root is not an object. A root such as
// [1] is valid JSON, so the text in brackets then says that no error occurred, and the first part
// of the message is what explains the refusal.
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
    // A list and not a map, because the order decides: a field given twice is set twice and the
    // last value stays. With "UND": "CX" in the JSON file and --UND UN on the command line, the
    // row ends with UN.
    QList<QPair<QString, QVariant>> valores;
    const QString json = TComandoCli::Opcao(aArgs, QStringLiteral("--json"));
    if (!json.isEmpty()) {
        const QJsonObject o = lerJson(json);
        // A JSON null is kept as an invalid QVariant. It skips the number checks further down and
        // reaches SetValue as it is, which differs from leaving the key out, where the field is
        // not touched.
        for (auto it = o.begin(); it != o.end(); ++it)
            valores << qMakePair(it.key(), it.value().isNull() ? QVariant() : it.value().toVariant());
    }
    for (int i = 0; i < aArgs.size(); ++i) {
        const QString& a = aArgs.at(i);
        // Other words are passed over without an error. The description of "natureza criar" is one
        // of them: its handler has put it in the row before calling this.
        if (!a.startsWith(QLatin1String("--")))
            continue;
        if (OPCOES.contains(a)) {
            // Steps over the value of the option as well, so that "empresa.pfx" after --pfx is not
            // looked at. A new option of a command has to be added to OPCOES, or it is taken for a
            // column and refused as unknown.
            ++i;
            continue;
        }
        if (i + 1 >= aArgs.size())
            throw EErro(QStringLiteral("Falta o valor de %1.").arg(a));
        // The next word is the value whatever it begins with, so -5 can be given. The two dashes
        // are cut off: --CRT 1 becomes the pair CRT and 1.
        valores << qMakePair(a.mid(2), QVariant(aArgs.at(++i)));
    }
    for (const auto& [nome, valor] : valores) {
        const QString campo = nome.toUpper();
        // Applies to JSON keys as well as options, in upper or lower case, because the name has
        // been converted above. emitenteCriar writes these two fields itself, after this function
        // has returned.
        if (campo == QLatin1String("CERTIFICADO_SENHA") || campo == QLatin1String("SMTP_SENHA"))
            throw EErro(QStringLiteral("Senhas não são aceitas como opção: use as variáveis de ambiente %1 e %2.")
                            .arg(SENHA_CERTIFICADO, SENHA_SMTP));
        TField* f = aCDS.FindField(campo);
        // A column whose ProviderFlags are 0 is refused like one that does not exist. Names that
        // begin with ID_ are the exception: ID_CSTPIS passes whatever its flags are.
        if (!f || (f->ProviderFlags == 0 && !f->FieldName.startsWith(QLatin1String("ID_"))))
            throw EErro(QStringLiteral("Campo desconhecido: %1").arg(nome));
        // Real columns are checked against the range of their name on both routes: text from an
        // option or a JSON string goes through Ler, a JSON number through Conferir. Blank text and
        // null have no number to check and fall through to the plain SetValue at the end.
        if (f->IsReal() && valor.isValid() && !valor.isNull()) {
            const TFaixaNumero faixa = TLeitorNumero::FaixaDoCampo(campo);
            if (valor.typeId() == QMetaType::QString) {
                if (!valor.toString().trimmed().isEmpty()) {
                    f->SetValue(TLeitorNumero::Ler(valor.toString(), campo, faixa));
                    continue;
                }
            } else if (valor.canConvert<double>()) {
                f->SetValue(TLeitorNumero::Conferir(valor.toDouble(), campo, faixa));
                continue;
            }
        }
        // Reached by columns that are not real and by empty values. An exception earlier in the
        // loop leaves the fields before it already set, which does no harm as the callers then
        // give up the row without saving it.
        f->SetValue(valor);
    }
}

// A column worked out from the row rather than read from it.
using TColunaCalculada = std::pair<QString, std::function<QString(const TClientDataSet&)>>;

// Writes a header line and then one line for each row, with tabs between the columns, the
// calculated ones last. An empty result still prints the header. The calculated columns receive
// the data set itself, placed on the current row, so they may read its fields but must not move
// it. Afterwards the data set stands at its end.
void listar(TClientDataSet& aCDS, const QStringList& aCampos, const std::vector<TColunaCalculada>& aCalculadas = {})
{
    QTextStream out(stdout);
    QStringList cabecalho = aCampos;
    for (const auto& [nome, valor] : aCalculadas)
        cabecalho << nome;
    out << cabecalho.join(QLatin1Char('\t')) << '\n';
    for (aCDS.First(); !aCDS.Eof(); aCDS.Next()) {
        QStringList linha;
        for (const QString& c : aCampos)
            linha << aCDS.FieldByName(c).DisplayText();
        for (const auto& [nome, valor] : aCalculadas)
            linha << valor(aCDS);
        out << linha.join(QLatin1Char('\t')) << '\n';
    }
}

// The fields of a "criar" command as "--help" (and the README) list them: each with an example value.
struct TCampoAjuda
{
    const char* Campo; // a column, or an option of the command ("--pfx")
    // Written without quotes: TextoAjuda adds them when the example holds a space.
    const char* Exemplo;
    const char* Descricao;
};

struct TAjudaCriar
{
    // Used only as text in the heading of the help; it does not choose the table that is written.
    const char* Tabela;
    std::vector<TCampoAjuda> Obrigatorios;
    // Accepted by the registry without them; the NF-e cannot do without.
    std::vector<TCampoAjuda> ParaNfe;
    std::vector<TCampoAjuda> Opcionais;
    // Stays null when a command has no closing remark, and TextoAjuda then leaves the paragraph
    // out.
    const char* Nota = nullptr;
};

// Puts together the heading, the three groups in a fixed order and the note. It runs when one of
// the TDetalheComando lambdas at the end is called, so the text is not built at start-up.
QString TextoAjuda(const TAjudaCriar& aAjuda)
{
    QString t = QStringLiteral("Campos (colunas de %1): --CAMPO VALOR, ou um objeto JSON em --json ARQ.\n")
                    .arg(QLatin1String(aAjuda.Tabela));
    // Appends to t by reference. An empty group returns before its title is written, so the
    // customer help, which has nothing in ParaNfe, shows no heading for the NF-e.
    auto grupo = [&t](const char* aTitulo, const std::vector<TCampoAjuda>& aCampos) {
        if (aCampos.empty())
            return;
        t += QLatin1Char('\n') + QString::fromUtf8(aTitulo) + QLatin1Char('\n');
        for (const TCampoAjuda& c : aCampos) {
            const QString campo = QString::fromLatin1(c.Campo);
            QString exemplo = QString::fromUtf8(c.Exemplo);
            // The quotes make the example usable in a shell as it is printed: EMPRESA EXEMPLO LTDA
            // has to arrive as one argument, while SP needs none.
            if (exemplo.contains(QLatin1Char(' ')))
                exemplo = QLatin1Char('"') + exemplo + QLatin1Char('"');
            // A column name gets its dashes here, so CRT becomes --CRT; an entry such as --pfx has
            // them already and is kept.
            const QString opcao = (campo.startsWith(QLatin1String("--")) ? campo : QStringLiteral("--") + campo)
                + QLatin1Char(' ') + exemplo;
            // Padding to 38 characters lines the descriptions up. --RAZAO_SOCIAL "EMPRESA EXEMPLO
            // LTDA" is 37 long and gets one space of padding before the fixed one. leftJustified
            // does not cut longer text, so a longer example would only push its own description to
            // the right.
            t += QStringLiteral("  ") + opcao.leftJustified(38) + QLatin1Char(' ') + QString::fromUtf8(c.Descricao)
                + QLatin1Char('\n');
        }
    };
    grupo("obrigatórios:", aAjuda.Obrigatorios);
    grupo("que a NF-e exige (o cadastro aceita sem eles):", aAjuda.ParaNfe);
    grupo("opcionais (padrão entre parênteses):", aAjuda.Opcionais);
    if (aAjuda.Nota)
        t += QLatin1Char('\n') + QString::fromUtf8(aAjuda.Nota) + QLatin1Char('\n');
    return t;
}

// Help text only. preencher checks names against the data set and doGravar decides what is
// required, so moving an entry between the groups changes no rule, and a new column does not
// appear here by itself. The value in brackets that ends an optional entry is its default, and has
// to be kept equal to what the service does.
const TAjudaCriar AJUDA_EMITENTE = { "TB_EMPRESA",
    {
        { "RAZAO_SOCIAL", "EMPRESA EXEMPLO LTDA", "razão social" },
        { "CNPJ", "11.222.333/0001-81", "CNPJ (ou CPF), com ou sem pontuação" },
        { "CRT", "1", "regime: 1 Simples Nacional, 2 Simples com excesso de sublimite, 3 normal, 4 MEI" },
        { "UF", "SP", "UF do endereço" },
        { "CIDADE", "3550308", "código IBGE do município" },
    },
    {
        { "IE", "110.042.490.114", "inscrição estadual" },
        { "ENDERECO", "PRACA DA SE", "rua" },
        { "NUMERO", "100", "número" },
        { "BAIRRO", "SE", "bairro" },
        { "CEP", "01001-000", "CEP" },
        { "DESC_CIDADE", "SAO PAULO", "nome do município" },
        { "--pfx", "empresa.pfx", "certificado A1 (a senha em NOTIVO_CERT_SENHA)" },
    },
    {
        { "WS_TIPO_AMBIENTE", "H",
            "ambiente da SEFAZ: P produção, NF-e com valor fiscal; H homologação, para testes (P)" },
        { "SERIE_INICIAL", "0", "série das NF-e em homologação e menor série em produção (0)" },
        { "SERIE", "1", "série das NF-e em produção (1)" },
        { "NUMERO_NOTA", "0", "próximo número de NF-e, quando maior que o último usado (0)" },
        { "EMISSOR_PADRAO", "1", "1: o emissor dos comandos sem --emitente (0)" },
        { "NOME_FANTASIA", "EXEMPLO", "nome fantasia" },
        { "COMPLEMENTO", "SALA 1", "complemento do endereço" },
        { "FONE", "(11) 3333-4444", "telefone" },
        { "EMAIL", "contato@exemplo.com.br",
            "e-mail do emissor: resposta dos e-mails, e remetente quando o usuário SMTP não é um e-mail" },
        { "ALIQUOTA_SN", "2.5", "% de crédito de ICMS do Simples Nacional (0)" },
        { "SMTP_SERVIDOR", "smtp.exemplo.com.br", "servidor de e-mail (PARAMETROS/SMTP_HOST)" },
        { "SMTP_PORTA", "587", "porta do servidor de e-mail (PARAMETROS/SMTP_PORTA, senão 587)" },
        { "SMTP_USUARIO", "nfe@exemplo.com.br",
            "login e remetente dos e-mails (PARAMETROS/SMTP_USUARIO, senão apikey); a senha em NOTIVO_SMTP_SENHA" },
        { "EMAIL_AUTOMATICO", "1", "1: a NF-e autorizada vai por e-mail ao cliente (0)" },
    },
    "Sem --WS_TIPO_AMBIENTE H o emissor fica em PRODUÇÃO: as NF-e dele têm valor fiscal (o comando avisa)." };

// The empty braces in the middle stand for ParaNfe and must stay: the members are filled by
// position, and without them the optional fields would be shown as the ones the NF-e needs.
const TAjudaCriar AJUDA_CLIENTE = { "TB_PESSOA",
    {
        { "NOME", "MARIA DA SILVA", "razão social ou nome" },
        { "CNPJ_CPF", "012.345.678-90", "CPF ou CNPJ, com ou sem pontuação" },
        { "CEP", "01310-100", "CEP" },
        { "ENDERECO", "AVENIDA PAULISTA", "rua" },
        { "NUMERO", "1000", "número" },
        { "BAIRRO", "BELA VISTA", "bairro" },
        { "CIDADE", "3550308", "código IBGE do município" },
        { "MUNICIPIO", "SAO PAULO", "nome do município" },
        { "UF", "SP", "UF" },
    },
    {},
    {
        { "TIPO_PESSOA", "F", "F pessoa física (CPF), J pessoa jurídica (J)" },
        { "CONTRIBUINTE", "N", "S contribuinte do ICMS, que precisa da IE; N não contribuinte (N)" },
        { "IE_RG", "110.042.490.114", "inscrição estadual do contribuinte, ou RG" },
        { "CONSUMIDOR_FINAL", "1", "1: consumidor final (0)" },
        { "COMPLEMENTO", "APTO 12", "complemento do endereço" },
        { "FONE", "(11) 98888-7777", "telefone" },
        { "EMAIL", "maria@exemplo.com.br", "e-mail que recebe a NF-e" },
    } };

// Nota is not given and stays null. As in the other tables, nothing ties the defaults in brackets
// to the service, so both have to be changed together.
const TAjudaCriar AJUDA_PRODUTO = { "TB_PRODUTO",
    {
        { "DESCRICAO", "CAMISETA DE ALGODAO", "descrição" },
        { "NCM", "61091000", "NCM, 8 dígitos" },
        { "CST", "102", "CSOSN do ICMS (Simples Nacional) ou CST do ICMS (regime normal)" },
    },
    {
        { "VENDA_CFOP_DENTRO", "5102", "CFOP da venda dentro da UF (ou o CFOP em cada item do rascunho)" },
        { "VENDA_CFOP_FORA", "6102", "CFOP da venda para outra UF" },
    },
    {
        { "CODIGO", "A1", "código do produto, o \"codigo\" dos itens dos rascunhos" },
        { "VL_UNITARIO", "10.00", "preço de venda (0)" },
        { "UND", "UN", "unidade (UN)" },
        { "ORIGEM", "0", "origem da mercadoria, 0 a 8 (0: nacional)" },
        { "GTIN", "7891000315507", "código de barras (SEM GTIN)" },
        { "CEST", "0300100", "CEST, 7 dígitos" },
        { "ICMS_ALIQUOTA", "18", "% do ICMS (0)" },
        { "ID_CSTPIS", "49", "CST do PIS (49)" },
        { "PIS_ALIQUOTA", "0.65", "% do PIS (0)" },
        { "ID_CSTCOFINS", "49", "CST da COFINS (49)" },
        { "COFINS_ALIQUOTA", "3", "% da COFINS (0)" },
        { "ID_CSTIPI", "53", "CST do IPI (53)" },
        { "DEVOL_CFOP_DENTRO", "1202", "CFOP da devolução dentro da UF" },
        { "DEVOL_CFOP_FORA", "2202", "CFOP da devolução de outra UF" },
    } };

// A refused record: its message on stderr, exit code 1.
int recusado(const std::exception& e)
{
    QTextStream(stderr) << MensagemDe(e) << Qt::endl;
    return 1;
}

// The fields, the certificate and the passwords are all in the row before doGravar, the one call
// here that saves, so a refusal on the way leaves no half-filled emitter behind. The session and
// the blank row are made outside the try: a database that does not open is not reported as a
// refused record.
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
            // The row receives the content of the file and not its path, so the PFX need not stay
            // on the disk afterwards.
            const QByteArray dados = f.readAll();
            cds.FieldByName(QStringLiteral("CERTIFICADO")).SetValue(dados);
            cds.FieldByName(QStringLiteral("TIPO_CERTIFICADO")).SetValue(QStringLiteral("A1"));
            // The serial number is taken from the same bytes, opened with the password from the
            // environment. When the variable is not set, qEnvironmentVariable gives an empty
            // string, and that is the password passed on.
            cds.FieldByName(QStringLiteral("CERTIFICADO_NUMERO"))
                .SetValue(TServiceCertificado::doLerNumeroSerieA1(
                    dados, qEnvironmentVariable(qPrintable(SENHA_CERTIFICADO))));
        }
        // Asks whether the variable is set, so that without it the field keeps what doNovoRegistro
        // put there. This does not depend on --pfx: the password is stored even when no file was
        // given.
        if (qEnvironmentVariableIsSet(qPrintable(SENHA_CERTIFICADO)))
            cds.FieldByName(QStringLiteral("CERTIFICADO_SENHA"))
                .SetValue(qEnvironmentVariable(qPrintable(SENHA_CERTIFICADO)));
        if (qEnvironmentVariableIsSet(qPrintable(SENHA_SMTP)))
            cds.FieldByName(QStringLiteral("SMTP_SENHA")).SetValue(qEnvironmentVariable(qPrintable(SENHA_SMTP)));
        const int id = TServiceEmissor::doGravar(cds, true);
        QTextStream(stdout) << "Emissor gravado: " << id << Qt::endl;
        // Production is the default: say so, so that a trial run does not issue NF-e with fiscal value.
        if (TServiceEmissor::doAmbiente(cds) == QLatin1String("P"))
            QTextStream(stderr) << "AVISO: emissor " << id
                                << " criado em PRODUÇÃO (WS_TIPO_AMBIENTE P): as NF-e dele têm valor fiscal. Para "
                                   "testes, use --WS_TIPO_AMBIENTE H (homologação)."
                                << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        // Only EErro counts as a refusal. Another kind of exception leaves the handler and is left
        // to the caller, here and in the other commands.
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
        // Whatever was typed is reduced to one of two fixed words before it enters the filter
        // expression. "inativo" becomes INATIVO through toUpper and lists the inactive ones; any
        // other text, even a misspelt one, lists the active ones.
        cds.SetFilter(
            QStringLiteral("STATUS = '%1'").arg(status == QLatin1String("INATIVO") ? status : QStringLiteral("ATIVO")));
        // The filter is switched on after the query has filled the data set and before listar
        // walks it. Without --status it stays off and both kinds are printed.
        cds.SetFiltered(true);
    }
    // The environment and the series a new NF-e of the emitter gets (what "nfe ... --serie" takes).
    listar(cds,
        { QStringLiteral("ID_EMPRESA"), QStringLiteral("CNPJ"), QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("UF"),
            QStringLiteral("STATUS"), QStringLiteral("EMISSOR_PADRAO") },
        { { QStringLiteral("AMBIENTE"),
              [](const TClientDataSet& e) {
                  // Everything but P is shown as H. The value comes from the same doAmbiente that
                  // decides on the production warning in emitenteCriar, so the list and the
                  // warning agree.
                  return TServiceEmissor::doAmbiente(e) == QLatin1String("P") ? QStringLiteral("P (produção)")
                                                                              : QStringLiteral("H (homologação)");
              } },
            { QStringLiteral("SERIE_NFE"),
                [](const TClientDataSet& e) { return QString::number(TServiceEmissor::doSerieNovaNfe(e)); } } });
    return 0;
}

int clienteCriar(const QStringList& aArgs)
{
    TSessao s;
    const int emitente = TComandoCli::Emissor(aArgs, s.dm);
    // Set before doNovoRegistro, so that the module already carries the emitter when the service
    // makes the blank row. doGravar gets the same id as an argument, and the two must not differ.
    s.dm.fIdEmpresaEmissora = emitente;
    TClientDataSet cds;
    TServiceCliente::doNovoRegistro(cds);
    try {
        preencher(aArgs, cds);
        // The texts returned belong to a record that was accepted: they are printed as warnings
        // and the exit code stays 0. A refusal arrives as EErro instead.
        for (const QString& aviso : TServiceCliente::doGravar(cds, true, emitente))
            QTextStream(stderr) << "AVISO: " << aviso << Qt::endl;
        // The id is read back from the row after saving, whereas the emitter and the nature get
        // theirs as the result of doGravar.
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
    // The query below takes no emitter as an argument, so the module is the only way this handler
    // passes on the choice made with --emitente.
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
        // Follows the steps of clienteCriar, but prints no warnings: the product is either saved
        // or refused with EErro.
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
    // As in clienteListar, the emitter has to be in the module before the query runs.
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
    // Checked before the session is opened, so a wrong call ends with the usage text and without
    // touching the database.
    if (arquivos.size() != 1)
        throw EErro(QStringLiteral("uso: notivo-cli ibpt carregar ARQUIVO.csv"));
    TSessao s;
    QTextStream out(stdout);
    TArquivoIbpt tabela;
    try {
        // Only the reading is inside the try. A file that is refused ends with exit code 1 before
        // anything is written; an error during the load below leaves the handler as an exception.
        tabela = TServiceIbpt::doLerArquivo(arquivos.first());
    } catch (const EErro& e) {
        return recusado(e);
    }
    out << "Lidos " << tabela.Registros.size() << " registros (versão " << tabela.Versao << ")." << Qt::endl;
    const int total = static_cast<int>(tabela.Registros.size());
    // Called with the number of records done so far. When it is called for each record, a table of
    // 12000 prints at 5000, 10000 and 12000; the comparison with total gives the last line when
    // the size is not a multiple of 5000.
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
    // Both branches end with the same kind of bytes for doAtualizarTabela, so the file has to hold
    // the answer of the service as it was received. A missing file or a failed download is raised
    // outside the try below and goes to the caller.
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

int naturezaCriar(const QStringList& aArgs)
{
    TSessao s;
    TClientDataSet cds;
    TServiceNaturezaOperacao::doNovoRegistro(cds);
    try {
        // The description as the one argument, or as --DESCRICAO like any other field (every --CAMPO takes a value).
        QStringList posicionais;
        // Separates the words by one rule, that each word with dashes takes the next one with it,
        // because the column names are not in a fixed list. "VENDA --json a.json" leaves VENDA,
        // and "--DESCRICAO VENDA" leaves nothing.
        for (int i = 0; i < aArgs.size(); ++i) {
            if (aArgs.at(i).startsWith(QLatin1String("--")))
                ++i;
            else
                posicionais << aArgs.at(i);
        }
        // Without quotes, VENDA DE MERCADORIA arrives as three words. It is refused, so that VENDA
        // alone is not saved as the description.
        if (posicionais.size() > 1)
            throw EErro(QStringLiteral("Informe a descrição entre aspas: natureza criar \"VENDA DE MERCADORIA\""));
        if (posicionais.size() == 1)
            cds.FieldByName(QStringLiteral("DESCRICAO")).SetValue(posicionais.first());
        // Runs after the single argument has been set, so a DESCRICAO from the JSON file or from
        // an option replaces it.
        preencher(aArgs, cds);
        const int id = TServiceNaturezaOperacao::doGravar(cds, true);
        QTextStream(stdout) << "Natureza gravada: " << id << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        return recusado(e);
    }
}

int naturezaListar(const QStringList& aArgs)
{
    TSessao s;
    TClientDataSet cds;
    // No emitter is chosen for this list, unlike the ones for customers and products, and
    // --emitente is not read.
    TServiceNaturezaOperacao::doConsultar(TComandoCli::Opcao(aArgs, QStringLiteral("--termo")).toUpper(), cds);
    listar(cds, { QStringLiteral("ID_NATOPERACAO"), QStringLiteral("DESCRICAO") });
    return 0;
}

// These objects are built during static initialisation, before main runs, and are the only link to
// the handlers, which nothing else here calls. The second argument is the usage text, so it has to
// follow the options the handler really reads.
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
const TRegistroComando r9(QStringLiteral("natureza criar"),
    QStringLiteral("DESCRICAO  (ou --DESCRICAO TEXTO; a natureza da operação que as NF-e levam, até 60 caracteres)"),
    naturezaCriar);
const TRegistroComando r10(QStringLiteral("natureza listar"), QStringLiteral("[--termo TEXTO]"), naturezaListar);
// Repeats the command name given to r1; the two texts must stay the same for the details to belong
// to that command. The lambda captures nothing and reads the table only when it is called.
const TDetalheComando d1(QStringLiteral("emitente criar"), [] { return TextoAjuda(AJUDA_EMITENTE); });
const TDetalheComando d3(QStringLiteral("cliente criar"), [] { return TextoAjuda(AJUDA_CLIENTE); });
const TDetalheComando d5(QStringLiteral("produto criar"), [] { return TextoAjuda(AJUDA_PRODUTO); });
const TRegistroComando r7(QStringLiteral("ibpt carregar"), QStringLiteral("ARQUIVO.csv"), ibptCarregar);
const TRegistroComando r8(QStringLiteral("cclasstrib atualizar"),
    QStringLiteral("[--arquivo RESPOSTA.json]  (sem arquivo: baixa de PARAMETROS/REST_API_BASE)"),
    cclasstribAtualizar);

} // namespace ComandosCadastros
