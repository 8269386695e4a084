#include "BancoTeste.h"
#include "app/TfrmPrincipal.h"
#include "app/TfrmSplash.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

namespace {
// The program folder of these tests is the temporary working folder.
class Inicio : public BancoTeste
{
protected:
    void SetUp() override
    {
        BancoTeste::SetUp();
        THelperSystem::doDefineDiretorioBase(fDir.path());
        TfrmSplash::FIsPossuiAtualizacao = false;
    }
    void TearDown() override
    {
        THelperSystem::doDefineDiretorioBase(QString());
        BancoTeste::TearDown();
    }
    void CriaIni() { THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", QString(), 2); }
    void Emissor(int aId, const QString& aRazao, int aPadrao)
    {
        Executa(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO, CRT) VALUES "
                               "(%1, '%2', '1122233300018%1', %3, 1)")
                    .arg(aId)
                    .arg(aRazao)
                    .arg(aPadrao));
    }
};
} // namespace

TEST_F(Inicio, SemIniOPassoSessentaFicaVermelhoEEncerra)
{
    TfrmSplash splash;
    EXPECT_FALSE(splash.FormActivate());
    EXPECT_TRUE(splash.fHistorico.contains("!Arquivo INI não encontrado ..."));
    EXPECT_EQ(splash.fHistorico.last(), "Finalizando programa...");
    EXPECT_EQ(splash.ProgressBar->value(), 60);
    EXPECT_FALSE(splash.fHistorico.contains("Carregando Tabela IBPT ..."));
}

TEST_F(Inicio, ComIniSemEmissorAbreSemDashboardNemCertificado)
{
    CriaIni();
    TfrmSplash splash;
    ASSERT_TRUE(splash.FormActivate()) << splash.fHistorico.join(" | ").toStdString();
    EXPECT_EQ(splash.fHistorico.last(), "Inicializando o programa...");
    EXPECT_EQ(splash.ProgressBar->value(), 110);
    EXPECT_TRUE(splash.lblVersao->text().startsWith("Versão: "));
    EXPECT_EQ(fDm->fIdEmpresaEmissora, 0);

    TfrmPrincipal principal;
    principal.show();
    EXPECT_FALSE(principal.pnlDashboard->isVisibleTo(&principal));
    EXPECT_FALSE(principal.lblCertificado->isVisibleTo(&principal));
    EXPECT_EQ(principal.cmbEmpresaEmissora->currentIndex(), -1);
    EXPECT_TRUE(principal.lblVersao->text().startsWith("Versão: [ "));
}

TEST_F(Inicio, OPrimeiroEmissorPadraoESelecionadoEODashboardConta)
{
    CriaIni();
    Emissor(1, "ALFA", 0);
    Emissor(2, "BETA", 1);
    Emissor(3, "GAMA", 1);
    Executa("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (2, 1, 1, 'H', 'E')");
    Executa("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (2, 1, 2, 'H', 'E')");
    Executa("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (3, 1, 1, 'H', 'E')");
    TfrmSplash splash;
    ASSERT_TRUE(splash.FormActivate());
    EXPECT_EQ(fDm->fIdEmpresaEmissora, 2);

    TfrmPrincipal principal;
    principal.show();
    EXPECT_EQ(principal.cmbEmpresaEmissora->currentData().toInt(), 2);
    EXPECT_TRUE(principal.cmbEmpresaEmissora->currentText().startsWith("BETA - "));
    EXPECT_TRUE(principal.pnlDashboard->isVisibleTo(&principal));
    EXPECT_EQ(principal.lblNfeAutorizada->text(), "2");

    // Choosing another emitter moves the counters with it.
    principal.cmbEmpresaEmissora->setCurrentIndex(principal.cmbEmpresaEmissora->findData(3));
    principal.cmbEmpresaEmissoraClick();
    EXPECT_EQ(fDm->fIdEmpresaEmissora, 3);
    EXPECT_EQ(principal.lblNfeAutorizada->text(), "1");

    // The switch hides the dashboard even with an emitter.
    THelperIni::doGravaBoolean("PARAMETROS", "EXIBE_DASHBOARD", QString(), false);
    principal.tmr1MinutoTimer();
    EXPECT_FALSE(principal.pnlDashboard->isVisibleTo(&principal));
}
