/*
 * Gathers a period's NF-e for the accountant: it queries the database, lays the rows out as PDF
 * reports, zips the stored XML files and e-mails the result. The dataset of a query becomes a
 * TRelatorioContador, which GravarPdf draws to a file; the package methods return the paths of the
 * files made, and doEnviar takes them as attachments. Everything depends on the emitter selected
 * in TdmDados, whose row is read again by each method that needs it. Dates must be validated
 * before they reach the queries, and the reports must be written before the message is put
 * together, because the attachments are read from disk.
 */
#include "TServiceContador.h"

#include "core/EErro.h"
#include "core/TArquivoZip.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TTexto.h"
#include "data/TCampos.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"
#include "nfe/TSqlNfe.h"
#include "registries/THelperRequestPadrao.h"
#include "registries/TServiceEmissor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Returns the selected company's id, which is greater than zero. A missing data module and an id
// of zero or less both raise the same request to select one.
int EmissorEscolhido()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || dm->fIdEmpresaEmissora <= 0)
        throw EErro(QStringLiteral("Selecione uma Empresa Emissora !"));
    return dm->fIdEmpresaEmissora;
}

// The emitter in use, as the window shows it.
void CarregarEmissor(TClientDataSet& aCDS)
{
    // The id is checked before the load, and an empty result raises, so callers can read fields
    // without testing for a row.
    TServiceEmissor::doCarregaEmissor(EmissorEscolhido(), aCDS);
    if (aCDS.IsEmpty())
        throw EErro(QStringLiteral("Emissor não encontrado !"));
}

// Letters are kept and put in upper case, so an alphanumeric CNPJ is formatted too:
// "12abc345000199" becomes "12.ABC.345/0001-99". Unless exactly 14 characters remain, the text
// goes back unchanged.
QString FormataCnpj(const QString& aCnpj)
{
    QString d;
    for (QChar c : aCnpj)
        if (c.isLetterOrNumber())
            d += c.toUpper();
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    return aCnpj;
}

// Fixed to Brazilian Portuguese so that values look the same whatever the machine's locale. The
// static object is built on first use.
const QLocale& Brasil()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

// Two decimals with Brazilian separators: 1234.5 gives "R$ 1.234,50".
QString Reais(double aValor) { return QStringLiteral("R$ ") + Brasil().toString(aValor, 'f', 2); }

// An invalid date, as from an empty field, prints as an empty cell.
QString DataHora(const QDateTime& aData)
{
    return aData.isValid() ? aData.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// Month first, then year, without a separator: 3 and 2025 give "032025". It is used in PDF names;
// the folders of doPastaMes put the year first.
QString MesAno(int aMes, int aAno) { return QStringLiteral("%1%2").arg(aMes, 2, 10, QLatin1Char('0')).arg(aAno); }

// Loads the emitter on its own, so it raises when none is selected or found.
QString Subtitulo(const QString& aPeriodo)
{
    TClientDataSet e;
    CarregarEmissor(e);
    return TCampos::TextoAparado(e, QStringLiteral("RAZAO_SOCIAL")) + QStringLiteral(" - CNPJ ")
        + FormataCnpj(TCampos::TextoAparado(e, QStringLiteral("CNPJ"))) + QStringLiteral(" - ") + aPeriodo;
}

QString PeriodoMes(int aMes, int aAno)
{
    // The list starts at 0, so month 3 reads item 2, "MARÇO". value() gives an empty name for an
    // index out of range instead of failing.
    return TServiceContador::NomesMeses().value(aMes - 1) + QStringLiteral(" / ") + QString::number(aAno);
}

QDate Inicio(int aMes, int aAno) { return QDate(aAno, aMes, 1); }
// Goes to the first day of the next month and steps back one, which handles month length, leap
// years and December: for February 2024, 1 March less one day is 29 February.
QDate Fim(int aMes, int aAno) { return Inicio(aMes, aAno).addMonths(1).addDays(-1); }

// Must run before Inicio and Fim, since a month such as 13 would make an invalid QDate and a query
// with meaningless limits.
void ValidarPeriodo(int aMes, int aAno)
{
    if (aMes < 1 || aMes > 12)
        throw EErro(QStringLiteral("Mês inválido: %1 (informe de 1 a 12).").arg(aMes));
    if (aAno < 2000 || aAno > 9999)
        throw EErro(QStringLiteral("Ano inválido: %1.").arg(aAno));
}

const QString SEM_DADOS = QStringLiteral("Não existem dados para o período !");

} // namespace

// ------------------------------------------------------------------------------------------------------------
// Report drawing

QPageLayout TRelatorioContador::Pagina()
{
    // The page has no margins of its own, so the device covers the whole sheet and Desenhar takes
    // its 12 mm off each side by itself. A margin here would be added to that one.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Works in two passes: it measures every row and decides the page breaks, then draws. Both passes
// must use the same fonts, widths and padding, or rows would overflow the space reserved for them.
void TRelatorioContador::Desenhar(QPagedPaintDevice& aDispositivo) const
{
    QPainter p(&aDispositivo);
    // The painter is not active when the device can't be opened, for example when the file can't
    // be created.
    if (!p.isActive())
        throw EErro(QStringLiteral("Não foi possível desenhar o relatório."));
    // Device units per millimetre, which keeps the layout the same at any resolution. At 300 dpi
    // it is 300 / 25.4, about 11.8, so the 12 mm margin takes about 142 units.
    const double mm = aDispositivo.logicalDpiX() / 25.4;
    const QRectF pagina(0, 0, aDispositivo.width(), aDispositivo.height());
    const QRectF area = pagina.adjusted(12 * mm, 12 * mm, -12 * mm, -12 * mm);

    QFont fTitulo(QStringLiteral("Liberation Sans"), 13, QFont::Bold);
    QFont fSub(QStringLiteral("Liberation Sans"), 8);
    QFont fCabecalho(QStringLiteral("Liberation Sans"), 8, QFont::Bold);
    QFont fLinha(QStringLiteral("Liberation Sans"), 8);
    QFont fRodape(QStringLiteral("Liberation Sans"), 7);
    // If the named font isn't installed, the hint asks Qt for another sans-serif one.
    for (QFont* f : { &fTitulo, &fSub, &fCabecalho, &fLinha, &fRodape })
        f->setStyleHint(QFont::SansSerif);

    // Column edges.
    double soma = 0;
    for (const TColuna& c : Colunas)
        soma += c.Largura;
    QList<QRectF> colunas;
    double x = area.left();
    for (const TColuna& c : Colunas) {
        // The widths in Colunas are shares, not measures. In the NF-e report they add up to 11.6,
        // so the key's 6.2 takes 6.2 / 11.6 of the 186 mm available, about 99 mm. The test on soma
        // avoids dividing by zero.
        const double w = area.width() * c.Largura / (soma > 0 ? soma : 1);
        colunas << QRectF(x, 0, w, 0);
        x += w;
    }
    const double folga = 1.2 * mm;
    // The height of a row is that of its tallest wrapped cell plus padding above and below, and
    // never less than one line of text.
    auto alturaLinha = [&](const QStringList& aCelulas, const QFont& aFonte) {
        // Measured against the device, since metrics taken for the screen would not fit the
        // resolution of the PDF.
        const QFontMetricsF fm(aFonte, &aDispositivo);
        double h = fm.height();
        for (int i = 0; i < colunas.size(); ++i) {
            // The huge height leaves the text free to wrap as far as it needs, so only the width
            // limits it. value(i) lets a row have fewer cells than there are columns.
            const QRectF r = fm.boundingRect(QRectF(0, 0, colunas[i].width() - 2 * folga, 1e6),
                Qt::TextWordWrap | Qt::TextWrapAnywhere, aCelulas.value(i));
            h = std::max(h, r.height());
        }
        return h + 2 * folga;
    };

    // Page breaks first, so that every page can say "Página i/N".
    const double topoTitulo = area.top();
    // Has to repeat the factors used when drawing, 1.4 for the title and 1.6 for the subtitle,
    // because the first row's position is computed from this sum.
    const double alturaTitulo = QFontMetricsF(fTitulo, &aDispositivo).height() * 1.4
        + (Subtitulo.isEmpty() ? 0 : QFontMetricsF(fSub, &aDispositivo).height() * 1.6);
    QStringList titulos;
    for (const TColuna& c : Colunas)
        titulos << c.Titulo;
    const double hCabecalho = alturaLinha(titulos, fCabecalho);
    const double hRodapePagina = QFontMetricsF(fRodape, &aDispositivo).height() * 1.5;
    // Zero without a footer text, so no room is kept for a total that won't be drawn.
    const double hTotal = Rodape.isEmpty() ? 0 : QFontMetricsF(fCabecalho, &aDispositivo).height() * 2;
    const double inicioLinhas = topoTitulo + alturaTitulo + hCabecalho;
    const double fimLinhas = area.bottom() - hRodapePagina;
    QList<double> alturas;
    for (const QStringList& l : Linhas)
        alturas << alturaLinha(l, fLinha);
    // Holds the index of the first row of each page, so its size is the number of pages. It starts
    // with 0, which gives a report without rows one page as well.
    QList<int> inicioPagina { 0 };
    double y = inicioLinhas;
    for (int i = 0; i < alturas.size(); ++i) {
        // With rows from 200 to 1000 and heights of 300, rows 0 and 1 reach 800, and row 2 would
        // end at 1100, so it opens page two and the list becomes {0, 2}. The second condition
        // leaves at least one row on each page: a row taller than the page stays where it is
        // instead of leaving an empty page behind.
        if (y + alturas[i] > fimLinhas && i > inicioPagina.last()) {
            inicioPagina << i;
            y = inicioLinhas;
        }
        y += alturas[i];
    }
    // An index equal to the number of rows makes a page whose row loop runs zero times, leaving
    // only the headings and the total.
    if (y + hTotal > fimLinhas && !Linhas.isEmpty())
        inicioPagina << static_cast<int>(Linhas.size()); // the total alone on a last page
    const int paginas = static_cast<int>(inicioPagina.size());
    const QString emitido
        = QStringLiteral("Emitido em ") + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));

    for (int pg = 0; pg < paginas; ++pg) {
        // The device already starts on its first page; calling newPage there too would leave a
        // blank sheet in front.
        if (pg > 0)
            aDispositivo.newPage();
        double yy = topoTitulo;
        p.setPen(Qt::black);
        p.setFont(fTitulo);
        const double hT = QFontMetricsF(fTitulo, &aDispositivo).height() * 1.4;
        p.drawText(QRectF(area.left(), yy, area.width(), hT), Qt::AlignHCenter | Qt::AlignTop, Titulo);
        yy += hT;
        if (!Subtitulo.isEmpty()) {
            p.setFont(fSub);
            const double hS = QFontMetricsF(fSub, &aDispositivo).height() * 1.6;
            p.drawText(QRectF(area.left(), yy, area.width(), hS), Qt::AlignHCenter | Qt::AlignTop, Subtitulo);
            yy += hS;
        }
        // Column heads on a grey band.
        p.fillRect(QRectF(area.left(), yy, area.width(), hCabecalho), QColor(220, 220, 220));
        p.setFont(fCabecalho);
        for (int c = 0; c < colunas.size(); ++c)
            p.drawText(QRectF(colunas[c].left() + folga, yy + folga, colunas[c].width() - 2 * folga, hCabecalho),
                Colunas[c].Alinhamento | Qt::AlignTop | Qt::TextWordWrap, Colunas[c].Titulo);
        yy += hCabecalho;
        p.setFont(fLinha);
        // A page ends where the next one begins, and the last one runs to the end of the rows.
        const int ate = pg + 1 < paginas ? inicioPagina[pg + 1] : static_cast<int>(Linhas.size());
        for (int i = inicioPagina[pg]; i < ate; ++i) {
            // The shading follows the row's index in the whole report, not its place on the page,
            // so the alternation continues across page breaks.
            if (i % 2 == 1)
                p.fillRect(QRectF(area.left(), yy, area.width(), alturas[i]), QColor(244, 244, 244));
            for (int c = 0; c < colunas.size(); ++c)
                p.drawText(QRectF(colunas[c].left() + folga, yy + folga, colunas[c].width() - 2 * folga,
                               alturas[i] - 2 * folga),
                    Colunas[c].Alinhamento | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere,
                    Linhas[i].value(c));
            yy += alturas[i];
        }
        // The total covers the whole report, so it is drawn once, after the last row. The space
        // for it was checked when the pages were divided.
        if (pg == paginas - 1 && !Rodape.isEmpty()) {
            p.drawLine(QPointF(area.left(), yy), QPointF(area.right(), yy));
            p.setFont(fCabecalho);
            p.drawText(
                QRectF(area.left(), yy + folga, area.width() - folga, hTotal), Qt::AlignRight | Qt::AlignTop, Rodape);
        }
        p.setFont(fRodape);
        const QRectF rodape(area.left(), area.bottom() - hRodapePagina, area.width(), hRodapePagina);
        p.drawLine(rodape.topLeft(), rodape.topRight());
        p.drawText(rodape, Qt::AlignLeft | Qt::AlignBottom, emitido);
        p.drawText(rodape, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Página %1/%2").arg(pg + 1).arg(paginas));
    }
    // Ends the painting explicitly, while the device is still open in the caller.
    p.end();
}

// Creates the target folder when needed. The old report stays in place until the new one has been
// drawn completely.
void TRelatorioContador::GravarPdf(const QString& aArquivo) const
{
    const QFileInfo info(aArquivo);
    if (!QDir().mkpath(info.absolutePath()))
        throw EErro(QStringLiteral("Não foi possível criar a pasta: ") + info.absolutePath());
    // Drawn beside the target, then moved over it: a failed drawing never leaves half a file.
    const QString temporario = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp");
    {
        // The inner block matters: the writer must be destroyed, and its file closed, before the
        // file is renamed below.
        QPdfWriter pdf(temporario);
        pdf.setPageLayout(Pagina());
        // Set before drawing, because Desenhar derives its scale and all its measures from the
        // device's resolution.
        pdf.setResolution(300);
        pdf.setTitle(Titulo);
        pdf.setCreator(QStringLiteral("Notivo"));
        Desenhar(pdf);
    }
    // QFile::rename refuses to replace an existing file, so the old report is removed first. If it
    // can't be removed, the rename fails, the temporary file is deleted and the error is raised.
    QFile::remove(aArquivo);
    if (!QFile::rename(temporario, aArquivo)) {
        QFile::remove(temporario);
        throw EErro(QStringLiteral("Não foi possível gravar o relatório ") + aArquivo);
    }
}

// ------------------------------------------------------------------------------------------------------------
// Period and folders

const QStringList& TServiceContador::NomesMeses()
{
    static const QStringList nomes = { QStringLiteral("JANEIRO"), QStringLiteral("FEVEREIRO"), QStringLiteral("MARÇO"),
        QStringLiteral("ABRIL"), QStringLiteral("MAIO"), QStringLiteral("JUNHO"), QStringLiteral("JULHO"),
        QStringLiteral("AGOSTO"), QStringLiteral("SETEMBRO"), QStringLiteral("OUTUBRO"), QStringLiteral("NOVEMBRO"),
        QStringLiteral("DEZEMBRO") };
    return nomes;
}

// Proposes the month before the given date. From 15 January 2025 it goes to 1 January and back to
// 1 December 2024, so month 12 comes with the right year.
void TServiceContador::doPeriodoProposto(const QDate& aHoje, int& aMes, int& aAno)
{
    const QDate anterior = QDate(aHoje.year(), aHoje.month(), 1).addMonths(-1);
    aMes = anterior.month();
    aAno = anterior.year();
}

namespace {
// A blank setting falls back to a DOCUMENTOS folder beside the program. The path is cleaned first
// and then given its closing separator, because cleanPath would strip it; callers append names
// directly.
QString PastaDocumentos()
{
    const QString documentos
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("PASTA_DOCUMENTOS")).trimmed();
    return TTexto::ComBarra(QDir::cleanPath(documentos.isEmpty()
            ? QDir(THelperSystem::doDiretorioExecutavel()).filePath(QStringLiteral("DOCUMENTOS"))
            : documentos));
}
} // namespace

// March 2025 ends in "/NFe/202503/". The closing slash is part of the contract: callers append
// "NFe" or "Evento/CCe" directly to it. The folder isn't created here, and its absence is how the
// package methods know there is nothing to attach.
QString TServiceContador::doPastaMes(const QString& aCnpj, int aMes, int aAno)
{
    // The same place the NF-e workflow gives the fiscal component: documents folder, ARQUIVOS, the CNPJ's
    // digits, the model, then year and month.
    return PastaDocumentos() + QStringLiteral("ARQUIVOS/") + TTexto::Digitos(aCnpj) + QStringLiteral("/NFe/")
        + QStringLiteral("%1%2/").arg(aAno).arg(aMes, 2, 10, QLatin1Char('0'));
}

// Prefers the program's own folder and turns to PDF under the documents when that one isn't
// writable, as in a protected installation. Only the second folder is created when missing.
QString TServiceContador::PastaRelatorios()
{
    const QString programa = THelperSystem::doDiretorioExecutavel();
    const QFileInfo info(programa);
    if (info.isDir() && info.isWritable())
        return TTexto::ComBarra(programa);
    const QString pdf = PastaDocumentos() + QStringLiteral("PDF/");
    if (!QDir().mkpath(pdf))
        throw EErro(QStringLiteral("Não foi possível criar a pasta: ") + pdf);
    return pdf;
}

// Anything other than "P", a blank field included, counts as "H", so the queries always receive
// one of the two letters.
QString TServiceContador::AmbienteEmUso()
{
    TClientDataSet e;
    CarregarEmissor(e);
    return TCampos::TextoAparado(e, QStringLiteral("WS_TIPO_AMBIENTE")) == QLatin1String("P") ? QStringLiteral("P")
                                                                                              : QStringLiteral("H");
}

// ------------------------------------------------------------------------------------------------------------
// Queries and reports

void TServiceContador::doConsultarNfe(
    const QString& aSituacao, const QDate& aInicio, const QDate& aFim, const QString& aAmbiente, TClientDataSet& aCDS)
{
    // Both days are inclusive: the upper limit is the start of the day after aFim, compared with
    // "<". For January the range runs from 01/01 00:00 up to, but not including, 01/02 00:00, so a
    // receipt at 23:59:59 on the 31st still counts. The period goes by DHRECBTO, so a row without
    // it is never returned.
    try {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral(
                "SELECT N.NUMERO, N.SERIE, N.CHAVE_ACESSO, N.DHRECBTO, N.VL_TOTAL_NF FROM TB_NFE N "
                "WHERE N.ID_EMPRESA = :ID AND N.SITUACAO = :SITUACAO AND N.AMBIENTE = :AMBIENTE "
                "AND N.DHRECBTO >= :INICIO AND N.DHRECBTO < :FIM ORDER BY N.DHRECBTO, N.SERIE, N.NUMERO"))
            .ParamInteger(QStringLiteral("ID"), EmissorEscolhido())
            .ParamString(QStringLiteral("SITUACAO"), aSituacao)
            .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
            .ParamDateTime(QStringLiteral("INICIO"), aInicio.startOfDay())
            .ParamDateTime(QStringLiteral("FIM"), aFim.addDays(1).startOfDay())
            .OpenSQL(&aCDS);
    } catch (const std::exception& e) {
        // Names the query that failed, so the user can tell it from errors in other steps of the
        // same package.
        throw EErro(QStringLiteral("[CONSULTAR NF-E DO PERÍODO] ") + MensagemDe(e));
    }
}

// Uses the same half-open range as doConsultarNfe, here on DTHRRECBTO. The justification is
// returned under the alias JUSTIFICATIVA1, which doRelatorioInutilizacoes reads, so the two names
// must change together.
void TServiceContador::doConsultarInutilizacoes(
    const QDate& aInicio, const QDate& aFim, const QString& aAmbiente, TClientDataSet& aCDS)
{
    try {
        TSqlNfe::Novo()
            ->Sql(
                QStringLiteral("SELECT I.DTHRRECBTO, I.NUM_INICIAL, I.NUM_FINAL, I.SERIE, I.PROTOCOLO, "
                               "I.JUSTIFICATIVA AS JUSTIFICATIVA1 FROM TB_NFE_INUTILIZACAO I WHERE I.ID_EMPRESA = :ID "
                               "AND I.AMBIENTE = :AMBIENTE AND I.DTHRRECBTO >= :INICIO AND I.DTHRRECBTO < :FIM "
                               "ORDER BY I.DTHRRECBTO, I.SERIE, I.NUM_INICIAL"))
            .ParamInteger(QStringLiteral("ID"), EmissorEscolhido())
            .ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
            .ParamDateTime(QStringLiteral("INICIO"), aInicio.startOfDay())
            .ParamDateTime(QStringLiteral("FIM"), aFim.addDays(1).startOfDay())
            .OpenSQL(&aCDS);
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[CONSULTAR INUTILIZAÇÃO] ") + MensagemDe(e));
    }
}

// Turns the rows into a report without querying or drawing anything. It accepts an empty dataset,
// which gives no lines and a total of zero; callers that don't want such a report test for it
// beforehand.
TRelatorioContador TServiceContador::doRelatorioNfe(
    const QString& aTitulo, const QString& aSubtitulo, TClientDataSet& aCDS)
{
    TRelatorioContador r;
    r.Titulo = aTitulo;
    r.Subtitulo = aSubtitulo;
    r.Colunas = { { QStringLiteral("Data Emissão"), 2.2 }, { QStringLiteral("N° NF-e"), 1.2, Qt::AlignRight },
        { QStringLiteral("Chave de Acesso NF-e"), 6.2 }, { QStringLiteral("Valor Total"), 2.0, Qt::AlignRight } };
    // Cents summed as integers: a year of values never drifts by a cent.
    qint64 centavos = 0;
    for (aCDS.First(); !aCDS.Eof(); aCDS.Next()) {
        // Rounded rather than cut off, because the product may fall just short: 1.15 * 100 is
        // 114.999... in floating point, and rounding gives 115 cents where truncating would lose
        // one.
        const qint64 valor = qRound64(aCDS.FieldByName(QStringLiteral("VL_TOTAL_NF")).AsFloat() * 100);
        centavos += valor;
        r.Linhas << QStringList { DataHora(aCDS.FieldByName(QStringLiteral("DHRECBTO")).AsDateTime()),
            aCDS.FieldByName(QStringLiteral("NUMERO")).AsString(),
            aCDS.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString(), Reais(double(valor) / 100.0) };
    }
    // The total adds up the same rounded cents that the lines print, so the printed values always
    // sum to it.
    r.Rodape = QStringLiteral("Total Geral: ") + Reais(double(centavos) / 100.0)
        + QStringLiteral("   (%1 NF-e)").arg(aCDS.RecordCount());
    return r;
}

// Follows doRelatorioNfe but sets no footer, so Desenhar reserves no room for a total. The cells
// must keep the order of the column list, because they are matched by position.
TRelatorioContador TServiceContador::doRelatorioInutilizacoes(
    const QString& aTitulo, const QString& aSubtitulo, TClientDataSet& aCDS)
{
    TRelatorioContador r;
    r.Titulo = aTitulo;
    r.Subtitulo = aSubtitulo;
    r.Colunas = { { QStringLiteral("Data Emissão"), 2.2 }, { QStringLiteral("N° Inicial"), 1.1, Qt::AlignRight },
        { QStringLiteral("N° Final"), 1.1, Qt::AlignRight }, { QStringLiteral("Série"), 0.7, Qt::AlignRight },
        { QStringLiteral("Protocolo"), 2.0 }, { QStringLiteral("Motivo"), 4.5 } };
    for (aCDS.First(); !aCDS.Eof(); aCDS.Next())
        r.Linhas << QStringList { DataHora(aCDS.FieldByName(QStringLiteral("DTHRRECBTO")).AsDateTime()),
            aCDS.FieldByName(QStringLiteral("NUM_INICIAL")).AsString(),
            aCDS.FieldByName(QStringLiteral("NUM_FINAL")).AsString(),
            aCDS.FieldByName(QStringLiteral("SERIE")).AsString(),
            aCDS.FieldByName(QStringLiteral("PROTOCOLO")).AsString(),
            aCDS.FieldByName(QStringLiteral("JUSTIFICATIVA1")).AsString() };
    return r;
}

// Raises when the period has no rows, so a report that comes back has at least one line. It builds
// the report in memory; writing it is left to the caller.
TRelatorioContador TServiceContador::doRelatorio(TTipoRelatorio aTipo, int aMes, int aAno)
{
    ValidarPeriodo(aMes, aAno);
    const QString ambiente = AmbienteEmUso();
    TClientDataSet cds;
    switch (aTipo) {
    case TTipoRelatorio::trAutorizadas:
    case TTipoRelatorio::trCanceladas: {
        // Both reports share query and layout, and differ only in the status letter, "E" or "C",
        // and the title.
        const bool autorizadas = aTipo == TTipoRelatorio::trAutorizadas;
        doConsultarNfe(autorizadas ? QStringLiteral("E") : QStringLiteral("C"), Inicio(aMes, aAno), Fim(aMes, aAno),
            ambiente, cds);
        if (cds.IsEmpty())
            throw EErro(SEM_DADOS);
        return doRelatorioNfe(
            autorizadas ? QStringLiteral("NOTAS FISCAIS AUTORIZADAS") : QStringLiteral("NOTAS FISCAIS CANCELADAS"),
            Subtitulo(PeriodoMes(aMes, aAno)), cds);
    }
    case TTipoRelatorio::trInutilizacoes:
        doConsultarInutilizacoes(Inicio(aMes, aAno), Fim(aMes, aAno), ambiente, cds);
        if (cds.IsEmpty())
            throw EErro(QStringLiteral("Não existem inutilizações para o período !"));
        return doRelatorioInutilizacoes(
            QStringLiteral("INUTILIZAÇÕES - ") + PeriodoMes(aMes, aAno), Subtitulo(PeriodoMes(aMes, aAno)), cds);
    case TTipoRelatorio::trAnual:
        // The annual report covers 1 January to 31 December. The month takes no part in the query,
        // though ValidarPeriodo still requires a valid one.
        doConsultarNfe(QStringLiteral("E"), QDate(aAno, 1, 1), QDate(aAno, 12, 31), ambiente, cds);
        if (cds.IsEmpty())
            throw EErro(SEM_DADOS);
        return doRelatorioNfe(QStringLiteral("RELATÓRIO ANUAL - NOTAS FISCAIS AUTORIZADAS"),
            Subtitulo(QStringLiteral("ANO ") + QString::number(aAno)), cds);
    }
    // Reached only by a value outside the cases above, since each of them returns or raises.
    throw EErro(QStringLiteral("Relatório desconhecido."));
}

// ------------------------------------------------------------------------------------------------------------
// Package

QString TServiceContador::doCompactarPasta(const QString& aPasta, const QString& aNomeZip, const Progresso& aProgresso)
{
    const QDir pasta(aPasta);
    // Plain files only: a folder or a link named *.xml is not a stored document.
    QStringList arquivos;
    for (const QFileInfo& f : pasta.entryInfoList({ QStringLiteral("*.xml"), QStringLiteral("*.XML") },
             QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name))
        if (f.isFile() && !f.isSymLink() && !arquivos.contains(f.absoluteFilePath()))
            arquivos << f.absoluteFilePath();
    const QString zip = pasta.filePath(aNomeZip);
    // The ZIP of an earlier run is removed so that the new one starts afresh. It could not end up
    // inside the new package anyway, as only XML files are collected.
    QFile::remove(zip);
    TArquivoZip::doCompactar(zip, arquivos, [&](const QString& aNome) {
        if (aProgresso)
            aProgresso(QStringLiteral("Compactando ") + aNome + QStringLiteral(" ..."));
    });
    return zip;
}

// Builds up to four groups, each only if its folder exists for the month, and returns the files in
// the order they are to be attached. Without authorized NF-e in the period it raises before
// writing anything, even if other folders exist.
QStringList TServiceContador::doMontarPacoteMensal(
    int aMes, int aAno, const QString& aPastaRelatorios, const Progresso& aProgresso)
{
    ValidarPeriodo(aMes, aAno);
    const QString ambiente = AmbienteEmUso();
    TClientDataSet autorizadas;
    doConsultarNfe(QStringLiteral("E"), Inicio(aMes, aAno), Fim(aMes, aAno), ambiente, autorizadas);
    if (autorizadas.IsEmpty())
        throw EErro(SEM_DADOS);

    TClientDataSet e;
    CarregarEmissor(e);
    const QString base = doPastaMes(TCampos::TextoAparado(e, QStringLiteral("CNPJ")), aMes, aAno);
    const QString subtitulo = Subtitulo(PeriodoMes(aMes, aAno));
    const QString mm = QStringLiteral("%1").arg(aMes, 2, 10, QLatin1Char('0'));
    // The two suffixes differ in form: March 2025 gives "03_2025.zip" for the packages and
    // "032025.pdf" for the reports.
    const QString sufixoZip = mm + QLatin1Char('_') + QString::number(aAno) + QStringLiteral(".zip");
    const QString sufixoPdf = MesAno(aMes, aAno) + QStringLiteral(".pdf");
    const QDir relatorios(aPastaRelatorios);
    // Requires a folder: a plain file with that name doesn't count.
    auto existe = [&](const QString& aSub) { return QFileInfo(base + aSub).isDir(); };
    QStringList anexos;

    if (existe(QStringLiteral("NFe"))) {
        const QString pdf = relatorios.filePath(QStringLiteral("AutorizadasDoPeriodo_") + sufixoPdf);
        // Reuses the dataset already queried for the test above, and the report goes back to its
        // first row by itself.
        doRelatorioNfe(QStringLiteral("NOTAS FISCAIS AUTORIZADAS"), subtitulo, autorizadas).GravarPdf(pdf);
        anexos << doCompactarPasta(base + QStringLiteral("NFe"), QStringLiteral("Nfe_") + sufixoZip, aProgresso) << pdf;
    }
    if (existe(QStringLiteral("Evento/Cancelamento"))) {
        TClientDataSet canceladas;
        // The folder decides whether this group exists, not the query. If the folder is there but
        // no cancelled row falls in the period, the report is still written, with a total of zero.
        doConsultarNfe(QStringLiteral("C"), Inicio(aMes, aAno), Fim(aMes, aAno), ambiente, canceladas);
        const QString pdf = relatorios.filePath(QStringLiteral("CanceladasDoPeriodo_") + sufixoPdf);
        doRelatorioNfe(QStringLiteral("NOTAS FISCAIS CANCELADAS"), subtitulo, canceladas).GravarPdf(pdf);
        anexos << doCompactarPasta(
            base + QStringLiteral("Evento/Cancelamento"), QStringLiteral("NfeCancelada_") + sufixoZip, aProgresso)
               << pdf;
    }
    // The correction letters have only a ZIP; no report goes with them.
    if (existe(QStringLiteral("Evento/CCe")))
        anexos << doCompactarPasta(
            base + QStringLiteral("Evento/CCe"), QStringLiteral("NfeCartaCorrecao_") + sufixoZip, aProgresso);
    if (existe(QStringLiteral("Inu"))) {
        anexos << doCompactarPasta(
            base + QStringLiteral("Inu"), QStringLiteral("NfeInutilizacao_") + sufixoZip, aProgresso);
        TClientDataSet inutilizacoes;
        doConsultarInutilizacoes(Inicio(aMes, aAno), Fim(aMes, aAno), ambiente, inutilizacoes);
        const QString pdf = relatorios.filePath(QStringLiteral("InutilizaçãoDoPeriodo_") + sufixoPdf);
        doRelatorioInutilizacoes(QStringLiteral("INUTILIZAÇÕES - ") + PeriodoMes(aMes, aAno), subtitulo, inutilizacoes)
            .GravarPdf(pdf);
        anexos << pdf;
    }
    return anexos;
}

// The report covers the whole year, while the month serves only to find the folder. If that month
// has no NFe folder, nothing is written and the list comes back empty, which doValidar later
// refuses as having no files.
QStringList TServiceContador::doMontarRelatorioAnual(int aMes, int aAno, const QString& aPastaRelatorios)
{
    ValidarPeriodo(aMes, aAno);
    // Built before the folder is looked at, so a year without authorized NF-e raises instead of
    // returning an empty list.
    const TRelatorioContador relatorio = doRelatorio(TTipoRelatorio::trAnual, aMes, aAno);
    TClientDataSet e;
    CarregarEmissor(e);
    QStringList anexos;
    if (QFileInfo(doPastaMes(TCampos::TextoAparado(e, QStringLiteral("CNPJ")), aMes, aAno) + QStringLiteral("NFe"))
            .isDir()) {
        const QString pdf = QDir(aPastaRelatorios)
                                .filePath(QStringLiteral("RelatorioAnualAutorizadas_") + QString::number(aAno)
                                    + QStringLiteral(".pdf"));
        relatorio.GravarPdf(pdf);
        anexos << pdf;
    }
    return anexos;
}

// ------------------------------------------------------------------------------------------------------------
// E-mail

TServiceContador::TDadosEmail TServiceContador::doDadosPropostos()
{
    TClientDataSet e;
    CarregarEmissor(e);
    const QString razao = TCampos::TextoAparado(e, QStringLiteral("RAZAO_SOCIAL"));
    TDadosEmail d;
    d.Para = TCampos::TextoAparado(e, QStringLiteral("EMAIL_CONTADOR")).toLower();
    d.Assunto = (QStringLiteral("XML NF-e | ") + razao).toUpper();
    d.Corpo
        = QStringLiteral("Olá, \r\n\r\nSegue em anexo arquivo com as Notas Fiscais emitidas.\r\n\r\nAtenciosamente\r\n")
        + razao;
    return d;
}

// Stops at the first problem, so the user sees one message at a time, starting with missing files.
// The copy address isn't checked because it is optional.
void TServiceContador::doValidar(const TDadosEmail& aDados, const QStringList& aAnexos)
{
    if (aAnexos.isEmpty())
        throw EErro(QStringLiteral("Não existem arquivos para o período !"));
    if (aDados.Para.trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe o e-mail da CONTABILIDADE !"));
    if (aDados.Assunto.trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe o ASSUNTO !"));
    if (aDados.Corpo.trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe o CORPO DO E-MAIL !"));
}

TConfigEmailSmtp TServiceContador::doConfigSmtp()
{
    TClientDataSet e;
    CarregarEmissor(e);
    TConfigEmailSmtp c;
    c.Servidor = TCampos::TextoAparado(e, QStringLiteral("SMTP_SERVIDOR"));
    // toInt gives 0 for a blank or non-numeric port, and the test below turns that into 587, the
    // usual port for sending mail. TSaidaNfe::ConfigSmtp raises in the same case.
    c.Porta = TCampos::TextoAparado(e, QStringLiteral("SMTP_PORTA")).toInt();
    if (c.Porta <= 0)
        c.Porta = 587;
    c.Usuario = TCampos::TextoAparado(e, QStringLiteral("SMTP_USUARIO"));
    c.Senha = TServiceEmissor::SenhaSmtp(e);
    // The emitter's own choices: never a plain connection that would carry the password in the clear.
    c.SSL = TCampos::TextoAparado(e, QStringLiteral("SMTP_SSL")) == QLatin1String("T");
    c.TLS = TCampos::TextoAparado(e, QStringLiteral("SMTP_TLS")) == QLatin1String("T");
    c.ArquivoCA
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL")).trimmed();
    if (c.Servidor.isEmpty())
        throw EErro(QStringLiteral("O emissor não tem servidor de e-mail (SMTP) configurado."));
    return c;
}

// Reads each attachment completely into memory, so the message no longer depends on the files once
// it is built. A file that can't be opened raises, instead of being left out.
TMensagemEmail TServiceContador::doMontarMensagem(const TDadosEmail& aDados, const QStringList& aAnexos)
{
    TClientDataSet e;
    CarregarEmissor(e);
    TMensagemEmail m;
    m.De = TServiceEmissor::doRemetenteEmail(TCampos::TextoAparado(e, QStringLiteral("SMTP_SERVIDOR")),
        TCampos::TextoAparado(e, QStringLiteral("SMTP_USUARIO")), TCampos::TextoAparado(e, QStringLiteral("EMAIL")));
    m.NomeRemetente = TCampos::TextoAparado(e, QStringLiteral("RAZAO_SOCIAL"));
    // The answer address is set only when the emitter has an e-mail; otherwise the list stays
    // empty.
    if (!TCampos::TextoAparado(e, QStringLiteral("EMAIL")).isEmpty())
        m.ResponderPara = { TCampos::TextoAparado(e, QStringLiteral("EMAIL")) };
    m.Para = { aDados.Para.trimmed() };
    if (!aDados.Copia.trimmed().isEmpty())
        m.Copia = { aDados.Copia.trimmed() };
    m.Assunto = aDados.Assunto.trimmed();
    QString corpo = aDados.Corpo;
    // CRLF has to be reduced first. "a\r\nb" becomes "a\rb" and then "a<br>b"; replacing the two
    // characters separately would give two breaks for one line end. Lone CR and LF give one break
    // each.
    corpo.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    corpo.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    corpo.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    m.Corpo = corpo;
    m.CorpoHtml = true;
    for (const QString& arquivo : aAnexos) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw EErro(QStringLiteral("Não foi possível ler o anexo %1: %2").arg(arquivo, f.errorString()));
        TAnexoEmail a;
        a.Nome = QFileInfo(arquivo).fileName();
        a.Dados = f.readAll();
        a.EmLinha = true;
        m.Anexos << a;
    }
    return m;
}

// Validates, then takes the settings, then builds the message, and only then sends. The prefix is
// added to failures of the sending step; earlier errors keep their own text.
void TServiceContador::doEnviar(
    const TDadosEmail& aDados, const QStringList& aAnexos, const Progresso& aProgresso, const TConfigEmailSmtp* aConfig)
{
    auto avisar = [&](const QString& aTexto) {
        if (aProgresso)
            aProgresso(aTexto);
    };
    doValidar(aDados, aAnexos);
    avisar(QStringLiteral("Iniciando processo de envio ..."));
    // Settings passed by the caller replace the emitter's entirely; the registered ones are read
    // only when the pointer is null.
    const TConfigEmailSmtp config = aConfig ? *aConfig : doConfigSmtp();
    avisar(QStringLiteral("Configurando o cabeçalho do e-mail ..."));
    const TMensagemEmail mensagem = doMontarMensagem(aDados, aAnexos);
    TEmailSmtp smtp(config);
    bool iniciou = false;
    // Translates the mailer's steps into the texts of this window by how they begin, so a change
    // to those texts in the mailer has to be matched here. Unknown steps pass through unchanged.
    // The lambda holds references to local variables, so it is valid only during this call.
    smtp.OnProgresso = [&](const QString& aTexto) {
        // The flag lets the opening notice appear once; a later "Processando lista" falls to the
        // last branch and is shown as it is.
        if (aTexto.startsWith(QStringLiteral("Processando lista")) && !iniciou) {
            iniciou = true;
            avisar(QStringLiteral("Iniciando os envios ..."));
            avisar(aTexto);
        } else if (aTexto.startsWith(QStringLiteral("Enviando mensagem"))) {
            avisar(QStringLiteral("Enviando documentos fiscais ..."));
        } else if (aTexto.startsWith(QStringLiteral("Enviado com sucesso"))) {
            // A single success notice becomes two steps for the user, the logout and then the
            // final message.
            avisar(QStringLiteral("Fazendo Logout no servidor de e-mail ..."));
            avisar(QStringLiteral("Enviado com sucesso!"));
        } else {
            avisar(aTexto);
        }
    };
    try {
        smtp.Enviar(mensagem);
    } catch (const std::exception& ex) {
        throw EErro(QStringLiteral("[ENVIAR E-MAIL CONTABILIDADE]\r\n") + MensagemDe(ex));
    }
}

void TServiceContador::doAtualizarConfiguracoesSmtp()
{
    // The emitter is checked before the request, so nothing is asked of the service when there is
    // no row to update.
    const int empresa = EmissorEscolhido();
    // Stays outside the try block, so a failed request keeps its own message, and it runs before
    // the update, so the row isn't touched in that case.
    const TConfigSmtp c = THelperRequestPadrao::doRequestSmtp();
    // Trimmed and in upper case, "tls " matches "TLS" and stores TLS "T" and SSL "F". A value that
    // is neither TLS nor SSL stores "F" in both.
    const QString autenticacao = c.Autenticacao.trimmed().toUpper();
    try {
        TSqlNfe::Novo()
            ->Sql(QStringLiteral("UPDATE TB_EMPRESA SET SMTP_SERVIDOR = :SERVIDOR, SMTP_USUARIO = :USUARIO, "
                                 "SMTP_SENHA = :SENHA, SMTP_PORTA = :PORTA, SMTP_TLS = :TLS, SMTP_SSL = :SSL "
                                 "WHERE ID_EMPRESA = :ID"))
            .ParamString(QStringLiteral("SERVIDOR"), c.Servidor.trimmed())
            .ParamString(QStringLiteral("USUARIO"), c.Usuario.trimmed())
            .ParamString(QStringLiteral("SENHA"), TServiceEmissor::doProtegeSegredo(c.Senha))
            .ParamInteger(QStringLiteral("PORTA"), c.Porta.trimmed().toInt())
            .ParamString(
                QStringLiteral("TLS"), autenticacao == QLatin1String("TLS") ? QStringLiteral("T") : QStringLiteral("F"))
            .ParamString(
                QStringLiteral("SSL"), autenticacao == QLatin1String("SSL") ? QStringLiteral("T") : QStringLiteral("F"))
            .ParamInteger(QStringLiteral("ID"), empresa)
            .ExecSQL();
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[ATUALIZAR CONFIGURAÇÕES SMTP] ") + MensagemDe(e));
    }
}
