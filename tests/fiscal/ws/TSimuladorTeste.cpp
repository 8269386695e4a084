#include "TSimuladorTeste.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

TSimuladorTeste& TSimuladorTeste::Instancia()
{
    static TSimuladorTeste sim;
    return sim;
}

TSimuladorTeste::TSimuladorTeste() { Iniciar(); }

TSimuladorTeste::~TSimuladorTeste()
{
    if (fProcesso) {
        fProcesso->kill();
        fProcesso->waitForFinished(5000);
    }
}

void TSimuladorTeste::Iniciar()
{
    fProcesso = std::make_unique<QProcess>();
    fProcesso->setProcessChannelMode(QProcess::SeparateChannels);
    fProcesso->start(QStringLiteral(NOTIVO_SEFAZ_SIM),
        { QStringLiteral("--pasta"), fPasta.path(), QStringLiteral("--uf"), QStringLiteral("RJ"),
            QStringLiteral("--schemas"), PastaSchemas() });
    if (!fProcesso->waitForStarted(10000))
        throw std::runtime_error("sefaz-sim não iniciou");
    while (!fProcesso->canReadLine()) {
        if (!fProcesso->waitForReadyRead(60000))
            throw std::runtime_error(("sefaz-sim não respondeu: " + fProcesso->readAllStandardError()).toStdString());
    }
    fEndereco = QString::fromUtf8(fProcesso->readLine()).trimmed();
}

void TSimuladorTeste::Reiniciar()
{
    fProcesso->kill();
    fProcesso->waitForFinished(5000);
    Iniciar();
}

void TSimuladorTeste::Controle(const QString& aIni)
{
    const QString arq = QDir(fPasta.path()).filePath(QStringLiteral("controle.ini"));
    QFile::remove(arq);
    if (aIni.isEmpty())
        return;
    QFile f(arq);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("controle.ini");
    f.write("[General]\n" + aIni.toUtf8() + "\n");
}

QString TSimuladorTeste::PastaSchemas()
{
    return QStringLiteral(NOTIVO_REFERENCE_DIR) + QStringLiteral("/xsd/sped-nfe_PL_010_V1.30");
}

void TSimuladorTeste::Configurar(TFiscalNFe& aNFe, const QString& aPfx)
{
    auto& sim = Instancia();
    auto& c = aNFe.Configuracoes;
    c.WebServices.UF = QStringLiteral("RJ");
    c.WebServices.Ambiente = taHomologacao;
    c.WebServices.TimeOut = 10000;
    c.WebServices.CAsExtras = { QDir(sim.Pasta()).filePath(QStringLiteral("ac-teste.pem")) };
    c.Certificados.CAsExtras = c.WebServices.CAsExtras;
    c.WebServices.IntervaloTentativas = 0;
    c.Arquivos.IniServicos = QDir(sim.Pasta()).filePath(QStringLiteral("servicos.ini"));
    c.Arquivos.PathSchemas = PastaSchemas();
    c.Arquivos.Salvar = false;
    c.Arquivos.SalvarEvento = false;
    aNFe.SSL().SetSSLLib(TSSLLib::libOpenSSL);
    aNFe.SSL().SetArquivoPFX(QDir(sim.Pasta()).filePath(aPfx));
    aNFe.SSL().SetSenha(QStringLiteral("1234"));
    aNFe.WebServices();
    aNFe.AplicarConfiguracao();
}

NotaFiscal& TSimuladorTeste::NovaNota(TFiscalNFe& aNFe, int aNumero, int aCodigo)
{
    QFile f(QStringLiteral(NOTIVO_REFERENCE_DIR)
        + QStringLiteral("/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("amostra de NF-e não encontrada");
    aNFe.AplicarConfiguracao();
    NotaFiscal& n = aNFe.NotasFiscais.LoadFromString(QString::fromUtf8(f.readAll()));
    n.NFe.emit.CNPJCPF = QStringLiteral("12345678000195");
    n.NFe.ide.nNF = aNumero;
    n.NFe.ide.cNF = aCodigo ? aCodigo : 10000000 + aNumero * 7;
    n.NFe.ide.tpAmb = taHomologacao;
    n.NFe.ide.dhEmi = QDateTime::currentDateTime();
    n.NFe.ide.dhSaiEnt = QDateTime();
    n.NFe.infNFe.ID.clear();
    n.NFe.Signature = TSignature();
    n.NFe.procNFe = TprocNFe();
    n.XMLOriginal.clear();
    n.XMLAssinado.clear();
    n.GerarXML();
    return n;
}
