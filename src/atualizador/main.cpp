// The update tool: a small program beside the main one, so that it can replace the main program's file.
#include "app/TAlertaBackendQt.h"
#include "app/TAplicacao.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "update/forms/TfrmAtualizacao.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Notivo - Ferramenta de Atualização"));
    TAplicacao::doInstalaTraducoes();
    TfrmWindowsAlert::doInstalaBackend(std::make_shared<TAlertaBackendQt>());
    // The database is needed only for the update script; the tool opens without it.
    std::unique_ptr<TdmDados> dm;
    try {
        dm = std::make_unique<TdmDados>();
    } catch (const std::exception&) {
    }
    TfrmAtualizacao frm;
    frm.show();
    QObject::connect(&frm, &QDialog::finished, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
