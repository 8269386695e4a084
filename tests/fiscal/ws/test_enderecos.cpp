// Address table, schema version choice and the ids of the event and voiding documents.

#include "fiscal/EFiscalNFe.h"
#include "fiscal/evento/TEventoNFe.h"
#include "fiscal/evento/TinutNFe.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/ws/TConfiguracoesNFe.h"
#include "fiscal/ws/TContextoWebService.h"
#include "fiscal/ws/TDFeHttpCurl.h"
#include "fiscal/ws/TNFeServicos.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Erro(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const EErro& e) {
        return e.Mensagem();
    }
    return {};
}

TEST(NFeServicos, TabelaDoProgramaSegueUsarParaAAutoridadeCompartilhada)
{
    const auto t = TNFeServicos::Obter();
    EXPECT_EQ(t->Nome(), QStringLiteral("NFeServicos"));
    const auto rj = t->Localizar(QStringLiteral("NFe_RJ_H"), QStringLiteral("NfeStatusServico"), 4.00);
    EXPECT_EQ(
        rj.URL, QStringLiteral("https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx"));
    const auto sp = t->Localizar(QStringLiteral("nfe_sp_p"), QStringLiteral("nfeautorizacao"), 4.00);
    EXPECT_EQ(sp.URL, QStringLiteral("https://nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx"));
    // Events are listed as version 1.00: a 4.00 request takes the highest version not above it.
    const auto ev = t->Localizar(QStringLiteral("NFe_MA_P"), QStringLiteral("RecepcaoEvento"), 4.00);
    EXPECT_DOUBLE_EQ(ev.Versao, 1.00);
    EXPECT_TRUE(ev.URL.contains(QStringLiteral("sefazvirtual")));
    for (const char* uf : { "AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA", "PB",
             "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO" })
        for (const char* amb : { "P", "H" })
            EXPECT_FALSE(t->Localizar(QStringLiteral("NFe_%1_%2").arg(QLatin1String(uf), QLatin1String(amb)),
                              QStringLiteral("NFeAutorizacao"), 4.00)
                             .URL.isEmpty())
                << uf << amb;
}

TEST(NFeServicos, VersaoEscolhidaMensagensERedirecionamentoCircular)
{
    const auto t
        = TNFeServicos::DeTexto("[A]\nServ_3.10=u310\nServ_4.00=u400\n[B]\nServ_2.00=u200\nServ_3.10=u310\n"
                                "[C]\nServ=semversao\n[X]\nUsar=Y\n[Y]\nUsar=Z\n[Z]\nUsar=X\n[W]\nOutro_4.00=w\n"
                                "[V]\nUsar=NaoExiste\n",
            QStringLiteral("teste.ini"));
    auto a = t->Localizar(QStringLiteral("A"), QStringLiteral("Serv"), 4.00);
    EXPECT_EQ(a.URL, QStringLiteral("u400"));
    EXPECT_DOUBLE_EQ(a.Versao, 4.00);
    auto b = t->Localizar(QStringLiteral("B"), QStringLiteral("Serv"), 4.00);
    EXPECT_EQ(b.URL, QStringLiteral("u310"));
    EXPECT_DOUBLE_EQ(b.Versao, 3.10);
    EXPECT_EQ(t->Localizar(QStringLiteral("C"), QStringLiteral("Serv"), 4.00).URL, QStringLiteral("semversao"));
    EXPECT_EQ(Erro([&] { t->Localizar(QStringLiteral("X"), QStringLiteral("Serv"), 4.00); }),
        QStringLiteral("Redirecionamento circular detectado: Sessão \"X\" no arquivo \"teste.ini\""));
    EXPECT_EQ(Erro([&] { t->Localizar(QStringLiteral("W"), QStringLiteral("Serv"), 4.00); }),
        QStringLiteral("URL para o serviço \"Serv\" não encontrada na sessão \"W\" no arquivo \"teste.ini\""));
    EXPECT_EQ(Erro([&] { t->Localizar(QStringLiteral("V"), QStringLiteral("Serv"), 4.00); }),
        QStringLiteral("Sessão \"NaoExiste\", não encontrada no arquivo \"teste.ini\""));
}

TEST(NFeServicos, VersaoDoPedidoVemDaPastaDeSchemas)
{
    QTemporaryDir pasta;
    for (const char* nome :
        { "envEvento_v1.00.xsd", "consStatServ_v3.10.xsd", "consStatServ_v4.00.xsd", "retEnviNFe_v3.10.xsd" }) {
        QFile f(QDir(pasta.path()).filePath(QLatin1String(nome)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TConfiguracoesNFe conf;
    TDFeSSL ssl;
    TDFeHttpCurl http(ssl);
    const TContextoWebService nfe(conf, ssl, http);
    conf.Arquivos.PathSchemas = pasta.path();
    EXPECT_DOUBLE_EQ(nfe.VersaoSchema(QStringLiteral("envEvento"), 4.00), 1.00);
    EXPECT_DOUBLE_EQ(nfe.VersaoSchema(QStringLiteral("consStatServ"), 4.00), 4.00);
    EXPECT_DOUBLE_EQ(nfe.VersaoSchema(QStringLiteral("retEnviNFe"), 4.00), 3.10);
    EXPECT_DOUBLE_EQ(nfe.VersaoSchema(QStringLiteral("consSitNFe"), 4.00), 4.00);
    QTemporaryDir vazia;
    conf.Arquivos.PathSchemas = vazia.path();
    EXPECT_EQ(Erro([&] { nfe.VersaoSchema(QStringLiteral("envEvento"), 4.00); }),
        QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + vazia.path());
}

TEST(DocumentosEvento, IdDoEventoEDaInutilizacao)
{
    const QString chave = QStringLiteral("35240312345678000195550010000001231123456780");
    EXPECT_EQ(TEventoNFe::GerarId(teCancelamento, chave, 1), QStringLiteral("ID110111") + chave + QStringLiteral("01"));
    EXPECT_EQ(TEventoNFe::GerarId(teCancelamento, chave, 1).size(), 54);

    TinutNFe inut;
    inut.cUF = 35;
    inut.ano = 2024;
    inut.CNPJ = QStringLiteral("12.345.678/0001-95");
    inut.serie = 1;
    inut.nNFIni = 10;
    inut.nNFFin = 12;
    inut.xJust = QStringLiteral("  Numeracao pulada & perdida  ");
    const QString xml = inut.GerarXML();
    EXPECT_EQ(inut.ID, QStringLiteral("ID35241234567800019555001000000010000000012"));
    EXPECT_EQ(inut.ID.size(), 43);
    EXPECT_TRUE(xml.contains(QStringLiteral("<ano>24</ano>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<xJust>Numeracao pulada &amp; perdida</xJust>")));

    // A stored voiding reads the same whatever the case of its root.
    for (const char* raiz : { "ProcInutNFe", "procInutNFe" }) {
        const QString proc
            = QStringLiteral("<%1 versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">%2"
                             "<retInutNFe versao=\"4.00\"><infInut><tpAmb>2</tpAmb><verAplic>X</verAplic>"
                             "<cStat>102</cStat><xMotivo>ok</xMotivo><cUF>35</cUF><nProt>135240000000001</nProt>"
                             "</infInut></retInutNFe></%1>")
                  .arg(QLatin1String(raiz),
                      xml.mid(0).replace(QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\""), QString()));
        TinutNFe lida;
        ASSERT_TRUE(lida.LerXMLFromString(proc)) << raiz;
        EXPECT_EQ(lida.ID, inut.ID);
        EXPECT_EQ(lida.nNFFin, 12);
        EXPECT_EQ(lida.RetInutNFe.cStat, 102);
        EXPECT_EQ(lida.RetInutNFe.xJust, QStringLiteral("Numeracao pulada & perdida"));
    }
    TinutNFe ruim;
    EXPECT_FALSE(ruim.LerXMLFromString(QStringLiteral("isto nao e xml")));
}

TEST(DocumentosEvento, CartaDeCorrecaoSemCondicoesLevaOTextoFixoEAlertas)
{
    TEventoNFe ev;
    ev.idLote = 1;
    TItemEvento& i = ev.Add();
    i.InfEvento.chNFe = QStringLiteral("35240312345678000195550010000001231123456780");
    i.InfEvento.tpEvento = teCCe;
    i.InfEvento.nSeqEvento = 0;
    i.InfEvento.detEvento.xCorrecao = QStringLiteral("curta");
    ev.GerarXml();
    EXPECT_TRUE(ev.XmlEnvio.contains(QStringLiteral("<CNPJ>12345678000195</CNPJ>")));
    EXPECT_TRUE(ev.XmlEnvio.contains(QStringLiteral("<nSeqEvento>1</nSeqEvento>")));
    EXPECT_TRUE(ev.XmlEnvio.contains(TDetEvento::CONDICOES_USO_CCE));
    EXPECT_TRUE(ev.Alertas.join(QLatin1Char('\n')).contains(QStringLiteral("xCorrecao")));
    EXPECT_FALSE(ev.XmlEnvio.contains(QLatin1Char('\n')));
}

} // namespace
