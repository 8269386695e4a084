#include "TOperacoesNfe.h"

#include "core/EErro.h"
#include "core/THelperIni.h"

#include <QTcpSocket>

namespace {
QString indisponivel() { return QStringLiteral("A comunicação com a SEFAZ não está disponível nesta instalação."); }

// Until the workflow is installed every fiscal action says so instead of failing silently.
class TOperacoesIndisponiveis : public iOperacoesNfe
{
public:
    bool IsConectado() override { return TOperacoesNfe::doTestaInternet(); }
    void doPreparaAutorizaNFe(int, int, const QString&, const QString&) override { throw EErro(indisponivel()); }
    void doConsultaNFeTimeout(int, int, const QString&) override { throw EErro(indisponivel()); }
    void doConsultaStatusNFe(const QString&) override { throw EErro(indisponivel()); }
    void doConsultaStatusSEFAZ() override { throw EErro(indisponivel()); }
    void doAutorizarCancelamento(int, int, const QString&, const QString&) override { throw EErro(indisponivel()); }
    void doAutorizarCartaCorrecao(int, int, const QString&, const QString&) override { throw EErro(indisponivel()); }
    void doAutorizarInutilizacao(int, int, const QString&, const QString&, int, int) override
    {
        throw EErro(indisponivel());
    }
    void doImprimirEvento(int, int, const QString&, const QString&) override { throw EErro(indisponivel()); }
    void doImprimeInutilizacao(const QString&) override { throw EErro(indisponivel()); }
    void doImprimirDanfe(int, int, const QString&, const QString&, const QString&, const QString&) override
    {
        throw EErro(indisponivel());
    }
    void doExportarXMLNFe(int, int, const QString&, const QString&, const QString&, const QString&) override
    {
        throw EErro(indisponivel());
    }
    QString doGerarXmlSemAssinatura(int, int, const QString&, const QString&) override { throw EErro(indisponivel()); }
    void doCapturaHistoricoCCE(int, int, TClientDataSet&, const QString&) override { }
    void doConsultarEventosNfe(int, int, TClientDataSet&, const QString&) override { }
    void doConsultaInutilizacao(TClientDataSet&) override { }
};
} // namespace

std::function<std::unique_ptr<iOperacoesNfe>()> TOperacoesNfe::Fabrica;

std::unique_ptr<iOperacoesNfe> TOperacoesNfe::Nova()
{
    if (Fabrica)
        if (auto op = Fabrica())
            return op;
    return std::make_unique<TOperacoesIndisponiveis>();
}

bool TOperacoesNfe::doTestaInternet()
{
    const QString endereco = THelperIni::doLeString(QStringLiteral("PARAMETROS"),
        QStringLiteral("ENDERECO_TESTE_INTERNET"), QString(), QStringLiteral("www.google.com:443"))
                                 .trimmed();
    const int dois = endereco.lastIndexOf(QLatin1Char(':'));
    const QString host = dois > 0 ? endereco.left(dois) : endereco;
    const int porta = dois > 0 ? endereco.mid(dois + 1).toInt() : 443;
    QTcpSocket s;
    s.connectToHost(host, static_cast<quint16>(porta > 0 ? porta : 443));
    const bool ok = s.waitForConnected(5000);
    s.abort();
    return ok;
}
