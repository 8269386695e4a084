#include "TAplicacao.h"

#include "TfrmConfiguracao.h"
#include "TfrmFundo.h"
#include "TfrmPrincipal.h"
#include "TfrmSplash.h"
#include "core/EErro.h"
#include "core/TApiRest.h"
#include "core/TEmailSmtp.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TRelatorioFalha.h"
#include "core/TSegundoPlano.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TConexaoBase.h"
#include "data/TFactoryConexao.h"
#include "data/TServiceLogAtualizacao.h"
#include "data/TdmDados.h"
#include "nfe/forms/TfrmContador.h"
#include "nfe/forms/TfrmNfeCadastro.h"
#include "nfe/forms/TfrmNfeConsulta.h"
#include "nfe/forms/TfrmNfeEmailCliente.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceEmissor.h"
#include "registries/forms/THelperErroBanco.h"
#include "registries/forms/TfrmCfopConsulta.h"
#include "registries/forms/TfrmClientesConsulta.h"
#include "registries/forms/TfrmCstCClassTribConsulta.h"
#include "registries/forms/TfrmEmissoresConsulta.h"
#include "registries/forms/TfrmIbptConsulta.h"
#include "registries/forms/TfrmMensagemRodapeConsulta.h"
#include "registries/forms/TfrmNaturezaOperacaoConsulta.h"
#include "registries/forms/TfrmProdutoConsulta.h"
#include "registries/forms/TfrmTransportadoraConsulta.h"
#include "registries/forms/TfrmUnidadeMedidaConsulta.h"
#include "update/TServiceAtualizacaoBanco.h"
#include "update/TSistemaAtualizacao.h"
#include "update/forms/TfrmAtualizacaoAutomatica.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTextStream>
#include <QTranslator>
#include <memory>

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
    TfrmNfeConsulta::EnviarEmail = &TfrmNfeEmailCliente::doEnviarEmail;
    // the accountant window is modal: it runs here and leaves no tab behind
    TfrmPrincipal::doRegistraFormulario(QStringLiteral("frmNfeEmailContador"), [](QWidget*) -> QWidget* {
        TfrmNfeEmailContador frm(QApplication::activeWindow());
        frm.exec();
        return nullptr;
    });
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmEmissoresConsulta"), [](QWidget* aPai) { return new TfrmEmissoresConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmClientesConsulta"), [](QWidget* aPai) { return new TfrmClientesConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmProdutoConsulta"), [](QWidget* aPai) { return new TfrmProdutoConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmIbptConsulta"), [](QWidget* aPai) { return new TfrmIbptConsulta(aPai); });
    TfrmPrincipal::doRegistraFormulario(
        QStringLiteral("frmCstCClassTribConsulta"), [](QWidget* aPai) { return new TfrmCstCClassTribConsulta(aPai); });

    // The cClassTrib table refreshed at start-up when 30 days old (nothing without internet): the download
    // runs in the background, the table is written in the application's thread when it arrives, and a failure
    // is one line at the foot of the main window.
    TfrmSplash::fAtualizaCClassTrib = [](TfrmSplash& aSplash) {
        if (!TServiceCstCClassTrib::PodeAtualizar())
            return;
        aSplash.doStatus(QStringLiteral("Atualizando Tabela CClassTrib ..."));
        EmSegundoPlano<QByteArray>(
            qApp,
            [] {
                if (!TApiRest::IsConfigurada()
                    || !THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()))
                    return QByteArray();
                return TServiceCstCClassTrib::doBaixarTabela();
            },
            [](const QByteArray& aJson, const QString& aErro) {
                QString erro = aErro;
                try {
                    if (erro.isEmpty() && !aJson.isEmpty())
                        TServiceCstCClassTrib::doAtualizarTabela(aJson);
                } catch (const std::exception& e) {
                    erro = MensagemDe(e);
                }
                if (erro.isEmpty())
                    return;
                THelperErroBanco::doRegistra(QStringLiteral("[ATUALIZAR CCLASSTRIB] ") + erro);
                if (TfrmPrincipal* p = TfrmPrincipal::frmPrincipal)
                    p->doMostraStatus(QStringLiteral("Erro ao atualizar a tabela CClassTrib: ") + erro);
            });
    };
    // The expiry of the selected emitter's certificate (the main window positions the emitter list on it).
    TfrmPrincipal::fLeValidadeCertificado = [] {
        TdmDados* dm = TdmDados::Instancia();
        return dm ? TServiceCertificado::doValidadeEmissor(dm->cdsEmissores) : QDate();
    };
    // A changed emitter list reaches the main window's selector, keeping the emitter in use.
    TfrmEmissoresConsulta::fAoAlterarEmissores = [] {
        TfrmPrincipal* p = TfrmPrincipal::frmPrincipal;
        TdmDados* dm = TdmDados::Instancia();
        if (!p || !dm)
            return;
        p->doPreencheEmissores();
        if (dm->fIdEmpresaEmissora > 0)
            p->cmbEmpresaEmissora->setCurrentIndex(p->cmbEmpresaEmissora->findData(dm->fIdEmpresaEmissora));
        if (p->cmbEmpresaEmissora->currentIndex() < 0)
            dm->fIdEmpresaEmissora = 0;
        p->doAjustaDashboard();
    };
}

void TAplicacao::doInstalaAtualizacoes()
{
    TSistemaAtualizacao::New(TSistema::tsOsprey)->CopiarDLLsParaDestino();
    // The database's version is read here, in the application's thread; the server's file is fetched and
    // compared in the background, and the main window is told when something is pending.
    TfrmSplash::fVerificaAtualizacoes = [] {
        QString versaoBanco;
        try {
            versaoBanco = TServiceAtualizacaoBanco::doVersaoBanco();
        } catch (const std::exception&) {
        }
        EmSegundoPlano<bool>(
            qApp,
            [versaoBanco] {
                auto motor = TSistemaAtualizacao::New(TSistema::tsOsprey);
                motor->SetVersaoBanco(versaoBanco);
                return motor->ExistemAtualizacoesPendentes(true);
            },
            [](const bool& aPendente, const QString&) {
                if (!aPendente)
                    return;
                TfrmSplash::FIsPossuiAtualizacao = true;
                if (TfrmPrincipal* p = TfrmPrincipal::frmPrincipal)
                    p->doAvisaAtualizacao();
            });
    };
    TfrmPrincipal::fAbreCentralAtualizacao = [] {
        // The first opening after a start-up that found updates is the program's own.
        static bool primeira = true;
        const bool automatica = primeira && TfrmSplash::FIsPossuiAtualizacao;
        primeira = false;
        QWidget* principal = QApplication::activeWindow();
        std::unique_ptr<TfrmFundo> fundo(principal ? new TfrmFundo(principal) : nullptr);
        TfrmAtualizacaoAutomatica frm(principal);
        frm.FAutomatica = automatica;
        if (automatica)
            frm.ProcurarAtualizacao();
        frm.exec();
    };
    TfrmConfiguracao::fAbreAtualizacoes = [] {
        const QString ferramenta = THelperSystem::doDiretorioExecutavel() + QStringLiteral("notivo-atualizador");
        // The tool opens the database (embedded Firebird: one program at a time): no idle connection keeps it.
        TConexaoBase::doLiberarConexoes();
        if (!QProcess::startDetached(ferramenta, {}, QDir::currentPath()))
            TfrmWindowsAlert::doExibeDialogDanger(
                QStringLiteral("ERRO"), QStringLiteral("Ferramenta de atualização não encontrada: ") + ferramenta);
    };
}

void TAplicacao::doInstalaRelatorioFalha()
{
    TRelatorioFalha::Instalar();
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* aAgora) {
        if (QWidget* janela = aAgora ? aAgora->window() : QApplication::activeWindow()) {
            const QString titulo = janela->windowTitle().trimmed();
            TRelatorioFalha::DefinirJanela(QString::fromLatin1(janela->metaObject()->className())
                + (titulo.isEmpty() ? QString() : QStringLiteral(" \"") + titulo + QLatin1Char('"')));
        }
        if (TdmDados* dm = TdmDados::Instancia(); dm && dm->cdsEmissores.Active() && !dm->cdsEmissores.Eof()) {
            TRelatorioFalha::DefinirEmissor(
                dm->cdsEmissores.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString().trimmed()
                + QStringLiteral(" (ID ") + dm->cdsEmissores.FieldByName(QStringLiteral("ID_EMPRESA")).AsString()
                + QLatin1Char(')'));
        }
    });
}

void TAplicacao::doOfereceRelatoriosFalha()
{
    const QStringList relatorios = TRelatorioFalha::RelatoriosPendentes();
    if (relatorios.isEmpty())
        return;
    const bool enviar = TfrmWindowsAlert::doExibeConfirmationWarning(QStringLiteral("RELATÓRIO DE FALHA"),
                            QStringLiteral("O sistema foi encerrado por uma falha na última execução.\r\n\r\n"
                                           "Deseja enviar o relatório de falha ao suporte ?"))
        == TModalResult::mrYes;
    if (enviar) {
        try {
            const QString suporte
                = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("EMAIL_SUPORTE")).trimmed();
            if (suporte.isEmpty())
                throw EErro(
                    QStringLiteral("Endereço de e-mail do suporte não configurado (PARAMETROS/EMAIL_SUPORTE)."));
            TdmDados* dm = TdmDados::Instancia();
            if (!dm || !dm->cdsEmissores.Active() || dm->cdsEmissores.Eof())
                throw EErro(QStringLiteral("Nenhum emissor com conta de e-mail para enviar o relatório."));
            TClientDataSet& e = dm->cdsEmissores;
            TConfigEmailSmtp cfg;
            cfg.Servidor = e.FieldByName(QStringLiteral("SMTP_SERVIDOR")).AsString().trimmed();
            cfg.Porta = e.FieldByName(QStringLiteral("SMTP_PORTA")).AsInteger();
            cfg.Usuario = e.FieldByName(QStringLiteral("SMTP_USUARIO")).AsString().trimmed();
            cfg.Senha = TServiceEmissor::SenhaSmtp(e);
            cfg.SSL = e.FieldByName(QStringLiteral("SMTP_SSL")).AsString() == QLatin1String("T");
            cfg.TLS = e.FieldByName(QStringLiteral("SMTP_TLS")).AsString() == QLatin1String("T");
            if (cfg.Servidor.isEmpty())
                throw EErro(QStringLiteral("O emissor não tem servidor de e-mail (SMTP) configurado."));
            const QString razao = e.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString().trimmed();
            TMensagemEmail base;
            base.De = e.FieldByName(QStringLiteral("EMAIL")).AsString().trimmed();
            TEmailSmtp smtp(cfg);
            TfrmAguarde::AguardeProcessamento(QStringLiteral("Enviando relatório de falha ..."));
            for (const QString& r : relatorios) {
                TMensagemEmail m = TRelatorioFalha::MontarMensagem(r, razao, suporte);
                m.De = base.De;
                smtp.Enviar(m);
                TRelatorioFalha::doArquivar(r);
            }
            TfrmAguarde::Fechar();
            TfrmWindowsAlert::doExibeDialogSuccess(
                QStringLiteral("MENSAGEM DO SISTEMA"), QStringLiteral("Relatório de falha enviado ao suporte."));
        } catch (const std::exception& ex) {
            TfrmAguarde::Fechar();
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"),
                MensagemDe(ex) + QStringLiteral("\r\n\r\nO relatório ficou em: ") + relatorios.last());
        }
        return;
    }
    for (const QString& r : relatorios)
        TRelatorioFalha::doArquivar(r);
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
            if (abriu) {
                try {
                    Tdm::doAtualizacaoVersao3000();
                } catch (const std::exception& e) {
                    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO AO ATUALIZAR BANCO !"), MensagemDe(e));
                }
            }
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
