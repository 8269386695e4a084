#include "TProtocoloNFe.h"

#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

NotaFiscal* TProtocoloNFe::Localizar(TFiscalNFe& aOwner, const QString& aChave)
{
    for (int i = 0; i < aOwner.NotasFiscais.Count(); ++i) {
        NotaFiscal& n = aOwner.NotasFiscais[i];
        if (n.NFe.infNFe.ID.mid(3) == aChave)
            return &n;
    }
    return nullptr;
}

NotaFiscal* TProtocoloNFe::Anexar(
    TFiscalNFe& aOwner, const TprocNFe& aProtocolo, const QString& aXmlProtNFe, bool aDigestSemCaixa)
{
    NotaFiscal* nota = Localizar(aOwner, aProtocolo.chNFe);
    if (!nota)
        return nullptr;
    if (aOwner.Configuracoes.Geral.ValidarDigest && !aProtocolo.digVal.isEmpty()
        && !nota->NFe.Signature.DigestValue.isEmpty()) {
        const bool igual = aDigestSemCaixa
            ? aProtocolo.digVal.compare(nota->NFe.Signature.DigestValue, Qt::CaseInsensitive) == 0
            : aProtocolo.digVal == nota->NFe.Signature.DigestValue;
        if (!igual)
            throw EFiscalNFe(
                QStringLiteral("DigestValue do documento ") + aProtocolo.chNFe + QStringLiteral(" não confere."));
    }
    TprocNFe& p = nota->NFe.procNFe;
    const QString versao = p.versao;
    p = aProtocolo;
    if (p.versao.isEmpty())
        p.versao = versao;
    if (TFiscalNFe::CstatProcessado(aProtocolo.cStat)) {
        const QString nfe = TXmlSoap::TrechoElemento(nota->XMLParaEnvio(), QStringLiteral("NFe"));
        const QString proc = TXmlSoap::DECLARACAO_UTF8 + QStringLiteral("<nfeProc versao=\"")
            + QString::number(nota->NFe.infNFe.Versao, 'f', 2) + QStringLiteral("\" xmlns=\"")
            + QLatin1String(TNFeXmlWriter::NamespaceNFe) + QStringLiteral("\">") + nfe
            + TXmlSoap::SemDeclaracao(aXmlProtNFe) + QStringLiteral("</nfeProc>");
        nota->XMLOriginal = proc;
        nota->XMLAssinado = proc;
    }
    const auto& arq = aOwner.Configuracoes.Arquivos;
    if (arq.Salvar && (!arq.SalvarApenasNFeProcessadas || TFiscalNFe::CstatProcessado(aProtocolo.cStat))) {
        QString cnpj = nota->NFe.emit.CNPJCPF;
        if (cnpj.isEmpty())
            cnpj = aOwner.CNPJCertificado();
        const QString pasta = arq.GetPathNFe(nota->NFe.ide.dhEmi, cnpj, nota->NFe.emit.IE);
        if (!nota->GravarXML(QString(), pasta))
            throw EFiscalNFe(QStringLiteral("Não foi possível gravar o arquivo: ") + nota->NomeArq);
    }
    return nota;
}
