/*
 * Shows the window that searches for updates and installs them through the engine that
 * TSistemaAtualizacao creates. A search and an installation each build a new engine and give it
 * the callbacks for log, report and database scripts, then the force tick and the database
 * version, before they start it. The engine calls back into this window while it works, so
 * progress and errors appear during the run. doPreparar swaps the buttons for the progress panel
 * and doFinalizar swaps them back, also after an exception. When the engine reports a restart, the
 * window closes and this program ends.
 */
#include "TfrmAtualizacaoAutomatica.h"

#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceLogAtualizacao.h"
#include "update/TServiceAtualizacaoBanco.h"
#include "update/TSistemaAtualizacao.h"
#include "update/TTrocaExecutavel.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Handed to the engine in ExecutarAtualizacao just before the run, so a replacement has to be in
// place before that call.
std::function<bool(const QString&)> TfrmAtualizacaoAutomatica::fReiniciar
    = [](const QString& aExecutavel) { return TTrocaExecutavel::doReiniciar(aExecutavel); };
// exit(0) asks the event loop to return; the code after the call still runs before the program
// leaves.
std::function<void()> TfrmAtualizacaoAutomatica::fEncerrar = [] { QCoreApplication::exit(0); };

TfrmAtualizacaoAutomatica::TfrmAtualizacaoAutomatica(QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral(":: Central de Atualizações ::"), aPai)
{
    setObjectName(QStringLiteral("frmAtualizacaoAutomatica"));
    setWindowTitle(QStringLiteral(":: Central de Atualizações ::"));
    setMinimumSize(640, 420);

    auto* linha = new QHBoxLayout();
    lblProcurarAtualizacao = new QLabel(QStringLiteral("<a href=\"#\">Procurar Atualizações</a>"), this);
    lblProcurarAtualizacao->setObjectName(QStringLiteral("lblProcurarAtualizacao"));
    lblProcurarAtualizacao->setCursor(Qt::PointingHandCursor);
    // The link has no signal connected. The click reaches ProcurarAtualizacao through eventFilter,
    // so without this line the label would do nothing.
    lblProcurarAtualizacao->installEventFilter(this);
    ckbForcarAtualizacaoGeral = new QCheckBox(QStringLiteral("Forçar Atualização Geral"), this);
    ckbForcarAtualizacaoGeral->setObjectName(QStringLiteral("ckbForcarAtualizacaoGeral"));
    linha->addWidget(lblProcurarAtualizacao);
    linha->addStretch();
    linha->addWidget(ckbForcarAtualizacaoGeral);
    fConteudo->addLayout(linha);

    auto* legenda = new QLabel(QStringLiteral("Relatório de Atualizações Disponíveis"), this);
    legenda->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(20,58,116);"));
    fConteudo->addWidget(legenda);
    mmAtualizacoes = new QPlainTextEdit(this);
    mmAtualizacoes->setObjectName(QStringLiteral("mmAtualizacoes"));
    mmAtualizacoes->setReadOnly(true);
    mmAtualizacoes->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    fConteudo->addWidget(mmAtualizacoes, 1);

    pnlProgressBar = new QWidget(this);
    pnlProgressBar->setObjectName(QStringLiteral("pnlProgressBar"));
    auto* progresso = new QVBoxLayout(pnlProgressBar);
    progresso->setContentsMargins(0, 0, 0, 0);
    lblLogAtualizacao = new QLabel(QStringLiteral("Atualizando ..."), pnlProgressBar);
    lblLogAtualizacao->setObjectName(QStringLiteral("lblLogAtualizacao"));
    auto* barra = new QProgressBar(pnlProgressBar);
    // A range from 0 to 0 makes Qt draw a busy bar without a percentage; the steps appear as text
    // in lblLogAtualizacao.
    barra->setRange(0, 0);
    barra->setTextVisible(false);
    barra->setFixedHeight(8);
    progresso->addWidget(lblLogAtualizacao);
    progresso->addWidget(barra);
    pnlProgressBar->hide();
    fConteudo->addWidget(pnlProgressBar);

    btnBaixarAtualizacao
        = doBotao(QStringLiteral("btnBaixarAtualizacao"), QStringLiteral("Quero baixar as Atualizações !"));
    // Disabled until ProcurarAtualizacao finds something to install.
    btnBaixarAtualizacao->setEnabled(false);
    btnNaoAtualizar = doBotao(QStringLiteral("btnNaoAtualizar"), QStringLiteral("Não quero Atualizar agora !"));
    btnNaoAtualizar->setStyleSheet(QStringLiteral("background: rgb(192,57,43);"));
    connect(btnBaixarAtualizacao, &QPushButton::clicked, this, &TfrmAtualizacaoAutomatica::ExecutarAtualizacao);
    connect(btnNaoAtualizar, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAtualizacaoAutomatica::showEvent(QShowEvent* aEvento)
{
    // FAutomatica is read at each show, so it must be set before the window is shown. Hiding the
    // check box does not change its state, and both runs still read it.
    lblProcurarAtualizacao->setVisible(!FAutomatica);
    ckbForcarAtualizacaoGeral->setVisible(!FAutomatica);
    TfrmModalCadastro::showEvent(aEvento);
}

bool TfrmAtualizacaoAutomatica::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    // Acts on the release, as a click does. Returning true consumes the event, so the label does
    // not handle the release as well.
    if (aObjeto == lblProcurarAtualizacao && aEvento->type() == QEvent::MouseButtonRelease) {
        ProcurarAtualizacao();
        return true;
    }
    return TfrmModalCadastro::eventFilter(aObjeto, aEvento);
}

void TfrmAtualizacaoAutomatica::ExibeLog(const QString& aTexto)
{
    lblLogAtualizacao->setText(aTexto);
    // The engine runs inside a click handler, so the event loop is not turning; without this call
    // the new text would not be painted until the run ends.
    QCoreApplication::processEvents();
}

void TfrmAtualizacaoAutomatica::ExibeReport(const QString& aTexto) { mmAtualizacoes->appendPlainText(aTexto); }

QString TfrmAtualizacaoAutomatica::UltimaVersaoNoBanco()
{
    try {
        return TServiceAtualizacaoBanco::doVersaoBanco();
    } catch (const std::exception& e) {
        // A database that cannot be read does not stop the run: the reason goes to the report and
        // the engine receives a null string as the version.
        ExibeReport(QStringLiteral("[UltimaVersaoNoBanco] ") + MensagemDe(e));
        return QString();
    }
}

void TfrmAtualizacaoAutomatica::GravaAtualizacaoBancoDados(const QString& aVersao)
{
    try {
        // Checking first keeps a version that is already in the log from being inserted again. A
        // failure is reported and does not reach the caller.
        if (!TServiceLogAtualizacao::IsVersaoExiste(aVersao))
            TServiceLogAtualizacao::doInsert(aVersao);
    } catch (const std::exception& e) {
        ExibeReport(QStringLiteral("[GravaAtualizacaoBancoDados] ") + MensagemDe(e));
    }
}

bool TfrmAtualizacaoAutomatica::ExecutaUpdate(const QStringList& aLinhas, const QString& aVersao)
{
    try {
        TServiceAtualizacaoBanco::doExecutarVersao(aLinhas, aVersao);
        return true;
    } catch (const std::exception& e) {
        // The engine learns of a failed script from the false result, not from an exception; the
        // reason is already in the report by then.
        ExibeReport(MensagemDe(e));
        return false;
    }
}

void TfrmAtualizacaoAutomatica::doPreparar(bool aLimpar)
{
    // A search starts with an empty report. An installation passes false, so its lines follow
    // those of the search that led to it.
    if (aLimpar)
        mmAtualizacoes->clear();
    pnlProgressBar->show();
    btnBaixarAtualizacao->hide();
    btnNaoAtualizar->hide();
    ExibeLog(QStringLiteral("Iniciando ..."));
}

void TfrmAtualizacaoAutomatica::doFinalizar()
{
    pnlProgressBar->hide();
    btnBaixarAtualizacao->show();
    btnNaoAtualizar->show();
}

void TfrmAtualizacaoAutomatica::ProcurarAtualizacao()
{
    doPreparar(true);
    try {
        auto motor = TSistemaAtualizacao::New(TSistema::tsOsprey);
        motor->SetEventoLog([this](const QString& t) { ExibeLog(t); });
        motor->SetEventoReport([this](const QString& t) { ExibeReport(t); });
        motor->SetEventoUpdateBD([this](const QStringList& l, const QString& v) { return ExecutaUpdate(l, v); });
        // The tick and the database version have to be set before the report is asked for, as they
        // are input to it.
        motor->SetForcarAtualizacaoGeral(ckbForcarAtualizacaoGeral->isChecked());
        motor->SetVersaoBanco(UltimaVersaoNoBanco());
        motor->RelatorioAtualizacaoPendente(true);
        // An exception skips this line, so the button then keeps the state of the previous search.
        btnBaixarAtualizacao->setEnabled(motor->PossuiAtualizacao());
    } catch (const std::exception& e) {
        // Restores the buttons before the error dialog opens, so the window behind it no longer
        // looks busy.
        doFinalizar();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return;
    }
    doFinalizar();
}

void TfrmAtualizacaoAutomatica::ExecutarAtualizacao()
{
    doPreparar(false);
    bool reiniciou = false;
    try {
        auto motor = TSistemaAtualizacao::New(TSistema::tsOsprey);
        motor->SetEventoLog([this](const QString& t) { ExibeLog(t); });
        motor->SetEventoReport([this](const QString& t) { ExibeReport(t); });
        motor->SetEventoUpdateBD([this](const QStringList& l, const QString& v) { return ExecutaUpdate(l, v); });
        motor->SetForcarAtualizacaoGeral(ckbForcarAtualizacaoGeral->isChecked());
        motor->SetVersaoBanco(UltimaVersaoNoBanco());
        motor->fReiniciar = fReiniciar;
        reiniciou = motor->ExecutarAtualizacaoComIni(true);
    } catch (const std::exception& e) {
        doFinalizar();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return;
    }
    doFinalizar();
    // Without a restart the window stays open, with the report still readable. With one, the
    // dialog is accepted first and then the program is told to end.
    if (reiniciou && fEncerrar) {
        accept();
        fEncerrar();
    }
}
