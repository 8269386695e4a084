#include "TfrmIbptDownload.h"

#include "THelperErroBanco.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "registries/TTarefaIbpt.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
QString dois(int aValor) { return QStringLiteral("%1").arg(aValor, 2, 10, QLatin1Char('0')); }
} // namespace

TfrmIbptDownload::TfrmIbptDownload(QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("DOWNLOAD TABELA IBPT"), aPai)
{
    setObjectName(QStringLiteral("frmIbptDownload"));
    auto* contagens = new QGridLayout();
    lblQtdeAtual = new QLabel(this);
    lblQtdeAtual->setObjectName(QStringLiteral("lblQtdeAtual"));
    lblQtdeAtualizada = new QLabel(dois(0), this);
    lblQtdeAtualizada->setObjectName(QStringLiteral("lblQtdeAtualizada"));
    contagens->addWidget(new QLabel(QStringLiteral("Qtde Atual: "), this), 0, 0);
    contagens->addWidget(lblQtdeAtual, 0, 1);
    contagens->addWidget(new QLabel(QStringLiteral("Qtde Atualizada: "), this), 0, 2);
    contagens->addWidget(lblQtdeAtualizada, 0, 3);
    contagens->setColumnStretch(4, 1);
    fConteudo->addLayout(contagens);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    fConteudo->addWidget(ProgressBar);
    mmLog = new QPlainTextEdit(this);
    mmLog->setObjectName(QStringLiteral("mmLog"));
    mmLog->setReadOnly(true);
    mmLog->setMinimumSize(560, 240);
    mmLog->setMaximumBlockCount(2000);
    fConteudo->addWidget(mmLog, 1);
    btnCancelar = doBotao(QStringLiteral("btnCancelar"), QStringLiteral("CANCELAR"));
    btnCancelar->setEnabled(false);
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        if (fTarefa && fTarefa->EmExecucao()) {
            doEnviaLog(QStringLiteral("Cancelando ..."));
            btnCancelar->setEnabled(false);
            fTarefa->Cancelar();
        }
    });
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TfrmIbptDownload::TimerTimer);
}

TfrmIbptDownload::~TfrmIbptDownload()
{
    if (fTarefa) {
        fTarefa->Cancelar();
        fTarefa->Aguardar();
    }
}

bool TfrmIbptDownload::EmExecucao() const { return fTarefa && fTarefa->EmExecucao(); }

void TfrmIbptDownload::doEnviaLog(const QString& aTexto) { mmLog->appendPlainText(aTexto); }

void TfrmIbptDownload::showEvent(QShowEvent* aEvento)
{
    TfrmModalCadastro::showEvent(aEvento);
    if (fIniciado)
        return;
    fIniciado = true;
    doEnviaLog(QStringLiteral("Iniciando ..."));
    lblQtdeAtual->setText(dois(fQtdeAtual));
    Timer->start(fAtrasoInicioMs);
}

void TfrmIbptDownload::TimerTimer()
{
    try {
        ProgressBar->setRange(0, 1);
        ProgressBar->setValue(0);
        fNomeArquivo = TServiceIbpt::NomeArquivo(TServiceIbpt::UFInstalacao());
        TTarefaIbpt::TOpcoes o;
        o.Url = TServiceIbpt::UrlArquivo(fNomeArquivo);
        const QString pasta = fPastaArquivo.isEmpty() ? THelperSystem::doDiretorioExecutavel() : fPastaArquivo;
        o.Arquivo = QDir(pasta).filePath(fNomeArquivo);
        o.FabricaConexao = TServiceIbpt::doFabricaConexao(TdmDados::Conexao());
        fTarefa = std::make_unique<TTarefaIbpt>(o);
        connect(fTarefa.get(), &TTarefaIbpt::Log, this, &TfrmIbptDownload::doEnviaLog);
        connect(fTarefa.get(), &TTarefaIbpt::Progresso, this, [this](int aAtual, int aMaximo) {
            ProgressBar->setRange(0, std::max(1, aMaximo));
            ProgressBar->setValue(std::min(aAtual, std::max(1, aMaximo)));
        });
        connect(fTarefa.get(), &TTarefaIbpt::Concluida, this, &TfrmIbptDownload::doConcluida);
        btnCancelar->setEnabled(true);
        fTarefa->Iniciar();
    } catch (const std::exception& e) {
        doConcluida(false, MensagemDe(e), 0);
    }
}

void TfrmIbptDownload::doConcluida(bool aOk, const QString& aErro, int aQuantidade)
{
    Q_UNUSED(aQuantidade);
    btnCancelar->setEnabled(false);
    if (!aOk) {
        if (!mmLog->toPlainText().endsWith(aErro))
            doEnviaLog(aErro);
        // A cancel the user asked for is only logged; the database's own English is shown as one Portuguese
        // sentence (the raw text goes to the error log).
        if (aErro != TTarefaIbpt::CANCELADA)
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"),
                THelperErroBanco::doTraduz(aErro).isEmpty()
                    ? aErro
                    : THelperErroBanco::doMensagem(QStringLiteral("CARREGAR TABELA IBPT"), aErro));
        return;
    }
    try {
        // The table in memory that the item window reads follows the new rows.
        if (TdmDados* dm = TdmDados::Instancia())
            TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_IBPT"), dm->cdsIBPT);
        const TdmDados* dm = TdmDados::Instancia();
        lblQtdeAtualizada->setText(dois(dm ? dm->cdsIBPT.RecordCount() : aQuantidade));
        fSucesso = true;
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmIbptDownload::reject()
{
    // Closing while the task runs stops it first; the old table stays.
    if (fTarefa && fTarefa->EmExecucao()) {
        fTarefa->Cancelar();
        fTarefa->Aguardar();
    }
    Timer->stop();
    TfrmModalCadastro::reject();
}
