#include "THelperControles.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTextCursor>

namespace {
const char* const PROPRIEDADE_MASCARA = "notivoMascara";
const char* const PROPRIEDADE_LIMITE = "notivoLimite";

void trocaTexto(QPlainTextEdit* aMemo, const QString& aTexto, int aCursor)
{
    const QSignalBlocker bloqueio(aMemo);
    aMemo->setPlainText(aTexto);
    QTextCursor c = aMemo->textCursor();
    c.setPosition(std::clamp(aCursor, 0, static_cast<int>(aTexto.size())));
    aMemo->setTextCursor(c);
}
} // namespace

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
        trocaTexto(aMemo, maiusculo, aMemo->textCursor().position());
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

void THelperControles::doMascara(QLineEdit* aEdit, TMascara aMascara)
{
    aEdit->setProperty(PROPRIEDADE_MASCARA, static_cast<int>(aMascara));
    if (aMascara == TMascara::tmTexto)
        return;
    if (aMascara == TMascara::tmMaiusculas) {
        doMaiusculas(aEdit);
        return;
    }
    if (aMascara == TMascara::tmMinusculas || aMascara == TMascara::tmEmail) {
        doMinusculas(aEdit);
        return;
    }
    // The mask, not the edit, limits the size: a limit on the formatted text would cut what is pasted
    // with punctuation ("01310-100" into 8 characters).
    aEdit->setMaxLength(32767);
    QObject::connect(aEdit, &QLineEdit::textEdited, aEdit, [aEdit, aMascara](const QString& aTexto) {
        int antes = 0; // significant characters left of the cursor
        const int cursor = aEdit->cursorPosition();
        for (int i = 0; i < cursor && i < aTexto.size(); ++i)
            if (THelperMascara::IsSignificativo(aMascara, aTexto.at(i)))
                ++antes;
        QString limpo = THelperMascara::doLimpa(aMascara, aTexto);
        const int limite = aEdit->property(PROPRIEDADE_LIMITE).toInt();
        if (limite > 0)
            limpo = limpo.left(limite);
        const QString formatado = THelperMascara::doFormata(aMascara, limpo);
        if (formatado == aTexto)
            return;
        aEdit->setText(formatado);
        int pos = 0;
        for (int vistos = 0; pos < formatado.size() && vistos < antes; ++pos)
            if (THelperMascara::IsSignificativo(aMascara, formatado.at(pos)))
                ++vistos;
        aEdit->setCursorPosition(pos);
    });
}

TMascara THelperControles::doMascaraDe(const QWidget* aControle)
{
    const QVariant v = aControle ? aControle->property(PROPRIEDADE_MASCARA) : QVariant();
    return v.isValid() ? static_cast<TMascara>(v.toInt()) : TMascara::tmTexto;
}

QString THelperControles::doValor(const QLineEdit* aEdit)
{
    const TMascara m = doMascaraDe(aEdit);
    const QString texto = aEdit->text().trimmed();
    switch (m) {
    case TMascara::tmTexto:
    case TMascara::tmMaiusculas:
    case TMascara::tmMinusculas:
        return texto;
    default:
        return THelperMascara::doLimpa(m, texto);
    }
}

void THelperControles::doMostraInicio(QLineEdit* aEdit, const QString& aTexto)
{
    aEdit->setText(aTexto);
    aEdit->setCursorPosition(0);
    aEdit->setToolTip(aTexto);
}

void THelperControles::doMostraValor(QLineEdit* aEdit, const QString& aValor)
{
    const TMascara m = doMascaraDe(aEdit);
    switch (m) {
    case TMascara::tmTexto:
    case TMascara::tmMaiusculas:
    case TMascara::tmMinusculas:
    case TMascara::tmEmail:
        // A stored text longer than the field allows is shown whole (and refused on save), never cut.
        if (aEdit->maxLength() < aValor.size())
            aEdit->setMaxLength(static_cast<int>(aValor.size()));
        aEdit->setText(aValor);
        return;
    default:
        aEdit->setText(THelperMascara::doFormata(m, THelperMascara::doLimpa(m, aValor)));
    }
}

void THelperControles::doLimitaTamanho(QLineEdit* aEdit, int aMaximo)
{
    if (aMaximo <= 0)
        return;
    switch (doMascaraDe(aEdit)) {
    case TMascara::tmTexto:
    case TMascara::tmMaiusculas:
    case TMascara::tmMinusculas:
    case TMascara::tmEmail:
        aEdit->setMaxLength(aMaximo);
        break;
    default:
        aEdit->setProperty(PROPRIEDADE_LIMITE, aMaximo);
    }
}

void THelperControles::doLinhaUnica(QPlainTextEdit* aMemo)
{
    aMemo->setTabChangesFocus(true);
    aMemo->setProperty("notivoLinhaUnica", true);
    QObject::connect(aMemo, &QPlainTextEdit::textChanged, aMemo, [aMemo]() {
        const QString texto = aMemo->toPlainText();
        if (!texto.contains(QLatin1Char('\n')) && !texto.contains(QLatin1Char('\t')))
            return;
        QString uma = texto;
        uma.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        trocaTexto(aMemo, uma, aMemo->textCursor().position());
    });
}

void THelperControles::doLimitaTamanho(QPlainTextEdit* aMemo, int aMaximo)
{
    if (aMaximo <= 0)
        return;
    const bool primeiraVez = !aMemo->property(PROPRIEDADE_LIMITE).isValid();
    aMemo->setProperty(PROPRIEDADE_LIMITE, aMaximo);
    if (!primeiraVez)
        return;
    QObject::connect(aMemo, &QPlainTextEdit::textChanged, aMemo, [aMemo]() {
        const int limite = aMemo->property(PROPRIEDADE_LIMITE).toInt();
        const QString texto = aMemo->toPlainText();
        if (limite <= 0 || texto.size() <= limite)
            return;
        // What was just typed or pasted at the cursor goes beyond the limit: the excess at the cursor is cut.
        const int cursor = aMemo->textCursor().position();
        const int excesso = static_cast<int>(texto.size()) - limite;
        const int inicio = std::max(0, cursor - excesso);
        trocaTexto(aMemo, texto.left(inicio) + texto.mid(cursor), inicio);
    });
}
