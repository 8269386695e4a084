#include "TNFeRegrasNegocio.h"

#include "core/TTexto.h"
#include "fiscal/ssl/TValidadorDocumento.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TValidadorIE.h"

#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace {

struct TUF
{
    const char* fSigla;
    int fCodigo;
};
constexpr TUF UFs[] = { { "RO", 11 }, { "AC", 12 }, { "AM", 13 }, { "RR", 14 }, { "PA", 15 }, { "AP", 16 },
    { "TO", 17 }, { "MA", 21 }, { "PI", 22 }, { "CE", 23 }, { "RN", 24 }, { "PB", 25 }, { "PE", 26 }, { "AL", 27 },
    { "SE", 28 }, { "BA", 29 }, { "MG", 31 }, { "ES", 32 }, { "RJ", 33 }, { "SP", 35 }, { "PR", 41 }, { "SC", 42 },
    { "RS", 43 }, { "MS", 50 }, { "MT", 51 }, { "GO", 52 }, { "DF", 53 } };

bool CNPJValido(const QString& aTexto)
{
    const QString d = TTexto::DigitosELetras(aTexto);
    return d.size() == 14 && TValidadorDocumento::IsCNPJValido(d);
}

bool CPFValido(const QString& aTexto)
{
    const QString d = TTexto::DigitosELetras(aTexto);
    return d.size() == 11 && TValidadorDocumento::IsCPFValido(d);
}

bool Difere(Currency a, Currency b) { return a != b; }

// GTIN of restricted circulation (in-store numbering: GS1 prefixes 02, 04 and 20 to 29), not accepted in
// an NF-e. The prefix is read in the 13-digit form: a GTIN-14 loses its packaging indicator (its first
// digit), a GTIN-12 gets a leading zero.
bool PrefixoGTINInvalido(const QString& aGTIN)
{
    const QString g = aGTIN.trimmed();
    if (!TNFeRegrasNegocio::IsGTINValido(g))
        return false;
    if (g.size() == 8)
        return g.startsWith(QLatin1Char('2'));
    const QString g13 = g.size() == 14 ? g.mid(1) : g.rightJustified(13, QLatin1Char('0'));
    return g13.startsWith(QLatin1Char('2')) || g13.startsWith(QLatin1String("02"))
        || g13.startsWith(QLatin1String("04"));
}

bool Exterior(const QString& aUF) { return aUF.trimmed().toUpper() == QLatin1String("EX"); }

} // namespace

int TNFeRegrasNegocio::CodigoUF(const QString& aUF)
{
    const QString uf = aUF.trimmed().toUpper();
    for (const TUF& u : UFs)
        if (uf == QLatin1String(u.fSigla))
            return u.fCodigo;
    return 0;
}

bool TNFeRegrasNegocio::IsCodigoMunicipioValido(qint64 aCodigo)
{
    // codes the IBGE published with a check digit that does not follow the rule
    static constexpr qint64 excecoes[]
        = { 2201919, 2202251, 2201988, 2611533, 3117836, 3152131, 4305871, 5203939, 5203962, 9999999 };
    for (qint64 e : excecoes)
        if (aCodigo == e)
            return true;
    if (aCodigo < 1000000 || aCodigo > 9999999)
        return false;
    const QString s = QString::number(aCodigo);
    int soma = 0;
    for (int i = 0; i < 6; ++i) {
        int p = s[i].digitValue() * (i % 2 == 0 ? 1 : 2);
        soma += p > 9 ? p - 9 : p;
    }
    const int dv = (10 - soma % 10) % 10;
    return dv == s[6].digitValue();
}

bool TNFeRegrasNegocio::IsGTINValido(const QString& aGTIN)
{
    const QString g = aGTIN.trimmed();
    if (!(g.size() == 8 || g.size() == 12 || g.size() == 13 || g.size() == 14))
        return false;
    int soma = 0;
    for (qsizetype i = g.size() - 2, peso = 3; i >= 0; --i, peso = peso == 3 ? 1 : 3) {
        if (!g[i].isDigit())
            return false;
        soma += g[i].digitValue() * static_cast<int>(peso);
    }
    if (!g.back().isDigit())
        return false;
    return (10 - soma % 10) % 10 == g.back().digitValue();
}

namespace {

// One run of the rules over one document: the document, the settings, the refusals found so far and the item
// sums the totals are checked against.
struct TVerificacao
{
    TVerificacao(const TNFe& aNFe, const TNFeConfiguracao& aConfig)
        : fNFe(aNFe)
        , fConfig(aConfig)
        , fAgora(aConfig.Relogio ? aConfig.Relogio() : QDateTime::currentDateTime())
        , fNFCe(aNFe.ide.mod == 65)
    {
    }

    void Regra(bool aQuebrada, int aCodigo, const QString& aTexto)
    {
        if (aQuebrada)
            fErros.append(QStringLiteral("Validar: %1-%2").arg(aCodigo).arg(aTexto));
    }
    void RegraItem(bool aQuebrada, int aCodigo, const QString& aTexto, qint64 aItem)
    {
        if (aQuebrada)
            fErros.append(QStringLiteral("Validar: %1-%2 [nItem: %3]").arg(aCodigo).arg(aTexto).arg(aItem));
    }

    void Emitente();
    void Destinatario();
    void Contingencia();
    void Transportador();
    void Itens();
    void SomarItem(const Tdet& d);
    void RegrasDoItem(const Tdet& d);
    void Totais();
    void Pagamentos();

    const TNFe& fNFe;
    const TNFeConfiguracao& fConfig;
    const QDateTime fAgora;
    const bool fNFCe;
    QStringList fErros;
    Currency vBC, vICMS, vBCST, vST, vFrete, vSeg, vDesc, vIPI, vII, vPIS, vCOFINS, vOutro, vProd, vTotTrib, vDeson,
        vFCP, vFCPST, vFCPSTRet, vIPIDevol, vPISServ, vCOFINSServ;
    bool temISSQN = false;
};

// Identification and emitter.
void TVerificacao::Emitente()
{
    const QString cnpjEmit = TTexto::DigitosELetras(fNFe.emit.CNPJCPF);
    const int ufEmit = TNFeRegrasNegocio::CodigoUF(fNFe.emit.enderEmit.UF);
    Regra(cnpjEmit.size() == 14 && !CNPJValido(cnpjEmit), 207, QStringLiteral("CNPJ emitente"));
    Regra(!fNFe.emit.IE.trimmed().isEmpty() && !TValidadorIE::IsIEValida(fNFe.emit.IE, fNFe.emit.enderEmit.UF), 209,
        QStringLiteral("IE inválida"));
    Regra(fNFe.emit.IE.trimmed().isEmpty(), 229, QStringLiteral("IE não informada"));
    Regra(fNFe.ide.tpAmb != fConfig.Ambiente, 252, QStringLiteral("Ambiente"));
    // the key as the document carries it, against the fields it is made of
    const QList<TChaveNFe::TDivergencia> chave = TChaveNFe::ConferirChave(fNFe);
    auto divergencia = [&chave](int aCStat) {
        return std::any_of(chave.begin(), chave.end(), [aCStat](const auto& d) { return d.cStat == aCStat; });
    };
    Regra(divergencia(502), 502,
        QStringLiteral("Chave de Acesso: Campo Id não corresponde à concatenação dos campos correspondentes"));
    Regra(divergencia(253) || (!fNFe.infNFe.ID.isEmpty() && !TChaveNFe::IsChaveValida(fNFe.infNFe.ID.mid(3))), 253,
        QStringLiteral("Digito Chave"));
    Regra(!TNFeRegrasNegocio::IsCodigoMunicipioValido(fNFe.ide.cMunFG), 270,
        QStringLiteral("Digito Municipio Fato Gerador"));
    Regra(fNFe.ide.cMunFG / 100000 != fNFe.ide.cUF, 271, QStringLiteral("Municipio Fato Gerador diferente"));
    Regra(
        !TNFeRegrasNegocio::IsCodigoMunicipioValido(fNFe.emit.enderEmit.cMun), 272, QStringLiteral("Código Município"));
    Regra(fNFe.emit.enderEmit.cMun / 100000 != ufEmit, 273, QStringLiteral("Código Município difere da UF"));
    if (!fNFe.retirada.xLgr.isEmpty() || fNFe.retirada.cMun != 0) {
        Regra(!TNFeRegrasNegocio::IsCodigoMunicipioValido(fNFe.retirada.cMun), 276,
            QStringLiteral("Código Município do Local de Retirada"));
        Regra(
            !Exterior(fNFe.retirada.UF) && fNFe.retirada.cMun / 100000 != TNFeRegrasNegocio::CodigoUF(fNFe.retirada.UF),
            277, QStringLiteral("Código Município do Local de Retirada difere da UF"));
        Regra(Exterior(fNFe.retirada.UF) && fNFe.retirada.cMun != 9999999, 513,
            QStringLiteral("Código Município do Local de Retirada deve ser 9999999 para UF retirada = EX"));
    }
    if (!fNFe.entrega.xLgr.isEmpty() || fNFe.entrega.cMun != 0) {
        Regra(!TNFeRegrasNegocio::IsCodigoMunicipioValido(fNFe.entrega.cMun), 278,
            QStringLiteral("Código Município do Local de Entrega"));
        Regra(!Exterior(fNFe.entrega.UF) && fNFe.entrega.cMun / 100000 != TNFeRegrasNegocio::CodigoUF(fNFe.entrega.UF),
            279, QStringLiteral("Código Município do Local de Entrega difere da UF"));
        Regra(Exterior(fNFe.entrega.UF) && fNFe.entrega.cMun != 9999999, 515,
            QStringLiteral("Código Município do Local de Entrega deve ser 9999999 para UF entrega = EX"));
    }
    for (const TautXML& a : fNFe.autXML) {
        const QString d = TTexto::DigitosELetras(a.CNPJCPF);
        Regra(d.size() == 14 && !CNPJValido(d), 323, QStringLiteral("CNPJ autorizado para download inválido"));
        Regra(d.size() == 11 && !CPFValido(d), 325, QStringLiteral("CPF autorizado para download inválido"));
    }
    Regra(fNFe.ide.tpEmis != fConfig.TipoEmissao, 370, QStringLiteral("Tipo de Emissão"));
}

// Recipient.
void TVerificacao::Destinatario()
{
    const QString docDest = TTexto::DigitosELetras(fNFe.dest.CNPJCPF);
    Regra(docDest.size() == 14 && !CNPJValido(docDest), 208, QStringLiteral("CNPJ destinatário"));
    Regra(fNFe.ide.idDest == doInterestadual && !fNFe.dest.enderDest.UF.isEmpty()
            && fNFe.dest.enderDest.UF.trimmed().toUpper() == fNFe.emit.enderEmit.UF.trimmed().toUpper(),
        772, QStringLiteral("Op.Interestadual e UF igual"));
    Regra(!fNFe.dest.ISUF.isEmpty()
            && !QRegularExpression(QStringLiteral("^[0-9]{8,9}$")).match(fNFe.dest.ISUF).hasMatch(),
        625, QStringLiteral("Inscrição SUFRAMA inválida"));
}

// Contingency entry.
void TVerificacao::Contingencia()
{
    const bool contingencia = fNFe.ide.tpEmis != teNormal;
    Regra(!contingencia && (fNFe.ide.dhCont.isValid() || !fNFe.ide.xJust.trimmed().isEmpty()), 556,
        QStringLiteral("Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal"));
    Regra(contingencia && fNFe.ide.tpEmis != teRegimeEspecialNFF && fNFe.ide.xJust.trimmed().isEmpty(), 557,
        QStringLiteral("A Justificativa de entrada em contingência deve ser informada"));
    Regra(fNFe.ide.dhCont.isValid() && fNFe.ide.dhCont > fAgora.addSecs(300), 558,
        QStringLiteral("Data de entrada em contingência posterior a data de recebimento"));
    Regra(fNFe.ide.dhCont.isValid() && fNFe.ide.dhCont < fAgora.addDays(-30), 569,
        QStringLiteral("Data de entrada em contingência muito atrasada"));
    Regra(!fNFCe && fNFe.ide.tpEmis == teOffLine, 570, QStringLiteral("Tipo de Emissão 9 só é válido para NFC-e"));
    Regra((fNFe.ide.tpEmis == teSVCAN || fNFe.ide.tpEmis == teSVCRS) && fConfig.TipoEmissao != fNFe.ide.tpEmis, 713,
        QStringLiteral("Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"));
}

// Carrier.
void TVerificacao::Transportador()
{
    const Ttransporta& t = fNFe.transp.transporta;
    const QString docTransp = TTexto::DigitosELetras(t.CNPJCPF);
    Regra(docTransp.size() == 14 && !CNPJValido(docTransp), 542, QStringLiteral("CNPJ do Transportador inválido"));
    Regra(docTransp.size() == 11 && !CPFValido(docTransp), 543, QStringLiteral("CPF do Transportador inválido"));
    Regra(
        !t.IE.isEmpty() && !TValidadorIE::IsIEValida(t.IE, t.UF), 544, QStringLiteral("IE do Transportador inválida"));
    Regra(!t.IE.isEmpty() && t.UF.isEmpty(), 559, QStringLiteral("UF do Transportador não informada"));
}

// Items: their sums for the totals, then their own rules, item by item.
void TVerificacao::Itens()
{
    for (const Tdet& d : fNFe.det) {
        SomarItem(d);
        RegrasDoItem(d);
    }
}

// The item's share of each total.
void TVerificacao::SomarItem(const Tdet& d)
{
    const Tprod& p = d.prod;
    const TICMS& icms = d.imposto.ICMS;
    if (p.indTot == QLatin1String("1"))
        vProd += p.vProd;
    vFrete += p.vFrete;
    vSeg += p.vSeg;
    vDesc += p.vDesc;
    vOutro += p.vOutro;
    vBC += icms.vBC;
    vICMS += icms.vICMS;
    vBCST += icms.vBCST;
    vST += icms.vICMSST;
    vDeson += icms.vICMSDeson;
    vFCP += icms.vFCP;
    vFCPST += icms.vFCPST;
    vFCPSTRet += icms.vFCPSTRet;
    vIPI += d.imposto.IPI.vIPI;
    vII += d.imposto.II.vII;
    // PIS and COFINS of service items (ISSQN) are totalled in ISSQNtot, the others in ICMSTot
    const bool servico = !d.imposto.ISSQN.cListServ.isEmpty();
    (servico ? vPISServ : vPIS) += d.imposto.PIS.vPIS;
    (servico ? vCOFINSServ : vCOFINS) += d.imposto.COFINS.vCOFINS;
    vTotTrib += d.imposto.vTotTrib;
    vIPIDevol += d.impostoDevol.IPI.vIPIDevol;
    temISSQN = temISSQN || servico;
}

// The rules of one item: tax codes, GTIN, medicines and batches, fuel, the CFOP of an NFC-e.
void TVerificacao::RegrasDoItem(const Tdet& d)
{
    const Tprod& p = d.prod;
    const TICMS& icms = d.imposto.ICMS;
    RegraItem(icms.CSOSN != csosnVazio && fNFe.emit.CRT == crtRegimeNormal, 383,
        QStringLiteral("Item com CSOSN indevido"), d.nItem);
    if (icms.CST == cst00 || icms.CST == cst10 || icms.CST == cst20 || icms.CST == cst70 || icms.CST == cst90) {
        const Currency calculado(icms.vBC.ToDouble() * icms.pICMS.ToDouble() / 100.0);
        RegraItem(std::llabs((calculado - icms.vICMS).Raw()) > 100 && icms.pRedBC.IsZero(), 528,
            QStringLiteral("ICMS BC e Aliq"), d.nItem);
    }
    RegraItem(!d.imposto.ISSQN.cListServ.isEmpty() && fNFe.emit.IM.trimmed().isEmpty(), 530,
        QStringLiteral("ISSQN e IM"), d.nItem);
    RegraItem(
        !d.imposto.ISSQN.cListServ.isEmpty() && !TNFeRegrasNegocio::IsCodigoMunicipioValido(d.imposto.ISSQN.cMunFG),
        287, QStringLiteral("Código Município do FG - ISSQN"), d.nItem);
    RegraItem(p.NCM.size() != 8 && p.NCM != QLatin1String("00"), 777, QStringLiteral("NCM info"), d.nItem);

    // GTIN
    const bool semGTIN = p.cEAN == QLatin1String("SEM GTIN");
    const bool semGTINTrib = p.cEANTrib == QLatin1String("SEM GTIN");
    if (p.cEAN.trimmed().isEmpty())
        fErros.append(
            QStringLiteral("Validação: 889-Obrigatória a informação do GTIN para o produto [nItem: %1]").arg(d.nItem));
    RegraItem(!p.cEAN.isEmpty() && !semGTIN && !TNFeRegrasNegocio::IsGTINValido(p.cEAN), 611,
        QStringLiteral("GTIN inválido"), d.nItem);
    RegraItem(!p.cEANTrib.isEmpty() && !semGTINTrib && !TNFeRegrasNegocio::IsGTINValido(p.cEANTrib), 612,
        QStringLiteral("GTIN da unidade tributável inválido"), d.nItem);
    RegraItem(!semGTIN && PrefixoGTINInvalido(p.cEAN), 882, QStringLiteral("GTIN com prefixo inválido"), d.nItem);
    RegraItem(!semGTINTrib && PrefixoGTINInvalido(p.cEANTrib), 884,
        QStringLiteral("GTIN da unidade tributável com prefixo inválido"), d.nItem);
    RegraItem(!semGTIN && !p.cEAN.isEmpty() && semGTINTrib, 885,
        QStringLiteral("GTIN informado, mas não informado o GTIN da unidade tributável"), d.nItem);
    RegraItem(semGTIN && !p.cEANTrib.isEmpty() && !semGTINTrib, 886,
        QStringLiteral("GTIN da unidade tributável informado, mas não informado o GTIN"), d.nItem);
    RegraItem(p.indEscala == QLatin1String("N") && p.CNPJFab.trimmed().isEmpty(), 879,
        QStringLiteral("Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante"), d.nItem);
    RegraItem(!p.CNPJFab.trimmed().isEmpty() && !CNPJValido(p.CNPJFab), 489,
        QStringLiteral("CNPJ informado inválido (DV ou zeros)"), d.nItem);
    RegraItem(fNFCe && !p.nRECOPI.trimmed().isEmpty(), 348, QStringLiteral("NFC-e com grupo RECOPI"), d.nItem);

    // medicines and batches
    RegraItem(!p.med.cProdANVISA.isEmpty() && p.rastro.isEmpty(), 873,
        QStringLiteral("Operação com medicamentos e não informado os campos de rastreabilidade"), d.nItem);
    for (const Trastro& r : p.rastro) {
        RegraItem(r.dFab.isValid() && r.dVal.isValid() && r.dVal < r.dFab, 870,
            QStringLiteral("Data de validade incompatível com data de fabricação"), d.nItem);
        RegraItem(r.dFab.isValid() && r.dFab > fAgora.date(), 877,
            QStringLiteral("Data de fabricação maior que a data de processamento"), d.nItem);
    }

    // fuel: the shares of LPG must add up to 100%
    const Tcomb& c = p.comb;
    if (!c.cProdANP.isEmpty()) {
        const bool glp = c.cProdANP == QLatin1String("210203001");
        const Currency soma = c.pGLP + c.pGNn + c.pGNi;
        RegraItem(!glp && !(c.pGNn.IsZero() && c.pGNi.IsZero()), 461,
            QStringLiteral("Informado percentual de Gás Natural na mistura para produto diferente de GLP"), d.nItem);
        RegraItem(glp && !c.pGLP.IsZero() && soma != Currency(100), 854,
            QStringLiteral("Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100"),
            d.nItem);
        RegraItem(!glp && !c.pGLP.IsZero(), 855,
            QStringLiteral("Informado campo percentual de GLP para produto diferente de GLP"), d.nItem);
    }
    if (fNFCe) {
        static const QStringList cfopNFCe = { QStringLiteral("5101"), QStringLiteral("5102"), QStringLiteral("5103"),
            QStringLiteral("5104"), QStringLiteral("5115"), QStringLiteral("5405"), QStringLiteral("5656"),
            QStringLiteral("5667"), QStringLiteral("5933") };
        RegraItem(!cfopNFCe.contains(QString::number(p.CFOP)), 725, QStringLiteral("NFC-e com CFOP inválido"), d.nItem);
    }
}

// Totals against the sums of the items.
void TVerificacao::Totais()
{
    const TICMSTot& tot = fNFe.total.ICMSTot;
    Regra(Difere(tot.vBC, vBC), 531, QStringLiteral("Total da BC ICMS difere do somatório dos itens"));
    Regra(Difere(tot.vICMS, vICMS), 532, QStringLiteral("Total do ICMS difere do somatório dos itens"));
    Regra(Difere(tot.vBCST, vBCST), 533, QStringLiteral("Total da BC ICMS-ST difere do somatório dos itens"));
    Regra(Difere(tot.vST, vST), 534, QStringLiteral("Total do ICMS-ST difere do somatório dos itens"));
    Regra(Difere(tot.vFrete, vFrete), 535, QStringLiteral("Total do Frete difere do somatório dos itens"));
    Regra(Difere(tot.vSeg, vSeg), 536, QStringLiteral("Total do Seguro difere do somatório dos itens"));
    Regra(Difere(tot.vDesc, vDesc), 537, QStringLiteral("Total do Desconto difere do somatório dos itens"));
    Regra(Difere(tot.vIPI, vIPI), 538, QStringLiteral("Total do IPI difere do somatório dos itens"));
    Regra(Difere(tot.vProd, vProd), 564, QStringLiteral("Total Produto/Serviço"));
    Regra(Difere(tot.vII, vII), 601, QStringLiteral("Total do II difere do somatório dos itens"));
    Regra(Difere(tot.vPIS, vPIS), 602, QStringLiteral("Total do PIS difere do somatório dos itens"));
    Regra(Difere(tot.vCOFINS, vCOFINS), 603, QStringLiteral("Total do COFINS difere do somatório dos itens"));
    Regra(Difere(tot.vOutro, vOutro), 604, QStringLiteral("Total do vOutro difere do somatório dos itens"));
    Regra(Difere(fNFe.total.ISSQNtot.vPIS, vPISServ), 608,
        QStringLiteral("Total do PIS difere do somatório dos itens sujeitos ao ISSQN"));
    Regra(Difere(fNFe.total.ISSQNtot.vCOFINS, vCOFINSServ), 609,
        QStringLiteral("Total do COFINS difere do somatório dos itens sujeitos ao ISSQN"));
    Regra(!tot.vTotTrib.IsZero() && Difere(tot.vTotTrib, vTotTrib), 685, QStringLiteral("Total Tributos"));
    Regra(Difere(tot.vICMSDeson, vDeson), 795, QStringLiteral("Total ICMS desonerado"));
    Regra(Difere(tot.vFCP, vFCP), 859, QStringLiteral("Total do FCP difere do somatório dos itens"));
    Regra(Difere(tot.vFCPST, vFCPST), 861, QStringLiteral("Total do FCP ST difere do somatório dos itens"));
    Regra(Difere(tot.vFCPSTRet, vFCPSTRet), 862,
        QStringLiteral("Total do FCP ST retido anteriormente difere do somatório dos itens"));
    Regra(
        Difere(tot.vIPIDevol, vIPIDevol), 863, QStringLiteral("Total do IPI devolvido difere do somatório dos itens"));
    const Currency vServ = temISSQN ? fNFe.total.ISSQNtot.vServ : Currency();
    const Currency vNF = tot.vProd - tot.vDesc - tot.vICMSDeson + tot.vST + tot.vFCPST + tot.vFrete + tot.vSeg
        + tot.vOutro + tot.vII + tot.vIPI + tot.vIPIDevol + vServ;
    Regra(Difere(tot.vNF, vNF) && fNFe.ide.finNFe == fnNormal, 610, QStringLiteral("Total NF"));
}

// Payments.
void TVerificacao::Pagamentos()
{
    const TICMSTot& tot = fNFe.total.ICMSTot;
    Currency vPag;
    bool semPagamento = false;
    for (const TdetPag& p : fNFe.pag.detPag) {
        vPag += p.vPag;
        if (p.tPag == QLatin1String("90")) {
            semPagamento = true;
            Regra(!p.vPag.IsZero(), 871,
                QStringLiteral("O campo valor do pagamento deve ser zero para meio de pagamento 90-Sem Pagamento"));
        }
    }
    if (!semPagamento && fNFe.ide.finNFe == fnNormal && !fNFe.pag.detPag.isEmpty()) {
        Regra(vPag < tot.vNF, 865, QStringLiteral("Total dos pagamentos menor que o total da nota"));
        Regra(fNFCe && vPag > tot.vNF && fNFe.pag.vTroco.IsZero(), 866,
            QStringLiteral("Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota"));
    }
    Regra(!fNFe.pag.vTroco.IsZero() && fNFe.pag.vTroco != vPag - tot.vNF, 869,
        QStringLiteral("Valor do troco incorreto"));
    Regra(semPagamento && (fNFe.ide.finNFe == fnNormal && fNFe.ide.tpNF == tnSaida && fNFCe), 899,
        QStringLiteral("Informado incorretamente o campo meio de pagamento"));
}

// The rules in the order their refusals are listed.
constexpr void (TVerificacao::*kPassos[])()
    = { &TVerificacao::Emitente, &TVerificacao::Destinatario, &TVerificacao::Contingencia, &TVerificacao::Transportador,
          &TVerificacao::Itens, &TVerificacao::Totais, &TVerificacao::Pagamentos };

} // namespace

QStringList TNFeRegrasNegocio::Validar(const TNFe& n, const TNFeConfiguracao& aConfig)
{
    TVerificacao v(n, aConfig);
    for (auto passo : kPassos)
        (v.*passo)();
    return v.fErros;
}
