// Updates from the command line: the same engine as the start-up check and the update centre, against the
// server of PARAMETROS/SERVIDOR_ATUALIZACAO.
#ifdef NOTIVO_COM_UPDATE
#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TServiceLogAtualizacao.h"
#include "data/TdmDados.h"
#include "update/TServiceAtualizacaoBanco.h"
#include "update/TSistemaAtualizacao.h"

#include <QTextStream>
#include <memory>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosAtualizacao {

// Checks for updates and installs them from the command line; the commands exist only in builds
// that define NOTIVO_COM_UPDATE. Each handler builds a TExecucao on its stack, whose constructor
// ties the update engine to the console and tries to open the database. The handler then makes one
// engine call and turns the engine's failure flags into exit code 0 or 1. Scripts for the database
// come back through the callback set in the constructor, which refuses them while dm is empty.
struct TExecucao
{
    TExecucao(const QStringList& aArgs)
    {
        TComandoCli::AlertasNoConsole();
        motor = TSistemaAtualizacao::New(TSistema::tsOsprey);
        motor->SetEventoLog([](const QString& t) { QTextStream(stderr) << t << Qt::endl; });
        motor->SetEventoReport([](const QString& t) { QTextStream(stdout) << t.trimmed() << Qt::endl; });
        motor->SetForcarAtualizacaoGeral(TComandoCli::TemOpcao(aArgs, QStringLiteral("--forcar")));
        // Without a database only the files are checked; the schema then counts as outdated.
        try {
            dm = std::make_unique<TdmDados>();
            motor->SetVersaoBanco(TServiceAtualizacaoBanco::doVersaoBanco());
        } catch (const std::exception& e) {
            QTextStream(stderr) << "Banco de dados indisponível: " << MensagemDe(e) << Qt::endl;
            // Also reached when the database opened but its version could not be read, so the
            // callback below never runs a script against an unknown version.
            dm.reset();
        }
        // The lambda captures this, so the object must stay where it was built. Failures are
        // reported by returning false, not by throwing through the engine.
        motor->SetEventoUpdateBD([this](const QStringList& aLinhas, const QString& aVersao) {
            if (!dm) {
                QTextStream(stdout) << "[Erro ao Executar Instrução SQL] banco de dados indisponível" << Qt::endl;
                return false;
            }
            try {
                TServiceAtualizacaoBanco::doExecutarVersao(aLinhas, aVersao);
                if (!aLinhas.isEmpty())
                    QTextStream(stderr) << "Versão " << aVersao << " aplicada no banco de dados." << Qt::endl;
                return true;
            } catch (const std::exception& e) {
                QTextStream(stdout) << MensagemDe(e) << Qt::endl;
                return false;
            }
        });
    }
    std::unique_ptr<TdmDados> dm;
    // Declared after dm and so destroyed first, while the module its callback checks still exists.
    std::unique_ptr<TSistemaAtualizacao> motor;
};

int verificar(const QStringList& aArgs)
{
    TExecucao e(aArgs);
    e.motor->RelatorioAtualizacaoPendente(true);
    return e.motor->Falhou() ? 1 : 0;
}

int aplicar(const QStringList& aArgs)
{
    TExecucao e(aArgs);
    const bool trocou = e.motor->ExecutarAtualizacaoComIni(true);
    if (trocou)
        QTextStream(stdout) << "Executável atualizado: reinicie o programa." << Qt::endl;
    // Either flag gives 1, even when the executable was replaced and the restart message has been
    // printed.
    return e.motor->Falhou() || e.motor->FalhouBanco() ? 1 : 0;
}

const TRegistroComando regVerificar(QStringLiteral("atualizar verificar"),
    QStringLiteral("[--forcar]  o que o servidor de atualização oferece"),
    verificar);
const TRegistroComando regAplicar(QStringLiteral("atualizar aplicar"),
    QStringLiteral("[--forcar]  baixa, confere e instala as atualizações pendentes"),
    aplicar);

} // namespace ComandosAtualizacao
#endif
