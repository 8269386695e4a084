// SEFAZ web-service commands: "sefaz status", "sefaz autorizar", "sefaz consultar", "sefaz cancelar",
// "sefaz cce", "sefaz inutilizar". Each prints the authority's cStat and xMotivo (and the protocol) and
// exits 0 only on success (1 when the authority refused, 2 on any other failure). The password of the
// PFX or the PIN of the token comes only from NOTIVO_CERT_SENHA.

#include "TComandoCli.h"
#include "core/EErro.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/ws/TDFeHttpCurl.h"
#include "fiscal/ws/TWebServices.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosSefaz {

// Options followed by a value. Posicionais needs this list to tell such a value from a real
// argument: a new option with a value left out of it would have its value counted as a file or
// key, and the checks for exactly one argument would fail. --sincrono is absent because it is a
// switch.
const QStringList OPCOES_COM_VALOR = { QStringLiteral("--uf"), QStringLiteral("--ambiente"), QStringLiteral("--pfx"),
    QStringLiteral("--serie"), QStringLiteral("--modulo"), QStringLiteral("--servicos"), QStringLiteral("--ca"),
    QStringLiteral("--schemas"), QStringLiteral("--timeout"), QStringLiteral("--saida"), QStringLiteral("--protocolo"),
    QStringLiteral("--justificativa"), QStringLiteral("--sequencia"), QStringLiteral("--correcao"),
    QStringLiteral("--cnpj"), QStringLiteral("--ano"), QStringLiteral("--inicial"), QStringLiteral("--final"),
    QStringLiteral("--certificado-serie"), QStringLiteral("--raizes") };

QString Opcao(const QStringList& aArgs, const char* aNome, const QString& aPadrao = QString())
{
    return TComandoCli::Opcao(aArgs, QLatin1String(aNome), aPadrao);
}

// An option that is absent and one given with an empty value end the same way, with a message that
// names the option.
QString Obrigatoria(const QStringList& aArgs, const char* aNome)
{
    const QString v = Opcao(aArgs, aNome);
    if (v.isEmpty())
        throw EErro(QStringLiteral("Informe ") + QLatin1String(aNome));
    return v;
}

// The whole text must be an integer that fits an int, so "12a" is refused. The range is not
// checked here: zero and negative numbers are passed on to the caller.
int Inteiro(const QStringList& aArgs, const char* aNome)
{
    bool ok = false;
    const int v = Obrigatoria(aArgs, aNome).toInt(&ok);
    if (!ok)
        throw EErro(QStringLiteral("Valor inválido em ") + QLatin1String(aNome));
    return v;
}

// --timeout: whole milliseconds, positive and not above the transport's maximum (a value that removed
// every limit would let a silent server hold the command forever).
int TimeOut(const QStringList& aArgs)
{
    // Parsed as a 64-bit number so that a value too large for int, such as 3000000000, still
    // converts and is then caught by the range test. The cast at the end is reached only by values
    // within the limit. The message quotes at most 40 characters of what was typed.
    const QString texto = Opcao(aArgs, "--timeout", QStringLiteral("30000")).trimmed();
    bool ok = false;
    const qlonglong valor = texto.toLongLong(&ok);
    if (!ok || valor <= 0 || valor > TDFeHttpCurl::TIMEOUT_MAXIMO)
        throw EErro(QStringLiteral("--timeout inválido (\"%1\"): informe um número inteiro de milissegundos de 1 a %2")
                        .arg(texto.left(40))
                        .arg(TDFeHttpCurl::TIMEOUT_MAXIMO));
    return static_cast<int>(valor);
}

// The component configured from the common options.
// In "inutilizar" --serie is the NF-e series; the token certificate is then named by --certificado-serie.
void Configurar(TFiscalNFe& aNFe, const QStringList& aArgs, bool aSerieEhCertificado = true)
{
    auto& c = aNFe.Configuracoes;
    c.WebServices.UF = Opcao(aArgs, "--uf", QStringLiteral("SP")).toUpper();
    // The state is checked right after it is set, because a code of 0 marks a name that the
    // component does not know.
    if (c.WebServices.UFCodigo() == 0)
        throw EErro(QStringLiteral("UF inválida: ") + c.WebServices.UF);
    // Only P selects production. A missing option or any other text leaves the command in
    // homologation.
    const QString amb = Opcao(aArgs, "--ambiente", QStringLiteral("H")).toUpper();
    c.WebServices.Ambiente = amb == QLatin1String("P") ? taProducao : taHomologacao;
    c.WebServices.TimeOut = TimeOut(aArgs);
    c.Arquivos.IniServicos = Opcao(aArgs, "--servicos");
    // Paths given on the command line are the user's, from the current folder.
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--schemas")))
        c.Arquivos.PathSchemas = QFileInfo(Opcao(aArgs, "--schemas")).absoluteFilePath();
    // The component's own saving is switched off; the commands write their result themselves
    // through Gravar, to a path they choose.
    c.Arquivos.Salvar = false;
    c.Arquivos.SalvarEvento = false;
    // A CA named here is trusted for the server's certificate and for the signatures alike; --raizes
    // replaces the ICP-Brasil folder for both.
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--ca"))) {
        c.WebServices.CAsExtras << Opcao(aArgs, "--ca");
        c.Certificados.CAsExtras << Opcao(aArgs, "--ca");
    }
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--raizes"))) {
        c.WebServices.ArquivoCA = Opcao(aArgs, "--raizes");
        c.Certificados.PastaRaizes = Opcao(aArgs, "--raizes");
    }
    const QString pfx = Opcao(aArgs, "--pfx");
    // The token certificate is looked up first in --certificado-serie and then, where the caller
    // allows it, in --serie. So "sefaz status --serie X" names a certificate, while "sefaz
    // inutilizar --serie 1" names the series of the notes.
    QString serie = Opcao(aArgs, "--certificado-serie");
    if (serie.isEmpty() && aSerieEhCertificado)
        serie = Opcao(aArgs, "--serie");
    // Together with the next test this demands exactly one source, so the choice between PFX and
    // serial number further down is never ambiguous.
    if (pfx.isEmpty() && serie.isEmpty())
        throw EErro(QStringLiteral("Informe o certificado: --pfx ARQUIVO ou --serie NUMERO_DE_SERIE"));
    if (!pfx.isEmpty() && !serie.isEmpty())
        throw EErro(QStringLiteral("Informe só um certificado: --pfx ARQUIVO ou --serie NUMERO_DE_SERIE"));
    auto& ssl = aNFe.SSL();
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--modulo")))
        ssl.SetModuloPKCS11(Opcao(aArgs, "--modulo"));
    if (!pfx.isEmpty())
        ssl.SetArquivoPFX(pfx);
    else
        ssl.SetNumeroSerie(serie);
    // The test is whether the variable exists, not whether it has content: a certificate with an
    // empty password needs the variable set to an empty value.
    if (!qEnvironmentVariableIsSet("NOTIVO_CERT_SENHA"))
        throw EErro(QStringLiteral("Informe a senha do certificado (ou o PIN do token) na variável de ambiente "
                                   "NOTIVO_CERT_SENHA"));
    ssl.SetSenha(qEnvironmentVariable("NOTIVO_CERT_SENHA"));
    // Comes last, once the web service, folder and certificate settings are all filled in; a
    // setting added to this function belongs above it.
    aNFe.AplicarConfiguracao();
}

// QSaveFile writes to a temporary file that replaces the target only on commit. If the open, the
// write or the commit fails, a file already at that path keeps its old content.
void Gravar(const QString& aArquivo, const QString& aTexto)
{
    QSaveFile f(aArquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(aTexto.toUtf8()) < 0 || !f.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo: ") + aArquivo);
}

void Imprimir(int aCStat, const QString& aMotivo, const QString& aProtocolo = QString())
{
    QTextStream out(stdout);
    out << "cStat: " << aCStat << "\n"
        << "xMotivo: " << aMotivo << "\n";
    if (!aProtocolo.isEmpty())
        out << "Protocolo: " << aProtocolo << "\n";
}

// Exit 1 only when the authority answered and refused; a failure before or without an answer (certificate,
// signature, schema, transport) is 2.
int Falha(const EFiscalNFe& e, bool aRecusada)
{
    QTextStream(stderr) << e.Mensagem() << "\n";
    return aRecusada ? 1 : 2;
}

// Executar's return value sets the exit code, but the answer is printed either way.
int Status(const QStringList& aArgs)
{
    TFiscalNFe nfe;
    Configurar(nfe, aArgs);
    auto& s = nfe.WebServices().StatusServico;
    const bool ok = s.Executar();
    Imprimir(s.cStat, s.xMotivo);
    return ok ? 0 : 1;
}

// Loads one NF-e from a file, sends it and stores the resulting XML. The answer can come from
// three places, the note itself, the query of the receipt or the sending of the lot, and the error
// path has to tell which of them spoke.
int Autorizar(const QStringList& aArgs)
{
    const QStringList pos = TComandoCli::Posicionais(aArgs, OPCOES_COM_VALOR);
    if (pos.size() != 1)
        throw EErro(QStringLiteral("uso: notivo-cli sefaz autorizar ARQUIVO [--sincrono] [--saida ARQUIVO] ..."));
    // The file is read before the certificate is configured, so a wrong path is reported without
    // asking for a password.
    const QByteArray xml = TFiscalXmlReader::LerArquivo(pos.first());
    TFiscalNFe nfe;
    Configurar(nfe, aArgs);
    // The reference points into the list held by nfe, so it must not outlive nfe. It is read again
    // after Enviar for the status and protocol.
    NotaFiscal& nota = nfe.NotasFiscais.LoadFromString(QString::fromUtf8(xml));
    try {
        nfe.Enviar(QStringLiteral("1"), false, TComandoCli::TemOpcao(aArgs, QStringLiteral("--sincrono")));
    } catch (const EFiscalNFe& e) {
        // 103 (lot received) and 105 (still processing) are not refusals: the receipt just ran out of attempts
        const auto& ws = nfe.WebServices();
        // Goes from the most specific answer to the least: the note's own, then the receipt's,
        // then the lot's. A cStat of 0 means that stage gave no answer, and when all three are 0
        // only the error text is printed.
        if (nota.cStat() != 0)
            Imprimir(nota.cStat(), nota.Msg(), nota.NFe.procNFe.nProt);
        else if (ws.Retorno.cStat != 0)
            Imprimir(ws.Retorno.cStat, ws.Retorno.xMotivo);
        else if (ws.Enviar.cStat != 0)
            Imprimir(ws.Enviar.cStat, ws.Enviar.xMotivo);
        // With the note at 0, the receipt at 105 and the lot at 103, no term is true and the exit
        // code is 2: the outcome is still open. If the lot itself came back with another code,
        // such as 225, the exit code is 1.
        return Falha(e,
            nota.cStat() != 0 || (ws.Retorno.cStat != 0 && ws.Retorno.cStat != 105)
                || (ws.Enviar.cStat != 0 && ws.Enviar.cStat != 103));
    }
    Imprimir(nota.cStat(), nota.Msg(), nota.NFe.procNFe.nProt);
    // The ID starts with the letters NFe, which mid(3) drops, so the default name is the access
    // key followed by "-procNFe.xml", in the current folder.
    const QString saida = Opcao(aArgs, "--saida", nota.NFe.infNFe.ID.mid(3) + QStringLiteral("-procNFe.xml"));
    // Written after the answer is printed, so if the file cannot be saved the user has already
    // seen the protocol.
    Gravar(saida, nota.XMLOriginal);
    QTextStream(stdout) << "Arquivo: " << saida << "\n";
    return 0;
}

int Consultar(const QStringList& aArgs)
{
    const QStringList pos = TComandoCli::Posicionais(aArgs, OPCOES_COM_VALOR);
    if (pos.size() != 1)
        throw EErro(QStringLiteral("uso: notivo-cli sefaz consultar CHAVE ..."));
    TFiscalNFe nfe;
    Configurar(nfe, aArgs);
    auto& c = nfe.WebServices().Consulta;
    // The key is passed on as typed; no check of its length or digits is made here.
    c.SetNFeChave(pos.first());
    const bool ok = c.Executar();
    Imprimir(c.cStat, c.xMotivo, c.Protocolo);
    return ok ? 0 : 1;
}

// Shared by "cancelar" and "cce", which differ in the usage text, the sequence number and the
// detail fields. It sends a lot holding a single event and returns 0 only when that event was
// registered.
int Evento(const QStringList& aArgs, TTipoEventoNFe aTipo)
{
    const QStringList pos = TComandoCli::Posicionais(aArgs, OPCOES_COM_VALOR);
    if (pos.size() != 1)
        throw EErro(aTipo == teCancelamento
                ? QStringLiteral("uso: notivo-cli sefaz cancelar CHAVE --protocolo NPROT --justificativa TEXTO ...")
                : QStringLiteral("uso: notivo-cli sefaz cce CHAVE --sequencia N --correcao TEXTO ..."));
    TFiscalNFe nfe;
    Configurar(nfe, aArgs);
    nfe.EventoNFe.Clear();
    nfe.EventoNFe.idLote = 1;
    TItemEvento& item = nfe.EventoNFe.Add();
    item.InfEvento.chNFe = pos.first();
    item.InfEvento.tpEvento = aTipo;
    item.InfEvento.dhEvento = QDateTime::currentDateTime();
    if (aTipo == teCancelamento) {
        // A cancellation always goes out with sequence 1, while a correction takes its number from
        // the user, since one NF-e can receive several.
        item.InfEvento.nSeqEvento = 1;
        item.InfEvento.detEvento.nProt = Obrigatoria(aArgs, "--protocolo");
        item.InfEvento.detEvento.xJust = Obrigatoria(aArgs, "--justificativa");
    } else {
        item.InfEvento.nSeqEvento = Inteiro(aArgs, "--sequencia");
        item.InfEvento.detEvento.xCorrecao = Obrigatoria(aArgs, "--correcao");
    }
    // Here cStat belongs to the lot. If it is not 0 the authority answered, so the exit code is 1;
    // if it is still 0, the failure came without an answer and the code is 2.
    try {
        nfe.EnviarEvento(1);
    } catch (const EFiscalNFe& e) {
        const auto& s = nfe.WebServices().EnvEvento;
        if (s.cStat != 0)
            Imprimir(s.cStat, s.xMotivo);
        return Falha(e, s.cStat != 0);
    }
    // The lot passing is not enough: the event carries its own answer, and that one is printed and
    // judged. The first element is the event added above, as the list was cleared before.
    const TRetInfEvento& r = nfe.EventoNFe.Evento.first().RetInfEvento;
    Imprimir(r.cStat, r.xMotivo, r.nProt);
    // Any code other than these three exits 1 even though no exception was thrown, and then no
    // file is written.
    const bool ok = r.cStat == 135 || r.cStat == 136 || r.cStat == 155;
    if (ok && TComandoCli::TemOpcao(aArgs, QStringLiteral("--saida")))
        Gravar(Opcao(aArgs, "--saida"), r.XML);
    return ok ? 0 : 1;
}

// Passes false to Configurar because --serie is the NF-e series here and must not be taken for a
// certificate.
int Inutilizar(const QStringList& aArgs)
{
    TFiscalNFe nfe;
    Configurar(nfe, aArgs, false);
    auto& ws = nfe.WebServices();
    try {
        // The options are read while the arguments are evaluated, so a missing one throws before
        // anything is sent. C++ does not fix that order, so with several missing, which one is
        // named first may vary.
        ws.Inutiliza(Obrigatoria(aArgs, "--cnpj"), Obrigatoria(aArgs, "--justificativa"), Inteiro(aArgs, "--ano"), 55,
            Inteiro(aArgs, "--serie"), Inteiro(aArgs, "--inicial"), Inteiro(aArgs, "--final"));
    } catch (const EFiscalNFe& e) {
        if (ws.Inutilizacao.cStat != 0)
            Imprimir(ws.Inutilizacao.cStat, ws.Inutilizacao.xMotivo, ws.Inutilizacao.Protocolo);
        return Falha(e, ws.Inutilizacao.cStat != 0);
    }
    Imprimir(ws.Inutilizacao.cStat, ws.Inutilizacao.xMotivo, ws.Inutilizacao.Protocolo);
    // Without --saida nothing is stored, unlike Autorizar, which falls back on a name made from
    // the key.
    if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--saida")))
        Gravar(Opcao(aArgs, "--saida"), ws.Inutilizacao.XML_ProcInutNFe);
    return 0;
}

// Must stay above the registrations: objects in one source file are initialized from top to
// bottom, and each registration below joins this text to its help. The limit shown for --timeout
// is typed by hand and has to follow TIMEOUT_MAXIMO.
const QString COMUNS
    = QStringLiteral("[--uf UF] [--ambiente P|H] (--pfx ARQUIVO | --serie SERIAL) [--servicos ARQUIVO] [--ca ARQUIVO] "
                     "[--raizes PASTA] [--schemas PASTA] [--timeout MS (1 a 120000)] [--certificado-serie SERIAL]");

TRegistroComando rStatus(
    QStringLiteral("sefaz status"), QStringLiteral("status do serviço da SEFAZ ") + COMUNS, Status);
TRegistroComando rAutorizar(QStringLiteral("sefaz autorizar"),
    QStringLiteral("ARQUIVO [--sincrono] [--saida ARQUIVO]: assina, valida e envia uma NF-e ") + COMUNS,
    Autorizar);
TRegistroComando rConsultar(
    QStringLiteral("sefaz consultar"), QStringLiteral("CHAVE: consulta o protocolo de uma NF-e ") + COMUNS, Consultar);
// The lambda fixes the event type, since a registered command receives only the argument list and
// Evento needs both.
TRegistroComando rCancelar(QStringLiteral("sefaz cancelar"),
    QStringLiteral("CHAVE --protocolo NPROT --justificativa TEXTO [--saida ARQUIVO] ") + COMUNS,
    [](const QStringList& a) { return Evento(a, teCancelamento); });
TRegistroComando rCCe(QStringLiteral("sefaz cce"),
    QStringLiteral("CHAVE --sequencia N --correcao TEXTO [--saida ARQUIVO] ") + COMUNS,
    [](const QStringList& a) { return Evento(a, teCCe); });
TRegistroComando rInutilizar(QStringLiteral("sefaz inutilizar"),
    QStringLiteral("--cnpj CNPJ --ano AA --serie N --inicial N --final N --justificativa TEXTO [--saida ARQUIVO] ")
        + COMUNS,
    Inutilizar);

} // namespace ComandosSefaz
