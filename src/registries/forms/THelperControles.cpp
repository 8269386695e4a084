#include "THelperControles.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTextCursor>

void THelperControles::doMaiusculas(QLineEdit* aEdit)
{
    QObject::connect(aEdit, &QLineEdit::textEdited, aEdit, [aEdit](const QString& aTexto) {
        const QString maiusculo = aTexto.toUpper();
        if (maiusculo == aTexto)
            return;
        const int pos = aEdit->cursorPosition();
        aEdit->setText(maiusculo);
        aEdit->setCursorPosition(pos);
    });
}

void THelperControles::doMinusculas(QLineEdit* aEdit)
{
    QObject::connect(aEdit, &QLineEdit::textEdited, aEdit, [aEdit](const QString& aTexto) {
        const QString minusculo = aTexto.toLower();
        if (minusculo == aTexto)
            return;
        const int pos = aEdit->cursorPosition();
        aEdit->setText(minusculo);
        aEdit->setCursorPosition(pos);
    });
}

void THelperControles::doMaiusculas(QPlainTextEdit* aMemo)
{
    QObject::connect(aMemo, &QPlainTextEdit::textChanged, aMemo, [aMemo]() {
        const QString texto = aMemo->toPlainText();
        const QString maiusculo = texto.toUpper();
        if (maiusculo == texto)
            return;
        const int pos = aMemo->textCursor().position();
        const QSignalBlocker bloqueio(aMemo);
        aMemo->setPlainText(maiusculo);
        QTextCursor c = aMemo->textCursor();
        c.setPosition(std::min(pos, static_cast<int>(maiusculo.size())));
        aMemo->setTextCursor(c);
    });
}

void THelperControles::doSomenteDigitos(QLineEdit* aEdit, int aMaximo)
{
    aEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(aMaximo)), aEdit));
}

QString THelperControles::doSomenteDigitos(const QString& aTexto)
{
    QString r;
    for (const QChar c : aTexto)
        if (c.isDigit())
            r += c;
    return r;
}

QString THelperControles::doTexto(QWidget* aControle)
{
    if (auto* e = qobject_cast<QLineEdit*>(aControle))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(aControle))
        return m->toPlainText();
    return QString();
}
