/*
 * Shows workflow progress in a single window that exists only between the first MensagemStatus
 * call and Fechar. The first call builds it and disables the other windows; later calls only
 * replace the texts. Callers must end with Fechar, even after an error, or those windows stay
 * disabled.
 */
#include "TfrmNfeMensagemStatus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Returns a reference to the pointer, so MensagemStatus and Fechar can change the one shared
// instance.
TfrmNfeMensagemStatus*& instancia()
{
    static TfrmNfeMensagemStatus* frm = nullptr;
    return frm;
}
} // namespace

TfrmNfeMensagemStatus::TfrmNfeMensagemStatus()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmNfeMensagemStatus"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("TfrmNfeMensagemStatus { background: rgb(20,58,116); }"
                                 "QLabel { color: white; font-weight: bold; }"
                                 "#lblMensagem { font-size: 15px; }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(24, 18, 24, 24);
    lblAmbiente = new QLabel(this);
    lblAmbiente->setObjectName(QStringLiteral("lblAmbiente"));
    lblAmbiente->setAlignment(Qt::AlignCenter);
    lblMensagem = new QLabel(QStringLiteral("INICIANDO ..."), this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setAlignment(Qt::AlignCenter);
    lblMensagem->setWordWrap(true);
    raiz->addWidget(lblAmbiente);
    raiz->addWidget(lblMensagem, 1);
    setFixedSize(520, 160);
}

TfrmNfeMensagemStatus* TfrmNfeMensagemStatus::Instancia() { return instancia(); }

void TfrmNfeMensagemStatus::MensagemStatus(const QString& aAmbiente, const QString& aMensagem)
{
    TfrmNfeMensagemStatus*& frm = instancia();
    if (!frm) {
        frm = new TfrmNfeMensagemStatus();
        // Nothing else may be touched while the fiscal component works.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != frm && w->isVisible() && w->isEnabled()) {
                // Windows already disabled are not recorded, so Fechar leaves them as they were.
                w->setEnabled(false);
                frm->fDesabilitadas << w;
            }
        // With a 1920x1040 available area at the origin, the centres (959,519) and (259,79) put
        // the corner at (700,440).
        if (QScreen* tela = QGuiApplication::primaryScreen())
            frm->move(tela->availableGeometry().center() - frm->rect().center());
        frm->show();
    }
    const QString ambiente = aAmbiente.trimmed();
    frm->setWindowTitle(ambiente);
    frm->lblAmbiente->setText(ambiente);
    frm->lblMensagem->setText(aMensagem);
    frm->raise();
    frm->repaint();
    // Lets pending paint events run although the caller is busy; user input stays queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmNfeMensagemStatus::Fechar()
{
    TfrmNfeMensagemStatus*& frm = instancia();
    if (!frm)
        return;
    // A window destroyed in the meantime reads as null through its QPointer and is skipped.
    for (const QPointer<QWidget>& w : frm->fDesabilitadas)
        if (w)
            w->setEnabled(true);
    delete frm;
    // Without this reset the next MensagemStatus would use a deleted window.
    frm = nullptr;
}
