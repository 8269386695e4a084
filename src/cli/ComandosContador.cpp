// The accountant's monthly package from the command line:
//   notivo-cli contador pacote --mes M --ano A --saida PASTA [--enviar] [--emitente ID] [--para E] [--copia E]
// Builds what the accountant window sends (the month's zips per folder and the report PDFs) for the emitter
// in use (--emitente ID, else the default one), copies every file into PASTA and prints their paths; with
// --enviar it also e-mails them to the emitter's accountant (or --para) with the emitter's SMTP settings.
// Exit 0 when done, 1 when the month has nothing to send, 2 on any other failure.

#ifdef NOTIVO_COM_NFE

#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TdmDados.h"
#include "nfe/TServiceContador.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosContador {

int Pacote(const QStringList& aArgs)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString uso = QStringLiteral(
        "uso: notivo-cli contador pacote --mes M --ano A --saida PASTA [--enviar] [--emitente ID] [--para E-MAIL] "
        "[--copia E-MAIL]");
    try {
        if (!TComandoCli::TemOpcao(aArgs, QStringLiteral("--mes"))
            || !TComandoCli::TemOpcao(aArgs, QStringLiteral("--ano"))
            || TComandoCli::Opcao(aArgs, QStringLiteral("--saida")).trimmed().isEmpty()) {
            err << uso << Qt::endl;
            return 2;
        }
        const int mes = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--mes"));
        const int ano = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--ano"));
        const QString saida = QDir::cleanPath(TComandoCli::Opcao(aArgs, QStringLiteral("--saida")).trimmed());
        if (!QDir().mkpath(saida))
            throw EErro(QStringLiteral("Não foi possível criar a pasta: ") + saida);

        TdmDados dados;
        dados.doCarregaEmissores();
        dados.fIdEmpresaEmissora = TComandoCli::Emissor(aArgs, dados);
        const auto progresso = [&](const QString& aTexto) { err << aTexto << Qt::endl; };

        QStringList anexos;
        try {
            anexos = TServiceContador::doMontarPacoteMensal(mes, ano, saida, progresso);
        } catch (const EErro& e) {
            if (e.Mensagem() == QStringLiteral("Não existem dados para o período !")) {
                err << e.Mensagem() << Qt::endl;
                return 1;
            }
            throw;
        }
        if (anexos.isEmpty()) {
            err << "Não existem arquivos para o período !" << Qt::endl;
            return 1;
        }
        // The zips stay in the month's folders (as the window leaves them) and a copy goes to PASTA.
        QStringList entregues;
        for (const QString& a : std::as_const(anexos)) {
            const QString destino = QDir(saida).filePath(QFileInfo(a).fileName());
            if (QFileInfo(a).absoluteFilePath() != QFileInfo(destino).absoluteFilePath()) {
                QFile::remove(destino);
                if (!QFile::copy(a, destino))
                    throw EErro(QStringLiteral("Não foi possível copiar %1 para %2").arg(a, saida));
            }
            entregues << destino;
            out << destino << "\n";
        }
        out.flush();
        if (TComandoCli::TemOpcao(aArgs, QStringLiteral("--enviar"))) {
            TServiceContador::TDadosEmail dadosEmail = TServiceContador::doDadosPropostos();
            const QString para = TComandoCli::Opcao(aArgs, QStringLiteral("--para")).trimmed();
            if (!para.isEmpty())
                dadosEmail.Para = para.toLower();
            dadosEmail.Copia = TComandoCli::Opcao(aArgs, QStringLiteral("--copia")).trimmed().toLower();
            TServiceContador::doEnviar(dadosEmail, anexos, progresso);
            out << "E-mail enviado com sucesso para " << dadosEmail.Para << Qt::endl;
        }
        return 0;
    } catch (const std::exception& e) {
        err << MensagemDe(e) << Qt::endl;
        return 2;
    }
}

const TRegistroComando registro(QStringLiteral("contador pacote"),
    QStringLiteral("--mes M --ano A --saida PASTA [--enviar] [--emitente ID] [--para E-MAIL] [--copia E-MAIL]: "
                   "pacote mensal do contador (zips e relatórios em PDF), opcionalmente enviado por e-mail"),
    Pacote,
    true);

} // namespace ComandosContador

#endif
