#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Edit-control habits shared by the windows: texts turned to upper (or lower) case while typing, digits only.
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
};
