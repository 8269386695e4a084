// What the report builder puts in the datasets: messages, protocol, number formats and item values.

#include "fiscal/danfe/TDANFEReportBuilder.h"
#include "fiscal/danfe/TFiscalDANFE.h"
#include "fiscal/model/NotaFiscal.h"

#include <gtest/gtest.h>

namespace {

NotaFiscal NotaSimples()
{
    NotaFiscal n;
    n.NFe.infNFe.ID = QStringLiteral("NFe35240312345678000195550010000001231000001234");
    n.NFe.ide.tpAmb = taProducao;
    n.NFe.ide.nNF = 123;
    n.NFe.ide.serie = 1;
    n.NFe.ide.dhEmi = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    n.NFe.dest.xNome = QStringLiteral("CLIENTE");
    n.NFe.total.ICMSTot.vNF = Currency(1234.5);
    n.NFe.procNFe.nProt = QStringLiteral("135240000000001");
    n.NFe.procNFe.dhRecbto = QDateTime(QDate(2024, 3, 5), QTime(9, 1, 2));
    n.NFe.procNFe.cStat = 100;
    Tdet det;
    det.prod.cProd = QStringLiteral("A1");
    det.prod.cEAN = QStringLiteral("7891234567895");
    det.prod.xProd = QStringLiteral("PARAFUSO|INOX");
    det.prod.qCom = Currency(2);
    det.prod.vUnCom = 10.5;
    det.prod.vProd = Currency(10);
    det.prod.vDesc = Currency(1);
    det.prod.vFrete = Currency(2);
    det.prod.vSeg = Currency(0.5);
    det.prod.vOutro = Currency(0.25);
    n.NFe.det << det;
    return n;
}

} // namespace

TEST(DanfeDados, MensagensDaMarcaDagua)
{
    struct TCaso
    {
        const char* Nome;
        TpcnTipoAmbiente Ambiente;
        int cStat;
        QString nProt;
        bool Cancelada;
        QString Marca;
        QString Esperado;
    };
    const TCaso casos[] = {
        { "produção autorizada", taProducao, 100, "1", false, "", "" },
        { "homologação cancelada com marca", taHomologacao, 101, "1", false, "NOTA FISCAL\r\nCANCELADA",
            "SEM VALOR FISCAL\r\nNFE CANCELADA\n\rNOTA FISCAL\r\nCANCELADA" },
        { "cancelada pelo componente", taProducao, 100, "1", true, "", "NFE CANCELADA" },
        { "evento 135", taProducao, 135, "1", false, "", "NFE CANCELADA" },
        { "denegada", taProducao, 302, "1", false, "", "NFe DENEGADA pelo Fisco" },
        { "sem protocolo", taProducao, 0, "", false, "", "Sem Autorização de Uso da SEFAZ" },
    };
    for (const TCaso& c : casos) {
        NotaFiscal n = NotaSimples();
        n.NFe.ide.tpAmb = c.Ambiente;
        n.NFe.procNFe.cStat = c.cStat;
        n.NFe.procNFe.nProt = c.nProt;
        TFiscalDANFE danfe;
        danfe.NFeCancelada = c.Cancelada;
        danfe.MarcaDaguaMSG = c.Marca;
        EXPECT_EQ(danfe.DadosNFe(n).Parametros.Mensagem0, c.Esperado) << c.Nome;
    }
}

TEST(DanfeDados, ProtocoloDoDocumentoOuInformado)
{
    NotaFiscal n = NotaSimples();
    TFiscalDANFE danfe;
    TDANFEParametros p = danfe.DadosNFe(n).Parametros;
    EXPECT_EQ(p.Contingencia_Descricao, "PROTOCOLO DE AUTORIZAÇÃO DE USO");
    EXPECT_EQ(p.Contingencia_Valor, "135240000000001 05/03/2024 09:01:02");

    danfe.ProtocoloNFe = QStringLiteral("135240000009999 - 06/03/2024 11:12:13");
    p = danfe.DadosNFe(n).Parametros;
    EXPECT_EQ(p.nProt, "135240000009999");
    EXPECT_EQ(p.dhRecbto, QDateTime(QDate(2024, 3, 6), QTime(11, 12, 13)));
    EXPECT_EQ(p.Contingencia_Valor, "135240000009999 - 06/03/2024 11:12:13");

    danfe.ProtocoloNFe = QStringLiteral("135240000009999");
    p = danfe.DadosNFe(n).Parametros;
    EXPECT_EQ(p.nProt, "135240000009999");
    EXPECT_FALSE(p.dhRecbto.isValid());

    danfe.ProtocoloNFe.clear();
    n.NFe.procNFe.nProt.clear();
    EXPECT_EQ(danfe.DadosNFe(n).Parametros.Contingencia_Valor, "NFe sem Autorização de Uso da SEFAZ");
}

TEST(DanfeDados, CasasDecimaisEValoresDoItem)
{
    NotaFiscal n = NotaSimples();
    TFiscalDANFE danfe;
    danfe.CasasDecimais.qCom = 3;
    danfe.CasasDecimais.vUnCom = 4;
    TDANFEDados d = danfe.DadosNFe(n);
    const TDANFEProduto& p = d.DadosProdutos.first();
    EXPECT_EQ(p.Quantidade, "2,000");
    EXPECT_EQ(p.ValorUnitario, "10,5000");
    EXPECT_EQ(p.ValorLiquido, "11,75");
    EXPECT_EQ(p.ValorAcrescimos, "2,75");
    EXPECT_EQ(p.ValorDescontos, "1,00");
    EXPECT_EQ(p.XProd, "PARAFUSO\rINOX");
    EXPECT_EQ(p.CProd, "A1");
    EXPECT_EQ(d.Identificacao.NNF, "000.000.123");
    EXPECT_EQ(d.Identificacao.Chave, "3524 0312 3456 7800 0195 5500 1000 0001 2310 0000 1234");
    EXPECT_EQ(d.Parametros.ResumoCanhoto, "Emissão: 05/03/2024  Dest/Reme: CLIENTE  Valor Total: 1.234,50");

    danfe.ImprimeCodigoEan = true;
    danfe.ImprimeDescPorPercentual = true;
    danfe.ImprimeTotalLiquido = true;
    danfe.FormatarNumeroDocumento = false;
    d = danfe.DadosNFe(n);
    EXPECT_EQ(d.DadosProdutos.first().CProd, "7891234567895");
    EXPECT_EQ(d.DadosProdutos.first().vDesc, "4,76"); // 1.00 of 2 x 10.50
    EXPECT_EQ(d.DadosProdutos.first().VProd, "9,00");
    EXPECT_EQ(d.Parametros.TotalLiquido, "LÍQUIDO");
    EXPECT_EQ(d.Identificacao.NNF, "123");
}

TEST(DanfeDados, FormatosDeDocumentoEEndereco)
{
    EXPECT_EQ(TDANFEFormato::CNPJCPF("12345678000195"), "12.345.678/0001-95");
    EXPECT_EQ(TDANFEFormato::CNPJCPF("12ABC34501DE35"), "12.ABC.345/01DE-35");
    EXPECT_EQ(TDANFEFormato::CNPJCPF("12345678909"), "123.456.789-09");
    EXPECT_EQ(TDANFEFormato::CNPJCPF("EX123"), "EX123");
    EXPECT_EQ(TDANFEFormato::CEP("01310100"), "01310-100");
    EXPECT_EQ(TDANFEFormato::Fone("1133224455"), "(11) 3322-4455");
    EXPECT_EQ(TDANFEFormato::Fone("11987654321"), "(11) 98765-4321");
    EXPECT_EQ(TDANFEFormato::Fone("08001234567"), "0800 123 4567");
    EXPECT_EQ(TDANFEFormato::SemAcentoMaiusculo("São José dos Pinhais"), "SAO JOSE DOS PINHAIS");
    EXPECT_EQ(TDANFEFormato::Numero(-0.001), "0,00");
    EXPECT_EQ(TDANFEFormato::Numero(1234567.891, 2), "1.234.567,89");
    EXPECT_EQ(TDANFEFormato::Mascara(2, ",0.000"), "2,000");
}
