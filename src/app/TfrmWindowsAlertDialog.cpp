#include "TfrmWindowsAlertDialog.h"

#include "registries/forms/TArrasteJanela.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

TfrmWindowsAlertDialog::TfrmWindowsAlertDialog(QWidget* aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmWindowsAlert"));
    setModal(true);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    pnlTitulo = new QWidget(this);
    pnlTitulo->setObjectName(QStringLiteral("pnlTitulo"));
    pnlTitulo->setFixedHeight(50);
    auto* titulo = new QVBoxLayout(pnlTitulo);
    lblTitulo = new QLabel(pnlTitulo);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setAlignment(Qt::AlignCenter);
    new TArrasteJanela(this, { pnlTitulo, lblTitulo });
    titulo->addWidget(lblTitulo);
    raiz->addWidget(pnlTitulo);

    lblMensagem = new QTextEdit(this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setReadOnly(true);
    lblMensagem->setFrameShape(QFrame::NoFrame);
    lblMensagem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblMensagem->setFocusPolicy(Qt::NoFocus);
    lblMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lblMensagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    raiz->addWidget(lblMensagem, 1);

    pnlRodape = new QWidget(this);
    pnlRodape->setObjectName(QStringLiteral("pnlRodape"));
    pnlRodape->setFixedHeight(56);
    raiz->addWidget(pnlRodape);
    auto cria = [this](QFrame*& aPainel, QLabel*& aBotao, const QString& aNome) {
        aPainel = new QFrame(pnlRodape);
        aPainel->setObjectName(QStringLiteral("pnl") + aNome);
        aPainel->setFixedSize(150, 44);
        auto* l = new QVBoxLayout(aPainel);
        l->setContentsMargins(0, 0, 0, 0);
        aBotao = new QLabel(aPainel);
        aBotao->setObjectName(QStringLiteral("btn") + aNome);
        aBotao->setAlignment(Qt::AlignCenter);
        aBotao->setCursor(Qt::PointingHandCursor);
        aBotao->setAttribute(Qt::WA_Hover);
        aBotao->installEventFilter(this);
        l->addWidget(aBotao);
    };
    cria(pnlSim, btnSim, QStringLiteral("Sim"));
    cria(pnlNao, btnNao, QStringLiteral("Nao"));

    tmrEspera = new QTimer(this);
    tmrEspera->setObjectName(QStringLiteral("tmrEspera"));
    tmrEspera->setInterval(1000);
    connect(tmrEspera, &QTimer::timeout, this, &TfrmWindowsAlertDialog::tmrEsperaTimer);
    setFocusPolicy(Qt::StrongFocus);
}

bool TfrmWindowsAlertDialog::IsPergunta(TTipoMensagem aTipo)
{
    return aTipo == TTipoMensagem::tmQuestion || aTipo == TTipoMensagem::tmQuestionWarning
        || aTipo == TTipoMensagem::tmQuestionDanger || aTipo == TTipoMensagem::tmQuestionSuccess;
}

QColor TfrmWindowsAlertDialog::doCorDoTipo(TTipoMensagem aTipo)
{
    switch (aTipo) {
    case TTipoMensagem::tmDanger:
    case TTipoMensagem::tmQuestionDanger:
        return QColor(234, 32, 39);
    case TTipoMensagem::tmSuccess:
    case TTipoMensagem::tmQuestionSuccess:
        return QColor(16, 172, 132);
    case TTipoMensagem::tmWarning:
    case TTipoMensagem::tmQuestionWarning:
        return QColor(202, 154, 30);
    case TTipoMensagem::tmInformation:
    case TTipoMensagem::tmQuestion:
        return QColor(41, 128, 185);
    }
    return QColor(41, 128, 185);
}

void TfrmWindowsAlertDialog::doPrepara(
    TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem)
{
    const QScreen* tela = QGuiApplication::primaryScreen();
    const QRect area = tela ? tela->geometry() : QRect(0, 0, 1024, 768);
    int altura = ALTURA_PROJETADA;
    lblTitulo->setText(aTitulo);
    lblMensagem->setPlainText(aMensagem);
    // Long messages make the band taller and scrollable.
    const int linhas = static_cast<int>(aMensagem.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))).size());
    if (linhas > 3) {
        altura = linhas * 25 + altura - 100;
        lblMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    altura = std::min(altura, area.height());
    setFixedSize(area.width(), altura);
    move(area.left(), area.top() + (area.height() - altura) / 2);

    btnSim->setText(QStringLiteral("OK"));
    const bool pergunta = IsPergunta(aTipo);
    pnlNao->setVisible(pergunta);
    btnNao->setText(QStringLiteral("NÃO"));
    if (pergunta)
        btnSim->setText(QStringLiteral("SIM"));
    doMarcaFoco(btnSim);

    fColor = doCorDoTipo(aTipo);
    const QString cor = fColor.name();
    setStyleSheet(QStringLiteral("TfrmWindowsAlertDialog, #pnlTitulo, #pnlRodape, QTextEdit { background: %1; }"
                                 "QLabel, QTextEdit { color: white; }"
                                 "#lblTitulo { font-size: 20px; font-weight: bold; }"
                                 "QTextEdit { font-size: 16px; }"
                                 "#pnlSim, #pnlNao { border: 2px solid white; border-radius: 10px; }"
                                 "#btnSim, #btnNao { font-size: 16px; }")
                      .arg(cor));
    // Every line of the message centred, not only the first.
    QTextCursor tudo(lblMensagem->document());
    tudo.select(QTextCursor::Document);
    QTextBlockFormat centro;
    centro.setAlignment(Qt::AlignHCenter);
    tudo.mergeBlockFormat(centro);

    fTempoEspera = 0;
    if (aSegundos > 0) {
        fTempoEspera = aSegundos;
        fFinalEspera = QDateTime::currentDateTime().addMSecs(static_cast<qint64>(aSegundos) * 1000);
    }
    doPosicionaBotoes();
}

void TfrmWindowsAlertDialog::doMarcaNao()
{
    if (pnlNao->isVisibleTo(this))
        doMarcaFoco(btnNao);
}

void TfrmWindowsAlertDialog::doPosicionaBotoes()
{
    const int centro = pnlRodape->width() / 2;
    if (pnlNao->isVisibleTo(this)) {
        pnlSim->move(centro - 10 - pnlSim->width(), 3);
        pnlNao->move(centro + 10, 3);
    } else {
        pnlSim->move(centro - pnlSim->width() / 2, 3);
    }
}

void TfrmWindowsAlertDialog::resizeEvent(QResizeEvent* aEvento)
{
    QDialog::resizeEvent(aEvento);
    doPosicionaBotoes();
}

void TfrmWindowsAlertDialog::showEvent(QShowEvent* aEvento)
{
    QDialog::showEvent(aEvento);
    doPosicionaBotoes();
    QTextCursor c = lblMensagem->textCursor();
    c.movePosition(QTextCursor::Start);
    lblMensagem->setTextCursor(c);
    if (fTempoEspera > 0)
        tmrEspera->start();
    activateWindow();
    setFocus();
}

void TfrmWindowsAlertDialog::doAtualizaFonte(QLabel* aBotao, bool aDestaque)
{
    QFont f = aBotao->font();
    f.setBold(aDestaque);
    f.setUnderline(aDestaque);
    aBotao->setFont(f);
}

void TfrmWindowsAlertDialog::doMarcaFoco(QLabel* aBotao)
{
    btnSim->setProperty("Tag", aBotao == btnSim ? 1 : 0);
    btnNao->setProperty("Tag", aBotao == btnNao ? 1 : 0);
    doAtualizaFonte(btnSim, aBotao == btnSim);
    doAtualizaFonte(btnNao, aBotao == btnNao);
}

void TfrmWindowsAlertDialog::btnSimClick()
{
    tmrEspera->stop();
    done(TModalResult::mrYes);
}

void TfrmWindowsAlertDialog::btnNaoClick()
{
    tmrEspera->stop();
    done(TModalResult::mrNo);
}

void TfrmWindowsAlertDialog::tmrEsperaTimer()
{
    --fTempoEspera;
    if (fTempoEspera > 0)
        btnSim->setText(QStringLiteral("OK ( %1 )").arg(fTempoEspera));
    if (fTempoEspera <= 0 && QDateTime::currentDateTime() >= fFinalEspera.addMSecs(-500)) {
        tmrEspera->stop();
        done(TModalResult::mrOk);
    }
}

void TfrmWindowsAlertDialog::keyPressEvent(QKeyEvent* aEvento)
{
    switch (aEvento->key()) {
    case Qt::Key_S:
        btnSimClick();
        return;
    case Qt::Key_N:
        if (pnlNao->isVisibleTo(this))
            btnNaoClick();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (btnNao->property("Tag").toInt() == 1 && pnlNao->isVisibleTo(this))
            btnNaoClick();
        else
            btnSimClick();
        return;
    case Qt::Key_Escape:
        tmrEspera->stop();
        done(TModalResult::mrCancel);
        return;
    default:
        QDialog::keyPressEvent(aEvento);
    }
}

void TfrmWindowsAlertDialog::keyReleaseEvent(QKeyEvent* aEvento)
{
    if (aEvento->key() == Qt::Key_Left && btnNao->property("Tag").toInt() == 1)
        doMarcaFoco(btnSim);
    else if (aEvento->key() == Qt::Key_Right && btnSim->property("Tag").toInt() == 1 && pnlNao->isVisibleTo(this))
        doMarcaFoco(btnNao);
    else
        QDialog::keyReleaseEvent(aEvento);
}

void TfrmWindowsAlertDialog::closeEvent(QCloseEvent* aEvento)
{
    tmrEspera->stop();
    QDialog::closeEvent(aEvento);
}

bool TfrmWindowsAlertDialog::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    if (aObjeto == btnSim || aObjeto == btnNao) {
        auto* botao = static_cast<QLabel*>(aObjeto);
        switch (aEvento->type()) {
        case QEvent::MouseButtonRelease:
            if (botao == btnSim)
                btnSimClick();
            else
                btnNaoClick();
            return true;
        case QEvent::Enter:
            doAtualizaFonte(botao, true);
            break;
        case QEvent::Leave:
            doAtualizaFonte(botao, botao->property("Tag").toInt() == 1);
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(aObjeto, aEvento);
}
