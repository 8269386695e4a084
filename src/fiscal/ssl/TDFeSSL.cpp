/*
 * Keeps the certificate settings and the crypto and signing objects chosen from them, and loads
 * the certificate lazily on first use. Setters that change a certificate source, the password, the
 * token module or the crypto class unload the certificate, so the next call that needs it loads
 * again with the new values. Signing goes through CarregarCertificadoSeNecessario, then
 * ConferirCertificadoAssinante, and only then hands the text to fXmlSign, which works with fCrypt
 * as the key holder. Verification uses a separate verifier and needs no loaded certificate.
 * Failures are raised as EFiscalNFe, except where a method returns the reason as text.
 */
#include "TDFeSSL.h"

#include "TDFeOpenSSL.h"
#include "TDFeSSLCryptClass.h"
#include "TDFeSSLXmlSignLibXml2.h"
#include "TModuloPKCS11.h"
#include "TValidadorDocumento.h"
#include "TVerificadorAssinatura.h"
#include "fiscal/EFiscalNFe.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <memory>
#include <openssl/x509.h>

const QString TDFeSSL::TITULO_SELECAO = QStringLiteral("Selecione um Certificado");
const QString TDFeSSL::TEXTO_SELECAO = QStringLiteral("Selecione o Certificado que deseja utilizar:");

namespace {

const QString NAO_CARREGADO = QStringLiteral("Certificado Digital não Carregado!");

// Builds the crypto object for a library choice. The three real choices share one class; Capicom,
// or a value outside the enumeration, leaves the switch and throws, so the caller never receives a
// null pointer.
std::unique_ptr<TDFeSSLCryptClass> NovaCrypt(TSSLCryptLib aLib)
{
    switch (aLib) {
    case TSSLCryptLib::cryNone:
        return std::make_unique<TDFeSSLCryptClass>();
    case TSSLCryptLib::cryOpenSSL:
    case TSSLCryptLib::cryWinCrypt:
    case TSSLCryptLib::cryCNGCrypt:
        return std::make_unique<TDFeOpenSSL>();
    case TSSLCryptLib::cryCapicom:
        break;
    }
    throw EFiscalNFe(QStringLiteral("Suporte a Capicom não disponível"));
}

// Same contract as NovaCrypt: an object or an exception, never null.
std::unique_ptr<TDFeSSLXmlSignClass> NovaXmlSign(TSSLXmlSignLib aLib)
{
    switch (aLib) {
    case TSSLXmlSignLib::xsNone:
        return std::make_unique<TDFeSSLXmlSignClass>();
    case TSSLXmlSignLib::xsLibXml2:
        return std::make_unique<TDFeSSLXmlSignLibXml2>();
    case TSSLXmlSignLib::xsXmlSec:
        throw EFiscalNFe(QStringLiteral("Suporte a XMLSec não disponível"));
    case TSSLXmlSignLib::xsMsXml:
    case TSSLXmlSignLib::xsMsXmlCapicom:
        break;
    }
    throw EFiscalNFe(QStringLiteral("Suporte a MsXml não disponível"));
}

// The secret that keys the password's digest in the fingerprints: random, drawn once, never written.
const QByteArray& ChaveImpressao()
{
    // The static local is initialised once, on first use, and later calls return the same bytes.
    // Fingerprints can therefore be compared only within one run of the program and must not be
    // stored.
    static const QByteArray chave = [] {
        QByteArray c(32, Qt::Uninitialized);
        // fillRange counts 32-bit words, not bytes: 32 / 4 = 8 words overwrite the whole
        // uninitialised buffer. A size that is not a multiple of 4 would leave its tail unfilled.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(c.data()), c.size() / 4);
        return c;
    }();
    return chave;
}

// Gives 64 bytes: 32 of SHA-256 over the PFX, then 32 of HMAC-SHA-256 over the password. The same
// file with another password differs only in the second half.
QByteArray Impressao(const QByteArray& aDadosPFX, const QByteArray& aSenha)
{
    return QCryptographicHash::hash(aDadosPFX, QCryptographicHash::Sha256)
        + QMessageAuthenticationCode::hash(aSenha, ChaveImpressao(), QCryptographicHash::Sha256);
}

// Brings serials to one form, so that typed, pasted and picked values compare equal: " 1a 2b "
// becomes "1A2B".
QString NormalizarSerie(const QString& aSerie)
{
    QString s = aSerie.trimmed().toUpper();
    s.remove(QLatin1Char(' '));
    return s;
}

} // namespace

// The initialisers read fSSLCryptLib and fSSLXmlSignLib, which is valid because the header
// declares them, with their defaults, before fCrypt and fXmlSign. Keep that order when moving
// members.
TDFeSSL::TDFeSSL()
    : fModuloPKCS11(TModuloPKCS11::ModuloPadrao())
    , fCrypt(NovaCrypt(fSSLCryptLib))
    , fXmlSign(NovaXmlSign(fSSLXmlSignLib))
{
}

// Defined here, where the crypto and signing classes are complete; the header only
// forward-declares them, and unique_ptr needs the full type to delete them.
TDFeSSL::~TDFeSSL() = default;

void TDFeSSL::SetSSLLib(TSSLLib aValor)
{
    struct TClasses
    {
        TSSLCryptLib Crypt;
        TSSLHttpLib Http;
        TSSLXmlSignLib XmlSign;
    };
    // Starts from the current choices, so libCustom keeps all three as they are.
    TClasses c { fSSLCryptLib, fSSLHttpLib, fSSLXmlSignLib };
    switch (aValor) {
    case TSSLLib::libNone:
        c = { TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone };
        break;
    case TSSLLib::libOpenSSL:
        c = { TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2 };
        break;
    case TSSLLib::libCapicom:
        c = { TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet, TSSLXmlSignLib::xsMsXmlCapicom };
        break;
    case TSSLLib::libCapicomDelphiSoap:
        c = { TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy, TSSLXmlSignLib::xsMsXmlCapicom };
        break;
    case TSSLLib::libWinCrypt:
        c = { TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp, TSSLXmlSignLib::xsLibXml2 };
        break;
    case TSSLLib::libCustom:
        break;
    }
    // Both objects are built before anything is changed. libCapicom, for example, throws here and
    // leaves the loaded certificate and the previous choices intact.
    auto crypt = NovaCrypt(c.Crypt);
    auto xmlSign = NovaXmlSign(c.XmlSign);
    // Must run before fCrypt is replaced, because it unloads through the old object.
    DescarregarCertificado();
    fSSLLib = aValor;
    fSSLCryptLib = c.Crypt;
    fSSLHttpLib = c.Http;
    fSSLXmlSignLib = c.XmlSign;
    fCrypt = std::move(crypt);
    fXmlSign = std::move(xmlSign);
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib aValor)
{
    // Created first, so an unsupported choice throws with the current certificate still loaded.
    auto crypt = NovaCrypt(aValor);
    DescarregarCertificado();
    fSSLCryptLib = aValor;
    fCrypt = std::move(crypt);
    fSSLLib = TSSLLib::libCustom;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib aValor)
{
    // Only records the choice; no object here depends on it, so the certificate stays loaded.
    fSSLHttpLib = aValor;
    fSSLLib = TSSLLib::libCustom;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib aValor)
{
    // The certificate lives in fCrypt, so changing the signer does not unload it. A throw here
    // leaves the old signer and its setting in place.
    fXmlSign = NovaXmlSign(aValor);
    fSSLXmlSignLib = aValor;
    fSSLLib = TSSLLib::libCustom;
}

void TDFeSSL::SetArquivoPFX(const QString& aValor)
{
    if (aValor == fArquivoPFX)
        return;
    fArquivoPFX = aValor;
    // A new path drops the serial and also the cached bytes, which CarregarCertificado would
    // otherwise prefer to the new file.
    if (!aValor.isEmpty()) {
        fNumeroSerie.clear();
        fDadosPFX.clear();
    }
    DescarregarCertificado();
}

void TDFeSSL::SetDadosPFX(const QByteArray& aValor)
{
    if (aValor == fDadosPFX)
        return;
    fDadosPFX = aValor;
    DescarregarCertificado();
}

void TDFeSSL::SetURLPFX(const QString& aValor)
{
    if (aValor == fURLPFX)
        return;
    fURLPFX = aValor;
    DescarregarCertificado();
}

void TDFeSSL::SetNumeroSerie(const QString& aValor)
{
    const QString serie = NormalizarSerie(aValor);
    if (serie == fNumeroSerie)
        return;
    fNumeroSerie = serie;
    // A serial takes effect only when the PFX sources are empty, since CarregarCertificado tries
    // them first. Clearing the serial leaves those sources alone.
    if (!serie.isEmpty()) {
        fArquivoPFX.clear();
        fDadosPFX.clear();
        fURLPFX.clear();
    }
    DescarregarCertificado();
}

void TDFeSSL::SetSenha(const QString& aValor)
{
    // Setting the same password again keeps the loaded certificate and avoids another parse or
    // token login.
    if (fSenha.Igual(aValor))
        return;
    fSenha.Definir(aValor);
    DescarregarCertificado();
}

void TDFeSSL::SetModuloPKCS11(const QString& aValor)
{
    // A blank value means the default module, so the comparison below sees the name that will
    // really be used.
    const QString modulo = aValor.trimmed().isEmpty() ? TModuloPKCS11::ModuloPadrao() : aValor.trimmed();
    if (modulo == fModuloPKCS11)
        return;
    fModuloPKCS11 = modulo;
    DescarregarCertificado();
}

// Loads fDadosPFX with the stored password. The fingerprint is taken only after the load succeeds,
// so a wrong password leaves it empty. The plain copy of the password is passed to Apagar on both
// the normal and the exception path.
void TDFeSSL::CarregarDeDados()
{
    QByteArray senha = fSenha.Texto();
    try {
        fCrypt->CarregarCertificadoDeDadosPFX(fDadosPFX, senha);
        fImpressaoCarregada = Impressao(fDadosPFX, senha);
    } catch (...) {
        TSenhaProtegida::Apagar(senha);
        throw;
    }
    TSenhaProtegida::Apagar(senha);
}

QByteArray TDFeSSL::ImpressaoPFX(const QByteArray& aDadosPFX, const QString& aSenha)
{
    // The result matches ImpressaoCarregada only if these bytes equal the ones fSenha.Texto()
    // gives for the same password.
    QByteArray senha = aSenha.toUtf8();
    const QByteArray impressao = Impressao(aDadosPFX, senha);
    TSenhaProtegida::Apagar(senha);
    return impressao;
}

// Loads from the first source that is set, in the order URL, PFX bytes, PFX file, serial number.
// It unloads first, so an exception leaves no certificate marked as read.
void TDFeSSL::CarregarCertificado()
{
    DescarregarCertificado();
    // Counted before the attempt, so loads that fail are included.
    ++fCarregamentos;
    if (!fURLPFX.isEmpty()) {
        throw EFiscalNFe(QStringLiteral("Carregar certificado de URLPFX não é suportado"));
    } else if (!fDadosPFX.isEmpty()) {
        CarregarDeDados();
    } else if (!fArquivoPFX.isEmpty()) {
        QFile arquivo(fArquivoPFX);
        // isFile also turns away directories, which get the same message as a missing file.
        if (!QFileInfo(fArquivoPFX).isFile() || !arquivo.open(QIODevice::ReadOnly))
            throw EFiscalNFe(QStringLiteral("Arquivo: ") + fArquivoPFX + QStringLiteral(" não encontrado"));
        // The bytes stay in fDadosPFX, so later loads take the branch above and do not read the
        // disk again while they are kept.
        fDadosPFX = arquivo.readAll();
        CarregarDeDados();
    } else if (!fNumeroSerie.isEmpty()) {
        QByteArray pin = fSenha.Texto();
        QString recusa;
        try {
            recusa = fCrypt->CarregarCertificadoDeNumeroSerie(fNumeroSerie, pin, fModuloPKCS11);
        } catch (...) {
            TSenhaProtegida::Apagar(pin);
            throw;
        }
        TSenhaProtegida::Apagar(pin);
        // The token refused the PIN: it is not offered again (a locked token counts the attempts).
        if (!recusa.isEmpty())
            fSenha.Limpar();
    } else {
        throw EFiscalNFe(QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"));
    }
    fDadosCertificado = fCrypt->LerDadosCertificado();
    // Asks the crypto object instead of assuming success: with cryNone nothing is loaded and no
    // exception is raised, so the flag stays false.
    fCertificadoLido = fCrypt->CertificadoCarregado();
}

void TDFeSSL::CarregarCertificadoSeNecessario()
{
    if (!fCertificadoLido)
        CarregarCertificado();
}

// Forgets the certificate and all that was derived from it, including the cached chain check,
// which must not outlive its certificate. The settings remain, so the next use can load again.
void TDFeSSL::DescarregarCertificado()
{
    if (fCrypt)
        fCrypt->DescarregarCertificado();
    fCertificadoLido = false;
    fImpressaoCarregada.clear();
    fDadosCertificado = TDadosCertificado();
    fCadeiaConferida = false;
    fCadeia = {};
}

void TDFeSSL::LerCertificadosStore() { fListaCertificados = fCrypt->LerCertificadosStore(fModuloPKCS11); }

QString TDFeSSL::SelecionarCertificado()
{
    // Read before the picker is looked for, so ListaCertificados is refreshed even when there is
    // none or the user cancels.
    LerCertificadosStore();
    if (!OnSelecionarCertificado)
        return {};
    const QString serie = NormalizarSerie(OnSelecionarCertificado(fListaCertificados, TITULO_SELECAO, TEXTO_SELECAO));
    if (serie.isEmpty())
        return {};
    // Clears the PFX sources, so the load below goes to the token.
    SetNumeroSerie(serie);
    CarregarCertificado();
    return serie;
}

// Loads on demand and throws if there is still no certificate, as with cryNone. The Cert methods
// below all pass through here, so any of them may trigger a load.
TDadosCertificado TDFeSSL::DadosCertificado()
{
    CarregarCertificadoSeNecessario();
    if (!fCertificadoLido)
        throw EFiscalNFe(NAO_CARREGADO);
    return fDadosCertificado;
}

QString TDFeSSL::CertNumeroSerie() { return DadosCertificado().NumeroSerie; }

QString TDFeSSL::CertCNPJ() { return DadosCertificado().CNPJ; }

QString TDFeSSL::CertRazaoSocial() { return DadosCertificado().RazaoSocial; }

QString TDFeSSL::CertCertificadora() { return DadosCertificado().Certificadora; }

QDateTime TDFeSSL::CertDataVenc() { return DadosCertificado().DataVenc; }

QString TDFeSSL::CertSubjectName() { return DadosCertificado().SubjectName; }

QString TDFeSSL::CertIssuerName() { return DadosCertificado().IssuerName; }

int TDFeSSL::CertTipo() { return DadosCertificado().Tipo; }

QByteArray TDFeSSL::CertificadoDER()
{
    // Called for its effect: it loads the certificate or throws before fCrypt is asked for the
    // bytes.
    DadosCertificado();
    return fCrypt->CertificadoDER();
}

TDFeSSLCryptClass& TDFeSSL::SSLCryptClass() { return *fCrypt; }

QString TDFeSSL::ConferirCNPJ(const QString& aCNPJDocumento, const QString& aCNPJCertificado)
{
    QString documento;
    // Drops punctuation but keeps letters, which a CNPJ may contain: "12.345.678/0001-95" becomes
    // the 14 characters "12345678000195".
    for (QChar c : aCNPJDocumento.toUpper())
        if (c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            documento += c;
    const QString certificado = aCNPJCertificado.trimmed().toUpper();
    // The length decides the rule: 14 is a CNPJ, compared by its first 8 characters, so
    // 12345678000195 accepts a certificate of 12345678000276; 11 is a CPF, which must match
    // entirely. Other lengths pass unchecked.
    if (documento.size() == 14) {
        const QString erro = TValidadorDocumento::ValidarCNPJ(documento);
        if (!erro.isEmpty())
            return QStringLiteral("Erro CNPJ Documento: ") + erro;
        // The company root: a branch's certificate signs for the head office and the other branches. A
        // certificate without a CNPJ (a person's) does not sign for a company.
        if (certificado.size() != 14 || documento.left(8) != certificado.left(8))
            return QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
    } else if (documento.size() == 11 && documento != certificado) {
        return QStringLiteral("O CPF do Documento é diferente do CPF do Certificado Digital");
    }
    return {};
}

void TDFeSSL::ValidarCNPJCertificado(const QString& aCNPJ)
{
    const QString erro = ConferirCNPJ(aCNPJ, CertCNPJ());
    if (!erro.isEmpty())
        throw EFiscalNFe(erro);
}

void TDFeSSL::ConferirCertificadoAssinante()
{
    const TDadosCertificado dados = DadosCertificado();
    const QDateTime agora = QDateTime::currentDateTime();
    // Tested on each call, outside the cached result below, so a certificate that expires while
    // the program runs is still refused.
    if (dados.DataVenc.isValid() && dados.DataVenc < agora)
        throw EFiscalNFe(QStringLiteral("Data de Validade do Certificado já expirou: ")
            + dados.DataVenc.toString(QStringLiteral("dd/MM/yyyy")));
    // The check is repeated when none was made for this certificate, when Confianca has changed
    // since, or when ConferirCadeia is on and the stored result has neither a reason nor trust, as
    // after a check made with the option off.
    if (!fCadeiaConferida || !(fConfiancaConferida == Confianca)
        || (ConferirCadeia && fCadeia.Motivo.isEmpty() && !fCadeia.Confiavel)) {
        const QByteArray der = fCrypt->CertificadoDER();
        // d2i_X509 advances the pointer it is given, so it gets this separate one.
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, der.size()), X509_free);
        fCadeia = {};
        // Key, chain and validity are checked in that order, and the first reason found stops the
        // later ones.
        fCadeia.Motivo = TCadeiaCertificados::ConferirChave(cert.get());
        if (fCadeia.Motivo.isEmpty() && ConferirCadeia)
            fCadeia = TCadeiaCertificados::Verificar(cert.get(), {}, Confianca);
        if (fCadeia.Motivo.isEmpty()) {
            const QString validade = TCadeiaCertificados::ConferirValidade(cert.get(), fCadeia, agora);
            if (!validade.isEmpty())
                fCadeia.Motivo = validade;
        }
        // Refusals are cached too: the same reason is raised again until the certificate is
        // unloaded or Confianca changes.
        fCadeiaConferida = true;
        fConfiancaConferida = Confianca;
    }
    if (!fCadeia.Motivo.isEmpty())
        throw EFiscalNFe(QStringLiteral("Certificado recusado: ") + fCadeia.Motivo);
}

QString TDFeSSL::Assinar(const QString& aConteudoXML,
    const QString& docElement,
    const QString& infElement,
    const QString& SignatureNode,
    const QString& SelectionNamespaces,
    const QString& IdSignature,
    const QString& IdAttr)
{
    // The signature node is always "Signature" in the XML-Signature namespace: the NF-e layouts allow no
    // other.
    Q_UNUSED(SignatureNode);
    Q_UNUSED(SelectionNamespaces);
    QString xml = aConteudoXML;
    // The hook edits a local copy, before the certificate is loaded; what it leaves there is what
    // gets signed.
    if (AntesDeAssinar)
        AntesDeAssinar(xml);
    CarregarCertificadoSeNecessario();
    ConferirCertificadoAssinante();
    TOpcoesAssinatura opcoes;
    opcoes.Dgst = SSLDgst;
    opcoes.C14NMode = SSLC14NMode;
    opcoes.IdSignature = IdSignature;
    // An empty name keeps the default of TOpcoesAssinatura.
    if (!IdAttr.isEmpty())
        opcoes.IdAttr = IdAttr;
    return QString::fromUtf8(fXmlSign->Assinar(xml.toUtf8(), docElement, infElement, opcoes, *fCrypt));
}

// Takes the same certificate checks as Assinar, but does not call AntesDeAssinar and passes the
// bytes on without converting them.
QByteArray TDFeSSL::AssinarUtf8(
    const QByteArray& aConteudoXML, const QString& docElement, const QString& infElement, bool aTodos)
{
    CarregarCertificadoSeNecessario();
    ConferirCertificadoAssinante();
    TOpcoesAssinatura opcoes;
    opcoes.Dgst = SSLDgst;
    opcoes.C14NMode = SSLC14NMode;
    opcoes.TodosOsElementos = aTodos;
    return fXmlSign->Assinar(aConteudoXML, docElement, infElement, opcoes, *fCrypt);
}

TResultadosAssinatura TDFeSSL::VerificarAssinaturas(const QByteArray& aConteudoXML)
{
    return TVerificadorAssinatura(Confianca).Verificar(aConteudoXML);
}

// Turns exceptions and invalid signatures alike into false plus a message. With several documents,
// one bad signature is enough to fail, and each bad one adds its URI and reason on its own line.
bool TDFeSSL::VerificarAssinatura(const QByteArray& aConteudoXML, QString& aMsgErro)
{
    aMsgErro.clear();
    TResultadosAssinatura resultados;
    try {
        resultados = VerificarAssinaturas(aConteudoXML);
    } catch (const EErro& e) {
        aMsgErro = e.Mensagem();
        return false;
    }
    // Without this test a text with no signatures would leave the error list empty and count as
    // valid.
    if (resultados.isEmpty()) {
        aMsgErro = QStringLiteral("Nenhuma assinatura encontrada no XML");
        return false;
    }
    QStringList erros;
    for (const auto& r : resultados)
        if (!r.Valida)
            erros << r.URI + QStringLiteral(": ") + r.Mensagem;
    aMsgErro = erros.join(QStringLiteral("\r\n"));
    return erros.isEmpty();
}

QByteArray TDFeSSL::CalcHash(const QByteArray& aDados, TSSLDgst aDigest, TSSLHashOutput aSaida, bool aAssinar)
{
    // A plain digest needs no certificate; only signing loads one.
    if (aAssinar) {
        CarregarCertificadoSeNecessario();
        if (!fCertificadoLido)
            throw EFiscalNFe(NAO_CARREGADO);
    }
    const QByteArray bruto = fCrypt->CalcHash(aDados, aDigest, aAssinar);
    // Encoding changes the length: a 20-byte SHA-1 digest becomes 40 lowercase hexadecimal digits
    // or 28 Base64 characters.
    switch (aSaida) {
    case TSSLHashOutput::outHexa:
        return bruto.toHex();
    case TSSLHashOutput::outBase64:
        return bruto.toBase64();
    case TSSLHashOutput::outBinary:
        break;
    }
    return bruto;
}
