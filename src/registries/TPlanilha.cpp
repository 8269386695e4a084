#include "TPlanilha.h"

#include "core/EErro.h"
#include "core/TArquivoZip.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <freexl.h>
#include <libxml/xmlreader.h>
#include <xlsxwriter.h>

namespace {

const qint64 MAXIMO_PARTE = qint64(512) << 20;

QString texto(const xmlChar* a) { return a ? QString::fromUtf8(reinterpret_cast<const char*>(a)) : QString(); }

// A reader over one part of the workbook: no network, no entities, no DTD.
struct TLeitorXml
{
    explicit TLeitorXml(const QByteArray& aDados, const QString& aParte)
        : fDados(aDados)
    {
        fLeitor = xmlReaderForMemory(fDados.constData(), static_cast<int>(fDados.size()), nullptr, nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
        if (!fLeitor)
            throw EErro(QStringLiteral("Parte %1 da planilha ilegível.").arg(aParte));
    }
    ~TLeitorXml() { xmlFreeTextReader(fLeitor); }
    // Next node; false at the end, raises on malformed XML.
    bool Proximo()
    {
        const int r = xmlTextReaderRead(fLeitor);
        if (r < 0)
            throw EErro(QStringLiteral("Planilha com XML malformado."));
        return r == 1;
    }
    bool Abre(const char* aNome) const
    {
        return xmlTextReaderNodeType(fLeitor) == XML_READER_TYPE_ELEMENT
            && xmlStrEqual(xmlTextReaderConstLocalName(fLeitor), BAD_CAST aNome);
    }
    bool Fecha(const char* aNome) const
    {
        return xmlTextReaderNodeType(fLeitor) == XML_READER_TYPE_END_ELEMENT
            && xmlStrEqual(xmlTextReaderConstLocalName(fLeitor), BAD_CAST aNome);
    }
    bool Vazio() const { return xmlTextReaderIsEmptyElement(fLeitor) == 1; }
    QString Atributo(const char* aNome) const
    {
        xmlChar* v = xmlTextReaderGetAttribute(fLeitor, BAD_CAST aNome);
        const QString s = texto(v);
        xmlFree(v);
        return s;
    }
    // Text inside the current element (all of its text nodes).
    QString Texto()
    {
        if (Vazio())
            return QString();
        const int profundidade = xmlTextReaderDepth(fLeitor);
        QString s;
        while (Proximo()) {
            const int tipo = xmlTextReaderNodeType(fLeitor);
            if (tipo == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(fLeitor) == profundidade)
                break;
            if (tipo == XML_READER_TYPE_TEXT || tipo == XML_READER_TYPE_SIGNIFICANT_WHITESPACE
                || tipo == XML_READER_TYPE_CDATA)
                s += texto(xmlTextReaderConstValue(fLeitor));
        }
        return s;
    }
    QByteArray fDados;
    xmlTextReaderPtr fLeitor = nullptr;
};

// "AB12" -> column 27 (0-based: 27), or -1.
int coluna(const QString& aReferencia)
{
    int c = 0, n = 0;
    for (const QChar ch : aReferencia) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) {
            c = c * 26 + (ch.unicode() - 'A' + 1);
            ++n;
        } else {
            break;
        }
    }
    return n == 0 || n > 3 ? -1 : c - 1;
}

QString numeroTexto(double aValor)
{
    if (std::isfinite(aValor) && aValor == std::floor(aValor) && std::fabs(aValor) < 1e15)
        return QString::number(static_cast<qint64>(aValor));
    return QString::number(aValor, 'g', 15);
}

QString resolver(const QString& aBase, const QString& aAlvo)
{
    if (aAlvo.startsWith(QLatin1Char('/')))
        return aAlvo.mid(1);
    QStringList partes = aBase.split(QLatin1Char('/'));
    for (const QString& p : aAlvo.split(QLatin1Char('/'))) {
        if (p == QLatin1String(".."))
            partes.removeLast();
        else if (p != QLatin1String("."))
            partes << p;
    }
    return partes.join(QLatin1Char('/'));
}

// A cell that holds something: where it is (0-based) and its text. Sheets are read as these, so a lone
// cell far to the right or far down costs one entry, not a row padded to it.
struct TCelula
{
    int Linha;
    int Coluna;
    QString Valor;
};

// The largest sheet of the formats: 1 048 576 rows by 16 384 columns (XFD).
constexpr int MAXIMO_LINHAS = 1048576;
constexpr int MAXIMO_COLUNAS = 16384;

QVector<TCelula> lerXlsx(const QString& aArquivo)
{
    // The first sheet of the workbook and where its part is.
    QString idRel;
    {
        TLeitorXml w(TArquivoZip::doLerEntrada(aArquivo, QStringLiteral("xl/workbook.xml"), MAXIMO_PARTE),
            QStringLiteral("workbook"));
        while (w.Proximo())
            if (w.Abre("sheet")) {
                xmlChar* v = xmlTextReaderGetAttributeNs(w.fLeitor, BAD_CAST "id",
                    BAD_CAST "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
                idRel = texto(v);
                xmlFree(v);
                break;
            }
    }
    if (idRel.isEmpty())
        throw EErro(QStringLiteral("A planilha não tem nenhuma aba."));
    QString parteAba;
    QString parteTextos = QStringLiteral("xl/sharedStrings.xml");
    {
        TLeitorXml r(TArquivoZip::doLerEntrada(aArquivo, QStringLiteral("xl/_rels/workbook.xml.rels"), MAXIMO_PARTE),
            QStringLiteral("rels"));
        while (r.Proximo())
            if (r.Abre("Relationship")) {
                if (r.Atributo("Id") == idRel)
                    parteAba = resolver(QStringLiteral("xl"), r.Atributo("Target"));
                else if (r.Atributo("Type").endsWith(QLatin1String("/sharedStrings")))
                    parteTextos = resolver(QStringLiteral("xl"), r.Atributo("Target"));
            }
    }
    if (parteAba.isEmpty() || !TArquivoZip::doMotivoNomeInseguro(parteAba).isEmpty())
        throw EErro(QStringLiteral("A primeira aba da planilha não foi encontrada."));

    QStringList compartilhados;
    if (TArquivoZip::IsEntradaExiste(aArquivo, parteTextos)) {
        TLeitorXml s(TArquivoZip::doLerEntrada(aArquivo, parteTextos, MAXIMO_PARTE), QStringLiteral("sharedStrings"));
        while (s.Proximo()) {
            if (!s.Abre("si"))
                continue;
            // Rich text: the runs' texts joined; phonetic hints are not part of the value.
            QString valor;
            if (!s.Vazio())
                while (s.Proximo() && !s.Fecha("si")) {
                    if (s.Abre("rPh")) {
                        s.Texto();
                        continue;
                    }
                    if (s.Abre("t"))
                        valor += s.Texto();
                }
            compartilhados << valor;
        }
    }

    QVector<TCelula> celulas;
    TLeitorXml a(TArquivoZip::doLerEntrada(aArquivo, parteAba, MAXIMO_PARTE), QStringLiteral("aba"));
    int linhaAtual = 0;
    int proximaColuna = 0; // a cell without its reference follows the one before it
    while (a.Proximo()) {
        if (a.Abre("row")) {
            bool ok = false;
            const int r = a.Atributo("r").toInt(&ok);
            linhaAtual = ok && r > 0 ? r : linhaAtual + 1;
            if (linhaAtual > MAXIMO_LINHAS)
                throw EErro(QStringLiteral("A planilha passa do número de linhas de uma aba."));
            proximaColuna = 0;
            continue;
        }
        if (!a.Abre("c"))
            continue;
        const QString ref = a.Atributo("r");
        const QString tipo = a.Atributo("t");
        int col = ref.isEmpty() ? -1 : coluna(ref);
        if (col < 0)
            col = proximaColuna;
        if (col >= MAXIMO_COLUNAS)
            throw EErro(QStringLiteral("A planilha passa do número de colunas de uma aba (%1).").arg(ref.left(12)));
        proximaColuna = col + 1;
        QString valor;
        if (!a.Vazio()) {
            while (a.Proximo() && !a.Fecha("c")) {
                if (a.Abre("v")) {
                    valor = a.Texto();
                } else if (a.Abre("is")) {
                    while (a.Proximo() && !a.Fecha("is"))
                        if (a.Abre("t"))
                            valor += a.Texto();
                }
            }
        }
        if (tipo == QLatin1String("s")) {
            bool ok = false;
            const int i = valor.toInt(&ok);
            valor = ok && i >= 0 && i < compartilhados.size() ? compartilhados.at(i) : QString();
        } else if (tipo == QLatin1String("b")) {
            valor = valor == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (tipo.isEmpty() || tipo == QLatin1String("n")) {
            bool ok = false;
            const double d = valor.toDouble(&ok);
            if (ok)
                valor = numeroTexto(d);
        }
        if (valor.isEmpty())
            continue;
        if (linhaAtual <= 0)
            linhaAtual = 1;
        celulas.append({ linhaAtual - 1, col, valor });
    }
    return celulas;
}

QVector<TCelula> lerXls(const QString& aArquivo)
{
    const void* h = nullptr;
    if (freexl_open(QFile::encodeName(aArquivo).constData(), &h) != FREEXL_OK)
        throw EErro(QStringLiteral("Não foi possível abrir a planilha %1.").arg(QFileInfo(aArquivo).fileName()));
    struct TFecha
    {
        const void* h;
        ~TFecha() { freexl_close(h); }
    } fecha { h };
    unsigned int linhasTotal = 0;
    unsigned short colunasTotal = 0;
    if (freexl_select_active_worksheet(h, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(h, &linhasTotal, &colunasTotal) != FREEXL_OK)
        throw EErro(QStringLiteral("A primeira aba da planilha %1 é ilegível.").arg(QFileInfo(aArquivo).fileName()));
    QVector<TCelula> celulas;
    for (unsigned int r = 0; r < linhasTotal; ++r) {
        for (unsigned short c = 0; c < colunasTotal; ++c) {
            FreeXL_CellValue v;
            QString valor;
            if (freexl_get_cell_value(h, r, c, &v) == FREEXL_OK) {
                switch (v.type) {
                case FREEXL_CELL_INT:
                    valor = QString::number(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    valor = numeroTexto(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    valor = QString::fromUtf8(v.value.text_value);
                    break;
                default:
                    break;
                }
            }
            if (!valor.isEmpty())
                celulas.append({ static_cast<int>(r), static_cast<int>(c), valor });
        }
    }
    return celulas;
}

// The cells as rows from A1 (row and column numbers kept), each row up to its last cell within the first
// aMaximoColunas (0: all). The rows and cells made must stay a small multiple of what the file holds: a
// sheet whose few cells lie far apart is refused instead of taking the memory of the whole grid.
QVector<QStringList> linhasDasCelulas(const QVector<TCelula>& aCelulas, int aMaximoColunas, qint64 aTamanhoArquivo)
{
    int ultimaLinha = -1;
    QHash<int, int> largura; // row -> cells up to its last one
    for (const TCelula& c : aCelulas) {
        if (aMaximoColunas > 0 && c.Coluna >= aMaximoColunas)
            continue;
        ultimaLinha = std::max(ultimaLinha, c.Linha);
        int& l = largura[c.Linha];
        l = std::max(l, c.Coluna + 1);
    }
    qint64 total = ultimaLinha + 1;
    for (const int l : std::as_const(largura))
        total += l;
    const qint64 limite = std::max<qint64>(qint64(1) << 20, aTamanhoArquivo * 4);
    if (total > limite)
        throw EErro(QStringLiteral("as células da planilha estão espalhadas demais (%1 linhas e células a preencher "
                                   "para %2 células com valor); apague as células soltas longe dos dados.")
                        .arg(total)
                        .arg(aCelulas.size()));
    QVector<QStringList> linhas(ultimaLinha + 1);
    for (auto it = largura.cbegin(); it != largura.cend(); ++it) {
        QStringList& linha = linhas[it.key()];
        linha.reserve(it.value());
        for (int i = 0; i < it.value(); ++i)
            linha << QString();
    }
    for (const TCelula& c : aCelulas)
        if (aMaximoColunas <= 0 || c.Coluna < aMaximoColunas)
            linhas[c.Linha][c.Coluna] = c.Valor;
    return linhas;
}

} // namespace

QVector<QStringList> TPlanilha::doLerPrimeiraPlanilha(const QString& aArquivo, int aMaximoColunas)
{
    if (!QFileInfo(aArquivo).isFile())
        throw EErro(QStringLiteral("Planilha não encontrada: %1").arg(aArquivo));
    QFile f(aArquivo);
    QByteArray inicio;
    if (f.open(QIODevice::ReadOnly))
        inicio = f.read(8);
    f.close();
    try {
        QVector<TCelula> celulas;
        if (inicio.startsWith("PK"))
            celulas = lerXlsx(aArquivo);
        else if (inicio.startsWith("\xD0\xCF\x11\xE0"))
            celulas = lerXls(aArquivo);
        else
            throw EErro(QStringLiteral("o arquivo não é uma planilha do Excel (.xlsx ou .xls)."));
        QVector<QStringList> linhas = linhasDasCelulas(celulas, aMaximoColunas, QFileInfo(aArquivo).size());
        while (!linhas.isEmpty() && linhas.last().isEmpty())
            linhas.removeLast();
        return linhas;
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("Não foi possível ler a planilha %1: %2")
                        .arg(QFileInfo(aArquivo).fileName(), MensagemDe(e)));
    }
}

void TPlanilha::doGravarXlsx(const QString& aArquivo,
    const QString& aNomePlanilha,
    const QStringList& aTitulos,
    const QVector<QVector<QVariant>>& aLinhas)
{
    lxw_workbook_options opcoes = {};
    opcoes.constant_memory = LXW_TRUE; // row by row to disk: 50 000 products stay small in memory
    // Written under a temporary name beside the target and renamed when complete: an interrupted export never
    // leaves half a spreadsheet under the real name.
    const QString temporario = aArquivo + QStringLiteral(".parcial-%1").arg(QCoreApplication::applicationPid());
    lxw_workbook* livro = workbook_new_opt(QFile::encodeName(temporario).constData(), &opcoes);
    if (!livro)
        throw EErro(QStringLiteral("Não foi possível criar a planilha %1").arg(aArquivo));
    lxw_worksheet* aba = workbook_add_worksheet(livro, aNomePlanilha.toUtf8().constData());
    lxw_format* negrito = workbook_add_format(livro);
    format_set_bold(negrito);
    for (int c = 0; c < aTitulos.size(); ++c)
        worksheet_write_string(aba, 0, static_cast<lxw_col_t>(c), aTitulos.at(c).toUtf8().constData(), negrito);
    for (int r = 0; r < aLinhas.size(); ++r) {
        const QVector<QVariant>& linha = aLinhas.at(r);
        for (int c = 0; c < linha.size(); ++c) {
            const QVariant& v = linha.at(c);
            const auto lr = static_cast<lxw_row_t>(r + 1);
            const auto lc = static_cast<lxw_col_t>(c);
            if (!v.isValid() || v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Double:
            case QMetaType::Float:
                worksheet_write_number(aba, lr, lc, v.toDouble(), nullptr);
                break;
            default: {
                const QString s = v.toString();
                if (!s.isEmpty())
                    worksheet_write_string(aba, lr, lc, s.toUtf8().constData(), nullptr);
            }
            }
        }
    }
    const lxw_error erro = workbook_close(livro);
    if (erro != LXW_NO_ERROR) {
        QFile::remove(temporario);
        throw EErro(QStringLiteral("Não foi possível gravar a planilha %1: %2")
                        .arg(aArquivo, QString::fromUtf8(lxw_strerror(erro))));
    }
    if (std::rename(QFile::encodeName(temporario).constData(), QFile::encodeName(aArquivo).constData()) != 0) {
        const QString motivo = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporario);
        throw EErro(QStringLiteral("Não foi possível gravar a planilha %1: %2").arg(aArquivo, motivo));
    }
}
