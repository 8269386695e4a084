#include "TNotasFiscais.h"

#include "fiscal/EFiscalNFe.h"

#include <QFile>

TNotasFiscais::TNotasFiscais(std::shared_ptr<TNFeConfiguracao> aConfiguracao)
    : fConfiguracao(aConfiguracao ? std::move(aConfiguracao) : std::make_shared<TNFeConfiguracao>())
{
}

NotaFiscal& TNotasFiscais::Add()
{
    auto nota = std::make_unique<NotaFiscal>(fConfiguracao);
    TNFe& n = nota->NFe;
    n.ide.tpNF = tnSaida;
    n.emit.enderEmit.xPais = QStringLiteral("BRASIL");
    n.emit.enderEmit.cPais = 1058;
    n.emit.enderEmit.nro = QStringLiteral("SEM NUMERO");
    n.dest.enderDest.xPais = QStringLiteral("BRASIL");
    n.dest.enderDest.cPais = 1058;
    n.ide.mod = fConfiguracao->Modelo;
    n.infNFe.Versao = fConfiguracao->Versao;
    n.ide.tpAmb = fConfiguracao->Ambiente;
    n.ide.tpEmis = fConfiguracao->TipoEmissao;
    n.ide.tpImp = fConfiguracao->TipoImpressao;
    n.ide.verProc = QStringLiteral("Notivo");
    fItens.push_back(std::move(nota));
    return *fItens.back();
}

void TNotasFiscais::GerarNFe()
{
    for (auto& n : fItens)
        n->GerarXML();
}

void TNotasFiscais::Validar()
{
    for (auto& n : fItens)
        n->Validar();
}

bool TNotasFiscais::ValidarRegrasdeNegocios()
{
    bool ok = true;
    for (auto& n : fItens)
        ok = n->ValidarRegrasdeNegocios() && ok;
    return ok;
}

NotaFiscal& TNotasFiscais::LoadFromString(const QString& aXml)
{
    auto nota = std::make_unique<NotaFiscal>(fConfiguracao);
    nota->LerXML(aXml);
    fItens.push_back(std::move(nota));
    return *fItens.back();
}

NotaFiscal& TNotasFiscais::LoadFromFile(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalNFe(QStringLiteral("Arquivo: %1 não encontrado").arg(aArquivo));
    if (f.size() > 16 * 1024 * 1024)
        throw EFiscalNFe(QStringLiteral("Arquivo XML muito grande: %1").arg(aArquivo));
    NotaFiscal& n = LoadFromString(QString::fromUtf8(f.readAll()));
    n.NomeArq = aArquivo;
    return n;
}

bool TNotasFiscais::GravarXML(const QString& aPathArquivo)
{
    bool ok = true;
    for (auto& n : fItens)
        ok = n->GravarXML(QString(), aPathArquivo) && ok;
    return ok;
}
