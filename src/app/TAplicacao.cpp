#include "TAplicacao.h"

#include "TfrmConfiguracao.h"
#include "TfrmPrincipal.h"
#include "TfrmSplash.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TFactoryConexao.h"
#include "data/TdmDados.h"
#include "nfe/forms/TfrmNfeCadastro.h"
#include "nfe/forms/TfrmNfeConsulta.h"
#include "registries/forms/THelperErroBanco.h"
#include "registries/forms/TfrmCfopConsulta.h"
#include "registries/forms/TfrmMensagemRodapeConsulta.h"
#include "registries/forms/TfrmNaturezaOperacaoConsulta.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"
#include "registries/forms/TfrmUnidadeMedidaConsulta.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

std::function<void()> TAplicacao::fAbreConfiguracao = [] {
    TfrmConfiguracao frm;
    frm.exec();
};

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
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmNfeConsulta"), [](QWidget* aPai) { return new TfrmNfeConsulta(aPai); });
    // the NF-e list opens the entry window for a new NF-e and for the one on its current row
    TfrmNfeConsulta::AbrirNovaNfe = [](QWidget* aPai) { return TfrmNfeCadastro::doNovaNfe(aPai); };
    TfrmNfeConsulta::AbrirNfe
        = [](int aNumero, int aSerie, const QString& aAmbiente, bool aSomenteLeitura, QWidget* aPai) {
              return TfrmNfeCadastro::doAbrirNfe(aNumero, aSerie, aAmbiente, aPai, aSomenteLeitura);
          };
}

bool TAplicacao::doIniciar(QStringList* aHistorico)
{
    for (;;) {
        // Columns that code expects, whatever the script state (shows its own error) — only when the
        // database opens: otherwise the start-up steps say why, in the user's words.
        if (TdmDados* dm = TdmDados::Instancia()) {
            bool abriu = false;
            try {
                dm->fConexao->Conectar();
                abriu = true;
            } catch (const std::exception&) {
            }
            if (abriu)
                Tdm::doAtualizacaoVersao3000();
        }
        TfrmSplash splash;
        splash.show();
        const bool continua = splash.FormActivate();
        splash.repaint();
        if (aHistorico)
            *aHistorico << splash.fHistorico;
        THelperSystem::doSleepNoFreeze(0);
        splash.hide();
        if (continua)
            return true;
        const QString motivo = splash.doMotivoFalha();
        QTextStream(stderr) << "Notivo: " << (motivo.isEmpty() ? splash.fHistorico.join(QStringLiteral(" | ")) : motivo)
                            << Qt::endl;
        THelperErroBanco::doRegistra(QStringLiteral("[INICIAR] ") + motivo);
        if (motivo.isEmpty()
            || TfrmWindowsAlert::doExibeConfirmationWarning(QStringLiteral("ERRO AO INICIAR"),
                   motivo + QStringLiteral("\r\n\r\nDeseja abrir as Configurações para corrigir ?"))
                != TModalResult::mrYes)
            return false;
        fAbreConfiguracao();
        // The next try uses what was saved.
        if (TdmDados* dm = TdmDados::Instancia()) {
            try {
                dm->fConexao = TFactoryConexao::New();
            } catch (const std::exception& e) {
                TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
                return false;
            }
        }
    }
}
