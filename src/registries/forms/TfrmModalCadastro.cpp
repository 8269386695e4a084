#include "TfrmModalCadastro.h"

#include "TFaixaTitulo.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmModalCadastro::TfrmModalCadastro(const QString& aTitulo, QWidget* aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setStyleSheet(QStringLiteral("TfrmModalCadastro { background: white; border: 1px solid rgb(20,58,116); }")
        + TFaixaTitulo::Estilo()
        + QStringLiteral("#pnlBotoes QPushButton { background: rgb(22,160,133); color: white; font-weight: bold;"
                         " padding: 8px 24px; border: none; }"
                         "#pnlBotoes QPushButton:disabled { background: rgb(170,170,170); }"));
    setAttribute(Qt::WA_StyledBackground);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    const TFaixaTitulo faixa(this, aTitulo, QStringLiteral("Fechar"));
    pnlTopo = faixa.Painel;
    lblTitulo = faixa.Titulo;
    imgFechar = faixa.Fechar;
    raiz->addWidget(pnlTopo);
    auto* conteudo = new QWidget(this);
    fConteudo = new QVBoxLayout(conteudo);
    fConteudo->setContentsMargins(16, 16, 16, 8);
    raiz->addWidget(conteudo, 1);
    fBarra = new QWidget(this);
    fBarra->setObjectName(QStringLiteral("pnlBotoes"));
    auto* barra = new QHBoxLayout(fBarra);
    barra->setContentsMargins(16, 8, 16, 16);
    barra->addStretch();
    raiz->addWidget(fBarra);
}

QPushButton* TfrmModalCadastro::doBotao(const QString& aNome, const QString& aCaption)
{
    auto* b = new QPushButton(aCaption, fBarra);
    b->setObjectName(aNome);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    fBarra->layout()->addWidget(b);
    return b;
}

void TfrmModalCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCentralizado) {
        fCentralizado = true;
        adjustSize();
        const QWidget* pai = parentWidget() ? parentWidget()->window() : nullptr;
        const QRect area = pai
            ? pai->geometry()
            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect());
        if (area.isValid())
            move(area.center() - rect().center());
    }
    QDialog::showEvent(aEvento);
}
