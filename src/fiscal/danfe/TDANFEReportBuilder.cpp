#include "TDANFEReportBuilder.h"

#include "fiscal/danfe/TFiscalDANFE.h"
#include "fiscal/evento/TEventoNFe.h"
#include "fiscal/evento/TinutNFe.h"
#include "fiscal/model/NotaFiscal.h"
#include "fiscal/ws/TCodigosUF.h"
#include "fiscal/xml/TChaveNFe.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QString CRLF = QStringLiteral("\r\n");

double D(const Currency& c) { return c.ToDouble(); }

QString Codigo(qint64 aValor) { return aValor == 0 ? QString() : QString::number(aValor); }

bool IsCancelada(int aCStat) { return aCStat == 101 || aCStat == 135 || aCStat == 151 || aCStat == 155; }
bool IsDenegada(int aCStat) { return aCStat == 110 || aCStat == 301 || aCStat == 302 || aCStat == 303; }

QString NomeContingencia(TpcnTipoEmissao aTipo)
{
    switch (aTipo) {
    case teContingencia:
        return QStringLiteral("FS");
    case teDPEC:
        return QStringLiteral("EPEC");
    case teFSDA:
        return QStringLiteral("FS-DA");
    case teSVCAN:
        return QStringLiteral("SVC-AN");
    case teSVCRS:
        return QStringLiteral("SVC-RS");
    case teOffLine:
        return QStringLiteral("OFF-LINE");
    default:
        return QString();
    }
}

// The line breaks of the configuration (and real ones) become CR LF; each line trimmed, empty ones dropped.
QString Normalizar(QString aTexto, const QString& aQuebra)
{
    aTexto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!aQuebra.isEmpty())
        aTexto.replace(aQuebra, QStringLiteral("\n"));
    QStringList linhas;
    for (const QString& l : aTexto.split(QLatin1Char('\n'))) {
        const QString t = l.simplified();
        if (!t.isEmpty())
            linhas << t;
    }
    return linhas.join(CRLF);
}

} // namespace

namespace {

// The address fields every address group of the model and of the datasets share.
template <typename TOrigem, typename TDestino> void CopiarEndereco(const TOrigem& o, TDestino& d)
{
    d.XLgr = o.xLgr;
    d.Nro = o.nro;
    d.XCpl = o.xCpl;
    d.XBairro = o.xBairro;
    d.CMun = Codigo(o.cMun);
    d.XMun = TDANFEFormato::SemAcentoMaiusculo(o.xMun);
    d.UF = o.UF;
    d.CEP = TDANFEFormato::CEP(o.CEP);
    d.CPais = Codigo(o.cPais);
    d.XPais = o.xPais;
    d.Fone = TDANFEFormato::Fone(o.fone);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Formats

QString TDANFEFormato::Numero(double aValor, int aCasas)
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    QString s = br.toString(aValor, 'f', std::max(0, aCasas));
    // -0,00 after rounding prints as 0,00
    static const QRegularExpression zero(QStringLiteral("^-[0.,]*$"));
    if (zero.match(s).hasMatch())
        s.remove(0, 1);
    return s;
}

QString TDANFEFormato::Mascara(double aValor, const QString& aMascara)
{
    const qsizetype ponto = aMascara.lastIndexOf(QLatin1Char('.'));
    return Numero(aValor, ponto < 0 ? 0 : static_cast<int>(aMascara.size() - ponto - 1));
}

QString TDANFEFormato::CNPJCPF(const QString& aValor)
{
    QString v;
    for (QChar c : aValor)
        if (c.isLetterOrNumber())
            v += c.toUpper();
    if (v.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(v.mid(0, 2), v.mid(2, 3), v.mid(5, 3), v.mid(8, 4), v.mid(12, 2));
    if (v.size() == 11 && TDANFEFormato::Digitos(v) == v)
        return QStringLiteral("%1.%2.%3-%4").arg(v.mid(0, 3), v.mid(3, 3), v.mid(6, 3), v.mid(9, 2));
    return aValor;
}

QString TDANFEFormato::CEP(const QString& aValor)
{
    const QString d = TDANFEFormato::Digitos(aValor);
    return d.size() == 8 ? d.left(5) + QLatin1Char('-') + d.mid(5) : aValor;
}

QString TDANFEFormato::Fone(const QString& aValor)
{
    QString d = TDANFEFormato::Digitos(aValor);
    if (d.startsWith(QLatin1String("0800")) && d.size() == 11)
        return QStringLiteral("0800 %1 %2").arg(d.mid(4, 3), d.mid(7));
    if (d.size() == 12 || d.size() == 13)
        d = d.mid(2); // country code 55
    if (d.size() == 10)
        return QStringLiteral("(%1) %2-%3").arg(d.left(2), d.mid(2, 4), d.mid(6));
    if (d.size() == 11)
        return QStringLiteral("(%1) %2-%3").arg(d.left(2), d.mid(2, 5), d.mid(7));
    if (d.size() == 8)
        return d.left(4) + QLatin1Char('-') + d.mid(4);
    if (d.size() == 9)
        return d.left(5) + QLatin1Char('-') + d.mid(5);
    return aValor;
}

QString TDANFEFormato::Chave(const QString& aChave)
{
    QStringList grupos;
    for (qsizetype i = 0; i < aChave.size(); i += 4)
        grupos << aChave.mid(i, 4);
    return grupos.join(QLatin1Char(' '));
}

QString TDANFEFormato::NumeroNF(qint64 aNumero, bool aFormatar)
{
    if (!aFormatar)
        return QString::number(aNumero);
    const QString n = QStringLiteral("%1").arg(aNumero, 9, 10, QLatin1Char('0'));
    return n.left(3) + QLatin1Char('.') + n.mid(3, 3) + QLatin1Char('.') + n.mid(6);
}

QString TDANFEFormato::SemAcentoMaiusculo(const QString& aTexto)
{
    QString s;
    for (QChar c : aTexto.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            s += c;
    return s.toUpper();
}

QString TDANFEFormato::Digitos(const QString& aTexto)
{
    QString d;
    for (QChar c : aTexto)
        if (c.isDigit())
            d += c;
    return d;
}

QString TDANFEFormato::Data(const QDate& aData)
{
    return aData.isValid() ? aData.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString TDANFEFormato::DataHora(const QDateTime& aDataHora)
{
    return aDataHora.isValid() ? aDataHora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// ---------------------------------------------------------------------------------------------------------

TDANFEReportBuilder::TDANFEReportBuilder(const TFiscalDANFE& aConfig)
    : fConfig(aConfig)
{
}

QString TDANFEReportBuilder::DescricaoPagamento(const QString& aTPag, const QString& aXPag)
{
    static const QList<QPair<QString, QString>> tipos = {
        { QStringLiteral("01"), QStringLiteral("Dinheiro") },
        { QStringLiteral("02"), QStringLiteral("Cheque") },
        { QStringLiteral("03"), QStringLiteral("Cartão de Crédito") },
        { QStringLiteral("04"), QStringLiteral("Cartão de Débito") },
        { QStringLiteral("05"), QStringLiteral("Crédito Loja") },
        { QStringLiteral("10"), QStringLiteral("Vale Alimentação") },
        { QStringLiteral("11"), QStringLiteral("Vale Refeição") },
        { QStringLiteral("12"), QStringLiteral("Vale Presente") },
        { QStringLiteral("13"), QStringLiteral("Vale Combustível") },
        { QStringLiteral("14"), QStringLiteral("Duplicata Mercantil") },
        { QStringLiteral("15"), QStringLiteral("Boleto Bancário") },
        { QStringLiteral("16"), QStringLiteral("Depósito Bancário") },
        { QStringLiteral("17"), QStringLiteral("Pagamento Instantâneo (PIX)") },
        { QStringLiteral("18"), QStringLiteral("Transferência bancária, Carteira Digital") },
        { QStringLiteral("19"), QStringLiteral("Programa de fidelidade, Cashback, Crédito Virtual") },
        { QStringLiteral("20"), QStringLiteral("Pagamento Instantâneo (PIX) - Estático") },
        { QStringLiteral("21"), QStringLiteral("Crédito em Loja") },
        { QStringLiteral("22"), QStringLiteral("Pagamento Eletrônico não Informado") },
        { QStringLiteral("90"), QStringLiteral("Sem pagamento") },
    };
    for (const auto& [codigo, texto] : tipos)
        if (codigo == aTPag)
            return texto;
    return aXPag.trimmed().isEmpty() ? QStringLiteral("Outro") : aXPag.trimmed();
}

QString TDANFEReportBuilder::ChaveContingencia(const TNFe& aNFe)
{
    QString doc = aNFe.dest.CNPJCPF;
    if (!aNFe.dest.idEstrangeiro.isEmpty() || doc.isEmpty())
        doc = QString();
    doc = doc.rightJustified(14, QLatin1Char('0'));
    bool icmsProprio = false, icmsST = false;
    for (const Tdet& det : aNFe.det) {
        icmsProprio = icmsProprio || !det.imposto.ICMS.vICMS.IsZero();
        icmsST = icmsST || !det.imposto.ICMS.vICMSST.IsZero();
    }
    const qint64 centavos = (aNFe.total.ICMSTot.vNF.Raw() + 50) / 100;
    const QString semDV = QStringLiteral("%1%2%3%4%5%6%7")
                              .arg(aNFe.ide.cUF, 2, 10, QLatin1Char('0'))
                              .arg(QLatin1String(CodigoDe(aNFe.ide.tpEmis)))
                              .arg(doc)
                              .arg(centavos, 14, 10, QLatin1Char('0'))
                              .arg(icmsProprio ? 1 : 2)
                              .arg(icmsST ? 1 : 2)
                              .arg(aNFe.ide.dhEmi.date().day(), 2, 10, QLatin1Char('0'));
    return semDV + QString::number(TChaveNFe::CalcularDV(semDV));
}

TDANFEParametros TDANFEReportBuilder::Parametros(const NotaFiscal& aNota) const
{
    const TNFe& nfe = aNota.NFe;
    TDANFEParametros p;
    const int cStat = nfe.procNFe.cStat;
    const bool cancelada = IsCancelada(cStat) || fConfig.NFeCancelada;
    const bool denegada = IsDenegada(cStat);

    QStringList mensagens;
    if (nfe.ide.tpAmb == taHomologacao)
        mensagens << QStringLiteral("SEM VALOR FISCAL");
    if (cancelada)
        mensagens << QStringLiteral("NFE CANCELADA");
    if (denegada)
        mensagens << QStringLiteral("NFe DENEGADA pelo Fisco");
    if (fConfig.ProtocoloNFe.trimmed().isEmpty() && nfe.procNFe.nProt.trimmed().isEmpty())
        mensagens << QStringLiteral("Sem Autorização de Uso da SEFAZ");
    if (fConfig.TipoDANFE == tiSimplificado)
        mensagens << QStringLiteral("EMISSÃO NORMAL");
    p.Mensagem0 = mensagens.join(CRLF).trimmed();
    if (!p.Mensagem0.isEmpty() && !fConfig.MarcaDaguaMSG.isEmpty())
        p.Mensagem0 += QStringLiteral("\n\r");
    p.Mensagem0 += fConfig.MarcaDaguaMSG;

    if (fConfig.ExibeResumoCanhoto)
        p.ResumoCanhoto = !fConfig.TextoResumoCanhoto.isEmpty()
            ? fConfig.TextoResumoCanhoto
            : QStringLiteral("Emissão: %1  Dest/Reme: %2  Valor Total: %3")
                  .arg(TDANFEFormato::Data(nfe.ide.dhEmi.date()), nfe.dest.xNome,
                      TDANFEFormato::Numero(D(nfe.total.ICMSTot.vNF)));
    p.poscanhoto = QString::number(static_cast<int>(fConfig.PosCanhoto));
    p.poscanhotolayout = QString::number(static_cast<int>(fConfig.PosCanhotoLayout));
    p.ConsultaAutenticidade = QStringLiteral("Consulta de autenticidade no portal nacional da NF-e\r%1 ou no site da "
                                             "Sefaz autorizadora")
                                  .arg(fConfig.PortalNacional);

    // protocol: the configured text ("number - dd/mm/yyyy hh:nn:ss") or the document's own
    if (!fConfig.ProtocoloNFe.trimmed().isEmpty()) {
        const QString texto = fConfig.ProtocoloNFe.trimmed();
        const qsizetype traco = texto.indexOf(QLatin1Char('-'));
        p.nProt = (traco < 0 ? texto : texto.left(traco)).trimmed();
        if (traco >= 0)
            p.dhRecbto = QDateTime::fromString(texto.mid(traco + 1).trimmed(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    } else {
        p.nProt = nfe.procNFe.nProt;
        p.dhRecbto = nfe.procNFe.dhRecbto;
    }

    p.ChaveAcesso_Descricao = QStringLiteral("CHAVE DE ACESSO");
    if (nfe.ide.tpEmis == teContingencia || nfe.ide.tpEmis == teFSDA) {
        p.Contingencia_ID = ChaveContingencia(nfe);
        p.Contingencia_Descricao = QStringLiteral("DADOS DA NF-E");
        p.Contingencia_Valor = TDANFEFormato::Chave(p.Contingencia_ID);
        p.ConsultaAutenticidade.clear();
    } else {
        p.Contingencia_Descricao = cancelada ? QStringLiteral("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO")
            : denegada                       ? QStringLiteral("PROTOCOLO DE DENEGAÇÃO DE USO")
                                             : QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO");
        if (!fConfig.ProtocoloNFe.trimmed().isEmpty())
            p.Contingencia_Valor = fConfig.ProtocoloNFe.trimmed();
        else if (nfe.procNFe.nProt.trimmed().isEmpty())
            p.Contingencia_Valor = QStringLiteral("NFe sem Autorização de Uso da SEFAZ");
        else
            p.Contingencia_Valor
                = (nfe.procNFe.nProt + QLatin1Char(' ') + TDANFEFormato::DataHora(nfe.procNFe.dhRecbto)).trimmed();
    }

    p.QtdeItens = static_cast<int>(nfe.det.size());
    p.LogoExpandido = fConfig.ExpandeLogoMarca ? QStringLiteral("1") : QStringLiteral("0");
    p.Sistema = fConfig.Sistema.isEmpty() ? QStringLiteral("Notivo - Emissor de NF-e") : fConfig.Sistema;
    p.Usuario = fConfig.Usuario.isEmpty() ? QString() : QStringLiteral(" - ") + fConfig.Usuario;
    p.Site = fConfig.Site;
    p.Email = fConfig.Email;
    p.Desconto = fConfig.ImprimeDescPorPercentual ? QStringLiteral("%") : QStringLiteral("VALOR");
    p.TotalLiquido = fConfig.ImprimeTotalLiquido ? QStringLiteral("LÍQUIDO") : QStringLiteral("TOTAL");
    p.LinhasPorPagina = 0;
    p.ExpandirDadosAdicionaisAuto = QStringLiteral("N");
    p.sDisplayFormat = QStringLiteral(",0.%.*d");
    p.iFormato = static_cast<int>(fConfig.CasasDecimais.Formato);
    p.Casas_qCom = std::clamp(fConfig.CasasDecimais.qCom, 0, 4);
    p.Casas_vUnCom = std::clamp(fConfig.CasasDecimais.vUnCom, 0, 10);
    p.Mask_qCom = fConfig.CasasDecimais.MaskqCom;
    p.Mask_vUnCom = fConfig.CasasDecimais.MaskvUnCom;
    p.ImprimeDescAcrescItem = static_cast<int>(fConfig.ImprimeDescAcrescItem);
    p.ExibeICMSDesoneradoComoDesconto = fConfig.ExibeICMSDesoneradoComoDesconto;
    p.DESCR_CST = (nfe.emit.CRT == crtSimplesNacional || nfe.emit.CRT == crtMEI) ? QStringLiteral("CSOSN / CST")
                                                                                 : QStringLiteral("CST");
    p.Imagem = fConfig.Logo;
    if (!fConfig.Logo.isEmpty()) {
        QFile f(fConfig.Logo);
        p.LogoCarregado = f.exists() && f.open(QIODevice::ReadOnly) ? f.readAll() : fConfig.Logo.toLatin1();
    }
    return p;
}

namespace {

// The lines an item's description gets below it: its additional text, its approximate taxes and, when the
// settings ask, batches, medicine, vehicle, weapon and fuel details.
QString InformacaoAdicionalItem(const Tdet& det, const TFiscalDANFE& aConfig, const QString& sep)
{
    const Tprod& prod = det.prod;
    const TICMS& icms = det.imposto.ICMS;
    QString texto;
    const QString inf = det.infAdProd.trimmed();
    if (!inf.isEmpty())
        texto = sep + QString(inf).replace(aConfig.QuebradeLinha, sep);
    if (aConfig.ExibeTotalTributosItem && !det.imposto.vTotTrib.IsZero()) {
        double base = D(prod.vProd);
        if (aConfig.TributosPercentual == ptValorNF)
            base += D(prod.vFrete) + D(prod.vOutro) + D(prod.vSeg) + D(det.imposto.IPI.vIPI) + D(icms.vICMSST);
        const double perc = base == 0 ? 0 : D(det.imposto.vTotTrib) * 100.0 / base;
        texto += sep + QStringLiteral("Val Aprox Tributos: ") + TDANFEFormato::Numero(D(det.imposto.vTotTrib))
            + QStringLiteral(" (") + TDANFEFormato::Numero(perc) + QStringLiteral("%)");
    }
    if (aConfig.ImprimeDetalhamentoEspecifico) {
        QStringList det_;
        for (const Trastro& r : prod.rastro)
            det_ << QStringLiteral("LOTE: %1 QTDE: %2 FAB.: %3 VAL.: %4")
                        .arg(r.nLote, TDANFEFormato::Numero(D(r.qLote), 3), TDANFEFormato::Data(r.dFab),
                            TDANFEFormato::Data(r.dVal));
        if (!prod.med.cProdANVISA.isEmpty())
            det_ << QStringLiteral("ANVISA: %1 PMC: R$ %2")
                        .arg(prod.med.cProdANVISA, TDANFEFormato::Numero(D(prod.med.vPMC)));
        if (!prod.veicProd.chassi.isEmpty())
            det_ << QStringLiteral("CHASSI: %1 COR: %2 ANO MOD./FAB.: %3/%4 MOTOR: %5")
                        .arg(prod.veicProd.chassi, prod.veicProd.xCor, prod.veicProd.anoMod, prod.veicProd.anoFab,
                            prod.veicProd.nMotor);
        for (const Tarma& a : prod.arma)
            det_ << QStringLiteral("ARMA: SÉRIE %1 CANO %2 %3").arg(a.nSerie, a.nCano, a.descr);
        if (!prod.comb.cProdANP.isEmpty())
            det_ << QStringLiteral("ANP: %1 %2").arg(prod.comb.cProdANP, prod.comb.descANP);
        for (const QString& d : det_)
            texto += sep + d;
    }
    return texto;
}

} // namespace

QList<TDANFEProduto> TDANFEReportBuilder::Produtos(const TNFe& aNFe) const
{
    const QString sep = fConfig.QuebraLinhaEmDetalhamentos ? CRLF : QStringLiteral(" - ");
    const TCasasDecimais& casas = fConfig.CasasDecimais;
    auto quantidade = [&](double v) {
        return casas.Formato == TCasasDecimais::tdetMascara ? TDANFEFormato::Mascara(v, casas.MaskqCom)
                                                            : TDANFEFormato::Numero(v, std::clamp(casas.qCom, 0, 4));
    };
    auto unitario = [&](double v) {
        return casas.Formato == TCasasDecimais::tdetMascara ? TDANFEFormato::Mascara(v, casas.MaskvUnCom)
                                                            : TDANFEFormato::Numero(v, std::clamp(casas.vUnCom, 0, 10));
    };
    auto aliquota = [&](const Currency& v) {
        return casas.Formato == TCasasDecimais::tdetMascara
            ? TDANFEFormato::Mascara(D(v), casas.MaskAliquota)
            : TDANFEFormato::Numero(D(v), std::clamp(casas.Aliquota, 0, 4));
    };
    auto valor = [](const Currency& v) { return TDANFEFormato::Numero(D(v)); };
    const bool crtNormal = aNFe.emit.CRT == crtSimplesExcessoReceita || aNFe.emit.CRT == crtRegimeNormal;
    const QString chave = aNFe.infNFe.ID.mid(3);

    QList<TDANFEProduto> lista;
    lista.reserve(aNFe.det.size());
    for (const Tdet& det : aNFe.det) {
        const Tprod& prod = det.prod;
        const TICMS& icms = det.imposto.ICMS;
        TDANFEProduto p;
        const bool gtin = !prod.cEAN.isEmpty() && prod.cEAN.toUpper() != QLatin1String("SEM GTIN");
        p.CProd = fConfig.ImprimeCodigoEan && gtin ? prod.cEAN : prod.cProd;
        p.cEAN = prod.cEAN;
        p.XProd = QString(prod.xProd).replace(fConfig.QuebradeLinha, QStringLiteral("\r"));
        p.NCM = prod.NCM;
        p.EXTIPI = prod.EXTIPI;
        p.CFOP = Codigo(prod.CFOP);
        p.UCom = prod.uCom;
        p.QCom = D(prod.qCom);
        p.VUnCom = prod.vUnCom;
        Currency vProd = prod.vProd;
        if (fConfig.ImprimeTotalLiquido)
            vProd -= prod.vDesc;
        p.VProd = valor(vProd);
        p.cEANTrib = prod.cEANTrib;
        p.UTrib = prod.uTrib;
        p.QTrib = D(prod.qTrib);
        p.vUnTrib = prod.vUnTrib;
        p.vFrete = valor(prod.vFrete);
        p.vOutro = valor(prod.vOutro);
        p.vSeg = valor(prod.vSeg);
        const double bruto = D(prod.qCom) * prod.vUnCom;
        p.vDesc = fConfig.ImprimeDescPorPercentual
            ? TDANFEFormato::Numero(bruto == 0 ? 0 : D(prod.vDesc) * 100.0 / bruto)
            : valor(prod.vDesc);
        p.ORIGEM = QLatin1String(CodigoDe(icms.orig));
        const bool cstMono = icms.CST == cst02 || icms.CST == cst15 || icms.CST == cst53 || icms.CST == cst61;
        p.CST = (crtNormal || cstMono || icms.CSOSN == csosnVazio) ? QLatin1String(CodigoDe(icms.CST))
                                                                   : QLatin1String(CodigoDe(icms.CSOSN));
        p.vBC = valor(icms.vBC);
        p.pICMS = aliquota(icms.pICMS);
        p.vICMS = valor(icms.vICMS);
        p.vIPI = valor(det.imposto.IPI.vIPI);
        p.vIPIDevol = valor(det.impostoDevol.IPI.vIPIDevol);
        p.pIPI = aliquota(det.imposto.IPI.pIPI);
        p.VTotTrib = valor(fConfig.ExibeTotalTributosItem ? det.imposto.vTotTrib : Currency());
        p.ChaveNFe = chave;
        p.vISSQN = valor(det.imposto.ISSQN.vISSQN);
        p.vBcISSQN = valor(det.imposto.ISSQN.vBC);
        p.vBcST = valor(icms.vBCST);
        p.pMVAST = aliquota(icms.pMVAST);
        p.pICMSST = aliquota(icms.pICMSST);
        p.vICMSST = valor(icms.vICMSST);
        p.xPed = prod.xPed;
        p.nItemPed = prod.nItemPed;

        if (fConfig.ExibeInforAdicProduto == infDescricao)
            p.infAdProd = InformacaoAdicionalItem(det, fConfig, sep);
        p.DescricaoProduto = p.XProd + p.infAdProd;
        if (fConfig.ImprimeXPedNItemPed && (!prod.xPed.isEmpty() || !prod.nItemPed.isEmpty()))
            p.DescricaoProduto += sep + QStringLiteral("N.Pedido = ") + prod.xPed + QStringLiteral("  ")
                + QStringLiteral("N.Item = ") + prod.nItemPed;
        p.genero.clear();

        const bool ambas = fConfig.ImprimeValor == iuComercialETributavel && prod.uCom != prod.uTrib;
        if (fConfig.ImprimeValor == iuTributavel) {
            p.Unidade = prod.uTrib;
            p.Quantidade = quantidade(D(prod.qTrib));
            p.ValorUnitario = unitario(prod.vUnTrib);
        } else if (ambas) {
            p.Unidade = prod.uCom + QLatin1Char('\r') + prod.uTrib;
            p.Quantidade = quantidade(D(prod.qCom)) + QLatin1Char('\r') + quantidade(D(prod.qTrib));
            p.ValorUnitario = unitario(prod.vUnCom) + QLatin1Char('\r') + unitario(prod.vUnTrib);
        } else {
            p.Unidade = prod.uCom;
            p.Quantidade = quantidade(D(prod.qCom));
            p.ValorUnitario = unitario(prod.vUnCom);
        }

        Currency descontos = prod.vDesc;
        if (fConfig.ExibeICMSDesoneradoComoDesconto)
            descontos += icms.vICMSDeson;
        const Currency acrescimos = prod.vOutro + prod.vFrete + prod.vSeg;
        p.ValorDescontos = valor(descontos);
        p.ValorAcrescimos = valor(acrescimos);
        p.ValorLiquido = valor(prod.vProd - descontos + acrescimos);
        lista << p;
    }
    return lista;
}

QString TDANFEReportBuilder::InformacoesComplementares(const TNFe& aNFe) const
{
    QStringList partes;
    if (aNFe.ide.tpEmis != teNormal && (aNFe.ide.dhCont.isValid() || !aNFe.ide.xJust.isEmpty()))
        partes << QStringLiteral("<b>CONTINGÊNCIA %1 Entrada em contingência em: %2 com justificativa: %3.</b>")
                      .arg(NomeContingencia(aNFe.ide.tpEmis), TDANFEFormato::DataHora(aNFe.ide.dhCont),
                          aNFe.ide.xJust.trimmed());
    for (const TNFref& ref : aNFe.ide.NFref) {
        if (!ref.refNFe.isEmpty())
            partes << QStringLiteral("NF-e referenciada: %1").arg(TDANFEFormato::Chave(ref.refNFe));
        else if (!ref.refCTe.isEmpty())
            partes << QStringLiteral("CT-e referenciado: %1").arg(TDANFEFormato::Chave(ref.refCTe));
        else if (ref.refNF.nNF != 0)
            partes << QStringLiteral("NF referenciada: modelo %1 série %2 número %3 (%4)")
                          .arg(ref.refNF.mod)
                          .arg(ref.refNF.serie)
                          .arg(ref.refNF.nNF)
                          .arg(TDANFEFormato::CNPJCPF(ref.refNF.CNPJ));
        else if (ref.refNFP.nNF != 0)
            partes << QStringLiteral("NF de produtor referenciada: modelo %1 série %2 número %3 (%4)")
                          .arg(ref.refNFP.mod)
                          .arg(ref.refNFP.serie)
                          .arg(ref.refNFP.nNF)
                          .arg(TDANFEFormato::CNPJCPF(ref.refNFP.CNPJCPF));
        else if (!ref.refECF.nCOO.isEmpty())
            partes << QStringLiteral("Cupom fiscal referenciado: ECF %1 COO %2").arg(ref.refECF.nECF, ref.refECF.nCOO);
    }
    if (fConfig.ExibeCampoDePagamento == eipAdicionais && !aNFe.pag.detPag.isEmpty()) {
        QStringList itens;
        for (const TdetPag& pag : aNFe.pag.detPag)
            itens << DescricaoPagamento(pag.tPag, pag.xPag) + QStringLiteral(" R$")
                    + TDANFEFormato::Numero(D(pag.vPag));
        partes << QStringLiteral("Pagamento(s): (") + itens.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    if (!aNFe.dest.ISUF.isEmpty())
        partes << QStringLiteral("INSCRIÇÃO SUFRAMA: ") + aNFe.dest.ISUF;
    if (!aNFe.infAdic.infAdFisco.trimmed().isEmpty())
        partes << aNFe.infAdic.infAdFisco;
    for (const auto& o : aNFe.infAdic.obsFisco)
        partes << o.xCampo + QStringLiteral(": ") + o.xTexto;
    for (const TprocRef& p : aNFe.infAdic.procRef)
        partes << QStringLiteral("PROCESSO OU ATO CONCESSÓRIO Nº: ") + p.nProc + QStringLiteral(" - ORIGEM: ")
                + p.indProc;
    for (const auto& o : aNFe.infAdic.obsCont)
        partes << o.xCampo + QStringLiteral(": ") + o.xTexto;
    if (!aNFe.infAdic.infCpl.trimmed().isEmpty())
        partes << aNFe.infAdic.infCpl;
    return Normalizar(partes.join(QLatin1Char('\n')), fConfig.QuebradeLinha);
}

namespace {

void PreencherIdentificacao(const TNFe& nfe, const TFiscalDANFE& aConfig, TDANFEIdentificacao& id)
{
    id.Id = nfe.infNFe.ID.startsWith(QLatin1String("NFe")) ? nfe.infNFe.ID.mid(3) : nfe.infNFe.ID;
    id.Versao = nfe.infNFe.Versao;
    id.Chave = TDANFEFormato::Chave(id.Id);
    id.cUF = Codigo(nfe.ide.cUF);
    id.cNF = QStringLiteral("%1").arg(nfe.ide.cNF, 8, 10, QLatin1Char('0'));
    id.NatOp = nfe.ide.natOp;
    id.Mod_ = Codigo(nfe.ide.mod);
    id.Serie = QString::number(nfe.ide.serie);
    id.NNF = TDANFEFormato::NumeroNF(nfe.ide.nNF, aConfig.FormatarNumeroDocumento);
    id.DEmi = TDANFEFormato::Data(nfe.ide.dhEmi.date());
    id.DSaiEnt = nfe.ide.dhSaiEnt.isValid() ? TDANFEFormato::Data(nfe.ide.dhSaiEnt.date()) : QString();
    id.HoraSaida = nfe.ide.dhSaiEnt.isValid() && nfe.ide.dhSaiEnt.time() != QTime(0, 0)
        ? nfe.ide.dhSaiEnt.time().toString(QStringLiteral("HH:mm:ss"))
        : QString();
    id.TpNF = QLatin1String(CodigoDe(nfe.ide.tpNF));
    id.CMunFG = Codigo(nfe.ide.cMunFG);
    id.TpImp = QLatin1String(CodigoDe(nfe.ide.tpImp));
    id.TpEmis = QLatin1String(CodigoDe(nfe.ide.tpEmis));
    id.CDV = QString::number(nfe.ide.cDV);
    id.TpAmb = QLatin1String(CodigoDe(nfe.ide.tpAmb));
    id.FinNFe = QLatin1String(CodigoDe(nfe.ide.finNFe));
    id.ProcEmi = QLatin1String(CodigoDe(nfe.ide.procEmi));
    id.VerProc = nfe.ide.verProc;
    id.xPed = nfe.compra.xPed;
}

// The emitter's block: name (or trade name), address line with the site and the e-mail.
void PreencherEmitente(const TNFe& nfe, const TFiscalDANFE& aConfig, const QString& aDescrCst, TDANFEEmitente& em)
{
    const TEnderEmi& ende = nfe.emit.enderEmit;
    em.CNPJ = TDANFEFormato::CNPJCPF(nfe.emit.CNPJCPF);
    em.XNome = aConfig.ImprimeNomeFantasia && !nfe.emit.xFant.trimmed().isEmpty() ? nfe.emit.xFant : nfe.emit.xNome;
    em.XFant = nfe.emit.xFant;
    CopiarEndereco(ende, em);
    em.IE = nfe.emit.IE;
    em.IM = nfe.emit.IM;
    em.IEST = nfe.emit.IEST;
    em.CRT = QLatin1String(CodigoDe(nfe.emit.CRT));
    em.DESCR_CST = aDescrCst;
    em.DADOS_ENDERECO = ende.xLgr + QStringLiteral(", ") + ende.nro
        + (ende.xCpl.trimmed().isEmpty() ? QString() : QStringLiteral(", ") + ende.xCpl) + QStringLiteral(" - ")
        + ende.xBairro + QStringLiteral(" - ") + em.XMun + QStringLiteral(" - ") + ende.UF + QStringLiteral(" - CEP: ")
        + em.CEP + QStringLiteral("\r Fone: ") + em.Fone;
    if (!aConfig.Site.isEmpty())
        em.DADOS_ENDERECO += QLatin1Char('\r') + aConfig.Site;
    if (!aConfig.Email.isEmpty())
        em.DADOS_ENDERECO += QLatin1Char('\r') + aConfig.Email;
}

// The tax totals, the approximate taxes as configured, the payment totals and the IBS/CBS totals.
void PreencherCalculoImposto(const TNFe& nfe, const TFiscalDANFE& aConfig, TDANFECalculoImposto& ci)
{
    const TICMSTot& t = nfe.total.ICMSTot;
    ci.VBC = D(t.vBC);
    ci.VICMS = D(t.vICMS);
    ci.VBCST = D(t.vBCST);
    ci.VST = D(t.vST);
    ci.VProd = D(t.vProd);
    ci.VFrete = D(t.vFrete);
    ci.VSeg = D(t.vSeg);
    ci.VDesc = D(t.vDesc);
    ci.vICMSDeson = D(t.vICMSDeson);
    ci.VII = D(t.vII);
    ci.VIPI = D(t.vIPI);
    ci.VPIS = D(t.vPIS);
    ci.VCOFINS = D(t.vCOFINS);
    ci.VOutro = D(t.vOutro);
    ci.VNF = D(t.vNF);
    ci.VTotTrib = aConfig.ImprimeTributos == trbNormal ? D(t.vTotTrib) : 0;
    const double base = aConfig.TributosPercentual == ptValorNF ? ci.VNF : ci.VProd;
    ci.VTribPerc = aConfig.TributosPercentual == ptPersonalizado ? aConfig.TributosPercentualPersonalizado
        : base == 0                                              ? 0
                                                                 : D(t.vTotTrib) * 100.0 / base;
    if (!aConfig.FonteTributos.isEmpty())
        ci.VTribFonte = QStringLiteral("(Fonte: ") + aConfig.FonteTributos + QLatin1Char(')');
    ci.vTroco = D(nfe.pag.vTroco);
    ci.vTotPago = ci.VNF + ci.vTroco;
    ci.ValorApagar = ci.VNF;
    ci.VFCP = D(t.vFCP);
    ci.VFCPST = D(t.vFCPST);
    ci.VFCPSTRet = D(t.vFCPSTRet);
    ci.VIPIDevol = D(t.vIPIDevol);
    ci.vICMSUFDest = D(t.vICMSUFDest);
    ci.vICMSUFRemet = D(t.vICMSUFRemet);
    ci.vFCPUFDest = D(t.vFCPUFDest);
    const TIBSCBSMonoTot& rt = nfe.total.IBSCBSTot;
    ci.TemIBSCBS = !(rt == TIBSCBSMonoTot()) || !nfe.total.vNFTot.IsZero() || !nfe.total.ISTot.vIS.IsZero();
    ci.vBCIBSCBS = D(rt.vBCIBSCBS);
    ci.vIBSUF = D(rt.gIBS.gIBSUF.vIBSUF);
    ci.vIBSMun = D(rt.gIBS.gIBSMun.vIBSMun);
    ci.vIBS = D(rt.gIBS.vIBS);
    ci.vCBS = D(rt.gCBS.vCBS);
    ci.vIS = D(nfe.total.ISTot.vIS);
    ci.vNFTot = D(nfe.total.vNFTot);
}

// Carrier, vehicle and volumes.
void PreencherTransporte(const TNFe& nfe, TDANFEDados& d)
{
    const Ttransp& tr = nfe.transp;
    static const QString modFrete[]
        = { QStringLiteral("0 - REMETENTE"), QStringLiteral("1 - DESTINATARIO"), QStringLiteral("2 - TERCEIROS"),
              QStringLiteral("3 - PROP/REMT"), QStringLiteral("4 - PROP/DEST"), QStringLiteral("9 - SEM FRETE") };
    d.Transportador.ModFrete = modFrete[static_cast<int>(tr.modFrete)];
    d.Transportador.CNPJCPF = TDANFEFormato::CNPJCPF(tr.transporta.CNPJCPF);
    d.Transportador.XNome = tr.transporta.xNome;
    d.Transportador.IE = tr.transporta.IE;
    d.Transportador.XEnder = tr.transporta.xEnder;
    d.Transportador.XMun = TDANFEFormato::SemAcentoMaiusculo(tr.transporta.xMun);
    d.Transportador.UF = tr.transporta.UF;
    d.Veiculo = { tr.veicTransp.placa, tr.veicTransp.UF, tr.veicTransp.RNTC };
    for (const Tvol& v : tr.vol)
        d.Volumes << TDANFEVolume { static_cast<double>(v.qVol), v.esp, v.marca, v.nVol, D(v.pesoL), D(v.pesoB) };
}

// Instalments and invoice, when the settings show them.
void PreencherCobranca(const TNFe& nfe, const TFiscalDANFE& aConfig, const QString& aId, TDANFEDados& d)
{
    if (aConfig.ExibeCampoDuplicata)
        for (const Tdup& dup : nfe.cobr.dup)
            d.Duplicatas << TDANFEDuplicata { dup.nDup, TDANFEFormato::Data(dup.dVenc), D(dup.vDup), aId };
    if (aConfig.ExibeCampoFatura && !nfe.cobr.fat.nFat.trimmed().isEmpty()) {
        TDANFEFatura f;
        f.iForma = nfe.pag.detPag.isEmpty() ? 0 : nfe.pag.detPag.first().indPag.toInt();
        f.Pagamento = QStringLiteral("DADOS DA FATURA");
        f.nFat = nfe.cobr.fat.nFat;
        f.vOrig = D(nfe.cobr.fat.vOrig);
        f.vDesc = D(nfe.cobr.fat.vDesc);
        f.vLiq = D(nfe.cobr.fat.vLiq);
        d.Fatura << f;
    }
}

} // namespace

TDANFEDados TDANFEReportBuilder::NFe(const NotaFiscal& aNota) const
{
    const TNFe& nfe = aNota.NFe;
    TDANFEDados d;
    d.Layout = fConfig.TipoDANFE == tiPaisagem ? 2 : fConfig.TipoDANFE == tiSimplificado ? 3 : 1;
    d.Parametros = Parametros(aNota);

    PreencherIdentificacao(nfe, fConfig, d.Identificacao);
    PreencherEmitente(nfe, fConfig, d.Parametros.DESCR_CST, d.Emitente);

    TDANFEDestinatario& de = d.Destinatario;
    const TEndereco& endd = nfe.dest.enderDest;
    de.CNPJCPF = !nfe.dest.idEstrangeiro.isEmpty() ? nfe.dest.idEstrangeiro : TDANFEFormato::CNPJCPF(nfe.dest.CNPJCPF);
    de.XNome = nfe.dest.xNome;
    CopiarEndereco(endd, de);
    de.IE = nfe.dest.IE;

    d.DadosProdutos = Produtos(nfe);

    PreencherCalculoImposto(nfe, fConfig, d.CalculoImposto);
    PreencherTransporte(nfe, d);

    PreencherCobranca(nfe, fConfig, d.Identificacao.Id, d);
    d.ISSQN = { D(nfe.total.ISSQNtot.vServ), D(nfe.total.ISSQNtot.vBC), D(nfe.total.ISSQNtot.vISS),
        D(nfe.total.ISSQNtot.vDescIncond), D(nfe.total.ISSQNtot.vISSRet) };

    auto local = [](const TLocal& l) {
        TDANFELocal r;
        r.CNPJ = TDANFEFormato::CNPJCPF(l.CNPJCPF);
        CopiarEndereco(l, r);
        r.XNome = l.xNome;
        r.IE = l.IE;
        return r;
    };
    if (!nfe.retirada.xLgr.isEmpty())
        d.LocalRetirada << local(nfe.retirada);
    if (!nfe.entrega.xLgr.isEmpty())
        d.LocalEntrega << local(nfe.entrega);

    if (fConfig.ExibeCampoDePagamento == eipQuadro) {
        for (const TdetPag& pag : nfe.pag.detPag)
            d.Pagamento << TDANFEPagamento { DescricaoPagamento(pag.tPag, pag.xPag), D(pag.vPag), 0,
                TDANFEFormato::CNPJCPF(pag.card.CNPJ), pag.card.tBand, pag.card.cAut };
        if (!nfe.pag.vTroco.IsZero())
            d.Pagamento << TDANFEPagamento { QStringLiteral("Troco R$"), D(nfe.pag.vTroco), D(nfe.pag.vTroco), {}, {},
                {} };
    }

    d.InformacoesAdicionais.OBS = InformacoesComplementares(nfe);
    d.InformacoesAdicionais.LinhasOBS = d.InformacoesAdicionais.OBS.isEmpty() ? 0 : 1;
    d.InformacoesAdicionais.MensagemSEFAZ = nfe.procNFe.xMsg;
    return d;
}

TDANFEEvento TDANFEReportBuilder::Evento(const TItemEvento& aItem) const
{
    const TInfEvento& inf = aItem.InfEvento;
    const TRetInfEvento& ret = aItem.RetInfEvento;
    TDANFEEvento e;
    const QString chave = inf.chNFe.isEmpty() ? ret.chNFe : inf.chNFe;
    e.DescricaoTipoEvento = TDadosTipoEvento::Titulo(inf.tpEvento);
    e.Modelo = chave.mid(20, 2);
    e.Serie = chave.mid(22, 3);
    e.Numero = chave.mid(25, 9);
    e.MesAno = chave.mid(4, 2) + QLatin1Char('/') + chave.mid(2, 2);
    e.Barras = chave;
    e.ChaveAcesso = TDANFEFormato::Chave(chave);
    e.cOrgao = inf.cOrgaoEfetivo();
    e.tpAmb = inf.tpAmb == taProducao ? QStringLiteral("PRODUÇÃO") : QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL");
    e.dhEvento = inf.dhEvento;
    e.TipoEvento = TDadosTipoEvento::Codigo(inf.tpEvento);
    e.DescEvento
        = inf.detEvento.descEvento.isEmpty() ? TDadosTipoEvento::Descricao(inf.tpEvento) : inf.detEvento.descEvento;
    e.nSeqEvento = inf.nSeqEvento;
    e.versaoEvento = inf.versaoEvento;
    e.cStat = ret.cStat;
    e.xMotivo = ret.xMotivo;
    e.nProt = ret.nProt;
    e.dhRegEvento = ret.dhRegEvento;
    if (inf.tpEvento == teCCe) {
        QString cond = inf.detEvento.xCondUso;
        cond.replace(QStringLiteral("com: I"), QStringLiteral("com:\r I"));
        cond.replace(fConfig.QuebradeLinha, fConfig.QuebradeLinha + QLatin1Char('\r'));
        e.xCondUso = cond;
        e.xCorrecao = QString(inf.detEvento.xCorrecao).replace(fConfig.QuebradeLinha, QStringLiteral("\r"));
    } else {
        e.xJust = inf.detEvento.xJust;
    }
    return e;
}

TDANFEInutilizacao TDANFEReportBuilder::Inutilizacao(const TinutNFe& aInut) const
{
    const TRetInutNFe& r = aInut.RetInutNFe;
    TDANFEInutilizacao i;
    i.ID = TDANFEFormato::Digitos(aInut.ID.isEmpty() ? r.Id : aInut.ID);
    i.CNPJ = TDANFEFormato::CNPJCPF(r.CNPJ.isEmpty() ? aInut.CNPJ : r.CNPJ);
    i.nProt = r.nProt;
    i.Modelo = r.Modelo ? r.Modelo : aInut.modelo;
    i.Serie = r.Modelo ? r.Serie : aInut.serie;
    i.Ano = r.ano ? r.ano : aInut.ano;
    i.nNFIni = r.nNFIni ? r.nNFIni : aInut.nNFIni;
    i.nNFFin = r.nNFFin ? r.nNFFin : aInut.nNFFin;
    i.xJust = r.xJust.isEmpty() ? aInut.xJust : r.xJust;
    i.versao = r.versao.isEmpty() ? aInut.Versao : r.versao;
    i.TpAmb = r.tpAmb == taProducao ? QStringLiteral("PRODUÇÃO") : QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL");
    i.verAplic = r.verAplic;
    i.cStat = r.cStat;
    i.xMotivo = r.xMotivo;
    i.cUF = TCodigosUF::Sigla(r.cUF ? r.cUF : aInut.cUF);
    i.dhRecbto = r.dhRecbto;
    return i;
}
