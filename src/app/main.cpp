#include "TAlertaBackendQt.h"
#include "TAplicacao.h"
#include "TImpressaoDANFEQt.h"
#include "TfrmPrincipal.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/forms/TFiltroCombos.h"
#include "update/TTrocaExecutavel.h"

#include <QApplication>
#include <QTextStream>
#include <QThread>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Notivo"));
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
        return 1;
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
    return resultado;
}
