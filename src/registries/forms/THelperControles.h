#pragma once

#include "THelperMascara.h"

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Edit-control habits shared by the windows: texts turned to upper (or lower) case while typing, digits only,
// masked fields (CNPJ, CPF, CEP, phone, state registration, e-mail) that keep what matters of what is typed
// or pasted and show it formatted, one-line text boxes, length limits.
class THelperControles
{
public:
    static void doMaiusculas(QLineEdit* aEdit);
    static void doMinusculas(QLineEdit* aEdit);
    static void doMaiusculas(QPlainTextEdit* aMemo);
    static void doSomenteDigitos(QLineEdit* aEdit, int aMaximo);
    static QString doSomenteDigitos(const QString& aTexto);
    // Text of an edit or memo (for validations that count what was typed).
    static QString doTexto(QWidget* aControle);

    // Gives a line edit a mask: typed or pasted text is reduced to what the mask keeps (cut to its size),
    // shown formatted, the cursor staying after the same character.
    static void doMascara(QLineEdit* aEdit, TMascara aMascara);
    static TMascara doMascaraDe(const QWidget* aControle);
    // What a (masked) line edit holds, without the mask's punctuation.
    static QString doValor(const QLineEdit* aEdit);
    // Shows a kept value in a (masked) line edit.
    static void doMostraValor(QLineEdit* aEdit, const QString& aValor);
    // A read-only text shown from its start (a long one is not scrolled to its end), whole in the tooltip.
    static void doMostraInicio(QLineEdit* aEdit, const QString& aTexto);
    // A multi-line box for one line of text: no line breaks (pasted ones become spaces); Tab leaves it.
    static void doLinhaUnica(QPlainTextEdit* aMemo);
    // A line edit that takes at most aMaximo characters (for a masked one: kept characters, so text pasted
    // with punctuation is not cut short).
    static void doLimitaTamanho(QLineEdit* aEdit, int aMaximo);
    // A multi-line box that takes at most aMaximo characters (what is beyond is cut as it is typed or pasted).
    static void doLimitaTamanho(QPlainTextEdit* aMemo, int aMaximo);
};
