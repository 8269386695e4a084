// NF-e in typing from the command line: "nfe importar" turns drafts in JSON (from an ERP, a web shop, a
// script) into NF-e in status A with the entry windows' own services; "nfe listar" lists the NF-e of the
// emitter. Exit codes: 0 done, 1 a draft refused (its message), 2 a local failure (file, database).

#ifdef NOTIVO_COM_NFE

#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "nfe/TImportadorRascunhoNfe.h"
#include "nfe/TServiceNfeCadastro.h"
#include "nfe/TSituacaoNfe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosNfeDigitacao {

// The shared data module from String_Conexao.ini of the working folder, dialogs written to stderr.
struct TSessaoNfe
{
    // The dialog redirection comes before the emitters are loaded, so that an alert raised by that
    // load already goes to the console.
    TSessaoNfe()
    {
        TComandoCli::AlertasNoConsole();
        dm.doCarregaEmissores();
    }
    TdmDados dm;
};

// --emitente ID, else the only emitter, else the default one.
int Emitente(const QStringList& aArgs, TdmDados& aDm)
{
    return TComandoCli::Emissor(aArgs, aDm, QStringLiteral("Nenhum emissor cadastrado !"));
}

QString Dinheiro(double aValor)
{
    QString t = QString::number(aValor, 'f', 2);
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    return t;
}

// Reads and parses the whole document before opening the session, so a usage, file or syntax error
// returns 2 without touching the database. After that each draft stands alone: a refused one is
// counted and the loop goes on to the next.
int Importar(const QStringList& aArgs)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The option named here takes a value, which must not be counted as a second file. --json is a
    // plain switch and needs no entry.
    const QStringList arquivos = TComandoCli::Posicionais(aArgs, { QStringLiteral("--emitente") });
    if (arquivos.size() != 1) {
        err << "uso: notivo-cli nfe importar RASCUNHO.json [--emitente ID] [--json]" << Qt::endl;
        return 2;
    }
    QByteArray conteudo;
    // A single hyphen in place of the file name reads the draft from standard input, so another
    // program can pipe it in.
    if (arquivos.first() == QLatin1String("-")) {
        QFile entrada;
        if (!entrada.open(stdin, QIODevice::ReadOnly)) {
            err << "Não foi possível ler a entrada padrão." << Qt::endl;
            return 2;
        }
        conteudo = entrada.readAll();
    } else {
        QFile f(arquivos.first());
        if (!f.open(QIODevice::ReadOnly)) {
            err << "Arquivo não encontrado: " << arquivos.first() << Qt::endl;
            return 2;
        }
        conteudo = f.readAll();
    }
    bool lista = false;
    QJsonArray rascunhos;
    // The parser also sets lista, which later decides whether the answer is written for one draft
    // or for several. A document it rejects ends the command here with 2, before any draft is
    // tried.
    try {
        rascunhos = TImportadorRascunhoNfe::doLerDocumento(conteudo, lista);
    } catch (const EErro& e) {
        err << arquivos.first() << ": " << e.Mensagem() << Qt::endl;
        return 2;
    }

    TSessaoNfe sessao;
    const int emitente = Emitente(aArgs, sessao.dm);
    // The emitter goes into the data module before the query and the importer that follow. The
    // TB_IBPT rows are loaded once for the whole run, not once per draft.
    sessao.dm.fIdEmpresaEmissora = emitente;
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_IBPT"), sessao.dm.cdsIBPT);
    TImportadorRascunhoNfe importador(emitente);

    int recusados = 0;
    QJsonArray respostas;
    for (int i = 0; i < rascunhos.size(); ++i) {
        // The position passed on counts from 1, so the first draft of a list is number 1 and not
        // 0.
        const TResultadoRascunho r = importador.doImportar(rascunhos.at(i), i + 1);
        if (!r.Gravado)
            ++recusados;
        // Three ways to report: --json only collects the answer for later, a list gets one line
        // per draft (stdout when stored, stderr when refused), and a single draft gets its bare
        // error or a full summary with totals.
        if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--json"))) {
            respostas.append(r.doJson());
        } else if (lista) {
            (r.Gravado ? out : err) << r.doTexto() << Qt::endl;
        } else if (!r.Gravado) {
            err << r.Erro << Qt::endl;
        } else {
            // The number is padded with zeros to six digits, so 42 prints as 000042.
            out << QStringLiteral("NF-e %1 série %2 (%3) gravada em digitação: %4 %5")
                       .arg(r.Numero, 6, 10, QLatin1Char('0'))
                       .arg(r.Serie)
                       .arg(r.Ambiente == QLatin1String("P") ? QStringLiteral("produção")
                                                             : QStringLiteral("homologação"))
                       .arg(r.Itens)
                       .arg(r.Itens == 1 ? QStringLiteral("item") : QStringLiteral("itens"))
                << Qt::endl;
            // The name is left-aligned in 18 columns and the amount right-aligned in 14, so that
            // the totals line up.
            for (const auto& [nome, valor] : r.Totais)
                out << QStringLiteral("%1 %2").arg(nome, -18).arg(Dinheiro(valor), 14) << Qt::endl;
        }
    }
    // With --json nothing was printed inside the loop, so standard output holds one compact
    // document: an array when the input was a list, even a list of one, and a plain object
    // otherwise.
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--json")))
        out << (lista ? QJsonDocument(respostas) : QJsonDocument(respostas.first().toObject()))
                   .toJson(QJsonDocument::Compact)
            << Qt::endl;
    // The count goes to stderr to keep stdout to the lines of the stored drafts. With 5 drafts and
    // 2 refused it reads "3 de 5 rascunhos gravados."
    if (lista && !TComandoCli::TemOpcao(aArgs, QStringLiteral("--json")))
        err << QStringLiteral("%1 de %2 rascunhos gravados.").arg(rascunhos.size() - recusados).arg(rascunhos.size())
            << Qt::endl;
    // One refusal is enough for exit 1, even though the other drafts of the list remain stored; a
    // caller that sees 1 must not simply send the whole list again.
    return recusados > 0 ? 1 : 0;
}

// Checks --status and --limite before the session is opened, so a mistyped option costs no
// database access.
int Listar(const QStringList& aArgs)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString status = TComandoCli::Opcao(aArgs, QStringLiteral("--status")).trimmed().toUpper();
    // An empty status is let through to the query as it is; only a text that maps to no known
    // status is refused.
    if (!status.isEmpty() && TSituacaoNfe::doStatusNfe(status) == TStatusNfe::tnfNone) {
        err << "Status inválido: " << status << " (use A, E, C, T, D, P, I ou R)" << Qt::endl;
        return 2;
    }
    bool ok = true;
    // The default passes through the same conversion as a typed value. Text that is not an integer
    // and negative numbers are refused, while 0 is accepted and handed to doListar.
    const QString textoLimite = TComandoCli::Opcao(aArgs, QStringLiteral("--limite"), QStringLiteral("100"));
    const int limite = textoLimite.toInt(&ok);
    if (!ok || limite < 0) {
        err << "Limite inválido: " << textoLimite << Qt::endl;
        return 2;
    }
    TSessaoNfe sessao;
    sessao.dm.fIdEmpresaEmissora = Emitente(aArgs, sessao.dm);
    TClientDataSet cds;
    TServiceNfeCadastro::doListar(status, limite, cds);
    out << "NUMERO\tSERIE\tAMBIENTE\tSITUACAO\tEMISSAO\tCLIENTE\tVL_TOTAL_NF\tCHAVE_ACESSO" << Qt::endl;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        // Captures the data set by reference, so each call reads the row the loop is on at that
        // moment.
        const auto texto
            = [&](const char* aCampo) { return cds.FieldByName(QLatin1String(aCampo)).AsString().trimmed(); };
        // A null issue date is printed as an empty column, which keeps the later columns of the
        // tab-separated line in their places.
        const TField& emissao = cds.FieldByName(QStringLiteral("DT_EMISSAO"));
        out << QStringLiteral("%1").arg(cds.FieldByName(QStringLiteral("NUMERO")).AsInteger(), 6, 10, QLatin1Char('0'))
            << '\t' << texto("SERIE") << '\t' << texto("AMBIENTE")
            << '\t'
            // the letter first, as --status takes it: "E AUTORIZADA"
            << (texto("SITUACAO").toUpper() + QLatin1Char(' ') + TSituacaoNfe::doLegenda(texto("SITUACAO"))).trimmed()
            << '\t'
            << (emissao.IsNull() ? QString() : emissao.AsDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")))
            << '\t' << texto("NOME") << '\t' << Dinheiro(cds.FieldByName(QStringLiteral("VL_TOTAL_NF")).AsFloat())
            << '\t' << texto("CHAVE_ACESSO") << Qt::endl;
    }
    return 0;
}

// Constructing this namespace-level object ties the command words to their help text and function;
// no other code here calls Importar.
TRegistroComando gImportar(QStringLiteral("nfe importar"),
    QStringLiteral("RASCUNHO.json [--emitente ID] [--json]: grava NF-e em digitação a partir de rascunhos"),
    Importar);
TRegistroComando gListar(QStringLiteral("nfe listar"),
    QStringLiteral("[--status A|E|C|T|D|P|I|R] [--limite N] [--emitente ID]: lista as NF-e do emissor"),
    Listar);

} // namespace ComandosNfeDigitacao

#endif
