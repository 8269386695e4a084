/*
 * Builds sample NF-e documents as XML text by joining literals with a few computed values.
 * ChaveNFe is the link between them: NFe and EnvEventoCancelamento derive the same access key from
 * the same number, so a cancellation refers to the note made with that number. InutNFe is fixed
 * text. Nothing is parsed or escaped on the way, so whatever is inserted must already be valid XML
 * in UTF-8.
 */
#include "TDocumentosTeste.h"

namespace {

const char* const NS_NFE = "http://www.portalfiscal.inf.br/nfe";

QByteArray Item(int n)
{
    const QByteArray i = QByteArray::number(n);
    const QByteArray valor = QByteArray::number(10.0 + n, 'f', 2);
    return "<det nItem=\"" + i + "\"><prod><cProd>" + i + "</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO DE TESTE " + i
        + " &amp; CIA</xProd><NCM>84713012</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>" + valor
        + "00000000</vUnCom><vProd>" + valor
        + "</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>" + valor
        + "00000000</vUnTrib><indTot>1</indTot></prod><imposto><vTotTrib>0.00</vTotTrib><ICMS><ICMSSN102><orig>0</orig>"
          "<CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISOutr><CST>99</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS>"
          "<vPIS>0.00</vPIS></PISOutr></PIS><COFINS><COFINSOutr><CST>99</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS>"
          "<vCOFINS>0.00</vCOFINS></COFINSOutr></COFINS></imposto></det>";
}

} // namespace

// The fixed parts take 27 and 9 digits and the number 7, which makes 43 before the check digit.
// The width passed to arg is a minimum, so aNumero must stay within 0 to 9999999 or the key is no
// longer 44 digits long.
QString TDocumentosTeste::ChaveNFe(int aNumero)
{
    // Kept apart from the placeholder: "%1" followed by digits would be read as a higher placeholder number.
    const QString base = QStringLiteral("352403123456780001955500100%1").arg(aNumero, 7, 10, QLatin1Char('0'))
        + QStringLiteral("112345678");
    // Modulo 11 check digit: weights run 2 to 9 from the right and start again at 2. For number
    // 123 the sum is 629, the remainder 629 % 11 is 2 and the digit is 11 - 2 = 9. Remainders 0
    // and 1 would give 11 and 10, which are not single digits, so they become 0.
    int soma = 0;
    int peso = 2;
    for (int i = base.size() - 1; i >= 0; --i) {
        soma += (base.at(i).unicode() - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return base + QString::number(resto < 2 ? 0 : 11 - resto);
}

QByteArray TDocumentosTeste::NFe(int aItens, int aNumero)
{
    const QByteArray chave = ChaveNFe(aNumero).toLatin1();
    double total = 0;
    QByteArray itens;
    for (int i = 1; i <= aItens; ++i) {
        // The total must repeat the price rule of Item: two items give 11.00 + 12.00 = 23.00,
        // which is used below for vProd, vNF and vPag alike.
        itens += Item(i);
        total += 10.0 + i;
    }
    const QByteArray vNF = QByteArray::number(total, 'f', 2);
    // The first literal is wrapped in QByteArray because NS_NFE is a plain pointer, and C++ cannot
    // add two of those. cNF is cut from positions 35 to 42 of the key and cDV from its last digit,
    // so they follow any change to ChaveNFe; cUF, serie and the issuer's CNPJ are literals that
    // must be changed together with it.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"") + NS_NFE
        + "\"><infNFe versao=\"4.00\" Id=\"NFe" + chave + "\"><ide><cUF>35</cUF><cNF>" + chave.mid(35, 8)
        + "</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>1</serie><nNF>" + QByteArray::number(aNumero)
        + "</nNF><dhEmi>2024-03-15T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
          "<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>"
        + chave.right(1)
        + "</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
          "<verProc>Notivo 1.0</verProc></ide><emit><CNPJ>12345678000195</CNPJ><xNome>EMPRESA TESTE LTDA</xNome>"
          "<enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun>"
          "<xMun>São Paulo</xMun><UF>SP</UF><CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderEmit>"
          "<IE>111111111111</IE><CRT>1</CRT></emit><dest><CNPJ>11222333000181</CNPJ>"
          "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome><enderDest><xLgr>AVENIDA "
          "PAULISTA</xLgr><nro>1000</nro><xBairro>BELA VISTA</xBairro><cMun>3550308</cMun><xMun>São Paulo</xMun>"
          "<UF>SP</UF><CEP>01310100</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderDest><indIEDest>9</indIEDest>"
          "</dest>"
        + itens + "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
        + "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>" + vNF
        + "</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI>"
          "<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>"
        + vNF + "</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag><tPag>01</tPag><vPag>"
        + vNF + "</vPag></detPag></pag><infAdic><infCpl>Documento de teste</infCpl></infAdic></infNFe></NFe>";
}

QByteArray TDocumentosTeste::EnvEventoCancelamento(int aNumero)
{
    const QByteArray chave = ChaveNFe(aNumero).toLatin1();
    // The Id joins the event type 110111, the key and the two-digit sequence 01, and must agree
    // with tpEvento, chNFe and nSeqEvento below. The event is dated 23 hours after the dhEmi of
    // the sample note.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><envEvento xmlns=\"") + NS_NFE
        + "\" versao=\"1.00\"><idLote>1</idLote><evento xmlns=\"" + NS_NFE
        + "\" versao=\"1.00\"><infEvento Id=\"ID110111" + chave
        + "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>12345678000195</CNPJ><chNFe>" + chave
        + "</chNFe><dhEvento>2024-03-16T09:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
          "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
          "<nProt>135240000000001</nProt><xJust>Cancelamento por erro na digitacao dos valores</xJust></detEvento>"
          "</infEvento></evento></envEvento>";
}

QByteArray TDocumentosTeste::InutNFe()
{
    // The Id repeats the fields that follow: 35 state, 24 year, the CNPJ, 55 model, 001 series,
    // then 000000010 and 000000012 as the padded first and last numbers. Change a field and its
    // digits here together.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><inutNFe xmlns=\"") + NS_NFE
        + "\" versao=\"4.00\"><infInut Id=\"ID35241234567800019555001000000010000000012\"><tpAmb>2</tpAmb>"
          "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>12345678000195</CNPJ><mod>55</mod>"
          "<serie>1</serie><nNFIni>10</nNFIni><nNFFin>12</nNFFin><xJust>Numeracao pulada por falha do sistema"
          "</xJust></infInut></inutNFe>";
}
