#include "TAlertaBackendQt.h"
#include "TAplicacao.h"
#include "TImpressaoDANFEQt.h"
#include "TfrmPrincipal.h"
#include "core/EErro.h"
#include "core/TInterrupcao.h"
#include "core/TSegundoPlano.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/forms/TFiltroCombos.h"
#include "update/TTrocaExecutavel.h"

#include <QApplication>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Notivo"));
    // SIGTERM (the session ending, a service manager) and SIGINT end the program: every event loop is left,
    // open dialogs included, and an open transaction rolls back with the process. The embedded database
    // engine replaces these handlers when it loads; the watcher puts them back, and ends the process itself
    // should the loops not be left within the grace time.
    TInterrupcao::DefinirPrograma("notivo");
    TInterrupcao::Instalar(5000);
    QTimer parada;
    QObject::connect(&parada, &QTimer::timeout, [] {
        if (TInterrupcao::Solicitada())
            QCoreApplication::exit(TInterrupcao::CodigoSaida());
    });
    parada.start(200);
    TAplicacao::doInstalaRelatorioFalha();
    TAplicacao::doInstalaTraducoes();
    TFiltroCombos::doInstalar();
    auto alertas = std::make_shared<TAlertaBackendQt>();
    TfrmWindowsAlert::doInstalaBackend(alertas);
    TFiscalDANFE::InstalarImpressao(std::make_shared<TImpressaoDANFEQt>());
    TAplicacao::doRegistraFormularios();
    TTrocaExecutavel::doConfirmaInicio();
    TAplicacao::doInstalaAtualizacoes();

    std::unique_ptr<TdmDados> dmDados;
    try {
        dmDados = std::make_unique<TdmDados>();
    } catch (const std::exception& e) {
        QTextStream(stderr) << "Notivo: " << MensagemDe(e) << Qt::endl;
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return 1;
    }

    if (!TAplicacao::doIniciar()) {
        TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaGravador>());
        if (!TInterrupcao::Solicitada())
            return 1;
        TInterrupcao::doAvisar();
        return TInterrupcao::CodigoSaida();
    }
    QThread::msleep(400);
    TAplicacao::doOfereceRelatoriosFalha();

    int resultado = 0;
    {
        TfrmPrincipal frmPrincipal;
        frmPrincipal.show();
        resultado = QApplication::exec();
    }
    // The windows go with the application object: later messages go to the console.
    auto console = std::make_shared<TAlertaGravador>();
    console->EscreverNoConsole = true;
    TfrmWindowsAlert::doInstalaBackend(console);
    // A request still in flight (its time limit bounds it) ends before the program's statics go.
    AguardarSegundoPlano(15000);
    if (TInterrupcao::Solicitada()) {
        TInterrupcao::doAvisar();
        return TInterrupcao::CodigoSaida();
    }
    return resultado;
}
