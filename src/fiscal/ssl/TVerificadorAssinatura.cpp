#include "TVerificadorAssinatura.h"

#include "TCanonicalizador.h"
#include "TDFeOpenSSL.h"
#include "TDFeSSL.h"
#include "TDFeSSLXmlSignLibXml2.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"

#include <QHash>
#include <QList>
#include <cstring>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <vector>

namespace {

enum class TTipo { NFe, Evento, Inutilizacao };

struct TLeiaute
{
    TTipo Tipo;
    const char* Documento; // the element that carries the signature
    const char* Inf; // the signed element
    const char* Data; // the signing date, under Inf ("ide/dhEmi")
};

const TLeiaute NFE { TTipo::NFe, "NFe", "infNFe", "dhEmi" };
const TLeiaute EVENTO { TTipo::Evento, "evento", "infEvento", "dhEvento" };
const TLeiaute INUTILIZACAO { TTipo::Inutilizacao, "inutNFe", "infInut", nullptr };

// One document of the text, with the problem of its place when the layout is broken.
struct TDocumento
{
    const TLeiaute* Leiaute;
    xmlNodePtr No;
    QString Erro;
    QDateTime Recibo; // voiding: the authority's receipt
};

bool Nome(xmlNodePtr aNo, const char* aNome)
{
    return aNo && aNo->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(aNo->name), aNome) == 0;
}

bool NoDsig(xmlNodePtr aNo, const char* aNome)
{
    return Nome(aNo, aNome) && aNo->ns && aNo->ns->href
        && std::strcmp(reinterpret_cast<const char*>(aNo->ns->href), TXmlDsig::NS) == 0;
}

// Element children with that local name, whatever their namespace.
QList<xmlNodePtr> Filhos(xmlNodePtr aPai, const char* aNome)
{
    QList<xmlNodePtr> r;
    for (xmlNodePtr n = aPai ? aPai->children : nullptr; n; n = n->next)
        if (Nome(n, aNome))
            r << n;
    return r;
}

xmlNodePtr FilhoDsig(xmlNodePtr aPai, const char* aNome)
{
    for (xmlNodePtr n = aPai ? aPai->children : nullptr; n; n = n->next)
        if (NoDsig(n, aNome))
            return n;
    return nullptr;
}

QByteArray Atributo(xmlNodePtr aNo, const char* aNome)
{
    if (!aNo)
        return {};
    xmlChar* v = xmlGetProp(aNo, BAD_CAST aNome);
    QByteArray r(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return r;
}

// Base64 text of an element, white space dropped.
QByteArray Base64(xmlNodePtr aNo)
{
    QByteArray r;
    for (xmlNodePtr c = aNo ? aNo->children : nullptr; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            r.append(reinterpret_cast<const char*>(c->content));
    r.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return r;
}

QString NomeDe(xmlNodePtr aNo) { return QString::fromUtf8(reinterpret_cast<const char*>(aNo->name)); }

// The documents of the text, by its root.
QList<TDocumento> Documentos(xmlNodePtr aRaiz)
{
    QList<TDocumento> docs;
    auto contidos = [&](const TLeiaute& aLeiaute, bool aUnico) {
        const QList<xmlNodePtr> filhos = Filhos(aRaiz, aLeiaute.Documento);
        if (filhos.isEmpty() || (aUnico && filhos.size() > 1)) {
            docs << TDocumento { &aLeiaute, aRaiz,
                QStringLiteral("<%1> deve conter %2 <%3>, há %4")
                    .arg(NomeDe(aRaiz), aUnico ? QStringLiteral("um único") : QStringLiteral("ao menos um"),
                        QLatin1String(aLeiaute.Documento))
                    .arg(filhos.size()),
                {} };
            return;
        }
        for (xmlNodePtr f : filhos)
            docs << TDocumento { &aLeiaute, f, {}, {} };
    };
    const QString raiz = NomeDe(aRaiz);
    if (raiz == QLatin1String("NFe"))
        docs << TDocumento { &NFE, aRaiz, {}, {} };
    else if (raiz == QLatin1String("nfeProc") || raiz == QLatin1String("procNFe"))
        contidos(NFE, true);
    else if (raiz == QLatin1String("enviNFe"))
        contidos(NFE, false);
    else if (raiz == QLatin1String("evento"))
        docs << TDocumento { &EVENTO, aRaiz, {}, {} };
    else if (raiz == QLatin1String("procEventoNFe"))
        contidos(EVENTO, true);
    else if (raiz == QLatin1String("envEvento"))
        contidos(EVENTO, false);
    else if (raiz == QLatin1String("inutNFe"))
        docs << TDocumento { &INUTILIZACAO, aRaiz, {}, {} };
    else if (raiz.compare(QLatin1String("procInutNFe"), Qt::CaseInsensitive) == 0) {
        contidos(INUTILIZACAO, true);
        // The voiding carries no date of its own: the authority's receipt tells when it was signed.
        xmlNodePtr inf = TFiscalXmlReader::Filho(TFiscalXmlReader::Filho(aRaiz, "retInutNFe"), "infInut");
        const QString recibo = TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(inf, "dhRecbto"));
        for (TDocumento& d : docs) {
            try {
                d.Recibo = TFiscalXmlReader::LerDataHora(recibo, "dhRecbto");
            } catch (const EErro&) {
            }
        }
    } else
        throw EFiscalNFe(
            QStringLiteral("Documento não reconhecido (raiz <%1>): esperado NFe, nfeProc, enviNFe, evento, "
                           "procEventoNFe, envEvento, inutNFe ou procInutNFe")
                .arg(raiz));
    return docs;
}

// How many elements of the text carry each id value (attributes Id, ID, id).
QHash<QByteArray, int> ContarIds(xmlNodePtr aRaiz)
{
    QHash<QByteArray, int> ids;
    std::vector<xmlNodePtr> pilha { aRaiz };
    while (!pilha.empty()) {
        xmlNodePtr n = pilha.back();
        pilha.pop_back();
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
            const char* nome = reinterpret_cast<const char*>(a->name);
            if (std::strcmp(nome, "Id") == 0 || std::strcmp(nome, "ID") == 0 || std::strcmp(nome, "id") == 0) {
                xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
                ++ids[QByteArray(reinterpret_cast<const char*>(v))];
                xmlFree(v);
            }
        }
        for (xmlNodePtr c = n->last; c; c = c->prev)
            if (c->type == XML_ELEMENT_NODE)
                pilha.push_back(c);
    }
    return ids;
}

struct TCertificadoLido
{
    std::shared_ptr<X509> Cert;
    TDadosCertificado Dados;
    QString ErroChave;
};

class TVerificacao
{
public:
    TVerificacao(const TCadeiaCertificados::TConfianca& aConfianca, xmlNodePtr aRaiz, QDateTime (*aRelogio)())
        : fConfianca(aConfianca)
        , fRaiz(aRaiz)
        , fRelogio(aRelogio)
    {
    }

    TResultadoAssinatura Documento(const TDocumento& aDoc)
    {
        TResultadoAssinatura r;
        r.Documento = QLatin1String(aDoc.Leiaute->Documento);
        r.Mensagem = Conferir(aDoc, r);
        r.Valida = r.Mensagem.isEmpty();
        if (r.Valida)
            r.Mensagem = QStringLiteral("Assinatura válida");
        return r;
    }

private:
    QString Conferir(const TDocumento& aDoc, TResultadoAssinatura& r)
    {
        if (!aDoc.Erro.isEmpty())
            return aDoc.Erro;
        const TLeiaute& l = *aDoc.Leiaute;
        const QString doc = QLatin1String(l.Documento);
        const QList<xmlNodePtr> infs = Filhos(aDoc.No, l.Inf);
        if (infs.size() != 1)
            return QStringLiteral("<%1> deve conter um único <%2>, há %3")
                .arg(doc, QLatin1String(l.Inf))
                .arg(infs.size());
        const QList<xmlNodePtr> sigs = Filhos(aDoc.No, "Signature");
        if (sigs.isEmpty())
            return QStringLiteral("<%1> sem assinatura (Signature)").arg(doc);
        if (sigs.size() > 1 || !NoDsig(sigs.first(), "Signature"))
            return QStringLiteral("<%1> deve conter uma única assinatura <Signature> do XML-Signature, há %2")
                .arg(doc)
                .arg(sigs.size());
        xmlNodePtr inf = infs.first();
        xmlNodePtr sig = sigs.first();

        // The one Reference points at this signed element, and nothing else in the text has its id.
        xmlNodePtr signedInfo = FilhoDsig(sig, "SignedInfo");
        if (!signedInfo)
            return QStringLiteral("Node SignedInfo não encontrado");
        QList<xmlNodePtr> refs;
        for (xmlNodePtr n = signedInfo->children; n; n = n->next)
            if (NoDsig(n, "Reference"))
                refs << n;
        if (refs.size() != 1)
            return QStringLiteral("SignedInfo deve conter uma única Reference, há %1").arg(refs.size());
        xmlNodePtr ref = refs.first();
        const QByteArray uri = Atributo(ref, "URI");
        r.URI = QString::fromUtf8(uri);
        const QByteArray id = Atributo(inf, "Id");
        if (id.isEmpty())
            return QStringLiteral("<%1> sem o atributo Id").arg(QLatin1String(l.Inf));
        if (uri != "#" + id)
            return QStringLiteral("a Reference (URI \"%1\") não aponta o <%2> do documento (Id \"%3\")")
                .arg(r.URI, QLatin1String(l.Inf), QString::fromUtf8(id));
        if (Ids().value(id) != 1)
            return QStringLiteral("o Id \"%1\" aparece em mais de um elemento do XML").arg(QString::fromUtf8(id));

        // Digest of the signed element.
        xmlNodePtr excluido = nullptr;
        const TCanonicalizador::TAlgoritmo* c14nRef
            = TCanonicalizador::DeUri(TCanonicalizador::Uri(TCanonicalizador::TModo::C14N_1_0));
        for (xmlNodePtr t = FilhoDsig(FilhoDsig(ref, "Transforms"), "Transform"); t; t = t->next) {
            if (!NoDsig(t, "Transform"))
                continue;
            const QByteArray alg = Atributo(t, "Algorithm");
            if (alg == TXmlDsig::ENVELOPED)
                excluido = sig;
            else if (const TCanonicalizador::TAlgoritmo* c = TCanonicalizador::DeUri(alg))
                c14nRef = c;
            else
                return QStringLiteral("Transform não suportado: ") + QString::fromUtf8(alg);
        }
        const QByteArray uriDigest = Atributo(FilhoDsig(ref, "DigestMethod"), "Algorithm");
        const TXmlDsig::TAlgoritmo* algDigest = TXmlDsig::PorDigest(uriDigest);
        if (!algDigest)
            return QStringLiteral("DigestMethod não suportado: ") + QString::fromUtf8(uriDigest);
        const QByteArray digest = TCanonicalizador::Digest(
            inf, excluido, c14nRef->Modo, c14nRef->Comentarios, TDFeOpenSSL::Algoritmo(algDigest->Dgst));
        if (digest != QByteArray::fromBase64(Base64(FilhoDsig(ref, "DigestValue"))))
            return QStringLiteral("DigestValue não confere: o conteúdo assinado foi alterado");

        // The certificate and its key.
        QList<xmlNodePtr> certificados;
        for (xmlNodePtr n = FilhoDsig(FilhoDsig(sig, "KeyInfo"), "X509Data"); n; n = nullptr)
            for (xmlNodePtr c = n->children; c; c = c->next)
                if (NoDsig(c, "X509Certificate"))
                    certificados << c;
        const auto cert = certificados.isEmpty() ? nullptr : Certificado(Base64(certificados.first()));
        if (!cert)
            return QStringLiteral("Node X509Certificate não encontrado ou inválido");
        r.Certificado = cert->Dados;
        if (!cert->ErroChave.isEmpty())
            return QStringLiteral("Certificado recusado: ") + cert->ErroChave;

        // The signature value over the canonical SignedInfo.
        const QByteArray uriC14N = Atributo(FilhoDsig(signedInfo, "CanonicalizationMethod"), "Algorithm");
        const TCanonicalizador::TAlgoritmo* c14n = TCanonicalizador::DeUri(uriC14N);
        if (!c14n)
            return QStringLiteral("CanonicalizationMethod não suportado: ") + QString::fromUtf8(uriC14N);
        const QByteArray uriAssinatura = Atributo(FilhoDsig(signedInfo, "SignatureMethod"), "Algorithm");
        const TXmlDsig::TAlgoritmo* algAssinatura = TXmlDsig::PorAssinatura(uriAssinatura);
        if (!algAssinatura)
            return QStringLiteral("SignatureMethod não suportado: ") + QString::fromUtf8(uriAssinatura);
        const QByteArray canonico = TCanonicalizador::Texto(signedInfo, nullptr, c14n->Modo, c14n->Comentarios);
        const QByteArray assinatura = QByteArray::fromBase64(Base64(FilhoDsig(sig, "SignatureValue")));
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        const bool confere = !assinatura.isEmpty()
            && EVP_DigestVerifyInit(ctx.get(), nullptr, TDFeOpenSSL::Algoritmo(algAssinatura->Dgst), nullptr,
                   X509_get0_pubkey(cert->Cert.get()))
                == 1
            && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
                   static_cast<size_t>(assinatura.size()), reinterpret_cast<const unsigned char*>(canonico.constData()),
                   static_cast<size_t>(canonico.size()))
                == 1;
        ERR_clear_error();
        if (!confere)
            return QStringLiteral("SignatureValue não confere com o certificado da assinatura");

        // Who signed: a trusted chain, valid at the document's date, of the document's issuer.
        QList<QByteArray> intermediarios;
        for (int i = 1; i < certificados.size(); ++i)
            intermediarios << QByteArray::fromBase64(Base64(certificados[i]));
        const TCadeiaCertificados::TResultado cadeia
            = TCadeiaCertificados::Verificar(cert->Cert.get(), intermediarios, fConfianca);
        r.Cadeia = cadeia.Cadeia;
        if (!cadeia.Confiavel)
            return QStringLiteral("Certificado recusado: ") + cadeia.Motivo;
        const QDateTime data = DataAssinatura(aDoc, inf);
        if (!data.isValid())
            return QStringLiteral("a data do documento (%1) está ausente ou inválida")
                .arg(QLatin1String(l.Data ? l.Data : "dhRecbto"));
        const QString validade = TCadeiaCertificados::ConferirValidade(cert->Cert.get(), cadeia, data);
        if (!validade.isEmpty())
            return QStringLiteral("Certificado recusado: ") + validade;
        xmlNodePtr emitente = l.Tipo == TTipo::NFe ? TFiscalXmlReader::Filho(inf, "emit") : inf;
        const QString cnpj = TFiscalXmlReader::ObterCNPJCPF(emitente);
        if (cnpj.isEmpty())
            return QStringLiteral("o documento não informa o CNPJ ou CPF do emitente");
        return TDFeSSL::ConferirCNPJ(cnpj, cert->Dados.CNPJ);
    }

    QDateTime DataAssinatura(const TDocumento& aDoc, xmlNodePtr aInf) const
    {
        const TLeiaute& l = *aDoc.Leiaute;
        if (l.Tipo == TTipo::Inutilizacao) {
            if (aDoc.Recibo.isValid())
                return aDoc.Recibo;
            return fRelogio ? fRelogio() : QDateTime::currentDateTime();
        }
        xmlNodePtr base = l.Tipo == TTipo::NFe ? TFiscalXmlReader::Filho(aInf, "ide") : aInf;
        try {
            const QString texto = TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(base, l.Data));
            if (!texto.isEmpty())
                return TFiscalXmlReader::LerDataHora(texto, l.Data);
            // Layouts before 3.10 gave only the date of emission.
            if (l.Tipo == TTipo::NFe) {
                const QDate d
                    = TFiscalXmlReader::LerData(TFiscalXmlReader::Texto(TFiscalXmlReader::Filho(base, "dEmi")));
                if (d.isValid())
                    return QDateTime(d, QTime(12, 0));
            }
        } catch (const EErro&) {
        }
        return {};
    }

    const QHash<QByteArray, int>& Ids()
    {
        if (!fIdsContados) {
            fIds = ContarIds(fRaiz);
            fIdsContados = true;
        }
        return fIds;
    }

    // Certificates by their Base64 text, kept for the run: a batch signed by one certificate, or the next
    // document of the same signer, reads it once.
    std::shared_ptr<const TCertificadoLido> Certificado(const QByteArray& aBase64)
    {
        static std::mutex trava;
        static QHash<QByteArray, std::shared_ptr<const TCertificadoLido>> lidos;
        {
            std::lock_guard<std::mutex> guarda(trava);
            if (auto c = lidos.value(aBase64))
                return c;
        }
        const QByteArray der = QByteArray::fromBase64(aBase64);
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        auto c = std::make_shared<TCertificadoLido>();
        c->Cert.reset(der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, der.size()), X509_free);
        ERR_clear_error();
        if (!c->Cert)
            return nullptr;
        c->Dados = TDadosCertificado::DeX509(c->Cert.get());
        c->ErroChave = TCadeiaCertificados::ConferirChave(c->Cert.get());
        std::lock_guard<std::mutex> guarda(trava);
        if (lidos.size() >= 64)
            lidos.clear();
        lidos.insert(aBase64, c);
        return c;
    }

    const TCadeiaCertificados::TConfianca& fConfianca;
    xmlNodePtr fRaiz;
    QDateTime (*fRelogio)();
    QHash<QByteArray, int> fIds;
    bool fIdsContados = false;
};

} // namespace

TVerificadorAssinatura::TVerificadorAssinatura(const TCadeiaCertificados::TConfianca& aConfianca)
    : fConfianca(aConfianca)
{
}

TResultadosAssinatura TVerificadorAssinatura::Verificar(const QByteArray& aXml)
{
    TFiscalXmlReader leitor;
    leitor.CarregarXml(aXml);
    return Verificar(leitor.Raiz());
}

TResultadosAssinatura TVerificadorAssinatura::Verificar(xmlNodePtr aRaiz)
{
    if (!aRaiz)
        throw EFiscalNFe(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
    TVerificacao v(fConfianca, aRaiz, Relogio);
    TResultadosAssinatura resultados;
    for (const TDocumento& d : Documentos(aRaiz)) {
        TResultadoAssinatura r;
        try {
            r = v.Documento(d);
        } catch (const EErro& e) {
            r.Documento = QLatin1String(d.Leiaute->Documento);
            r.Mensagem = e.Mensagem();
        }
        resultados << r;
    }
    return resultados;
}
