#pragma once

// Driving the modal edit windows from a test: the action runs once the window is shown.

#include "registries/forms/TfrmPadraoCadastro.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using TAcao = std::function<void(TfrmPadraoCadastro&)>;

// Acts on the edit window as soon as it is shown modally, then closes it if it is still open.
inline void NoCadastro(TAcao aAcao)
{
    QTimer::singleShot(0, [aAcao] {
        auto* frm = qobject_cast<TfrmPadraoCadastro*>(QApplication::activeModalWidget());
        if (!frm) {
            ADD_FAILURE() << "edit window not shown";
            return;
        }
        aAcao(*frm);
        if (frm->isVisible())
            frm->done(QDialog::Rejected); // closed without the discard question
    });
}

inline void Texto(TfrmPadraoCadastro& aFrm, const char* aNome, const QString& aTexto)
{
    QWidget* w = aFrm.findChild<QWidget*>(QLatin1String(aNome));
    ASSERT_NE(w, nullptr) << aNome;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(aTexto);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(aTexto);
}

inline void Gravar(TfrmPadraoCadastro& aFrm) { aFrm.sSpeedButton1Click(); }
