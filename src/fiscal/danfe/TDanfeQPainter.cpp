#include "TDanfeQPainter.h"

#include "fiscal/danfe/TCodigoBarras128.h"
#include "fiscal/danfe/TDANFEReportBuilder.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Times New Roman as the MOC asks, or its metric twin.
const QStringList FAMILIAS = { QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
    QStringLiteral("Tinos"), QStringLiteral("DejaVu Serif") };

// Field captions 6 pt, item captions 5 pt, block titles 6 pt bold, values 8 pt, item values 6 pt.
constexpr double PT_ROTULO = 6.0, PT_ROTULO_ITEM = 5.0, PT_TITULO = 6.0, PT_VALOR = 8.0, PT_ITEM = 6.0;
constexpr double ALTURA_CAMPO = 7.0, ALTURA_TITULO = 3.6, RODAPE = 3.5;

QString Valor(double v, int casas = 2) { return TDANFEFormato::Numero(v, casas); }

// Drawing in millimetres on a device of any resolution: positions relative to the frame's origin.
class TPincel
{
public:
    TPincel(QPainter& aPainter, QPaintDevice& aDispositivo)
        : p(aPainter)
        , fDispositivo(aDispositivo)
        , k(aDispositivo.logicalDpiX() / 25.4)
    {
    }

    QPainter& p;
    QPointF Origem;

    QRectF R(double x, double y, double w, double h) const
    {
        return QRectF((Origem.x() + x) * k, (Origem.y() + y) * k, w * k, h * k);
    }
    double K() const { return k; }

    QFont Fonte(double aPontos, bool aNegrito = false) const
    {
        QFont f;
        f.setFamilies(FAMILIAS);
        f.setPointSizeF(aPontos);
        f.setBold(aNegrito);
        f.setStyleStrategy(QFont::PreferOutline);
        return f;
    }
    double AlturaLinha(const QFont& f) const { return QFontMetricsF(f, &fDispositivo).lineSpacing() / k; }
    double Largura(const QFont& f, const QString& t) const
    {
        return QFontMetricsF(f, &fDispositivo).horizontalAdvance(t) / k;
    }

    // A word wider than the line cut into pieces that fit, in one pass over its characters (at least one
    // character a line, a surrogate pair never split); the full pieces go to aLinhas, the last one is returned
    // so the next word may follow it.
    static QString Cortar(const QString& aPalavra, const QFontMetricsF& fm, double aLimite, QStringList& aLinhas)
    {
        const qsizetype total = aPalavra.size();
        qsizetype inicio = 0;
        while (true) {
            double largura = 0;
            qsizetype fim = inicio;
            while (fim < total) {
                const qsizetype passo = aPalavra.at(fim).isHighSurrogate() && fim + 1 < total ? 2 : 1;
                const double w = fm.horizontalAdvance(QStringView(aPalavra).mid(fim, passo).toString());
                if (fim > inicio && largura + w > aLimite)
                    break;
                largura += w;
                fim += passo;
            }
            if (fim >= total)
                return aPalavra.mid(inicio);
            aLinhas << aPalavra.mid(inicio, fim - inicio);
            inicio = fim;
        }
    }

    // Word wrap to aLargura millimetres; CR, LF and CR LF break lines; a word wider than the line is cut.
    QStringList Quebrar(const QString& aTexto, const QFont& f, double aLargura) const
    {
        const QFontMetricsF fm(f, &fDispositivo);
        const double limite = aLargura * k;
        QString texto = aTexto;
        texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QStringList linhas;
        for (const QString& paragrafo : texto.split(QLatin1Char('\n'))) {
            QString linha;
            for (const QString& palavra : paragrafo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString tentativa = linha.isEmpty() ? palavra : linha + QLatin1Char(' ') + palavra;
                if (fm.horizontalAdvance(tentativa) <= limite) {
                    linha = tentativa;
                    continue;
                }
                if (!linha.isEmpty())
                    linhas << linha;
                linha = palavra;
                if (fm.horizontalAdvance(linha) > limite)
                    linha = Cortar(palavra, fm, limite, linhas);
            }
            linhas << linha;
        }
        return linhas;
    }

    void Borda(double x, double y, double w, double h) const
    {
        p.setPen(QPen(Qt::black, 0.2 * k));
        p.setBrush(Qt::NoBrush);
        p.drawRect(R(x, y, w, h));
    }
    void Linha(double x1, double y1, double x2, double y2, Qt::PenStyle aEstilo = Qt::SolidLine) const
    {
        p.setPen(QPen(Qt::black, 0.2 * k, aEstilo));
        p.drawLine(QPointF((Origem.x() + x1) * k, (Origem.y() + y1) * k),
            QPointF((Origem.x() + x2) * k, (Origem.y() + y2) * k));
    }
    void Texto(double x,
        double y,
        double w,
        double h,
        const QString& t,
        const QFont& f,
        int aFlags = Qt::AlignLeft | Qt::AlignTop) const
    {
        p.setPen(Qt::black);
        p.setFont(f);
        p.drawText(R(x, y, w, h), aFlags, t);
    }
    // One line fitted to the width: the font shrinks down to 5 pt, then the text is cut with an ellipsis.
    void TextoAjustado(
        double x, double y, double w, double h, const QString& t, double aPontos, bool aNegrito, int aFlags) const
    {
        QFont f = Fonte(aPontos, aNegrito);
        const double disponivel = w - 0.8;
        while (Largura(f, t) > disponivel && f.pointSizeF() > 5.0)
            f.setPointSizeF(std::max(5.0, f.pointSizeF() - 0.5));
        QString texto = t;
        if (Largura(f, texto) > disponivel)
            texto = QFontMetricsF(f, &fDispositivo).elidedText(t, Qt::ElideRight, disponivel * k);
        Texto(x + 0.4, y, w - 0.8, h, texto, f, aFlags);
    }
    // A bordered field: caption on top, value below.
    void Campo(double x,
        double y,
        double w,
        double h,
        const QString& aRotulo,
        const QString& aValor,
        Qt::Alignment aAlinhamento = Qt::AlignLeft,
        double aPontos = PT_VALOR,
        bool aNegrito = false) const
    {
        Borda(x, y, w, h);
        TextoAjustado(x, y + 0.3, w, 2.4, aRotulo, PT_ROTULO, false, Qt::AlignLeft | Qt::AlignTop);
        TextoAjustado(x, y + 2.6, w, h - 2.8, aValor, aPontos, aNegrito, aAlinhamento | Qt::AlignVCenter);
    }
    void Titulo(double x, double y, const QString& t) const
    {
        Texto(x, y, 200, ALTURA_TITULO - 0.4, t, Fonte(PT_TITULO, true), Qt::AlignLeft | Qt::AlignBottom);
    }

private:
    QPaintDevice& fDispositivo;
    double k;
};

// One row of bordered fields: captions, values and relative widths filling aLargura.
struct TCampoLinha
{
    QString Rotulo;
    QString Valor;
    double Peso;
    Qt::Alignment Alinhamento = Qt::AlignLeft;
};

void LinhaCampos(const TPincel& aP, double x, double y, double aLargura, const QList<TCampoLinha>& aCampos)
{
    double total = 0;
    for (const auto& c : aCampos)
        total += c.Peso;
    double posicao = x;
    for (int i = 0; i < aCampos.size(); ++i) {
        const double w = i == aCampos.size() - 1 ? x + aLargura - posicao : aLargura * aCampos.at(i).Peso / total;
        aP.Campo(posicao, y, w, ALTURA_CAMPO, aCampos.at(i).Rotulo, aCampos.at(i).Valor, aCampos.at(i).Alinhamento);
        posicao += w;
    }
}

// Columns of the item table: fixed widths except the description, which takes the rest of the frame.
struct TColuna
{
    QString Rotulo;
    double Largura;
    Qt::Alignment Alinhamento;
};

QList<TColuna> Colunas(double aLargura, const QString& aDescrCst)
{
    QList<TColuna> c = {
        { QStringLiteral("CÓDIGO PRODUTO"), 17, Qt::AlignLeft },
        { QStringLiteral("DESCRIÇÃO DO PRODUTO / SERVIÇO"), 0, Qt::AlignLeft },
        { QStringLiteral("NCM/SH"), 12, Qt::AlignHCenter },
        { aDescrCst.startsWith(QLatin1String("CSOSN")) ? QStringLiteral("O/CSOSN") : QStringLiteral("O/CST"), 8,
            Qt::AlignHCenter },
        { QStringLiteral("CFOP"), 7, Qt::AlignHCenter },
        { QStringLiteral("UN"), 7, Qt::AlignHCenter },
        { QStringLiteral("QUANT."), 12, Qt::AlignRight },
        { QStringLiteral("VALOR UNIT."), 14, Qt::AlignRight },
        { QStringLiteral("VALOR TOTAL"), 14, Qt::AlignRight },
        { QStringLiteral("VALOR DESC."), 11, Qt::AlignRight },
        { QStringLiteral("B.CÁLC ICMS"), 13, Qt::AlignRight },
        { QStringLiteral("VALOR ICMS"), 11, Qt::AlignRight },
        { QStringLiteral("VALOR IPI"), 10, Qt::AlignRight },
        { QStringLiteral("ALÍQ. ICMS"), 8, Qt::AlignRight },
        { QStringLiteral("ALÍQ. IPI"), 7, Qt::AlignRight },
    };
    double fixas = 0;
    for (const auto& col : c)
        fixas += col.Largura;
    c[1].Largura = aLargura - fixas;
    return c;
}

QStringList ValoresItem(const TDANFEProduto& aItem)
{
    return { aItem.CProd, aItem.DescricaoProduto, aItem.NCM, aItem.ORIGEM + aItem.CST, aItem.CFOP, aItem.Unidade,
        aItem.Quantidade, aItem.ValorUnitario, aItem.VProd, aItem.vDesc, aItem.vBC, aItem.vICMS, aItem.vIPI,
        aItem.pICMS, aItem.pIPI };
}

// The NF-e on its sheets: where each block goes, which items and which lines of the additional information
// each sheet carries.
class TLeiauteNFe
{
public:
    TLeiauteNFe(const TPincel& aP, const TDANFEDados& aD, const QSizeF& aQuadro)
        : P(aP)
        , D(aD)
        , Paisagem(aD.Layout == 2)
    {
        Altura = aQuadro.height();
        LarguraCanhoto = Paisagem ? 20.0 : 0.0;
        Largura = aQuadro.width() - (Paisagem ? LarguraCanhoto + 2.0 : 0.0);
        X0 = Paisagem ? LarguraCanhoto + 2.0 : 0.0;
        CanhotoNoRodape = !Paisagem && D.Parametros.poscanhoto == QLatin1String("1");
        ColunasItens = Colunas(Largura, D.Parametros.DESCR_CST);
        Calcular();
    }

    const TPincel& P;
    const TDANFEDados& D;
    bool Paisagem;
    bool CanhotoNoRodape = false;
    double Altura, Largura, X0, LarguraCanhoto;
    QList<TColuna> ColunasItens;

    struct TFolha
    {
        int PrimeiroItem = 0, UltimoItem = -1; // items [PrimeiroItem, UltimoItem]
        QStringList Obs; // continued additional information on this sheet
    };
    QList<TFolha> Folhas;
    // Lines of every item (description and the multi-line unit columns) and their heights.
    QList<QList<QStringList>> Linhas;
    QList<double> AlturaItem;
    QStringList ObsPrimeira;
    double AlturaObs = 0;

    double AlturaCanhoto() const { return Paisagem ? 0.0 : 19.0; }
    double AlturaCabecalho() const { return 31.0 + 2 * ALTURA_CAMPO; }
    double AlturaDestinatario() const { return ALTURA_TITULO + 3 * ALTURA_CAMPO; }
    double AlturaLocais() const
    {
        return (D.LocalRetirada.isEmpty() ? 0 : ALTURA_TITULO + 2 * ALTURA_CAMPO)
            + (D.LocalEntrega.isEmpty() ? 0 : ALTURA_TITULO + 2 * ALTURA_CAMPO);
    }
    int CelulasPorLinhaFatura() const { return std::max(1, static_cast<int>(Largura / 28.0)); }
    double AlturaFatura() const
    {
        const qsizetype celulas = D.Duplicatas.size() + D.Pagamento.size();
        if (celulas == 0 && D.Fatura.isEmpty())
            return 0;
        const qsizetype linhas = (celulas + CelulasPorLinhaFatura() - 1) / CelulasPorLinhaFatura();
        return ALTURA_TITULO + (D.Fatura.isEmpty() ? 0 : 4.0) + linhas * 8.0 + (linhas == 0 ? 0.5 : 0);
    }
    double AlturaImposto() const { return ALTURA_TITULO + (D.CalculoImposto.TemIBSCBS ? 3 : 2) * ALTURA_CAMPO; }
    double AlturaTransporte() const
    {
        return ALTURA_TITULO + (2 + std::max<qsizetype>(1, D.Volumes.size())) * ALTURA_CAMPO;
    }
    double AlturaISSQN() const { return D.ISSQN.vSERV > 0 ? ALTURA_TITULO + ALTURA_CAMPO : 0; }
    double AlturaCabecalhoItens() const { return ALTURA_TITULO + 5.0; }
    double AlturaAdicionaisPrimeira() const { return ALTURA_TITULO + 30.0; }

    QFont FonteItem() const { return P.Fonte(PT_ITEM); }
    QFont FonteObs() const { return P.Fonte(7.0); }
    double LarguraObs() const { return Largura * 0.66; }

    void Calcular()
    {
        const QFont fi = FonteItem();
        const double linha = P.AlturaLinha(fi);
        Linhas.reserve(D.DadosProdutos.size());
        for (const TDANFEProduto& item : D.DadosProdutos) {
            const QStringList valores = ValoresItem(item);
            QList<QStringList> celulas;
            qsizetype maximo = 1;
            for (int c = 0; c < ColunasItens.size(); ++c) {
                // the code and the description wrap; the others keep their own line breaks only
                const QStringList l = c <= 1 ? P.Quebrar(valores.at(c), fi, ColunasItens.at(c).Largura - 0.8)
                                             : valores.at(c).split(QLatin1Char('\r'));
                maximo = std::max(maximo, l.size());
                celulas << l;
            }
            Linhas << celulas;
            AlturaItem << maximo * linha + 0.8;
        }

        const QFont fo = FonteObs();
        const double linhaObs = P.AlturaLinha(fo);
        QString obs = D.InformacoesAdicionais.OBS;
        obs.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
        QStringList linhasObs = obs.isEmpty() ? QStringList() : P.Quebrar(obs, fo, LarguraObs() - 1.0);
        if (!D.InformacoesAdicionais.MensagemSEFAZ.isEmpty())
            linhasObs << P.Quebrar(D.InformacoesAdicionais.MensagemSEFAZ, fo, LarguraObs() - 1.0);
        const int cabemPrimeira
            = std::max(0, static_cast<int>((AlturaAdicionaisPrimeira() - ALTURA_TITULO - 3.0) / linhaObs));
        ObsPrimeira = linhasObs.mid(0, cabemPrimeira);
        QStringList restoObs = linhasObs.mid(cabemPrimeira);
        AlturaObs = linhaObs;

        // the first sheet: every block; the others: header and items
        const double primeiraInicio = AlturaCanhoto() + AlturaCabecalho() + AlturaDestinatario() + AlturaLocais()
            + AlturaFatura() + AlturaImposto() + AlturaTransporte() + AlturaCabecalhoItens();
        const double primeiraFim
            = Altura - RODAPE - AlturaISSQN() - AlturaAdicionaisPrimeira() - (CanhotoNoRodape ? AlturaCanhoto() : 0);
        const double outrasInicio = AlturaCabecalho() + AlturaCabecalhoItens();
        const double outrasFim = Altura - RODAPE;

        int i = 0;
        const int n = static_cast<int>(D.DadosProdutos.size());
        bool primeira = true;
        while (primeira || i < n) {
            TFolha folha;
            folha.PrimeiroItem = i;
            double y = primeira ? primeiraInicio : outrasInicio;
            const double fim = primeira ? primeiraFim : outrasFim;
            while (i < n && (y + AlturaItem.at(i) <= fim || (folha.UltimoItem < folha.PrimeiroItem && !primeira))) {
                y += AlturaItem.at(i);
                folha.UltimoItem = i++;
            }
            // continued additional information fills what the last item sheet leaves
            if (i >= n && !restoObs.isEmpty()) {
                const double livre = fim - y - ALTURA_TITULO - 2.0;
                const int cabem = std::max(0, static_cast<int>(livre / linhaObs));
                folha.Obs = restoObs.mid(0, cabem);
                restoObs = restoObs.mid(cabem);
            }
            Folhas << folha;
            primeira = false;
            if (Folhas.size() > 100000)
                break;
        }
        while (!restoObs.isEmpty()) {
            TFolha folha;
            folha.PrimeiroItem = n;
            folha.UltimoItem = n - 1;
            const int cabem
                = std::max(1, static_cast<int>((outrasFim - AlturaCabecalho() - ALTURA_TITULO - 2.0) / linhaObs));
            folha.Obs = restoObs.mid(0, cabem);
            restoObs = restoObs.mid(cabem);
            Folhas << folha;
        }
    }
};

// ---------------------------------------------------------------------------------------------------------
// Blocks of the NF-e

void DesenharLogo(const TPincel& P, const QByteArray& aLogo, const QRectF& aAreaMm)
{
    QImage imagem;
    if (aLogo.isEmpty() || !imagem.loadFromData(aLogo))
        return;
    QSizeF tamanho = imagem.size();
    tamanho.scale(aAreaMm.size(), Qt::KeepAspectRatio);
    const QRectF alvo = P.R(aAreaMm.x() + (aAreaMm.width() - tamanho.width()) / 2,
        aAreaMm.y() + (aAreaMm.height() - tamanho.height()) / 2, tamanho.width(), tamanho.height());
    P.p.drawImage(alvo, imagem);
}

// The cut line goes between the stub and the DANFE: below a stub on top, above one at the foot.
void DesenharCanhotoHorizontal(const TPincel& P, const TDANFEDados& D, double y, double W, bool aNoRodape = false)
{
    const double direita = 40;
    P.Borda(0, y, W - direita, 8);
    const QString recebemos = QStringLiteral("RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL "
                                             "ELETRÔNICA INDICADA AO LADO")
                                  .arg(D.Emitente.XNome.toUpper());
    P.TextoAjustado(0, y + 0.4, W - direita, 3.5, recebemos, PT_ROTULO, false, Qt::AlignLeft | Qt::AlignTop);
    if (!D.Parametros.ResumoCanhoto.isEmpty())
        P.TextoAjustado(
            0, y + 4.0, W - direita, 3.5, D.Parametros.ResumoCanhoto, PT_ROTULO, false, Qt::AlignLeft | Qt::AlignTop);
    P.Campo(0, y + 8, 40, 8, QStringLiteral("DATA DE RECEBIMENTO"), QString());
    P.Campo(40, y + 8, W - direita - 40, 8, QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), QString());
    P.Borda(W - direita, y, direita, 16);
    P.Texto(
        W - direita, y + 0.5, direita, 5, QStringLiteral("NF-e"), P.Fonte(12, true), Qt::AlignHCenter | Qt::AlignTop);
    P.Texto(W - direita, y + 6, direita, 4.5, QStringLiteral("Nº ") + D.Identificacao.NNF, P.Fonte(10, true),
        Qt::AlignHCenter | Qt::AlignTop);
    P.Texto(W - direita, y + 10.5, direita, 4.5,
        QStringLiteral("SÉRIE %1").arg(D.Identificacao.Serie.rightJustified(3, QLatin1Char('0'))), P.Fonte(10, true),
        Qt::AlignHCenter | Qt::AlignTop);
    const double corte = aNoRodape ? y - 1.5 : y + 17.5;
    P.Linha(0, corte, W, corte, Qt::DashLine);
}

// The receipt stub of the landscape layout: a column at the left, its texts turned 90 degrees.
void DesenharCanhotoVertical(const TPincel& P, const TDANFEDados& D, double aLargura, double aAltura)
{
    P.p.save();
    P.p.translate(P.R(0, aAltura, 0, 0).topLeft());
    P.p.rotate(-90);
    TPincel girado = P;
    girado.Origem = QPointF(0, 0);
    // in the turned frame x runs up the page and y to the right
    const double W = aAltura;
    const double direita = 40;
    girado.Borda(0, 0, W - direita, aLargura / 2);
    girado.TextoAjustado(0, 0.4, W - direita, 3.5,
        QStringLiteral(
            "RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO")
            .arg(D.Emitente.XNome.toUpper()),
        PT_ROTULO, false, Qt::AlignLeft | Qt::AlignTop);
    if (!D.Parametros.ResumoCanhoto.isEmpty())
        girado.TextoAjustado(
            0, 4.5, W - direita, 3.5, D.Parametros.ResumoCanhoto, PT_ROTULO, false, Qt::AlignLeft | Qt::AlignTop);
    girado.Campo(0, aLargura / 2, 45, aLargura / 2, QStringLiteral("DATA DE RECEBIMENTO"), QString());
    girado.Campo(45, aLargura / 2, W - direita - 45, aLargura / 2,
        QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), QString());
    girado.Borda(W - direita, 0, direita, aLargura);
    girado.Texto(W - direita, 1, direita, 5, QStringLiteral("NF-e"), girado.Fonte(12, true), Qt::AlignHCenter);
    girado.Texto(W - direita, 7, direita, 5, QStringLiteral("Nº ") + D.Identificacao.NNF, girado.Fonte(10, true),
        Qt::AlignHCenter);
    girado.Texto(W - direita, 12.5, direita, 5,
        QStringLiteral("SÉRIE %1").arg(D.Identificacao.Serie.rightJustified(3, QLatin1Char('0'))),
        girado.Fonte(10, true), Qt::AlignHCenter);
    P.p.restore();
    P.Linha(aLargura + 1, 0, aLargura + 1, aAltura, Qt::DashLine);
}

void DesenharCabecalho(const TPincel& P, const TDANFEDados& D, double x, double y, double W, int aFolha, int aFolhas)
{
    const double h = 31;
    const double wEmit = W * 0.40, wDanfe = 34, wChave = W - wEmit - wDanfe;
    // emitter
    P.Borda(x, y, wEmit, h);
    double xt = x + 1, wt = wEmit - 2;
    const bool logo = !D.Parametros.LogoCarregado.isEmpty();
    if (logo && D.Parametros.LogoExpandido == QLatin1String("1")) {
        DesenharLogo(P, D.Parametros.LogoCarregado, QRectF(x + 1, y + 1, wEmit - 2, h - 2));
    } else {
        if (logo) {
            DesenharLogo(P, D.Parametros.LogoCarregado, QRectF(x + 1, y + 4, 24, h - 8));
            xt += 25;
            wt -= 25;
        }
        P.Texto(x, y + 0.3, wEmit, 2.5, QStringLiteral("IDENTIFICAÇÃO DO EMITENTE"), P.Fonte(PT_ROTULO),
            Qt::AlignHCenter | Qt::AlignTop);
        const QFont fn = P.Fonte(10, true);
        const QStringList nome = P.Quebrar(D.Emitente.XNome, fn, wt);
        double yt = y + 3.5;
        for (const QString& l : nome.mid(0, 3)) {
            P.Texto(xt, yt, wt, 4.2, l, fn, Qt::AlignHCenter | Qt::AlignTop);
            yt += P.AlturaLinha(fn);
        }
        const QFont fe = P.Fonte(7);
        for (const QString& l : P.Quebrar(D.Emitente.DADOS_ENDERECO, fe, wt)) {
            if (yt + P.AlturaLinha(fe) > y + h)
                break;
            P.Texto(xt, yt, wt, P.AlturaLinha(fe), l, fe, Qt::AlignHCenter | Qt::AlignTop);
            yt += P.AlturaLinha(fe);
        }
    }
    // DANFE box
    const double xd = x + wEmit;
    P.Borda(xd, y, wDanfe, h);
    P.Texto(xd, y + 0.5, wDanfe, 5, QStringLiteral("DANFE"), P.Fonte(12, true), Qt::AlignHCenter | Qt::AlignTop);
    P.Texto(xd + 0.5, y + 5.3, wDanfe - 1, 7.5, QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"),
        P.Fonte(6.5), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
    P.Texto(xd + 2, y + 13, 20, 3, QStringLiteral("0 - ENTRADA"), P.Fonte(7), Qt::AlignLeft | Qt::AlignVCenter);
    P.Texto(xd + 2, y + 16, 20, 3, QStringLiteral("1 - SAÍDA"), P.Fonte(7), Qt::AlignLeft | Qt::AlignVCenter);
    P.Borda(xd + wDanfe - 9, y + 13.3, 5.5, 5.5);
    P.Texto(xd + wDanfe - 9, y + 13.3, 5.5, 5.5, D.Identificacao.TpNF, P.Fonte(10, true), Qt::AlignCenter);
    P.Texto(xd, y + 20, wDanfe, 4, QStringLiteral("Nº ") + D.Identificacao.NNF, P.Fonte(10, true),
        Qt::AlignHCenter | Qt::AlignTop);
    P.Texto(xd, y + 23.6, wDanfe, 4,
        QStringLiteral("SÉRIE %1").arg(D.Identificacao.Serie.rightJustified(3, QLatin1Char('0'))), P.Fonte(10, true),
        Qt::AlignHCenter | Qt::AlignTop);
    P.Texto(xd, y + 27.2, wDanfe, 3.6, QStringLiteral("FOLHA %1/%2").arg(aFolha).arg(aFolhas), P.Fonte(9, true),
        Qt::AlignHCenter | Qt::AlignTop);
    // key, barcode and authenticity note (or the contingency data with its own barcode)
    const double xc = xd + wDanfe;
    P.Borda(xc, y, wChave, 12.5);
    const double larguraBarras = std::min(wChave - 6.0, 82.0);
    TCodigoBarras128::Desenhar(
        P.p, P.R(xc + (wChave - larguraBarras) / 2, y + 1.2, larguraBarras, 10.0), D.Identificacao.Id);
    P.Campo(
        xc, y + 12.5, wChave, 7, D.Parametros.ChaveAcesso_Descricao, D.Identificacao.Chave, Qt::AlignHCenter, 8, true);
    P.Borda(xc, y + 19.5, wChave, h - 19.5);
    if (!D.Parametros.Contingencia_ID.isEmpty()) {
        const double lb = std::min(wChave - 6.0, 70.0);
        TCodigoBarras128::Desenhar(P.p, P.R(xc + (wChave - lb) / 2, y + 20.5, lb, 9.5), D.Parametros.Contingencia_ID);
    } else {
        P.Texto(xc + 1, y + 20, wChave - 2, h - 20.5, D.Parametros.ConsultaAutenticidade, P.Fonte(8, true),
            Qt::AlignCenter | Qt::TextWordWrap);
    }
    // nature of the operation and protocol; registrations
    const double y2 = y + h;
    const double wNat = wEmit + wDanfe;
    P.Campo(x, y2, wNat, ALTURA_CAMPO, QStringLiteral("NATUREZA DA OPERAÇÃO"), D.Identificacao.NatOp);
    P.Campo(xc, y2, wChave, ALTURA_CAMPO, D.Parametros.Contingencia_Descricao, D.Parametros.Contingencia_Valor,
        Qt::AlignHCenter, PT_VALOR, true);
    LinhaCampos(P, x, y2 + ALTURA_CAMPO, W,
        { { QStringLiteral("INSCRIÇÃO ESTADUAL"), D.Emitente.IE, 1 },
            { QStringLiteral("INSCRIÇÃO MUNICIPAL"), D.Emitente.IM, 1 },
            { QStringLiteral("INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT."), D.Emitente.IEST, 1 },
            { QStringLiteral("CNPJ / CPF"), D.Emitente.CNPJ, 1 } });
}

double DesenharDestinatario(const TPincel& P, const TDANFEDados& D, double x, double y, double W)
{
    P.Titulo(x, y, QStringLiteral("DESTINATÁRIO / REMETENTE"));
    y += ALTURA_TITULO;
    const TDANFEDestinatario& d = D.Destinatario;
    const double wData = std::max(30.0, W * 0.16);
    const double wResto = W - wData;
    LinhaCampos(P, x, y, wResto,
        { { QStringLiteral("NOME / RAZÃO SOCIAL"), d.XNome, 3 }, { QStringLiteral("CNPJ / CPF"), d.CNPJCPF, 1.2 } });
    P.Campo(
        x + wResto, y, wData, ALTURA_CAMPO, QStringLiteral("DATA DA EMISSÃO"), D.Identificacao.DEmi, Qt::AlignHCenter);
    y += ALTURA_CAMPO;
    const QString endereco = d.XLgr + (d.Nro.isEmpty() ? QString() : QStringLiteral(", ") + d.Nro)
        + (d.XCpl.isEmpty() ? QString() : QStringLiteral(" - ") + d.XCpl);
    LinhaCampos(P, x, y, wResto,
        { { QStringLiteral("ENDEREÇO"), endereco, 2.6 }, { QStringLiteral("BAIRRO / DISTRITO"), d.XBairro, 1.2 },
            { QStringLiteral("CEP"), d.CEP, 0.6, Qt::AlignHCenter } });
    P.Campo(x + wResto, y, wData, ALTURA_CAMPO, QStringLiteral("DATA DA SAÍDA/ENTRADA"), D.Identificacao.DSaiEnt,
        Qt::AlignHCenter);
    y += ALTURA_CAMPO;
    LinhaCampos(P, x, y, wResto,
        { { QStringLiteral("MUNICÍPIO"), d.XMun, 2 }, { QStringLiteral("FONE / FAX"), d.Fone, 1 },
            { QStringLiteral("UF"), d.UF, 0.3, Qt::AlignHCenter },
            { QStringLiteral("INSCRIÇÃO ESTADUAL"), d.IE, 1.1 } });
    P.Campo(x + wResto, y, wData, ALTURA_CAMPO, QStringLiteral("HORA DA SAÍDA/ENTRADA"), D.Identificacao.HoraSaida,
        Qt::AlignHCenter);
    return y + ALTURA_CAMPO;
}

double DesenharLocal(const TPincel& P, const TDANFELocal& L, const QString& aTitulo, double x, double y, double W)
{
    P.Titulo(x, y, aTitulo);
    y += ALTURA_TITULO;
    LinhaCampos(P, x, y, W,
        { { QStringLiteral("NOME / RAZÃO SOCIAL"), L.XNome, 3 }, { QStringLiteral("CNPJ / CPF"), L.CNPJ, 1.2 },
            { QStringLiteral("INSCRIÇÃO ESTADUAL"), L.IE, 1 } });
    y += ALTURA_CAMPO;
    const QString endereco = L.XLgr + (L.Nro.isEmpty() ? QString() : QStringLiteral(", ") + L.Nro)
        + (L.XCpl.isEmpty() ? QString() : QStringLiteral(" - ") + L.XCpl);
    LinhaCampos(P, x, y, W,
        { { QStringLiteral("ENDEREÇO"), endereco, 2.6 }, { QStringLiteral("BAIRRO / DISTRITO"), L.XBairro, 1.2 },
            { QStringLiteral("CEP"), L.CEP, 0.6 }, { QStringLiteral("MUNICÍPIO"), L.XMun, 1.4 },
            { QStringLiteral("UF"), L.UF, 0.3 }, { QStringLiteral("FONE / FAX"), L.Fone, 0.9 } });
    return y + ALTURA_CAMPO;
}

double DesenharFatura(const TPincel& P, const TLeiauteNFe& L, double x, double y, double W)
{
    const TDANFEDados& D = L.D;
    const double altura = L.AlturaFatura();
    if (altura == 0)
        return y;
    P.Titulo(x, y,
        D.Pagamento.isEmpty() ? QStringLiteral("FATURA / DUPLICATAS")
                              : QStringLiteral("FATURA / DUPLICATAS / PAGAMENTO"));
    y += ALTURA_TITULO;
    P.Borda(x, y, W, altura - ALTURA_TITULO);
    double yc = y;
    if (!D.Fatura.isEmpty()) {
        const TDANFEFatura& f = D.Fatura.first();
        P.TextoAjustado(x, yc + 0.3, W, 3.6,
            QStringLiteral("%1: NÚMERO %2   VALOR ORIGINAL R$ %3   DESCONTO R$ %4   VALOR LÍQUIDO R$ %5")
                .arg(f.Pagamento, f.nFat, Valor(f.vOrig), Valor(f.vDesc), Valor(f.vLiq)),
            7, true, Qt::AlignLeft | Qt::AlignVCenter);
        yc += 4.0;
    }
    const int porLinha = L.CelulasPorLinhaFatura();
    const double wc = W / porLinha;
    QList<QStringList> celulas;
    for (const TDANFEDuplicata& dup : D.Duplicatas)
        celulas << QStringList { QStringLiteral("Num.: ") + dup.NDup, QStringLiteral("Venc.: ") + dup.DVenc,
            QStringLiteral("Valor: R$ ") + Valor(dup.VDup) };
    for (const TDANFEPagamento& pag : D.Pagamento)
        celulas << QStringList { pag.tPag, QStringLiteral("Valor: R$ ") + Valor(pag.vPag),
            pag.tBand.isEmpty() ? pag.CNPJ : QStringLiteral("Bandeira: ") + pag.tBand };
    for (int i = 0; i < celulas.size(); ++i) {
        const double xc = x + (i % porLinha) * wc;
        const double yy = yc + (i / porLinha) * 8.0;
        for (int l = 0; l < 3; ++l)
            P.TextoAjustado(
                xc, yy + 0.4 + l * 2.5, wc, 2.5, celulas.at(i).at(l), 6.5, l == 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    return y + altura - ALTURA_TITULO;
}

double DesenharImposto(const TPincel& P, const TDANFEDados& D, double x, double y, double W)
{
    const TDANFECalculoImposto& c = D.CalculoImposto;
    P.Titulo(x, y, QStringLiteral("CÁLCULO DO IMPOSTO"));
    y += ALTURA_TITULO;
    const auto R = Qt::AlignRight;
    QString totTrib = Valor(c.VTotTrib);
    if (c.VTotTrib > 0 && c.VTribPerc > 0)
        totTrib += QStringLiteral(" (%1%)").arg(Valor(c.VTribPerc));
    if (!c.VTribFonte.isEmpty() && c.VTotTrib > 0)
        totTrib += QLatin1Char(' ') + c.VTribFonte;
    LinhaCampos(P, x, y, W,
        { { QStringLiteral("BASE DE CÁLC. DO ICMS"), Valor(c.VBC), 1, R },
            { QStringLiteral("VALOR DO ICMS"), Valor(c.VICMS), 1, R },
            { QStringLiteral("BASE DE CÁLC. ICMS S.T."), Valor(c.VBCST), 1, R },
            { QStringLiteral("VALOR DO ICMS SUBST."), Valor(c.VST), 1, R },
            { QStringLiteral("V. IMP. IMPORTAÇÃO"), Valor(c.VII), 1, R },
            { QStringLiteral("V. ICMS UF REMET."), Valor(c.vICMSUFRemet), 1, R },
            { QStringLiteral("V. FCP UF DEST."), Valor(c.vFCPUFDest), 1, R },
            { QStringLiteral("VALOR DO PIS"), Valor(c.VPIS), 1, R },
            { QStringLiteral("V. TOTAL PRODUTOS"), Valor(c.VProd), 1.1, R } });
    y += ALTURA_CAMPO;
    LinhaCampos(P, x, y, W,
        { { QStringLiteral("VALOR DO FRETE"), Valor(c.VFrete), 1, R },
            { QStringLiteral("VALOR DO SEGURO"), Valor(c.VSeg), 1, R },
            { QStringLiteral("DESCONTO"), Valor(c.VDesc), 1, R },
            { QStringLiteral("OUTRAS DESPESAS"), Valor(c.VOutro), 1, R },
            { QStringLiteral("VALOR TOTAL IPI"), Valor(c.VIPI), 1, R },
            { QStringLiteral("V. ICMS UF DEST."), Valor(c.vICMSUFDest), 1, R },
            { QStringLiteral("V. APROX. TRIBUTOS"), totTrib, 1, R },
            { QStringLiteral("VALOR DA COFINS"), Valor(c.VCOFINS), 1, R },
            { QStringLiteral("V. TOTAL DA NOTA"), Valor(c.VNF), 1.1, R } });
    y += ALTURA_CAMPO;
    if (c.TemIBSCBS) {
        LinhaCampos(P, x, y, W,
            { { QStringLiteral("BASE DE CÁLC. IBS/CBS"), Valor(c.vBCIBSCBS), 1, R },
                { QStringLiteral("V. IBS UF"), Valor(c.vIBSUF), 1, R },
                { QStringLiteral("V. IBS MUNICIPAL"), Valor(c.vIBSMun), 1, R },
                { QStringLiteral("V. TOTAL IBS"), Valor(c.vIBS), 1, R },
                { QStringLiteral("V. TOTAL CBS"), Valor(c.vCBS), 1, R },
                { QStringLiteral("V. IMPOSTO SELETIVO"), Valor(c.vIS), 1, R },
                { QStringLiteral("V. TOTAL NF-e C/ IBS/CBS/IS"), Valor(c.vNFTot), 1.6, R } });
        y += ALTURA_CAMPO;
    }
    return y;
}

double DesenharTransporte(const TPincel& P, const TDANFEDados& D, double x, double y, double W)
{
    const TDANFETransportador& t = D.Transportador;
    P.Titulo(x, y, QStringLiteral("TRANSPORTADOR / VOLUMES TRANSPORTADOS"));
    y += ALTURA_TITULO;
    LinhaCampos(P, x, y, W,
        { { QStringLiteral("NOME / RAZÃO SOCIAL"), t.XNome, 3 }, { QStringLiteral("FRETE POR CONTA"), t.ModFrete, 1.3 },
            { QStringLiteral("CÓDIGO ANTT"), D.Veiculo.RNTC, 1 },
            { QStringLiteral("PLACA DO VEÍCULO"), D.Veiculo.PLACA, 1 },
            { QStringLiteral("UF"), D.Veiculo.UF, 0.4, Qt::AlignHCenter },
            { QStringLiteral("CNPJ / CPF"), t.CNPJCPF, 1.5 } });
    y += ALTURA_CAMPO;
    LinhaCampos(P, x, y, W,
        { { QStringLiteral("ENDEREÇO"), t.XEnder, 3.2 }, { QStringLiteral("MUNICÍPIO"), t.XMun, 2.2 },
            { QStringLiteral("UF"), t.UF, 0.4, Qt::AlignHCenter },
            { QStringLiteral("INSCRIÇÃO ESTADUAL"), t.IE, 1.5 } });
    y += ALTURA_CAMPO;
    QList<TDANFEVolume> volumes = D.Volumes;
    if (volumes.isEmpty())
        volumes << TDANFEVolume();
    for (const TDANFEVolume& v : volumes) {
        const auto R = Qt::AlignRight;
        LinhaCampos(P, x, y, W,
            { { QStringLiteral("QUANTIDADE"), v.QVol > 0 ? Valor(v.QVol, 0) : QString(), 1, R },
                { QStringLiteral("ESPÉCIE"), v.Esp, 1.5 }, { QStringLiteral("MARCA"), v.Marca, 1.5 },
                { QStringLiteral("NUMERAÇÃO"), v.NVol, 1.5 },
                { QStringLiteral("PESO BRUTO"), v.PesoB > 0 ? Valor(v.PesoB, 3) : QString(), 1.2, R },
                { QStringLiteral("PESO LÍQUIDO"), v.PesoL > 0 ? Valor(v.PesoL, 3) : QString(), 1.2, R } });
        y += ALTURA_CAMPO;
    }
    return y;
}

double DesenharCabecalhoItens(const TPincel& P, const TLeiauteNFe& L, double x, double y)
{
    P.Titulo(x, y, QStringLiteral("DADOS DOS PRODUTOS / SERVIÇOS"));
    y += ALTURA_TITULO;
    double xc = x;
    const QFont f = P.Fonte(PT_ROTULO_ITEM);
    for (const TColuna& c : L.ColunasItens) {
        P.Borda(xc, y, c.Largura, 5.0);
        P.Texto(xc + 0.3, y, c.Largura - 0.6, 5.0, c.Rotulo, f, Qt::AlignCenter | Qt::TextWordWrap);
        xc += c.Largura;
    }
    return y + 5.0;
}

double DesenharItens(const TPincel& P, const TLeiauteNFe& L, int aPrimeiro, int aUltimo, double x, double y)
{
    const QFont f = L.FonteItem();
    const double linha = P.AlturaLinha(f);
    const double inicio = y;
    for (int i = aPrimeiro; i <= aUltimo; ++i) {
        double xc = x;
        for (int c = 0; c < L.ColunasItens.size(); ++c) {
            const TColuna& col = L.ColunasItens.at(c);
            const QStringList& linhas = L.Linhas.at(i).at(c);
            for (int l = 0; l < linhas.size(); ++l)
                P.Texto(xc + 0.4, y + 0.4 + l * linha, col.Largura - 0.8, linha, linhas.at(l), f,
                    col.Alinhamento | Qt::AlignTop);
            xc += col.Largura;
        }
        y += L.AlturaItem.at(i);
        if (i < aUltimo)
            P.Linha(x, y, x + L.Largura, y, Qt::DotLine);
    }
    // column rules down the items
    double xc = x;
    for (const TColuna& c : L.ColunasItens) {
        P.Borda(xc, inicio, c.Largura, y - inicio);
        xc += c.Largura;
    }
    return y;
}

void DesenharObs(
    const TPincel& P, const TLeiauteNFe& L, const QStringList& aLinhas, double x, double y, double w, double h)
{
    const QFont f = L.FonteObs();
    const QFont fb = P.Fonte(7, true);
    const double linha = P.AlturaLinha(f);
    double yy = y + 2.8;
    const QString destaque = L.D.InformacoesAdicionais.OBS.section(QStringLiteral("</b>"), 0, 0);
    for (const QString& l : aLinhas) {
        if (yy + linha > y + h + 0.01)
            break;
        const bool negrito = destaque.startsWith(QLatin1String("<b>")) && destaque.contains(l);
        P.Texto(x + 0.5, yy, w - 1, linha, l, negrito ? fb : f, Qt::AlignLeft | Qt::AlignTop);
        yy += linha;
    }
}

void DesenharAdicionais(const TPincel& P, const TLeiauteNFe& L, double x, double y, double W)
{
    P.Titulo(x, y, QStringLiteral("DADOS ADICIONAIS"));
    y += ALTURA_TITULO;
    const double h = L.AlturaAdicionaisPrimeira() - ALTURA_TITULO;
    const double wObs = L.LarguraObs();
    P.Borda(x, y, wObs, h);
    P.Texto(x + 0.4, y + 0.3, wObs, 2.5, QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), P.Fonte(PT_ROTULO));
    DesenharObs(P, L, L.ObsPrimeira, x, y, wObs, h);
    P.Borda(x + wObs, y, W - wObs, h);
    P.Texto(x + wObs + 0.4, y + 0.3, W - wObs, 2.5, QStringLiteral("RESERVADO AO FISCO"), P.Fonte(PT_ROTULO));
}

void DesenharISSQN(const TPincel& P, const TDANFEDados& D, double x, double y, double W)
{
    P.Titulo(x, y, QStringLiteral("CÁLCULO DO ISSQN"));
    const auto R = Qt::AlignRight;
    LinhaCampos(P, x, y + ALTURA_TITULO, W,
        { { QStringLiteral("INSCRIÇÃO MUNICIPAL"), D.Emitente.IM, 1 },
            { QStringLiteral("VALOR TOTAL DOS SERVIÇOS"), Valor(D.ISSQN.vSERV), 1, R },
            { QStringLiteral("BASE DE CÁLCULO DO ISSQN"), Valor(D.ISSQN.vBC), 1, R },
            { QStringLiteral("VALOR DO ISSQN"), Valor(D.ISSQN.vISS), 1, R } });
}

void DesenharRodape(const TPincel& P, const TDANFEDados& D, const QDateTime& aImpressao, double x, double y, double W)
{
    const QFont f = P.Fonte(5.5);
    P.Texto(x, y, W / 2, RODAPE,
        QStringLiteral("DATA E HORA DA IMPRESSÃO: %1%2").arg(TDANFEFormato::DataHora(aImpressao), D.Parametros.Usuario),
        f, Qt::AlignLeft | Qt::AlignVCenter);
    P.Texto(x + W / 2, y, W / 2, RODAPE, D.Parametros.Sistema, f, Qt::AlignRight | Qt::AlignVCenter);
}

// The marks (homologation, cancelled, denied, watermark text) across the item area of every sheet.
void DesenharMarcaDagua(const TPincel& P, const QString& aTexto, const QRectF& aAreaMm)
{
    QString texto = aTexto;
    texto.replace(QStringLiteral("\n\r"), QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList linhas = texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (linhas.isEmpty() || aAreaMm.height() < 8)
        return;
    P.p.save();
    const QRectF area = P.R(aAreaMm.x(), aAreaMm.y(), aAreaMm.width(), aAreaMm.height());
    P.p.translate(area.center());
    P.p.rotate(aAreaMm.height() > 60 ? -25 : 0);
    QFont f = P.Fonte(aAreaMm.height() > 60 ? 30 : 18, true);
    const double altura = P.AlturaLinha(f) * P.K();
    P.p.setFont(f);
    P.p.setPen(QColor(160, 160, 160, 150));
    double y0 = -altura * linhas.size() / 2;
    for (const QString& l : linhas) {
        P.p.drawText(QRectF(-area.width(), y0, 2 * area.width(), altura), Qt::AlignCenter, l.trimmed());
        y0 += altura;
    }
    P.p.restore();
}

void DesenharFolhaNFe(const TPincel& P, const TLeiauteNFe& L, int aFolha, const QDateTime& aImpressao)
{
    const TDANFEDados& D = L.D;
    const TLeiauteNFe::TFolha& folha = L.Folhas.at(aFolha);
    const double x = L.X0, W = L.Largura;
    double y = 0;
    const bool primeira = aFolha == 0;
    if (primeira && L.Paisagem)
        DesenharCanhotoVertical(P, D, L.LarguraCanhoto, L.Altura);
    if (primeira && !L.Paisagem && !L.CanhotoNoRodape) {
        DesenharCanhotoHorizontal(P, D, 0, W);
        y += L.AlturaCanhoto();
    }
    DesenharCabecalho(P, D, x, y, W, aFolha + 1, static_cast<int>(L.Folhas.size()));
    y += L.AlturaCabecalho();
    if (primeira) {
        y = DesenharDestinatario(P, D, x, y, W);
        if (!D.LocalRetirada.isEmpty())
            y = DesenharLocal(P, D.LocalRetirada.first(), QStringLiteral("INFORMAÇÕES DO LOCAL DE RETIRADA"), x, y, W);
        if (!D.LocalEntrega.isEmpty())
            y = DesenharLocal(P, D.LocalEntrega.first(), QStringLiteral("INFORMAÇÕES DO LOCAL DE ENTREGA"), x, y, W);
        y = DesenharFatura(P, L, x, y, W);
        y = DesenharImposto(P, D, x, y, W);
        y = DesenharTransporte(P, D, x, y, W);
    }
    const double inicioItens = y;
    if (folha.UltimoItem >= folha.PrimeiroItem || primeira) {
        y = DesenharCabecalhoItens(P, L, x, y);
        y = DesenharItens(P, L, folha.PrimeiroItem, folha.UltimoItem, x, y);
    }
    if (!folha.Obs.isEmpty()) {
        y += 1.0;
        P.Titulo(x, y, QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)"));
        y += ALTURA_TITULO;
        const double h = 3.0 + folha.Obs.size() * P.AlturaLinha(L.FonteObs());
        P.Borda(x, y, W, h);
        P.Texto(x + 0.4, y + 0.3, W, 2.5, QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), P.Fonte(PT_ROTULO));
        DesenharObs(P, L, folha.Obs, x, y, W, h);
        y += h;
    }
    double fimArea = L.Altura - RODAPE;
    if (primeira) {
        double yb = L.Altura - RODAPE - L.AlturaAdicionaisPrimeira() - L.AlturaISSQN()
            - (L.CanhotoNoRodape ? L.AlturaCanhoto() : 0);
        fimArea = yb;
        if (L.AlturaISSQN() > 0) {
            DesenharISSQN(P, D, x, yb, W);
            yb += L.AlturaISSQN();
        }
        DesenharAdicionais(P, L, x, yb, W);
        if (L.CanhotoNoRodape)
            DesenharCanhotoHorizontal(P, D, yb + L.AlturaAdicionaisPrimeira() + 2.5, W, true);
    }
    DesenharMarcaDagua(P, D.Parametros.Mensagem0, QRectF(x, inicioItens, W, std::max(y, fimArea) - inicioItens));
    DesenharRodape(P, D, aImpressao, x, L.Altura - RODAPE, W);
}

// "DANFE Simplificado - Etiqueta": the fields the label must show, stacked on a small sheet.
void DesenharEtiqueta(const TPincel& P, const TDANFEDados& D, const QSizeF& aQuadro, const QDateTime& aImpressao)
{
    const double W = aQuadro.width();
    double y = 0;
    P.Borda(0, 0, W, aQuadro.height());
    P.Texto(0, y + 0.5, W, 5, QStringLiteral("DANFE SIMPLIFICADO - ETIQUETA"), P.Fonte(10, true),
        Qt::AlignHCenter | Qt::AlignTop);
    y += 5.5;
    // the marks as a line of their own: a watermark would hide the label's few fields
    QString marcas = D.Parametros.Mensagem0;
    marcas.replace(QStringLiteral("\n\r"), QStringLiteral(" - "))
        .replace(QStringLiteral("\r\n"), QStringLiteral(" - "));
    marcas.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!marcas.trimmed().isEmpty()) {
        P.TextoAjustado(0, y, W, 3.5, marcas.simplified(), 8, true, Qt::AlignHCenter | Qt::AlignVCenter);
        y += 3.8;
    }
    const double lb = std::min(W - 6.0, 82.0);
    TCodigoBarras128::Desenhar(P.p, P.R((W - lb) / 2, y, lb, 12), D.Identificacao.Id);
    y += 12.5;
    P.Campo(0, y, W, 7, QStringLiteral("CHAVE DE ACESSO"), D.Identificacao.Chave, Qt::AlignHCenter, 8, true);
    y += 7;
    P.Campo(
        0, y, W, 7, D.Parametros.Contingencia_Descricao, D.Parametros.Contingencia_Valor, Qt::AlignHCenter, 8, true);
    y += 7;
    P.Titulo(0, y, QStringLiteral("DADOS DA NF-E"));
    y += ALTURA_TITULO;
    LinhaCampos(P, 0, y, W,
        { { QStringLiteral("TIPO DE OPERAÇÃO"),
              D.Identificacao.TpNF == QLatin1String("0") ? QStringLiteral("0 - ENTRADA") : QStringLiteral("1 - SAÍDA"),
              1 },
            { QStringLiteral("NÚMERO"), D.Identificacao.NNF, 1 },
            { QStringLiteral("SÉRIE"), D.Identificacao.Serie.rightJustified(3, QLatin1Char('0')), 0.6 },
            { QStringLiteral("DATA DE EMISSÃO"), D.Identificacao.DEmi, 1 } });
    y += ALTURA_CAMPO;
    P.Titulo(0, y, QStringLiteral("EMITENTE"));
    y += ALTURA_TITULO;
    P.Campo(0, y, W, ALTURA_CAMPO, QStringLiteral("NOME / RAZÃO SOCIAL"), D.Emitente.XNome);
    y += ALTURA_CAMPO;
    LinhaCampos(P, 0, y, W,
        { { QStringLiteral("CNPJ / CPF"), D.Emitente.CNPJ, 1.4 },
            { QStringLiteral("INSCRIÇÃO ESTADUAL"), D.Emitente.IE, 1.2 },
            { QStringLiteral("UF"), D.Emitente.UF, 0.4, Qt::AlignHCenter } });
    y += ALTURA_CAMPO;
    P.Titulo(0, y, QStringLiteral("DESTINATÁRIO"));
    y += ALTURA_TITULO;
    P.Campo(0, y, W, ALTURA_CAMPO, QStringLiteral("NOME / RAZÃO SOCIAL"), D.Destinatario.XNome);
    y += ALTURA_CAMPO;
    LinhaCampos(P, 0, y, W,
        { { QStringLiteral("CNPJ / CPF"), D.Destinatario.CNPJCPF, 1.4 },
            { QStringLiteral("INSCRIÇÃO ESTADUAL"), D.Destinatario.IE, 1.2 },
            { QStringLiteral("UF"), D.Destinatario.UF, 0.4, Qt::AlignHCenter } });
    y += ALTURA_CAMPO;
    const QString endereco = D.Destinatario.XLgr
        + (D.Destinatario.Nro.isEmpty() ? QString() : QStringLiteral(", ") + D.Destinatario.Nro)
        + (D.Destinatario.XCpl.isEmpty() ? QString() : QStringLiteral(" - ") + D.Destinatario.XCpl)
        + QStringLiteral(" - ") + D.Destinatario.XBairro + QStringLiteral(" - ") + D.Destinatario.XMun
        + QStringLiteral("/") + D.Destinatario.UF + QStringLiteral(" - CEP ") + D.Destinatario.CEP;
    P.Borda(0, y, W, 10);
    P.Texto(0.4, y + 0.3, W, 2.5, QStringLiteral("ENDEREÇO DE ENTREGA"), P.Fonte(PT_ROTULO));
    P.Texto(0.5, y + 2.6, W - 1, 7.2, endereco, P.Fonte(7.5), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    y += 10;
    P.Campo(0, y, W, ALTURA_CAMPO, QStringLiteral("VALOR TOTAL DA NF-E"),
        QStringLiteral("R$ ") + Valor(D.CalculoImposto.VNF), Qt::AlignRight, 9, true);
    y += ALTURA_CAMPO;
    QString obs = D.InformacoesAdicionais.OBS;
    obs.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    const double resto = aQuadro.height() - y - RODAPE;
    if (resto > 6) {
        P.Borda(0, y, W, resto);
        P.Texto(0.4, y + 0.3, W, 2.5, QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), P.Fonte(PT_ROTULO));
        const QFont f = P.Fonte(6.5);
        double yy = y + 2.8;
        for (const QString& l : P.Quebrar(obs, f, W - 1)) {
            if (yy + P.AlturaLinha(f) > y + resto)
                break;
            P.Texto(0.5, yy, W - 1, P.AlturaLinha(f), l, f);
            yy += P.AlturaLinha(f);
        }
    }
    DesenharRodape(P, D, aImpressao, 0, aQuadro.height() - RODAPE, W);
}

QSizeF Quadro(const QPagedPaintDevice& aDispositivo, const QMarginsF& aMargens)
{
    const QSizeF pagina = aDispositivo.pageLayout().fullRect(QPageLayout::Millimeter).size();
    return QSizeF(
        pagina.width() - aMargens.left() - aMargens.right(), pagina.height() - aMargens.top() - aMargens.bottom());
}

// Prepares the device for a document of another page layout than the last one.
void NovaPagina(QPagedPaintDevice& aDispositivo, const QPageLayout& aPagina, bool aPrimeira)
{
    if (!aPrimeira) {
        if (!aDispositivo.pageLayout().isEquivalentTo(aPagina))
            aDispositivo.setPageLayout(aPagina);
        aDispositivo.newPage();
    }
}

} // namespace

TDanfeQPainter::TDanfeQPainter(double aSuperior, double aInferior, double aEsquerda, double aDireita)
    : fSuperior(aSuperior)
    , fInferior(aInferior)
    , fEsquerda(aEsquerda)
    , fDireita(aDireita)
{
}

QPageLayout TDanfeQPainter::Pagina(int aLayout)
{
    if (aLayout == 3)
        return QPageLayout(QPageSize(QSizeF(100, 150), QPageSize::Millimeter, QStringLiteral("Etiqueta 100 x 150 mm")),
            QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
    return QPageLayout(QPageSize(QPageSize::A4), aLayout == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(), QPageLayout::Millimeter);
}

QMarginsF TDanfeQPainter::Margens(int aLayout) const
{
    // the layouts' own margins: 8 mm top and bottom, 6 mm left, 5.1 mm right; 3 mm on the label
    const QMarginsF padrao = aLayout == 3 ? QMarginsF(3, 3, 3, 3) : QMarginsF(6, 8, 5.1, 8);
    return QMarginsF(fEsquerda > 0 ? fEsquerda : padrao.left(), fSuperior > 0 ? fSuperior : padrao.top(),
        fDireita > 0 ? fDireita : padrao.right(), fInferior > 0 ? fInferior : padrao.bottom());
}

void TDanfeQPainter::DesenharNFe(
    QPainter& aPainter, QPagedPaintDevice& aDispositivo, const QList<TDANFEDados>& aNotas) const
{
    bool primeiraPagina = true;
    for (const TDANFEDados& d : aNotas) {
        NovaPagina(aDispositivo, Pagina(d.Layout), primeiraPagina);
        TPincel P(aPainter, aDispositivo);
        const QMarginsF m = Margens(d.Layout);
        P.Origem = QPointF(m.left(), m.top());
        if (d.Layout == 3) {
            DesenharEtiqueta(P, d, Quadro(aDispositivo, m), Impressao);
            primeiraPagina = false;
            continue;
        }
        const TLeiauteNFe L(P, d, Quadro(aDispositivo, m));
        for (int f = 0; f < L.Folhas.size(); ++f) {
            if (f > 0)
                aDispositivo.newPage();
            DesenharFolhaNFe(P, L, f, Impressao);
        }
        primeiraPagina = false;
    }
}

namespace {

double BlocoTexto(
    const TPincel& P, double y, double W, const QString& aTitulo, const QString& aTexto, double aPontos = 9)
{
    const QFont f = P.Fonte(aPontos);
    const QStringList linhas = P.Quebrar(aTexto, f, W - 2);
    const double h = 3.5 + linhas.size() * P.AlturaLinha(f) + 1;
    P.Borda(0, y, W, h);
    P.Texto(0.4, y + 0.3, W, 2.5, aTitulo, P.Fonte(PT_ROTULO));
    double yy = y + 3.2;
    for (const QString& l : linhas) {
        P.Texto(1, yy, W - 2, P.AlturaLinha(f), l, f);
        yy += P.AlturaLinha(f);
    }
    return y + h;
}

} // namespace

void TDanfeQPainter::DesenharEvento(
    QPainter& aPainter, QPagedPaintDevice& aDispositivo, const QList<TDANFEDados>& aEventos) const
{
    bool primeira = true;
    for (const TDANFEDados& d : aEventos) {
        if (d.Eventos.isEmpty())
            continue;
        NovaPagina(aDispositivo, Pagina(1), primeira);
        primeira = false;
        const TDANFEEvento& e = d.Eventos.first();
        TPincel P(aPainter, aDispositivo);
        const QMarginsF m = Margens(1);
        P.Origem = QPointF(m.left(), m.top());
        const QSizeF q = Quadro(aDispositivo, m);
        const double W = q.width();
        double y = 0;
        P.Borda(0, y, W, 14);
        P.Texto(0, y + 1, W, 6, e.DescricaoTipoEvento, P.Fonte(14, true), Qt::AlignHCenter | Qt::AlignTop);
        P.Texto(0, y + 7.5, W, 5,
            QStringLiteral("Não possui valor fiscal, simples representação do evento indicado abaixo. Consulte a "
                           "autenticidade no portal nacional da NF-e."),
            P.Fonte(8), Qt::AlignHCenter | Qt::AlignTop);
        y += 16;
        P.Titulo(0, y, QStringLiteral("NOTA FISCAL ELETRÔNICA"));
        y += ALTURA_TITULO;
        LinhaCampos(P, 0, y, W,
            { { QStringLiteral("MODELO"), e.Modelo, 0.6, Qt::AlignHCenter },
                { QStringLiteral("SÉRIE"), e.Serie, 0.6, Qt::AlignHCenter },
                { QStringLiteral("NÚMERO"), e.Numero, 1, Qt::AlignHCenter },
                { QStringLiteral("MÊS / ANO DA EMISSÃO"), e.MesAno, 1, Qt::AlignHCenter },
                { QStringLiteral("CHAVE DE ACESSO"), e.ChaveAcesso, 4.5, Qt::AlignHCenter } });
        y += ALTURA_CAMPO;
        P.Borda(0, y, W, 14);
        TCodigoBarras128::Desenhar(aPainter, P.R((W - 85) / 2, y + 1.5, 85, 11), e.Barras);
        y += 16;
        if (d.PossuiNFe) {
            P.Titulo(0, y, QStringLiteral("EMITENTE"));
            y += ALTURA_TITULO;
            LinhaCampos(P, 0, y, W,
                { { QStringLiteral("NOME / RAZÃO SOCIAL"), d.Emitente.XNome, 3 },
                    { QStringLiteral("CNPJ / CPF"), d.Emitente.CNPJ, 1.2 },
                    { QStringLiteral("INSCRIÇÃO ESTADUAL"), d.Emitente.IE, 1 } });
            y += ALTURA_CAMPO;
            P.Titulo(0, y, QStringLiteral("DESTINATÁRIO / REMETENTE"));
            y += ALTURA_TITULO;
            LinhaCampos(P, 0, y, W,
                { { QStringLiteral("NOME / RAZÃO SOCIAL"), d.Destinatario.XNome, 3 },
                    { QStringLiteral("CNPJ / CPF"), d.Destinatario.CNPJCPF, 1.2 },
                    { QStringLiteral("INSCRIÇÃO ESTADUAL"), d.Destinatario.IE, 1 } });
            y += ALTURA_CAMPO;
            LinhaCampos(P, 0, y, W,
                { { QStringLiteral("DATA DA EMISSÃO"), d.Identificacao.DEmi, 1 },
                    { QStringLiteral("VALOR TOTAL DA NOTA"), Valor(d.CalculoImposto.VNF), 1, Qt::AlignRight },
                    { QStringLiteral("NATUREZA DA OPERAÇÃO"), d.Identificacao.NatOp, 3 } });
            y += ALTURA_CAMPO + 2;
        }
        P.Titulo(0, y, QStringLiteral("EVENTO"));
        y += ALTURA_TITULO;
        LinhaCampos(P, 0, y, W,
            { { QStringLiteral("ÓRGÃO"), QString::number(e.cOrgao), 0.6, Qt::AlignHCenter },
                { QStringLiteral("AMBIENTE"), e.tpAmb, 2.4 },
                { QStringLiteral("DATA E HORA DO EVENTO"), TDANFEFormato::DataHora(e.dhEvento), 1.6, Qt::AlignHCenter },
                { QStringLiteral("TIPO DO EVENTO"), e.TipoEvento, 0.9, Qt::AlignHCenter },
                { QStringLiteral("SEQUÊNCIA"), QString::number(e.nSeqEvento), 0.7, Qt::AlignHCenter },
                { QStringLiteral("VERSÃO"), e.versaoEvento, 0.6, Qt::AlignHCenter } });
        y += ALTURA_CAMPO;
        LinhaCampos(P, 0, y, W,
            { { QStringLiteral("DESCRIÇÃO DO EVENTO"), e.DescEvento, 2 },
                { QStringLiteral("STATUS"), e.cStat ? QStringLiteral("%1 - %2").arg(e.cStat).arg(e.xMotivo) : QString(),
                    3 } });
        y += ALTURA_CAMPO;
        LinhaCampos(P, 0, y, W,
            { { QStringLiteral("PROTOCOLO"), e.nProt, 1, Qt::AlignHCenter },
                { QStringLiteral("DATA E HORA DO REGISTRO"), TDANFEFormato::DataHora(e.dhRegEvento), 1,
                    Qt::AlignHCenter } });
        y += ALTURA_CAMPO + 2;
        if (!e.xCorrecao.isEmpty() || e.TipoEvento == QLatin1String("110110")) {
            y = BlocoTexto(P, y, W, QStringLiteral("CORREÇÃO"), e.xCorrecao, 10) + 2;
            y = BlocoTexto(P, y, W, QStringLiteral("CONDIÇÕES DE USO"), e.xCondUso, 8) + 2;
        } else {
            y = BlocoTexto(P, y, W, QStringLiteral("JUSTIFICATIVA"), e.xJust, 10) + 2;
        }
        if (!e.tpAmb.startsWith(QLatin1String("PRODU")))
            DesenharMarcaDagua(P, QStringLiteral("SEM VALOR FISCAL"), QRectF(0, 60, W, q.height() - 80));
        DesenharRodape(P, d, Impressao, 0, q.height() - RODAPE, W);
    }
}

void TDanfeQPainter::DesenharInutilizacao(
    QPainter& aPainter, QPagedPaintDevice& aDispositivo, const TDANFEDados& aDados) const
{
    if (aDados.Inutilizacao.isEmpty())
        return;
    const TDANFEInutilizacao& i = aDados.Inutilizacao.first();
    TPincel P(aPainter, aDispositivo);
    const QMarginsF m = Margens(1);
    P.Origem = QPointF(m.left(), m.top());
    const QSizeF q = Quadro(aDispositivo, m);
    const double W = q.width();
    double y = 0;
    P.Borda(0, y, W, 14);
    P.Texto(0, y + 1, W, 6, QStringLiteral("INUTILIZAÇÃO DE NUMERAÇÃO DE NF-e"), P.Fonte(14, true),
        Qt::AlignHCenter | Qt::AlignTop);
    P.Texto(0, y + 7.5, W, 5,
        QStringLiteral("Não possui valor fiscal, simples representação do pedido de inutilização indicado abaixo."),
        P.Fonte(8), Qt::AlignHCenter | Qt::AlignTop);
    y += 16;
    P.Titulo(0, y, QStringLiteral("INUTILIZAÇÃO"));
    y += ALTURA_TITULO;
    P.Campo(0, y, W, ALTURA_CAMPO, QStringLiteral("IDENTIFICAÇÃO"), i.ID, Qt::AlignHCenter, 9, true);
    y += ALTURA_CAMPO;
    LinhaCampos(P, 0, y, W,
        { { QStringLiteral("CNPJ / CPF"), i.CNPJ, 1.6 }, { QStringLiteral("UF"), i.cUF, 0.5, Qt::AlignHCenter },
            { QStringLiteral("ANO"), QString::number(i.Ano), 0.5, Qt::AlignHCenter },
            { QStringLiteral("MODELO"), QString::number(i.Modelo), 0.6, Qt::AlignHCenter },
            { QStringLiteral("SÉRIE"), QString::number(i.Serie), 0.6, Qt::AlignHCenter },
            { QStringLiteral("NÚMERO INICIAL"), TDANFEFormato::NumeroNF(i.nNFIni), 1, Qt::AlignHCenter },
            { QStringLiteral("NÚMERO FINAL"), TDANFEFormato::NumeroNF(i.nNFFin), 1, Qt::AlignHCenter } });
    y += ALTURA_CAMPO;
    LinhaCampos(P, 0, y, W,
        { { QStringLiteral("AMBIENTE"), i.TpAmb, 2 }, { QStringLiteral("VERSÃO"), i.versao, 0.6, Qt::AlignHCenter },
            { QStringLiteral("APLICATIVO"), i.verAplic, 1 } });
    y += ALTURA_CAMPO;
    LinhaCampos(P, 0, y, W,
        { { QStringLiteral("STATUS"), i.cStat ? QStringLiteral("%1 - %2").arg(i.cStat).arg(i.xMotivo) : QString(), 3 },
            { QStringLiteral("PROTOCOLO"), i.nProt, 1.2, Qt::AlignHCenter },
            { QStringLiteral("DATA E HORA DO RECEBIMENTO"), TDANFEFormato::DataHora(i.dhRecbto), 1.2,
                Qt::AlignHCenter } });
    y += ALTURA_CAMPO + 2;
    BlocoTexto(P, y, W, QStringLiteral("JUSTIFICATIVA"), i.xJust, 10);
    if (!i.TpAmb.startsWith(QLatin1String("PRODU")))
        DesenharMarcaDagua(P, QStringLiteral("SEM VALOR FISCAL"), QRectF(0, 60, W, q.height() - 80));
    DesenharRodape(P, aDados, Impressao, 0, q.height() - RODAPE, W);
}
