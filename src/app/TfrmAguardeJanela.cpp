#include "TfrmAguardeJanela.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

TfrmAguardeJanela::TfrmAguardeJanela(QWidget* aPai)
    : QWidget(aPai, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmAguarde"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QScreen* tela = QGuiApplication::primaryScreen();
    const QRect area = tela ? tela->geometry() : QRect(0, 0, 1024, 768);
    setFixedSize(area.width(), 120);
    move(area.left(), area.top() + (area.height() - 120) / 2);
    setStyleSheet(QStringLiteral("QLabel { color: white; } #lblMensagem { font-size: 18px; font-weight: bold; }"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(120, 16, 16, 16);
    lblMensagem = new QLabel(QStringLiteral("Processando ..."), this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setAlignment(Qt::AlignCenter);
    lblAguarde = new QLabel(QStringLiteral("por favor, aguarde ..."), this);
    lblAguarde->setObjectName(QStringLiteral("lblAguarde"));
    lblAguarde->setAlignment(Qt::AlignCenter);
    l->addWidget(lblMensagem);
    l->addWidget(lblAguarde);
    fAnimacao = new QTimer(this);
    fAnimacao->setInterval(80);
    connect(fAnimacao, &QTimer::timeout, this, [this] {
        fPasso = (fPasso + 1) % 12;
        update();
    });
}

QString TfrmAguardeJanela::Mensagem() const { return lblMensagem->text(); }

void TfrmAguardeJanela::AguardeProcessamento(const QString& aMensagem)
{
    lblMensagem->setText(aMensagem.isEmpty() ? QStringLiteral("Processando ...") : aMensagem);
    if (!isVisible())
        show();
    raise();
    fAnimacao->start();
    // Paint now: the caller keeps the thread busy until its next update.
    for (int i = 0; i < 31; ++i) {
        QThread::msleep(1);
        QApplication::processEvents();
    }
}

void TfrmAguardeJanela::Fechar()
{
    fAnimacao->stop();
    hide();
}

void TfrmAguardeJanela::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(41, 128, 185));
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centro(60, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c(Qt::white);
        c.setAlpha(40 + ((i + 12 - fPasso) % 12) * 18);
        p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.translate(centro);
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, 14), QPointF(0, 26));
        p.restore();
    }
}
