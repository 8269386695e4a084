// Assembly of a stored NF-e (header, parties, transport, references, items, payment, totals, authorized
// readers, animal transit guide, footer) into the document of the fiscal component.

#include "TArredondamento.h"
#include "TServiceNfe.h"
#include "TdmNFe.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TTexto.h"
#include "data/TCampos.h"
#include "fiscal/ws/TCodigosUF.h"
#include "registries/TServiceCstCClassTrib.h"

#include <QLocale>

namespace {

// Integer of a text as the runtime converts it: anything but digits (with an optional sign) fails.
qint64 Inteiro(const QString& aTexto)
{
    bool ok = false;
    const qint64 v = aTexto.trimmed().toLongLong(&ok);
    if (!ok)
        throw EErro(QStringLiteral("'%1' is not a valid integer value").arg(aTexto));
    return v;
}

// A CEP as the layout takes it: eight digits as text. A CEP stored without its leading zero (typed or imported
// as a number) gets it back; every address from 01000-000 to 09999-999 starts with 0.
QString Cep(const QString& aTexto)
{
    const QString d = TTexto::Digitos(aTexto);
    return d.isEmpty() || d.size() >= 8 ? d : d.rightJustified(8, QLatin1Char('0'));
}

// The item's share of the NF-e's total (vItem): every term vNF adds for the item, so that the items' vItem add
// up to vNF. PIS and COFINS are inside the price; IPI and ICMS-ST are added.
Currency ValorItemNaNota(const Tdet& aDet)
{
    const Tprod& p = aDet.prod;
    const auto& icms = aDet.imposto.ICMS;
    Currency v = p.vProd - p.vDesc + p.vFrete + p.vSeg + p.vOutro;
    if (icms.indDeduzDeson == QLatin1String("1"))
        v -= icms.vICMSDeson;
    v += icms.vICMSST + icms.vFCPST + aDet.imposto.II.vII + aDet.imposto.IPI.vIPI + aDet.impostoDevol.IPI.vIPIDevol;
    return v;
}

// A column of the product in the item row: "NAME_1" when the item has a column of the same name.
QString TextoProduto(const TClientDataSet& aCds, const QString& aNome)
{
    if (aCds.FindField(aNome + QStringLiteral("_1")))
        return TCampos::Texto(aCds, aNome + QStringLiteral("_1"));
    return TCampos::Texto(aCds, aNome);
}

QString Moeda(double aValor)
{
    static const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    return brasil.toString(aValor, 'f', 2);
}

// A valid EAN-13: 13 digits whose last is the check digit of the first twelve.
bool IsEan13Valido(const QString& aGtin)
{
    if (aGtin.size() != 13)
        return false;
    int soma = 0;
    for (int i = 0; i < 13; ++i) {
        if (!aGtin.at(i).isDigit())
            return false;
        if (i < 12)
            soma += aGtin.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    }
    return (10 - soma % 10) % 10 == aGtin.at(12).digitValue();
}

template <typename E> E Codigo(const QString& aCodigo, E aPadrao)
{
    E v = aPadrao;
    if (!DeCodigo(aCodigo.trimmed(), v))
        return aPadrao;
    return v;
}

} // namespace

bool TdmNFe::IsClienteConsumidorFinal() const
{
    return TCampos::Inteiro(cdsCabecalho, QStringLiteral("CLIENTE_CONSUMIDOR_FINAL")) == 1;
}

bool TdmNFe::IsPreencheTagsRTC() const
{
    if (THelperIni::doLeInteger(QStringLiteral("PARAMETROS"), QStringLiteral("FORCA_REFORMA_TRIBUTARIA"), QString(), 0)
        == 1)
        return true;
    return TCampos::Inteiro(cdsEmissor, QStringLiteral("CRT")) == 3
        && THelperIni::doLeInteger(QStringLiteral("PARAMETROS"), QStringLiteral("RPA_REFORMA_TRIBUTARIA"), QString(), 1)
        == 1;
}

void TdmNFe::doCarregaDadosPreenchimentoNFe(
    int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente)
{
    ComPrefixo(QStringLiteral("[CARREGAR DADOS DA NF-E]\r\n"), [&] {
        TServiceNfe::doCarregaDataSetNotaFiscal(
            aNumero, aSerie, cdsCabecalho, cdsCliente, cdsTransportadora, cdsItem, aAmbiente, aCodigoCliente);
        const QString numero = QStringLiteral("%1").arg(aNumero, 5, 10, QLatin1Char('0'));
        if (cdsCabecalho.IsEmpty())
            throw EErro(QStringLiteral("DADOS DA NF-E ") + numero + QStringLiteral(" NÃO ENCONTRADOS !"));
        if (!aCodigoCliente.trimmed().isEmpty() && cdsCliente.IsEmpty())
            throw EErro(
                QStringLiteral("DADOS DO CLIENTE CÓD.: ") + aCodigoCliente + QStringLiteral(" NÃO ENCONTRADOS !"));
        if (cdsItem.IsEmpty())
            throw EErro(QStringLiteral("ITENS DA NF-E ") + numero + QStringLiteral(" NÃO ENCONTRADOS !"));
    });
}

void TdmNFe::doPreencherDadosNFe()
{
    fPossuiCsosn900 = false;
    fICMSMonoRet = 0;
    fqBCMonoRet = 0;
    const std::pair<const char*, void (TdmNFe::*)()> passos[] = {
        { "Preenchendo Cabeçalho ...", &TdmNFe::doPreencherCabecalho },
        { "Preenchendo Dados do Emitente ...", &TdmNFe::doPreencherEmitente },
        { "Preenchendo Dados do Destinatário ...", &TdmNFe::doPreencherDestinatario },
        { "Preenchendo Transportadora ...", &TdmNFe::doPreencherTransportadora },
        { "Preenchendo Volumes da Nota ...", &TdmNFe::doPreencherVolume },
        { "Preenchendo NF-e Referenciada ...", &TdmNFe::doPreencherNFeRerenciada },
        { "Preenchendo Itens da Nota ...", &TdmNFe::doPreencherItens },
        { "Preenchendo Formas de Pagamento ...", &TdmNFe::doPreencherFormaPagamento },
        { "Preenchendo Totalizadores ...", &TdmNFe::doPreencherTotalizadores },
        { "Preenchendo CNPJs Autorizados ...", &TdmNFe::doPreencherCnpjAutorizados },
        { "Preenchendo Guias de Trânsito ...", &TdmNFe::doPreencheGuiaTransitoAnimal },
        { "Preenchendo Rodapé ...", &TdmNFe::doPreencherRodape },
    };
    try {
        for (const auto& [texto, rotina] : passos) {
            Status(QString::fromUtf8(texto));
            (this->*rotina)();
        }
    } catch (...) {
        FecharStatus();
        throw;
    }
    FecharStatus();
}

void TdmNFe::doPreencherCabecalho()
{
    ComPrefixo(QStringLiteral("[CABEÇALHO NF-E]\r\n"), [&] {
        FiscalNFe.NotasFiscais.Clear();
        fNotaF = &FiscalNFe.NotasFiscais.Add();
        TNFe& n = fNotaF->NFe;
        const TClientDataSet& c = cdsCabecalho;
        n.ide.natOp = TCampos::Texto(c, QStringLiteral("NATUREZA_OPERACAO"));
        n.ide.mod = 55;
        n.ide.serie = TCampos::Inteiro(c, QStringLiteral("SERIE"));
        n.ide.nNF = TCampos::Inteiro(c, QStringLiteral("NUMERO"));
        n.ide.dhEmi = c.FieldByName(QStringLiteral("DT_EMISSAO")).AsDateTime();
        n.ide.dhSaiEnt = c.FieldByName(QStringLiteral("DTHR_SAIDA")).AsDateTime();
        n.ide.tpNF = TCampos::Inteiro(c, QStringLiteral("TIPO_NFE")) == 0 ? tnEntrada : tnSaida;
        n.ide.tpAmb = TCampos::Texto(c, QStringLiteral("AMBIENTE")) == QLatin1String("P") ? taProducao : taHomologacao;
        n.ide.verProc = (QStringLiteral("Osprey-NF ") + THelperSystem::doGetBuildInfo()).left(20);
        n.ide.cUF = TCodigosUF::Codigo(TCampos::Texto(cdsEmissor, QStringLiteral("UF")));
        n.ide.cMunFG = TCampos::Inteiro(cdsEmissor, QStringLiteral("CIDADE"));
        n.ide.finNFe = Codigo(QString::number(TCampos::Inteiro(c, QStringLiteral("FINALIDADE"))), fnNormal);
        n.ide.tpImp = FiscalDANFE.TipoDANFE == tiPaisagem ? tiPaisagem : tiRetrato;
        // In contingency the document carries the entry time and its justification (rule 557).
        n.ide.tpEmis = FiscalNFe.Configuracoes.Geral.FormaEmissao;
        if (fContingencia.Ativa() && n.ide.tpEmis == fContingencia.Forma) {
            n.ide.dhCont = fContingencia.DhCont;
            n.ide.xJust = fContingencia.XJust;
        }
        n.ide.cNF = TCampos::Inteiro(c, QStringLiteral("CODIGO_NUMERICO"));
        n.infNFe.ID.clear();
        n.ide.indPres = Codigo(QString::number(TCampos::Inteiro(c, QStringLiteral("TIPO_ATENDIMENTO"))), pcNao);
        n.ide.idDest = Codigo(QString::number(TCampos::Inteiro(c, QStringLiteral("DESTINO_OPERACAO")) + 1), doInterna);
        if (IsPreencheTagsRTC()) {
            const TField* d = c.FindField(QStringLiteral("D_PREV_ENTREGA"));
            if (d && !d->IsNull())
                n.ide.dPrevEntrega = d->AsDate();
        }
        if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("EXIGE_RESPONSAVEL_TECNICO"))) {
            const QString s = QStringLiteral("SOFTWARE_HOUSE");
            n.infRespTec.CNPJ = THelperIni::doLeString(s, QStringLiteral("CNPJ"));
            n.infRespTec.xContato = THelperIni::doLeString(s, QStringLiteral("CONTATO"));
            n.infRespTec.email = THelperIni::doLeString(s, QStringLiteral("EMAIL"));
            n.infRespTec.fone = THelperIni::doLeString(s, QStringLiteral("FONE"));
            const int idCsrt = THelperIni::doLeInteger(s, QStringLiteral("ID_CSRT"), QString(), 0);
            const QString hash = THelperIni::doLeString(s, QStringLiteral("HASH_CRT"));
            if (idCsrt > 0 && !hash.isEmpty()) {
                n.infRespTec.idCSRT = QStringLiteral("%1").arg(idCsrt, 2, 10, QLatin1Char('0'));
                n.infRespTec.hashCSRT = hash;
            }
        }
    });
}

void TdmNFe::doPreencherEmitente()
{
    ComPrefixo(QStringLiteral("[PREENCHIMENTO EMITENTE DA NF-E]\r\n"), [&] {
        TNFe& n = fNotaF->NFe;
        const TClientDataSet& e = cdsEmissor;
        n.emit.CNPJCPF = TTexto::Digitos(TCampos::Texto(e, QStringLiteral("CNPJ")));
        n.emit.IE = TTexto::Digitos(TCampos::Texto(e, QStringLiteral("IE")));
        n.emit.xNome = TCampos::Texto(e, QStringLiteral("RAZAO_SOCIAL"));
        auto& end = n.emit.enderEmit;
        end.fone = TTexto::Digitos(TCampos::Texto(e, QStringLiteral("FONE")));
        end.CEP = Cep(TCampos::Texto(e, QStringLiteral("CEP")));
        end.xLgr = TCampos::Texto(e, QStringLiteral("ENDERECO"));
        end.nro = TCampos::Texto(e, QStringLiteral("NUMERO"));
        end.xBairro = TCampos::Texto(e, QStringLiteral("BAIRRO"));
        end.cMun = TCampos::Inteiro(e, QStringLiteral("CIDADE"));
        end.xMun = TCampos::Texto(e, QStringLiteral("DESC_CIDADE"));
        end.UF = TCampos::Texto(e, QStringLiteral("UF"));
        end.cPais = 1058;
        end.xPais = QStringLiteral("BRASIL");
        n.emit.CRT = Codigo(QString::number(TCampos::Inteiro(e, QStringLiteral("CRT"))), crtRegimeNormal);
    });
}

void TdmNFe::doPreencherDestinatario()
{
    ComPrefixo(QStringLiteral("[PREENCHIMENTO DESTINATÁRIO NF-E]\r\n"), [&] {
        TNFe& n = fNotaF->NFe;
        const TClientDataSet& c = cdsCliente;
        n.ide.indFinal = IsClienteConsumidorFinal() ? cfConsumidorFinal : cfNao;
        const bool contribuinte = TCampos::Texto(c, QStringLiteral("CONTRIBUINTE")) == QLatin1String("S");
        n.dest.indIEDest = contribuinte ? inContribuinte : inNaoContribuinte;
        const QString ie = TTexto::Digitos(TCampos::Texto(c, QStringLiteral("IE_RG")));
        if (TCampos::Texto(c, QStringLiteral("TIPO_PESSOA")) == QLatin1String("J") && !ie.isEmpty())
            n.dest.IE = ie;
        n.dest.CNPJCPF = TTexto::Digitos(TCampos::Texto(c, QStringLiteral("CNPJ_CPF")));
        n.dest.ISUF.clear();
        // In homologation the authority refuses any other recipient name (rejection 598); the stored client keeps
        // its own.
        n.dest.xNome = n.ide.tpAmb == taHomologacao ? QString::fromUtf8(TNFe::XNOME_HOMOLOGACAO)
                                                    : TCampos::Texto(c, QStringLiteral("NOME"));
        auto& end = n.dest.enderDest;
        end.fone = TTexto::Digitos(TCampos::Texto(c, QStringLiteral("FONE")));
        end.CEP = Cep(TCampos::Texto(c, QStringLiteral("CEP")));
        end.xLgr = TCampos::Texto(c, QStringLiteral("ENDERECO"));
        end.nro = TCampos::Texto(c, QStringLiteral("NUMERO"));
        end.xCpl.clear();
        end.xBairro = TCampos::Texto(c, QStringLiteral("BAIRRO"));
        end.cMun = Inteiro(TCampos::Texto(c, QStringLiteral("CIDADE")));
        end.xMun = TCampos::Texto(c, QStringLiteral("MUNICIPIO"));
        end.UF = TCampos::Texto(c, QStringLiteral("UF"));
        end.cPais = 1058;
        end.xPais = QStringLiteral("BRASIL");

        if (TCampos::Inteiro(cdsCabecalho, QStringLiteral("USAR_ENDERECO_ENTREGA")) != 1)
            return;
        const QString ieEntrega = TTexto::Digitos(TCampos::Texto(c, QStringLiteral("IE_RG_ENTREGA")));
        if (contribuinte && !ieEntrega.isEmpty())
            n.entrega.IE = ieEntrega;
        for (const char* col : { "ENDERECO_ENTREGA", "NUMERO_ENTREGA", "BAIRRO_ENTREGA", "MUNICIPIO_ENTREGA",
                 "CIDADE_ENTREGA", "UF_ENTREGA", "CEP_ENTREGA" })
            if (TCampos::Texto(c, QLatin1String(col)).trimmed().isEmpty())
                throw EErro(QStringLiteral("Endereço de Entrega está incompleto, verifique:\r\n- CEP, Rua, Número, "
                                           "Bairro, Cidade, UF e Código do IBGE"));
        if (!TCampos::Texto(c, QStringLiteral("CNPJ_CPF_ENTREGA")).isEmpty())
            n.entrega.CNPJCPF = TTexto::Digitos(TCampos::Texto(c, QStringLiteral("CNPJ_CPF_ENTREGA")));
        n.entrega.xNome = TCampos::Texto(c, QStringLiteral("NOME"));
        n.entrega.fone = TTexto::Digitos(TCampos::Texto(c, QStringLiteral("FONE")));
        n.entrega.xLgr = TCampos::Texto(c, QStringLiteral("ENDERECO_ENTREGA"));
        n.entrega.nro = TCampos::Texto(c, QStringLiteral("NUMERO_ENTREGA"));
        n.entrega.xCpl = TCampos::Texto(c, QStringLiteral("COMPLEMENTO_ENTREGA"));
        n.entrega.xBairro = TCampos::Texto(c, QStringLiteral("BAIRRO_ENTREGA"));
        n.entrega.xMun = TCampos::Texto(c, QStringLiteral("MUNICIPIO_ENTREGA"));
        n.entrega.cMun = Inteiro(TCampos::Texto(c, QStringLiteral("CIDADE_ENTREGA")));
        n.entrega.UF = TCampos::Texto(c, QStringLiteral("UF_ENTREGA"));
        n.entrega.CEP = Cep(TCampos::Texto(c, QStringLiteral("CEP_ENTREGA")));
        n.entrega.cPais = 1058;
        n.entrega.xPais = QStringLiteral("BRASIL");
    });
}

void TdmNFe::doPreencherTransportadora()
{
    ComPrefixo(QStringLiteral("[TRANSPORTADORA NF-E]\r\n"), [&] {
        TNFe& n = fNotaF->NFe;
        const int tipo = TCampos::Inteiro(cdsCabecalho, QStringLiteral("TIPOFRETE"));
        if (!DeCodigo(QString::number(tipo), n.transp.modFrete))
            throw EErro(QStringLiteral("Tipo de Frete \"%1\" desconhecido.").arg(tipo));
        if (n.transp.modFrete == mfSemFrete)
            return;
        const TClientDataSet& t = cdsTransportadora;
        if (t.IsEmpty() || TCampos::Texto(t, QStringLiteral("RAZAO_SOCIAL")).isEmpty())
            return;
        // The layout takes the digits only (its pattern has no punctuation).
        n.transp.transporta.CNPJCPF = TTexto::Digitos(TCampos::Texto(t, QStringLiteral("CNPJ_CPF")));
        n.transp.transporta.xNome = TCampos::Texto(t, QStringLiteral("RAZAO_SOCIAL"));
        n.transp.transporta.xEnder = TCampos::Texto(t, QStringLiteral("ENDERECO"));
        n.transp.transporta.xMun = TCampos::Texto(t, QStringLiteral("CIDADE_DESCRICAO"));
        n.transp.transporta.UF = TCampos::Texto(t, QStringLiteral("UF"));
        n.transp.transporta.IE = TTexto::Digitos(TCampos::Texto(t, QStringLiteral("IE_RG")));
        if (!TCampos::Texto(cdsCabecalho, QStringLiteral("CARRO_PLACA")).isEmpty()) {
            n.transp.veicTransp.placa = TCampos::Texto(cdsCabecalho, QStringLiteral("CARRO_PLACA"));
            n.transp.veicTransp.UF = TCampos::Texto(cdsCabecalho, QStringLiteral("CARRO_PLACA_UF"));
            n.transp.veicTransp.RNTC = TCampos::Texto(cdsCabecalho, QStringLiteral("RNTC"));
        }
    });
}

void TdmNFe::doPreencherVolume()
{
    ComPrefixo(QStringLiteral("[VOLUME NF-E]\r\n"), [&] {
        const TClientDataSet& c = cdsCabecalho;
        if (TCampos::Texto(c, QStringLiteral("VOL_ESPECIE")).isEmpty())
            return;
        Tvol v;
        v.qVol = TCampos::Inteiro(c, QStringLiteral("VOL_QUANTIDADE"));
        v.esp = TCampos::Texto(c, QStringLiteral("VOL_ESPECIE"));
        v.marca = TCampos::Texto(c, QStringLiteral("VOL_MARCA"));
        v.nVol = TCampos::Texto(c, QStringLiteral("VOL_NUMERO"));
        v.pesoL = TCampos::Real(c, QStringLiteral("VOL_PESOLIQUIDO"));
        v.pesoB = TCampos::Real(c, QStringLiteral("VOL_PESOBRUTO"));
        fNotaF->NFe.transp.vol.append(v);
    });
}

void TdmNFe::doPreencherNFeRerenciada()
{
    ComPrefixo(QStringLiteral("[REFERENCIAR NF-E]\r\n"), [&] {
        TNFe& n = fNotaF->NFe;
        if (n.ide.tpAmb == taHomologacao && n.ide.finNFe == fnDevolucao)
            return;
        const QString referenciada = TCampos::Texto(cdsCabecalho, QStringLiteral("NFE_REFERENCIADA")).trimmed();
        if ((n.ide.finNFe == fnComplementar || n.ide.finNFe == fnDevolucao) && referenciada.isEmpty())
            throw EErro(QStringLiteral(
                "NF-e Complementar ou Devolução é necessário informar Chave de Acesso da NF-e de Origem"));
        for (const QString& parte : referenciada.split(QLatin1Char(','))) {
            if (parte.trimmed().isEmpty())
                continue;
            TNFref r;
            r.refNFe = parte.trimmed();
            n.ide.NFref.append(r);
        }
    });
}

void TdmNFe::doPreencherItens()
{
    ComPrefixo(QStringLiteral("[PREENCHIMENO ITEM NF-E]\r\n"), [&] {
        cdsItem.First();
        int n = 0;
        while (!cdsItem.Eof()) {
            doItem(++n);
            cdsItem.Next();
        }
    });
}

namespace {

// The product part of an item: codes, quantities and values, fuel.
void ProdutoDoItem(const TClientDataSet& i, const TNFe& nfe, Tprod& p)
{
    p.indTot = QStringLiteral("1");
    p.xPed = TCampos::Texto(i, QStringLiteral("PEDIDO"));
    p.nItemPed = TCampos::Texto(i, QStringLiteral("ITEM_PEDIDO"));
    const QString codigo = TCampos::Texto(i, QStringLiteral("CODIGO"));
    p.cProd = codigo.isEmpty() ? TCampos::Texto(i, QStringLiteral("ID_PRODUTO")) : codigo;
    const QString gtin = TCampos::Texto(i, QStringLiteral("GTIN")).trimmed();
    p.cEAN = IsEan13Valido(gtin) ? gtin : QStringLiteral("SEM GTIN");
    p.cEANTrib = p.cEAN;
    p.xProd = TCampos::Texto(i, QStringLiteral("DESCRICAO"));
    p.NCM = TCampos::Texto(i, QStringLiteral("NCM"));
    p.EXTIPI.clear();
    p.CFOP = TCampos::Inteiro(i, QStringLiteral("CFOP"));
    p.CEST = TTexto::Digitos(TextoProduto(i, QStringLiteral("CEST")));
    p.uCom = TCampos::Texto(i, QStringLiteral("UND"));
    const double quantidade = TCampos::Real(i, QStringLiteral("QUANTIDADE"));
    const double unitario = TCampos::Real(i, QStringLiteral("VL_UNITARIO"));
    const double qTrib = TCampos::Real(i, QStringLiteral("QUANTIDADE_TRIBUTAVEL"));
    p.qCom = quantidade;
    p.vUnCom = unitario;
    const double vProd = TArredondamento::R2(quantidade * unitario);
    p.vProd = vProd;
    const QString undTrib = TCampos::Texto(i, QStringLiteral("UND_TRIBUTAVEL"));
    QString undVenda = TextoProduto(i, QStringLiteral("UND_VENDA"));
    if (undVenda.isEmpty())
        undVenda = p.uCom;
    p.uTrib = undTrib.isEmpty() ? undVenda : undTrib;
    if (quantidade > 0 && qTrib > 0) {
        const double q = TArredondamento::R2(quantidade * qTrib);
        p.qTrib = q;
        p.vUnTrib = TArredondamento::doArredondaABNT(5, vProd / q);
    } else {
        p.qTrib = quantidade;
        p.vUnTrib = unitario;
    }
    const QString anp = TCampos::Texto(i, QStringLiteral("ANP")).trimmed();
    if (!anp.isEmpty() && anp != QLatin1String("0")) {
        Inteiro(anp); // digits only, or the error names the value
        p.comb.cProdANP = anp;
        p.comb.UFCons = nfe.dest.enderDest.UF;
        p.comb.descANP = TCampos::Texto(i, QStringLiteral("DESCRICAO_ANP"));
        p.comb.pGLP = TCampos::Real(i, QStringLiteral("PORCENTAGEM_GLP"));
        p.comb.pGNn = TCampos::Real(i, QStringLiteral("PORCENTAGEM_GNN"));
        p.comb.pGNi = TCampos::Real(i, QStringLiteral("PORCENTAGEM_GNI"));
        p.comb.vPart = TCampos::Real(i, QStringLiteral("VALOR_PARTIDA"));
    }
    p.vOutro = TCampos::Real(i, QStringLiteral("VL_OUTROS"));
    p.vFrete = TCampos::Real(i, QStringLiteral("VL_FRETE"));
    p.vSeg = TCampos::Real(i, QStringLiteral("VL_SEGURO"));
    p.vDesc = TCampos::Real(i, QStringLiteral("VL_DESCONTO"));
    const QString cBenef = TCampos::Texto(i, QStringLiteral("C_BENEF"));
    if (!cBenef.isEmpty())
        p.cBenef = cBenef;
}

// The approximate taxes, ICMS (each regime its own groups), the destination state's share, PIS and COFINS.
void IcmsPisCofinsDoItem(const TClientDataSet& i, const TNFe& nfe, Timposto& imp, const QString& cst)
{
    if (nfe.ide.finNFe != fnDevolucao && nfe.ide.indFinal == cfConsumidorFinal)
        imp.vTotTrib = TCampos::Real(i, QStringLiteral("VAPROXI_IMPOSTO"));
    TICMS& icms = imp.ICMS;
    icms.orig = Codigo(QString::number(TCampos::Inteiro(i, QStringLiteral("ORIGEM"))), oeNacional);
    const auto modBC
        = Codigo(QString::number(TCampos::Inteiro(i, QStringLiteral("MODALIDADE_ICMS"))), dbiValorOperacao);
    const auto modBCST
        = Codigo(QString::number(TCampos::Inteiro(i, QStringLiteral("MODALIDADE_ICMS_ST"))), dbisValordaOperacao);
    // the groups both regimes fill alike: own ICMS, ICMS ST, PIS and COFINS values
    const auto icmsProprio = [&] {
        icms.vBC = TCampos::Real(i, QStringLiteral("ICMS_VBASE"));
        icms.pICMS = TCampos::Real(i, QStringLiteral("ICMS_ALIQUOTA"));
        icms.vICMS = TCampos::Real(i, QStringLiteral("ICMS_VIMPOSTO"));
        icms.pRedBC = TCampos::Real(i, QStringLiteral("REDUCAO_BC_ICMS"));
    };
    const auto icmsSt = [&] {
        icms.modBCST = modBCST;
        icms.pMVAST = TCampos::Real(i, QStringLiteral("ICMSST_MVA"));
        icms.vBCST = TCampos::Real(i, QStringLiteral("ICMSST_VBASE"));
        icms.pICMSST = TCampos::Real(i, QStringLiteral("ICMSST_ALIQUOTA"));
        icms.vICMSST = TCampos::Real(i, QStringLiteral("ICMSST_VIMPOSTO"));
    };
    const auto valoresPisCofins = [&] {
        imp.PIS.vBC = TCampos::Real(i, QStringLiteral("PIS_VBASE"));
        imp.PIS.pPIS = TCampos::Real(i, QStringLiteral("PIS_ALIQUOTA"));
        imp.PIS.vPIS = TCampos::Real(i, QStringLiteral("PIS_VIMPOSTO"));
        imp.COFINS.vBC = TCampos::Real(i, QStringLiteral("COFINS_VBASE"));
        imp.COFINS.pCOFINS = TCampos::Real(i, QStringLiteral("COFINS_ALIQUOTA"));
        imp.COFINS.vCOFINS = TCampos::Real(i, QStringLiteral("COFINS_VIMPOSTO"));
    };
    imp.PIS.CST = TCampos::Texto(i, QStringLiteral("PIS_CST")).trimmed();
    imp.COFINS.CST = TCampos::Texto(i, QStringLiteral("COFINS_CST")).trimmed();
    icms.modBC = modBC;
    icmsSt();
    const bool regimeNormal = nfe.emit.CRT == crtRegimeNormal || nfe.emit.CRT == crtSimplesExcessoReceita;
    if (regimeNormal) {
        icms.CST = Codigo(cst, cstVazio);
        icmsProprio();
        icms.vICMSDif = TCampos::Real(i, QStringLiteral("VIMPOSTO_ICMS_DIFERIMENTO"));
        icms.vICMSOp = icms.vICMS + icms.vICMSDif;
        icms.pDif = TCampos::Real(i, QStringLiteral("ALIQUOTA_ICMS_DIFERIMENTO"));
        icms.pRedBCST = TCampos::Real(i, QStringLiteral("REDUCAO_BC_ICMS_ST"));
        valoresPisCofins();
        if (TCampos::Real(i, QStringLiteral("V_ICMS_UF_DEST")) > 0) {
            auto& u = imp.ICMSUFDest;
            u.vBCUFDest = TCampos::Real(i, QStringLiteral("V_BC_UF_DEST"));
            u.pICMSUFDest = TCampos::Real(i, QStringLiteral("P_ICMS_UF_DEST"));
            u.pICMSInter = Currency(TCampos::Real(i, QStringLiteral("P_ICMS_INTER"))).ToString(2);
            u.pICMSInterPart = TCampos::Real(i, QStringLiteral("P_ICMS_INTER_PART"));
            u.vICMSUFDest = TCampos::Real(i, QStringLiteral("V_ICMS_UF_DEST"));
            u.vICMSUFRemet = TCampos::Real(i, QStringLiteral("V_ICMS_UF_REMET"));
        }
    } else {
        icms.pCredSN = TCampos::Real(i, QStringLiteral("SN_ALIQCREDITO"));
        icms.vCredICMSSN = TCampos::Real(i, QStringLiteral("SN_VCREDITO"));
        if (cst == QLatin1String("61"))
            icms.CST = cst61;
        else
            icms.CSOSN = Codigo(cst, csosnVazio);
        if (icms.CSOSN == csosn900 || nfe.ide.finNFe == fnDevolucao) {
            icmsProprio();
            icms.modBCST = dbisMargemValorAgregado;
            valoresPisCofins();
        }
    }
}

// IBS and CBS of an item, as the rules of its cClassTrib ask (cdsRegra is left on the code's row).
void IbsCbsDoItem(const TClientDataSet& i, TClientDataSet& cdsRegra, Tdet& d)
{
    Timposto& imp = d.imposto;
    const QString cClassTrib = TCampos::Texto(i, QStringLiteral("CCLASSTRIB")).trimmed();
    TServiceCstCClassTrib::doConsultarCClasstrib(cClassTrib, cdsRegra);
    const auto regra = [&](const char* aNome) { return TCampos::Inteiro(cdsRegra, QLatin1String(aNome)) == 1; };
    d.DFeReferenciado.chaveAcesso = TCampos::Texto(i, QStringLiteral("CHAVE_ACESSO")).trimmed();
    d.DFeReferenciado.nItem = TCampos::Inteiro(i, QStringLiteral("N_ITEM"));
    TTribNFe& t = imp.IBSCBS;
    const int doacao = TCampos::Inteiro(i, QStringLiteral("IND_DOACAO"));
    if (doacao == 1)
        t.indDoacao = QStringLiteral("1");
    t.CST = TCampos::Texto(i, QStringLiteral("IBSCBS_CST")).trimmed();
    t.cClassTrib = cClassTrib;
    TCIBS& g = t.gIBSCBS;
    g.vBC = TCampos::Real(i, QStringLiteral("IBSCBS_V_BC"));
    // one sphere (UF, MUN or FED columns): rate and value, reduction, deferral, as the code's rules ask
    const auto esfera = [&](const QString& aSufixo, auto& aAliquota, auto& aValor, auto& aReducao, auto& aDif) {
        const auto coluna = [&](const char* aPrefixo) { return TCampos::Real(i, QLatin1String(aPrefixo) + aSufixo); };
        if (regra("IND_GIBS_CBS") && !regra("IND_GTRIB_REGULAR")) {
            aAliquota = coluna("IBSCBS_P_");
            aValor = coluna("IBSCBS_V_");
        }
        if (regra("IND_GRED")) {
            aReducao.pRedAliq = coluna("IBSCBS_P_RED_");
            aReducao.pAliqEfet = coluna("IBSCBS_P_ALIQ_EFET_");
        }
        if (regra("IND_GDIF")) {
            aDif.pDif = coluna("IBSCBS_P_DIF_");
            aDif.vDif = coluna("IBSCBS_V_DIF_");
        }
    };
    esfera(QStringLiteral("UF"), g.gIBSUF.pIBSUF, g.gIBSUF.vIBSUF, g.gIBSUF.gRed, g.gIBSUF.gDif);
    esfera(QStringLiteral("MUN"), g.gIBSMun.pIBSMun, g.gIBSMun.vIBSMun, g.gIBSMun.gRed, g.gIBSMun.gDif);
    esfera(QStringLiteral("FED"), g.gCBS.pCBS, g.gCBS.vCBS, g.gCBS.gRed, g.gCBS.gDif);
    g.vIBS = TCampos::Real(i, QStringLiteral("IBSCBS_V_IBS"));
    if (regra("IND_GTRIB_REGULAR")) {
        TTribRegular& r = g.gTribRegular;
        r.CSTReg = TCampos::Texto(cdsRegra, QStringLiteral("RF_REG_CST"));
        r.cClassTribReg = TCampos::Texto(cdsRegra, QStringLiteral("RF_REG_CCLASSTRIB"));
        r.pAliqEfetRegIBSUF = TCampos::Real(i, QStringLiteral("REG_IBSCBS_P_UF"));
        r.vTribRegIBSUF = TCampos::Real(i, QStringLiteral("REG_IBSCBS_V_UF"));
        r.pAliqEfetRegIBSMun = TCampos::Real(i, QStringLiteral("REG_IBSCBS_P_MUN"));
        r.vTribRegIBSMun = TCampos::Real(i, QStringLiteral("REG_IBSCBS_V_MUN"));
        r.pAliqEfetRegCBS = TCampos::Real(i, QStringLiteral("REG_IBSCBS_P_FED"));
        r.vTribRegCBS = TCampos::Real(i, QStringLiteral("REG_IBSCBS_V_FED"));
    }
    // Monophasic, credit reversal and presumed credit groups go with zero values: the writer includes
    // each group the rules of the code require, with its zeros.
}

// IPI of an item, when it has a situation code.
void IpiDoItem(const TClientDataSet& i, Timposto& imp)
{
    const QString cstIpi = TCampos::Texto(i, QStringLiteral("IPI_CST")).trimmed();
    if (!cstIpi.isEmpty()) {
        static const QStringList codigos = { QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02"),
            QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("05"), QStringLiteral("49"),
            QStringLiteral("50"), QStringLiteral("51"), QStringLiteral("52"), QStringLiteral("53"),
            QStringLiteral("54"), QStringLiteral("55"), QStringLiteral("99") };
        if (!codigos.contains(cstIpi))
            throw EErro(QStringLiteral("Situação tributária do IPI \"%1\" desconhecida.").arg(cstIpi));
        imp.IPI.CST = cstIpi;
        imp.IPI.cEnq = TCampos::Texto(i, QStringLiteral("IPI_ENQUADRAMENTO")).trimmed();
        if (imp.IPI.cEnq.isEmpty())
            imp.IPI.cEnq = QStringLiteral("999");
        imp.IPI.vBC = TCampos::Real(i, QStringLiteral("IPI_VBASE"));
        imp.IPI.pIPI = TCampos::Real(i, QStringLiteral("IPI_ALIQUOTA"));
        imp.IPI.vIPI = TCampos::Real(i, QStringLiteral("IPI_VIMPOSTO"));
    }
}

} // namespace

void TdmNFe::doItem(int aIndice)
{
    const TClientDataSet& i = cdsItem;
    TNFe& nfe = fNotaF->NFe;
    Tdet d;
    d.nItem = aIndice;
    Tprod& p = d.prod;
    ProdutoDoItem(i, nfe, p);

    Timposto& imp = d.imposto;
    TICMS& icms = imp.ICMS;
    const QString cst = TCampos::Texto(i, QStringLiteral("CST")).trimmed();
    IcmsPisCofinsDoItem(i, nfe, imp, cst);
    if (IsPreencheTagsRTC())
        IbsCbsDoItem(i, cdsRegra, d);

    if (nfe.ide.tpAmb == taHomologacao && nfe.ide.finNFe == fnDevolucao) {
        d.DFeReferenciado.chaveAcesso = TCampos::Texto(i, QStringLiteral("CHAVE_ACESSO")).trimmed();
        if (TCampos::Inteiro(i, QStringLiteral("N_ITEM")) > 0)
            d.DFeReferenciado.nItem = TCampos::Inteiro(i, QStringLiteral("N_ITEM"));
    }
    if (cst == QLatin1String("61")) {
        icms.qBCMonoRet = p.qTrib;
        icms.adRemICMSRet = TCampos::Real(i, QStringLiteral("ALIQUOTA_ADREM_ICMS_RET"));
        icms.vICMSMonoRet = icms.adRemICMSRet.ToDouble() * icms.qBCMonoRet.ToDouble();
        fICMSMonoRet = TArredondamento::R2(fICMSMonoRet + icms.vICMSMonoRet.ToDouble());
        fqBCMonoRet = TArredondamento::R2(fqBCMonoRet + icms.qBCMonoRet.ToDouble());
    }
    if (nfe.ide.indFinal == cfNao && (icms.CSOSN == csosn500 || icms.CST == cst60)) {
        icms.pST = TCampos::Real(i, QStringLiteral("ICMSSTRET_ALIQUOTA"));
        icms.vBCSTRet = TArredondamento::R2(TCampos::Real(i, QStringLiteral("ICMSST_RETVALOR_BASE")));
        icms.vICMSSTRet = TArredondamento::R2(TCampos::Real(i, QStringLiteral("ICMSSTRET_RETIDO_ANTERIORMENTE")));
        icms.vICMSSubstituto = TArredondamento::R2(TCampos::Real(i, QStringLiteral("ICMSSTRET_SUBSTITUTO")));
    }
    if (icms.CST == cst90 || icms.CSOSN == csosn900)
        fPossuiCsosn900 = true;
    if (nfe.ide.finNFe == fnDevolucao) {
        d.impostoDevol.pDevol = TCampos::Real(i, QStringLiteral("DEVOLUCAO_PORCENTAGEM"));
        d.impostoDevol.IPI.vIPIDevol = TCampos::Real(i, QStringLiteral("IPI_VDEVOLUCAO"));
    }
    IpiDoItem(i, imp);
    d.infAdProd = TCampos::Texto(i, QStringLiteral("INF_ADICIONAL"));
    if (IsPreencheTagsRTC())
        d.vItem = ValorItemNaNota(d);
    nfe.det.append(d);
}

void TdmNFe::doPreencherFormaPagamento()
{
    ComPrefixo(QStringLiteral("[PREENCHIMENTO FORMAS DE PAGAMENTO DA NF-E]\r\n"), [&] {
        TdetPag pag;
        QString meio = TCampos::Texto(cdsCabecalho, QStringLiteral("MEIO_PAGAMENTO")).trimmed();
        if (meio.size() == 1)
            meio.prepend(QLatin1Char('0'));
        pag.tPag = meio;
        // The payment indicator (0 cash, 1 term) lives in the payment group since layout 4.00.
        const int forma = TCampos::Inteiro(cdsCabecalho, QStringLiteral("FORMA_PAGAMENTO"));
        if (forma == 0 || forma == 1)
            pag.indPag = QString::number(forma);
        if (meio == QLatin1String("03") || meio == QLatin1String("04"))
            pag.card.tpIntegra = QStringLiteral("2");
        if (meio != QLatin1String("90"))
            pag.vPag = TCampos::Real(cdsCabecalho, QStringLiteral("VL_TOTAL_NF"));
        if (meio == QLatin1String("99"))
            pag.xPag = QStringLiteral("Outra Forma de Pagamento");
        fNotaF->NFe.pag.detPag.append(pag);
    });
}

void TdmNFe::doPreencherTotalizadores()
{
    ComPrefixo(QStringLiteral("[PREENCHIMENTO TOTALIZADORES DA NF-E]\r\n"), [&] {
        TNFe& n = fNotaF->NFe;
        const TClientDataSet& c = cdsCabecalho;
        auto& t = n.total.ICMSTot;
        const int crt = TCampos::Inteiro(cdsEmissor, QStringLiteral("CRT"));
        const bool comIcms = fPossuiCsosn900 || n.ide.finNFe == fnDevolucao || crt == 2 || crt == 3;
        if (comIcms) {
            t.vBC = TCampos::Real(c, QStringLiteral("VL_BASE_ICMS"));
            t.vICMS = TCampos::Real(c, QStringLiteral("VL_ICMS"));
            t.vPIS = TCampos::Real(c, QStringLiteral("VL_PIS"));
            t.vCOFINS = TCampos::Real(c, QStringLiteral("VL_COFINS"));
            if (TCampos::Real(c, QStringLiteral("V_ICMS_UF_DEST")) > 0) {
                t.vICMSUFDest = TCampos::Real(c, QStringLiteral("V_ICMS_UF_DEST"));
                t.vICMSUFRemet = TCampos::Real(c, QStringLiteral("V_ICMS_UF_REMET"));
            }
        }
        t.vProd = TCampos::Real(c, QStringLiteral("VL_PRODUTOS"));
        t.vFrete = TCampos::Real(c, QStringLiteral("VL_FRETE"));
        t.vSeg = TCampos::Real(c, QStringLiteral("VL_SEGURO"));
        t.vDesc = TCampos::Real(c, QStringLiteral("VL_DESCONTO"));
        t.vBCST = TCampos::Real(c, QStringLiteral("VL_BASE_ICMS_ST"));
        t.vST = TCampos::Real(c, QStringLiteral("VL_ICMS_ST"));
        t.vII = 0;
        t.vIPI = TCampos::Real(c, QStringLiteral("VL_IPI"));
        t.vIPIDevol = TCampos::Real(c, QStringLiteral("VL_IPI_DEVOLUCAO"));
        t.vOutro = TCampos::Real(c, QStringLiteral("VL_OUTRAS"));
        t.vNF = TCampos::Real(c, QStringLiteral("VL_TOTAL_NF"));
        t.vTotTrib = (n.ide.finNFe != fnDevolucao && n.ide.indFinal == cfConsumidorFinal)
            ? Currency(TCampos::Real(c, QStringLiteral("VL_APROXI_IMPOSTO")))
            : Currency();
        if (fICMSMonoRet > 0) {
            t.vICMSMonoRet = fICMSMonoRet;
            t.qBCMonoRet = fqBCMonoRet;
        }
        if (IsPreencheTagsRTC()) {
            auto& r = n.total.IBSCBSTot;
            if (TCampos::Real(c, QStringLiteral("IBSCBS_V_BC")) > 0) {
                r.vBCIBSCBS = TCampos::Real(c, QStringLiteral("IBSCBS_V_BC"));
                r.gIBS.vIBS = TCampos::Real(c, QStringLiteral("IBSCBS_V_IBS"));
                r.gIBS.gIBSUF.vIBSUF = TCampos::Real(c, QStringLiteral("IBSCBS_V_IBS_UF"));
                r.gIBS.gIBSMun.vIBSMun = TCampos::Real(c, QStringLiteral("IBSCBS_V_IBS_MUN"));
                r.gCBS.vCBS = TCampos::Real(c, QStringLiteral("IBSCBS_V_CBS"));
            }
            if (TCampos::Real(c, QStringLiteral("IBSCBS_V_DIF_UF")) > 0)
                r.gIBS.gIBSUF.vDif = TCampos::Real(c, QStringLiteral("IBSCBS_V_DIF_UF"));
            if (TCampos::Real(c, QStringLiteral("IBSCBS_V_DIF_MUN")) > 0)
                r.gIBS.gIBSMun.vDif = TCampos::Real(c, QStringLiteral("IBSCBS_V_DIF_MUN"));
            if (TCampos::Real(c, QStringLiteral("IBSCBS_V_DIF_CBS")) > 0)
                r.gCBS.vDif = TCampos::Real(c, QStringLiteral("IBSCBS_V_DIF_CBS"));
            r.gMono = TgMono();
            // The NF-e's total with IBS/CBS is the sum of the items' shares (in 2026 IBS and CBS are not added).
            Currency total;
            for (const Tdet& d : n.det)
                total += d.vItem;
            if (total > Currency())
                n.total.vNFTot = total;
        }
    });
}

void TdmNFe::doPreencherCnpjAutorizados()
{
    ComPrefixo(QStringLiteral("[CNPJ AUTORIZADO NF-E]\r\n"), [&] {
        TNFe& n = fNotaF->NFe;
        const QString lista = TCampos::Texto(cdsEmissor, QStringLiteral("CNPJ_AUTORIZADO"));
        if (lista.trimmed().isEmpty()) {
            if (TCampos::Texto(cdsEmissor, QStringLiteral("UF")) != QLatin1String("BA"))
                return;
            TautXML a;
            a.CNPJCPF = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("CNPJ_AUTORIZADO_PADRAO"),
                QString(), QStringLiteral("13937073000156"));
            n.autXML.append(a);
            return;
        }
        for (const QString& parte : lista.split(QLatin1Char(','))) {
            if (parte.trimmed().isEmpty())
                continue;
            TautXML a;
            a.CNPJCPF = parte.trimmed();
            n.autXML.append(a);
        }
    });
}

void TdmNFe::doPreencheGuiaTransitoAnimal()
{
    ComPrefixo(QStringLiteral("[GUIA DE TRÂNSITO ANIMAL NF-E]\r\n"), [&] {
        const TClientDataSet& c = cdsCabecalho;
        if (TCampos::Texto(c, QStringLiteral("UF_GUIA")).isEmpty()
            || TCampos::Texto(c, QStringLiteral("N_GUIA")).isEmpty())
            return;
        auto& g = fNotaF->NFe.agropecuario.guiaTransito;
        g.tpGuia
            = static_cast<TtpGuia>(qBound(0, TCampos::Inteiro(c, QStringLiteral("TP_GUIA")), int(tpgGuiaFlorestal)));
        g.UFGuia = TCampos::Texto(c, QStringLiteral("UF_GUIA"));
        g.serieGuia = TCampos::Texto(c, QStringLiteral("SERIE_GUIA"));
        g.nGuia = TCampos::Texto(c, QStringLiteral("N_GUIA"));
    });
}

void TdmNFe::doPreencherRodape()
{
    ComPrefixo(QStringLiteral("[PREENCHIMENTO DO RODAPÉ NF-E]\r\n"), [&] {
        const TClientDataSet& c = cdsCabecalho;
        TNFe& n = fNotaF->NFe;
        QString texto = TCampos::Texto(c, QStringLiteral("OBSERVACAO"));
        const double difal = TCampos::Real(c, QStringLiteral("V_ICMS_UF_DEST"));
        if (difal > 0)
            texto += QStringLiteral("||ICMS Interestadual UF Destino: R$") + Moeda(difal);
        const double ipiDevol = TCampos::Real(c, QStringLiteral("VL_IPI_DEVOLUCAO"));
        if (n.ide.finNFe == fnDevolucao && ipiDevol > 0)
            texto += QStringLiteral("||Valor IPI Devolução: R$ ") + Moeda(ipiDevol);
        if (IsPreencheTagsRTC()) {
            const double mun = TCampos::Real(c, QStringLiteral("IBSCBS_V_IBS_MUN"));
            const double uf = TCampos::Real(c, QStringLiteral("IBSCBS_V_IBS_UF"));
            const double cbs = TCampos::Real(c, QStringLiteral("IBSCBS_V_CBS"));
            texto += QStringLiteral("||Valores Reforma Tributária:") + QStringLiteral("|IBS Mun.: R$ ") + Moeda(mun)
                + QStringLiteral("|IBS UF: R$ ") + Moeda(uf) + QStringLiteral("|CBS: R$ ") + Moeda(cbs)
                + QStringLiteral("|Total IVA Dual: R$ ") + Moeda(mun + uf + cbs);
        }
        n.infAdic.infCpl = texto;
    });
}
