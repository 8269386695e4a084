/*
 * Shows a calculation trace as read-only fixed-pitch text, with an optional red warning above it
 * and buttons to copy the text or close. Everything happens in the constructor: the text is set
 * first and then measured to size the editor, so text changed later would not resize the window.
 */
#include "TfrmMemoriaCalculo.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

TfrmMemoriaCalculo::TfrmMemoriaCalculo(const TMemoriaCalculo& aMemoria, const QString& aAviso, QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("MEMÓRIA DE CÁLCULO"), aPai)
{
    setObjectName(QStringLiteral("frmMemoriaCalculo"));
    if (!aAviso.isEmpty()) {
        auto* aviso = new QLabel(aAviso, this);
        aviso->setObjectName(QStringLiteral("lblAviso"));
        aviso->setWordWrap(true);
        aviso->setStyleSheet(QStringLiteral("color: rgb(192,57,43);"));
        fConteudo->addWidget(aviso);
    }
    memMemoria = new QPlainTextEdit(this);
    memMemoria->setObjectName(QStringLiteral("memMemoria"));
    memMemoria->setReadOnly(true);
    // Without wrapping a step stays on one line, and the line count below matches the rows on
    // screen.
    memMemoria->setLineWrapMode(QPlainTextEdit::NoWrap);
    memMemoria->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memMemoria->setPlainText(
        aMemoria.Passos().isEmpty() ? QStringLiteral("Nenhum valor calculado.") : aMemoria.doTexto());
    // the window opens wide and tall enough for the whole trace (within the screen): no line is cut
    {
        const QFontMetrics medida(memMemoria->font());
        int largura = 0;
        const QStringList linhas = memMemoria->toPlainText().split(QLatin1Char('\n'));
        for (const QString& l : linhas)
            largura = std::max(largura, medida.horizontalAdvance(l));
        // The limits come from the parent's screen, then the primary one, then a fixed size if
        // there is no screen.
        const QScreen* tela = aPai && aPai->screen() ? aPai->screen() : QGuiApplication::primaryScreen();
        const QRect area = tela ? tela->availableGeometry() : QRect(0, 0, 1366, 768);
        // A 900 px line asks for 940 px and a 200 px line gets the 600 px minimum. On a 1366 x 768
        // area the ceilings are 1286 and 548, and they win over the minimums.
        memMemoria->setMinimumSize(std::min(std::max(largura + 40, 600), area.width() - 80),
            std::min(std::max(int(linhas.size()) * medida.lineSpacing() + 20, 300), area.height() - 220));
    }
    fConteudo->addWidget(memMemoria, 1);
    QPushButton* copiar = doBotao(QStringLiteral("btnCopiar"), QStringLiteral("COPIAR"));
    connect(
        copiar, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(memMemoria->toPlainText()); });
    QPushButton* fechar = doBotao(QStringLiteral("btnFechar"), QStringLiteral("FECHAR"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    resize(1000, 560);
}
