#include "TfrmMemoriaCalculo.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    memMemoria->setLineWrapMode(QPlainTextEdit::NoWrap);
    memMemoria->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memMemoria->setPlainText(
        aMemoria.Passos().isEmpty() ? QStringLiteral("Nenhum valor calculado.") : aMemoria.doTexto());
    fConteudo->addWidget(memMemoria, 1);
    QPushButton* copiar = doBotao(QStringLiteral("btnCopiar"), QStringLiteral("COPIAR"));
    connect(
        copiar, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(memMemoria->toPlainText()); });
    QPushButton* fechar = doBotao(QStringLiteral("btnFechar"), QStringLiteral("FECHAR"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    resize(1000, 560);
}
