#include "AuxiliarPdf.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace {

QByteArray Rodar(const QString& aPrograma, const QStringList& aArgs)
{
    QProcess p;
    p.start(aPrograma, aArgs);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

// Bar and space widths, in modules, of the 107 symbols of Code 128 (ISO/IEC 15417, table 1): values 0 to
// 102, the three start characters 103 (A), 104 (B), 105 (C) and the first six elements of the stop.
const char* const PADROES[] = { "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",
    "132212", "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",
    "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",
    "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",
    "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",
    "142211", "241211", "221114", "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",
    "124211", "411212", "421112", "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",
    "114311", "411113", "411311", "113141", "114131", "311141", "411131", "211412", "211214", "211232", "233111" };
constexpr int PARADA = 106;

int Simbolo(const QList<int>& aCorridas, qsizetype aInicio)
{
    if (aInicio + 6 > aCorridas.size())
        return -1;
    double total = 0;
    for (int j = 0; j < 6; ++j)
        total += aCorridas.at(aInicio + j);
    const double modulo = total / 11.0;
    QByteArray padrao;
    for (int j = 0; j < 6; ++j) {
        const int m = static_cast<int>(std::lround(aCorridas.at(aInicio + j) / modulo));
        if (m < 1 || m > 4)
            return -1;
        padrao += static_cast<char>('0' + m);
    }
    for (int v = 0; v <= PARADA; ++v)
        if (padrao == PADROES[v])
            return v;
    return -1;
}

} // namespace

namespace AuxiliarPdf {

QString Texto(const QString& aPdf)
{
    return QString::fromUtf8(Rodar(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), aPdf, QStringLiteral("-") }))
        .simplified();
}

QString TextoCompacto(const QString& aPdf) { return Texto(aPdf).remove(QLatin1Char(' ')); }

int Paginas(const QString& aPdf)
{
    const QString info = QString::fromUtf8(Rodar(QStringLiteral("pdfinfo"), { aPdf }));
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
}

QString TamanhoPagina(const QString& aPdf)
{
    const QString info = QString::fromUtf8(Rodar(QStringLiteral("pdfinfo"), { aPdf }));
    return QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+ x [\\d.]+)")).match(info).captured(1);
}

QSet<QString> Decodificar128(const QByteArray& aLinha)
{
    // runs of dark and light pixels, starting with a dark one
    QList<int> corridas;
    QList<bool> escuras;
    for (qsizetype i = 0; i < aLinha.size(); ++i) {
        const bool escuro = static_cast<unsigned char>(aLinha.at(i)) < 128;
        if (corridas.isEmpty() || escuras.last() != escuro) {
            corridas << 1;
            escuras << escuro;
        } else {
            ++corridas.last();
        }
    }
    QSet<QString> achados;
    for (qsizetype i = 0; i + 6 < corridas.size(); ++i) {
        if (!escuras.at(i))
            continue;
        const int inicio = Simbolo(corridas, i);
        if (inicio < 103 || inicio > 105)
            continue;
        QList<int> valores { inicio };
        qsizetype k = i + 6;
        bool parou = false;
        while (true) {
            const int v = Simbolo(corridas, k);
            if (v < 0)
                break;
            if (v == PARADA) {
                parou = true;
                break;
            }
            valores << v;
            k += 6;
        }
        if (!parou || valores.size() < 3)
            continue;
        long soma = valores.first();
        for (qsizetype j = 1; j < valores.size() - 1; ++j)
            soma += static_cast<long>(j) * valores.at(j);
        if (soma % 103 != valores.last())
            continue;
        QString dados;
        char conjunto = inicio == 103 ? 'A' : inicio == 104 ? 'B' : 'C';
        for (qsizetype j = 1; j < valores.size() - 1; ++j) {
            const int v = valores.at(j);
            if (conjunto == 'C' && v < 100)
                dados += QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
            else if (conjunto != 'C' && v < 64)
                dados += QChar(v + 32);
            else if (conjunto == 'B' && v < 96)
                dados += QChar(v + 32);
            else if (v == 99)
                conjunto = 'C';
            else if (v == 100)
                conjunto = conjunto == 'C' ? 'B' : conjunto;
            else if (v == 101)
                conjunto = 'A';
        }
        achados << dados;
        i = k;
    }
    return achados;
}

QSet<QString> CodigosDeBarras(const QString& aPdf, int aPagina, double aFracao)
{
    QTemporaryDir pasta;
    const QString base = pasta.filePath(QStringLiteral("pagina"));
    Rodar(QStringLiteral("pdftoppm"),
        { QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-f"),
            QString::number(aPagina), QStringLiteral("-l"), QString::number(aPagina), QStringLiteral("-singlefile"),
            aPdf, base });
    QFile f(base + QStringLiteral(".pgm"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // PGM (P5): magic, width, height, maximum, then the bytes
    QList<int> cabecalho;
    QByteArray token;
    while (cabecalho.size() < 4 && !f.atEnd()) {
        char c;
        f.getChar(&c);
        if (QChar::fromLatin1(c).isSpace()) {
            if (!token.isEmpty())
                cabecalho << (cabecalho.isEmpty() ? 0 : token.toInt());
            token.clear();
        } else {
            token += c;
        }
    }
    const int largura = cabecalho.value(1), altura = cabecalho.value(2);
    const QByteArray pixels = f.readAll();
    QSet<QString> achados;
    const int ate = std::min(altura, static_cast<int>(altura * aFracao));
    for (int y = 0; y < ate; y += 4)
        achados.unite(Decodificar128(pixels.mid(static_cast<qsizetype>(y) * largura, largura)));
    return achados;
}

} // namespace AuxiliarPdf
