#include "TFaixaTitulo.h"

#include "TArrasteJanela.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

TFaixaTitulo::TFaixaTitulo(QDialog* aJanela, const QString& aTitulo, const QString& aDicaFechar)
{
    Painel = new QWidget(aJanela);
    Painel->setObjectName(QStringLiteral("pnlTopo"));
    Painel->setAttribute(Qt::WA_StyledBackground);
    Painel->setFixedHeight(40);
    auto* topo = new QHBoxLayout(Painel);
    Titulo = new QLabel(aTitulo, Painel);
    Titulo->setObjectName(QStringLiteral("lblTitulo"));
    new TArrasteJanela(aJanela, { Painel, Titulo });
    Fechar = new QToolButton(Painel);
    Fechar->setObjectName(QStringLiteral("imgFechar"));
    Fechar->setText(QStringLiteral("✕"));
    Fechar->setToolTip(aDicaFechar);
    Fechar->setCursor(Qt::PointingHandCursor);
    Fechar->setFocusPolicy(Qt::NoFocus);
    QObject::connect(Fechar, &QToolButton::clicked, aJanela, &QDialog::reject);
    topo->addWidget(Titulo, 1);
    topo->addWidget(Fechar);
}

QString TFaixaTitulo::Estilo()
{
    return QStringLiteral("#pnlTopo { background: rgb(20,58,116); }"
                          "#pnlTopo QLabel, #pnlTopo QToolButton { color: white; font-weight: bold; }"
                          "#pnlTopo QToolButton { border: none; font-size: 16px; }"
                          "#pnlTopo QToolButton:hover { background: rgb(234,32,39); }");
}
