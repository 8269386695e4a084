#include "TAplicacao.h"

#include "TfrmPrincipal.h"
#include "TfrmSplash.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "data/TdmDados.h"
#include "registries/forms/TfrmCfopConsulta.h"
#include "registries/forms/TfrmMensagemRodapeConsulta.h"
#include "registries/forms/TfrmNaturezaOperacaoConsulta.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"
#include "registries/forms/TfrmUnidadeMedidaConsulta.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void TAplicacao::doInstalaTraducoes()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString pasta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* nome : { "qtbase_pt_BR", "qt_pt_BR" }) {
        auto* tradutor = new QTranslator(qApp);
        if (tradutor->load(QLatin1String(nome), pasta))
            QApplication::installTranslator(tradutor);
        else
            delete tradutor;
    }
}

void TAplicacao::doRegistraFormularios()
{
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmCfopConsulta"), [](QWidget* aPai) { return new TfrmCfopConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(QStringLiteral("frmNaturezaOperacaoConsulta"),
        [](QWidget* aPai) { return new TfrmNaturezaOperacaoConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(QStringLiteral("frmMensagemRodapeConsulta"),
        [](QWidget* aPai) { return new TfrmMensagemRodapeConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmUnidadeMedidaConsulta"), [](QWidget* aPai) { return new TfrmUnidadeMedidaConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(QStringLiteral("frmTransportadoraConsulta"),
        [](QWidget* aPai) { return new TfrmTransportadoraConsulta(aPai); });
}

bool TAplicacao::doIniciar(QStringList* aHistorico)
{
    TfrmSplash splash;
    splash.show();
    const bool continua = splash.FormActivate();
    splash.repaint();
    if (aHistorico)
        *aHistorico = splash.fHistorico;
    THelperSystem::doSleepNoFreeze(0);
    splash.hide();
    return continua;
}
