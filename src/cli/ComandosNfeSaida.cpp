// What leaves the system of a stored NF-e of the emitter in use (--emitente ID, else the default one):
// "nfe danfe NUMERO --serie S [--saida ARQUIVO.pdf]" (the DANFE by the NF-e's status, as the list window
// prints it) and "nfe email NUMERO --serie S --para ENDEREÇO [--copia ENDEREÇOS]" (the client e-mail with the
// DANFE, the XML and the PDFs of its events, through the emitter's SMTP settings) and "nfe xml NUMERO --serie S
// [--saida ARQUIVO]" (the XML as the list window exports it).

#ifdef NOTIVO_COM_NFE

#include "ComandosNfeSaida.h"

#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TdmDados.h"
#include "nfe/TSaidaNfe.h"
#include "nfe/TdmNFe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosNfeSaida {

const QStringList COM_VALOR = { QStringLiteral("--serie"), QStringLiteral("--emitente"), QStringLiteral("--saida"),
    QStringLiteral("--para"), QStringLiteral("--copia") };

// Dialogs and status steps of the routines go to stderr.
class TInterfaceConsole : public iNfeInterface
{
public:
    void doMostrarStatus(const QString&, const QString&) override { }
    void doFecharStatus() override { }
    void doMensagem(TTipoAvisoNfe, const QString& aTitulo, const QString& aTexto) override
    {
        QTextStream(stderr) << "[" << aTitulo << "]\n"
                            << QString(aTexto).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
    }
};

struct TSessao
{
    TSessao(const QStringList& aArgs, const QString& aUso)
    {
        const QStringList pos = TComandoCli::Posicionais(aArgs, COM_VALOR);
        bool ok = false, okSerie = false;
        numero = pos.size() == 1 ? pos.first().toInt(&ok) : 0;
        serie = TComandoCli::Opcao(aArgs, QStringLiteral("--serie")).toInt(&okSerie);
        if (!ok || numero <= 0 || !okSerie || serie < 0)
            throw EErro(QStringLiteral("uso: notivo-cli ") + aUso);
        TComandoCli::AlertasNoConsole();
        dados.doCarregaEmissores();
        dados.fIdEmpresaEmissora = TComandoCli::Emissor(aArgs, dados);
        dm.SenhaCertificadoPadrao = qEnvironmentVariable("NOTIVO_CERT_SENHA");
        dm.doCarregaEmissor();
        ambiente = dm.cdsEmissor.FieldByName(QStringLiteral("WS_TIPO_AMBIENTE")).AsString().trimmed().toUpper()
                == QLatin1String("P")
            ? QStringLiteral("P")
            : QStringLiteral("H");
    }
    int numero = 0;
    int serie = 0;
    TdmDados dados;
    TInterfaceConsole console;
    TdmNFe dm { &console };
    TSaidaNfe saida { dm };
    QString ambiente;
};

int Email(const QStringList& aArgs)
{
    const QString uso
        = QStringLiteral("nfe email NUMERO --serie S --para ENDEREÇO [--copia ENDEREÇOS] [--emitente ID]");
    TSessao s(aArgs, uso);
    const QString para = TComandoCli::Opcao(aArgs, QStringLiteral("--para")).trimmed();
    if (para.isEmpty() || para.startsWith(QLatin1String("--")))
        throw EErro(QStringLiteral("uso: notivo-cli ") + uso);
    s.saida.OnProgresso = [](const QString& aTexto) { QTextStream(stderr) << aTexto << Qt::endl; };
    s.saida.doEnviarEmailAutomatico(
        s.numero, s.serie, s.ambiente, QString(), TComandoCli::Opcao(aArgs, QStringLiteral("--copia")), para);
    QTextStream(stdout) << "E-mail enviado com sucesso !" << Qt::endl;
    return 0;
}

// The XML the list window's "Exportar XML" writes: the stored nfeProc byte for byte, or, for an NF-e still in
// typing, the document assembled from its records (not signed). To standard output without --saida.
int Xml(const QStringList& aArgs)
{
    TSessao s(aArgs, QStringLiteral("nfe xml NUMERO --serie S [--saida ARQUIVO] [--emitente ID]"));
    const TLinhaNfe linha = TSaidaNfe::doLinhaNfe(s.numero, s.serie, s.ambiente);
    const QString saida = TComandoCli::Opcao(aArgs, QStringLiteral("--saida"));
    if (!saida.isEmpty()) {
        s.saida.doExportarXMLNFe(linha.Numero, linha.Serie, linha.CodigoCliente, linha.Ambiente, saida, linha.Situacao);
        QTextStream(stdout) << saida << Qt::endl;
        return 0;
    }
    QTemporaryDir pasta;
    if (!pasta.isValid())
        throw EErro(QStringLiteral("Não foi possível criar uma pasta temporária: ") + pasta.errorString());
    const QString arquivo = pasta.filePath(QStringLiteral("nfe.xml"));
    s.saida.doExportarXMLNFe(linha.Numero, linha.Serie, linha.CodigoCliente, linha.Ambiente, arquivo, linha.Situacao);
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Não foi possível ler o XML exportado: ") + f.errorString());
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(f.readAll()) < 0 || !out.flush())
        throw EErro(QStringLiteral("Não foi possível escrever o XML na saída."));
    return 0;
}

const TRegistroComando registroXml(QStringLiteral("nfe xml"),
    QStringLiteral("NUMERO --serie S [--saida ARQUIVO] [--emitente ID]: o XML da NF-e (o nfeProc gravado, byte a "
                   "byte; em digitação, o documento montado, sem assinatura); sem --saida, na saída padrão"),
    Xml,
    true);

const TRegistroComando registroEmail(QStringLiteral("nfe email"),
    QStringLiteral("NUMERO --serie S --para ENDEREÇO [--copia ENDEREÇOS] [--emitente ID]: envia a NF-e ao cliente "
                   "(DANFE, XML e PDFs dos eventos)"),
    Email,
    true);

} // namespace ComandosNfeSaida

int DanfeDoBanco(const QStringList& aArgs)
{
    ComandosNfeSaida::TSessao s(aArgs,
        QStringLiteral("nfe danfe NUMERO --serie S [--saida ARQUIVO.pdf] [--emitente ID]  |  nfe danfe --xml ARQUIVO"));
    const TLinhaNfe linha = TSaidaNfe::doLinhaNfe(s.numero, s.serie, s.ambiente);
    const QStringList arquivos = s.saida.doGerarPdfDanfe(linha, TComandoCli::Opcao(aArgs, QStringLiteral("--saida")));
    QTextStream out(stdout);
    for (const QString& a : arquivos)
        out << a << "\n";
    return 0;
}

#endif
