/*
 * Matches a protocol to its NF-e by access key and updates that note in place. Anexar checks the
 * digest first, then copies the protocol, builds the nfeProc document when the status counts as
 * processed, and finally saves the file if configured. Both the synchronous send and the receipt
 * polling end here.
 */
#include "TProtocoloNFe.h"

#include "TConfiguracoesNFe.h"
#include "TContextoWebService.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TNFeXmlWriter.h"

NotaFiscal* TProtocoloNFe::Localizar(TNotasFiscais& aNotas, const QString& aChave)
{
    for (int i = 0; i < aNotas.Count(); ++i) {
        NotaFiscal& n = aNotas[i];
        // The ID carries a three-character prefix before the key, as in "NFe" plus the digits,
        // while the protocol has the key alone.
        if (n.NFe.infNFe.ID.mid(3) == aChave)
            return &n;
    }
    return nullptr;
}

NotaFiscal* TProtocoloNFe::Anexar(const TContextoWebService& aContexto,
    TNotasFiscais& aNotas,
    const TprocNFe& aProtocolo,
    const QString& aXmlProtNFe,
    bool aDigestSemCaixa)
{
    NotaFiscal* nota = Localizar(aNotas, aProtocolo.chNFe);
    if (!nota)
        return nullptr;
    // Compared only when both sides have a digest. It runs before anything is changed, so a
    // mismatch raises with the note untouched.
    if (aContexto.Configuracoes.Geral.ValidarDigest && !aProtocolo.digVal.isEmpty()
        && !nota->NFe.Signature.DigestValue.isEmpty()) {
        const bool igual = aDigestSemCaixa
            ? aProtocolo.digVal.compare(nota->NFe.Signature.DigestValue, Qt::CaseInsensitive) == 0
            : aProtocolo.digVal == nota->NFe.Signature.DigestValue;
        if (!igual)
            throw EFiscalNFe(
                QStringLiteral("DigestValue do documento ") + aProtocolo.chNFe + QStringLiteral(" não confere."));
    }
    TprocNFe& p = nota->NFe.procNFe;
    // Copied first because the assignment below overwrites it; it is restored when the protocol
    // brings no version.
    const QString versao = p.versao;
    p = aProtocolo;
    if (p.versao.isEmpty())
        p.versao = versao;
    if (TRetornoWS::CstatProcessado(aProtocolo.cStat)) {
        // Only the NFe element is taken, and the protocol loses its XML declaration, because a
        // declaration is not allowed inside another document. The text must be fetched before the
        // two XML fields are replaced.
        const QString nfe = TXmlSoap::TrechoElemento(nota->XMLParaEnvio(), QStringLiteral("NFe"));
        const QString proc = TXmlSoap::DECLARACAO_UTF8 + QStringLiteral("<nfeProc versao=\"")
            + QString::number(nota->NFe.infNFe.Versao, 'f', 2) + QStringLiteral("\" xmlns=\"")
            + QLatin1String(TNFeXmlWriter::NamespaceNFe) + QStringLiteral("\">") + nfe
            + TXmlSoap::SemDeclaracao(aXmlProtNFe) + QStringLiteral("</nfeProc>");
        nota->XMLOriginal = proc;
        nota->XMLAssinado = proc;
    }
    const auto& arq = aContexto.Configuracoes.Arquivos;
    // With SalvarApenasNFeProcessadas set, a status of 100 is saved and a rejection is not.
    if (arq.Salvar && (!arq.SalvarApenasNFeProcessadas || TRetornoWS::CstatProcessado(aProtocolo.cStat))) {
        QString cnpj = nota->NFe.emit.CNPJCPF;
        // The certificate's CNPJ stands in for a missing issuer number when the folder is chosen.
        if (cnpj.isEmpty())
            cnpj = aContexto.CNPJCertificado();
        const QString pasta = arq.GetPathNFe(nota->NFe.ide.dhEmi, cnpj, nota->NFe.emit.IE);
        if (!nota->GravarXML(QString(), pasta))
            throw EFiscalNFe(QStringLiteral("Não foi possível gravar o arquivo: ") + nota->NomeArq);
    }
    return nota;
}
