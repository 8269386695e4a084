#include "TfrmPadraoCadastro.h"

#include "TArrasteJanela.h"
#include "TGrupoOpcoes.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

TfrmPadraoCadastro::TfrmPadraoCadastro(TClientDataSet& aDts, const QString& aTitulo, QWidget* aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint)
    , dts(aDts)
{
    setModal(true);
    setStyleSheet(QStringLiteral("TfrmPadraoCadastro { background: white; border: 1px solid rgb(20,58,116); }"
                                 "#pnlTopo { background: rgb(20,58,116); }"
                                 "#pnlTopo QLabel, #pnlTopo QToolButton { color: white; font-weight: bold; }"
                                 "#pnlTopo QToolButton { border: none; font-size: 16px; }"
                                 "#sSpeedButton1 { background: rgb(22,160,133); color: white; font-weight: bold;"
                                 " padding: 8px 24px; border: none; }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    pnlTopo = new QWidget(this);
    pnlTopo->setObjectName(QStringLiteral("pnlTopo"));
    pnlTopo->setAttribute(Qt::WA_StyledBackground);
    pnlTopo->setFixedHeight(40);
    auto* topo = new QHBoxLayout(pnlTopo);
    lblTitulo = new QLabel(aTitulo, pnlTopo);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    new TArrasteJanela(this, { pnlTopo, lblTitulo });
    imgFechar = new QToolButton(pnlTopo);
    imgFechar->setObjectName(QStringLiteral("imgFechar"));
    imgFechar->setText(QStringLiteral("✕"));
    imgFechar->setToolTip(QStringLiteral("Fechar"));
    imgFechar->setCursor(Qt::PointingHandCursor);
    connect(imgFechar, &QToolButton::clicked, this, &QDialog::reject);
    topo->addWidget(lblTitulo, 1);
    topo->addWidget(imgFechar);
    raiz->addWidget(pnlTopo);

    pnlConteudo = new QWidget(this);
    pnlConteudo->setObjectName(QStringLiteral("pnlConteudo"));
    fFormulario = new QFormLayout(pnlConteudo);
    fFormulario->setContentsMargins(16, 16, 16, 8);
    fFormulario->setLabelAlignment(Qt::AlignRight);
    raiz->addWidget(pnlConteudo, 1);

    auto* rodape = new QHBoxLayout();
    rodape->setContentsMargins(16, 8, 16, 16);
    rodape->addStretch();
    sSpeedButton1 = new QPushButton(QStringLiteral("GRAVAR"), this);
    sSpeedButton1->setObjectName(QStringLiteral("sSpeedButton1"));
    sSpeedButton1->setCursor(Qt::PointingHandCursor);
    sSpeedButton1->setAutoDefault(false);
    connect(sSpeedButton1, &QPushButton::clicked, this, &TfrmPadraoCadastro::sSpeedButton1Click);
    rodape->addWidget(sSpeedButton1);
    raiz->addLayout(rodape);
    setMinimumWidth(560);
}

void TfrmPadraoCadastro::doAdicionaCampo(const QString& aRotulo, QWidget* aControle)
{
    fFormulario->addRow(aRotulo.isEmpty() ? QString() : aRotulo, aControle);
}

void TfrmPadraoCadastro::doVincula(QWidget* aControle, const QString& aCampo)
{
    fVinculos.push_back({ aControle, aCampo });
}

void TfrmPadraoCadastro::doRegistroParaControles()
{
    for (const TVinculo& v : fVinculos) {
        const TField* campo = dts.FindField(v.Campo);
        if (!campo)
            continue;
        const QVariant valor = campo->Value();
        if (auto* e = qobject_cast<QLineEdit*>(v.Controle))
            e->setText(campo->IsNull() ? QString() : campo->AsString().trimmed());
        else if (auto* m = qobject_cast<QPlainTextEdit*>(v.Controle))
            m->setPlainText(campo->IsNull() ? QString() : campo->AsString());
        else if (auto* c = qobject_cast<QCheckBox*>(v.Controle))
            c->setChecked(!campo->IsNull() && campo->AsInteger() == 1);
        else if (auto* cb = qobject_cast<QComboBox*>(v.Controle))
            cb->setCurrentIndex(campo->IsNull() ? -1 : cb->findData(valor));
        else if (auto* g = qobject_cast<TGrupoOpcoes*>(v.Controle))
            g->SetValor(campo->IsNull() ? QVariant() : QVariant(campo->AsString().trimmed()));
    }
}

void TfrmPadraoCadastro::doControlesParaRegistro()
{
    if (dts.State() == TDataSetState::dsBrowse) {
        // A failed statement left the row posted: take it up again.
        if (dts.IsEmpty())
            throw EErro(QStringLiteral("Nenhum registro em edição !"));
        dts.Edit();
    }
    for (const TVinculo& v : fVinculos) {
        TField* campo = dts.FindField(v.Campo);
        if (!campo)
            continue;
        QVariant novo;
        if (auto* e = qobject_cast<QLineEdit*>(v.Controle))
            novo = e->text().trimmed().isEmpty() ? QVariant() : QVariant(e->text().trimmed());
        else if (auto* m = qobject_cast<QPlainTextEdit*>(v.Controle))
            novo = m->toPlainText().isEmpty() ? QVariant() : QVariant(m->toPlainText());
        else if (auto* c = qobject_cast<QCheckBox*>(v.Controle))
            novo = c->isChecked() ? 1 : 0;
        else if (auto* cb = qobject_cast<QComboBox*>(v.Controle))
            novo = cb->currentIndex() >= 0 ? cb->currentData() : QVariant();
        else if (auto* g = qobject_cast<TGrupoOpcoes*>(v.Controle))
            novo = g->Valor();
        // Only what changed is assigned, so an UPDATE carries the edited columns alone.
        const QVariant atual = campo->Value();
        const bool igual = (novo.isNull() && atual.isNull())
            || (!novo.isNull() && !atual.isNull() && novo.toString() == atual.toString().trimmed());
        if (!igual)
            campo->SetValue(novo.isNull() ? QVariant() : campo->Converter(novo));
    }
}

void TfrmPadraoCadastro::sSpeedButton1Click()
{
    try {
        doValidar();
        doControlesParaRegistro();
        doGravar();
        done(QDialog::Accepted);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmPadraoCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCarregado) {
        fCarregado = true;
        doRegistroParaControles();
        adjustSize();
        if (const QScreen* tela = QGuiApplication::primaryScreen())
            move(tela->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(aEvento);
}
