#include "TCodigoBarras128.h"

#include "fiscal/EFiscalNFe.h"

#include <QPainter>
#include <memory>
#include <zint.h>

QList<bool> TCodigoBarras128::Modulos(const QString& aDados)
{
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> simbolo(ZBarcode_Create(), ZBarcode_Delete);
    if (!simbolo)
        throw EFiscalNFe(QStringLiteral("Erro Interno: não foi possível iniciar o código de barras."));
    simbolo->symbology = BARCODE_CODE128;
    const QByteArray dados = aDados.toLatin1();
    const int rc = ZBarcode_Encode(
        simbolo.get(), reinterpret_cast<const unsigned char*>(dados.constData()), static_cast<int>(dados.size()));
    if (rc >= ZINT_ERROR)
        throw EFiscalNFe(QStringLiteral("Código de barras inválido para \"%1\": %2")
                             .arg(aDados, QString::fromLatin1(simbolo->errtxt)));
    QList<bool> modulos;
    modulos.reserve(simbolo->width);
    for (int x = 0; x < simbolo->width; ++x)
        modulos << (((simbolo->encoded_data[0][x >> 3] >> (x & 7)) & 1) != 0);
    return modulos;
}

void TCodigoBarras128::Desenhar(QPainter& aPainter, const QRectF& aRetangulo, const QString& aDados)
{
    const QList<bool> modulos = Modulos(aDados);
    if (modulos.isEmpty())
        return;
    const double largura = aRetangulo.width() / modulos.size();
    aPainter.save();
    aPainter.setPen(Qt::NoPen);
    aPainter.setBrush(Qt::black);
    // each run of bar modules becomes one rectangle, so that no hairline gaps split a wide bar
    for (qsizetype i = 0; i < modulos.size();) {
        if (!modulos.at(i)) {
            ++i;
            continue;
        }
        qsizetype fim = i;
        while (fim < modulos.size() && modulos.at(fim))
            ++fim;
        aPainter.drawRect(
            QRectF(aRetangulo.left() + i * largura, aRetangulo.top(), (fim - i) * largura, aRetangulo.height()));
        i = fim;
    }
    aPainter.restore();
}
