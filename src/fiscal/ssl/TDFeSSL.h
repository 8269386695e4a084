#pragma once

#include "TCadeiaCertificados.h"
#include "TDFeSSLTipos.h"
#include "TDadosCertificado.h"
#include "TResultadoAssinatura.h"
#include "TSenhaProtegida.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TDFeSSLCryptClass;
class TDFeSSLXmlSignClass;

// Security façade of the fiscal component: loads the emitter's certificate (A1 from a PFX file or PFX
// data, A1/A3 from the store by serial number), exposes its data, computes digests and signatures with its
// private key and signs XML documents with the NF-e profile of XML-Signature.
// The Windows store is served by the PKCS#11 tokens of the module in ModuloPKCS11.
class TDFeSSL
{
public:
    TDFeSSL();
    ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    // Texts of the certificate picker.
    static const QString TITULO_SELECAO;
    static const QString TEXTO_SELECAO;

    // --- Library choice
    TSSLLib SSLLib() const { return fSSLLib; }
    void SetSSLLib(TSSLLib aValor);
    TSSLCryptLib SSLCryptLib() const { return fSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib aValor);
    TSSLHttpLib SSLHttpLib() const { return fSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib aValor);
    TSSLXmlSignLib SSLXmlSignLib() const { return fSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib aValor);

    // --- Certificate settings
    const QString& ArquivoPFX() const { return fArquivoPFX; }
    void SetArquivoPFX(const QString& aValor);
    const QByteArray& DadosPFX() const { return fDadosPFX; }
    void SetDadosPFX(const QByteArray& aValor);
    const QString& URLPFX() const { return fURLPFX; }
    void SetURLPFX(const QString& aValor);
    const QString& NumeroSerie() const { return fNumeroSerie; }
    void SetNumeroSerie(const QString& aValor);
    // Password of the PFX or PIN of the token; kept scrambled, never readable back.
    void SetSenha(const QString& aValor);
    bool SenhaVazia() const { return fSenha.Vazia(); }
    // PKCS#11 module whose tokens form the certificate store (default: p11-kit's proxy module).
    const QString& ModuloPKCS11() const { return fModuloPKCS11; }
    void SetModuloPKCS11(const QString& aValor);

    // --- Other settings
    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    int TimeOut = 5000;
    TSSLDgst SSLDgst = TSSLDgst::dgstSHA1;
    TSSLC14NMode SSLC14NMode = TSSLC14NMode::cmC14N_1_0;
    TSSLStoreLocation StoreLocation = TSSLStoreLocation::slCurrentUser;
    QString StoreName = QStringLiteral("My");
    bool UseCertificateHTTP = true;
    // Trusted authorities of the signatures (the ICP-Brasil folder and extra CA files): the verifier
    // demands a chain to them, and so does Assinar when ConferirCadeia is on.
    TCadeiaCertificados::TConfianca Confianca;
    bool ConferirCadeia = false;
    // Called with the text before it is signed; the system leaves it unset.
    std::function<void(QString& aXml)> AntesDeAssinar;
    // Certificate picker of the user interface: gets the store's list, returns the chosen serial (empty
    // when cancelled). Installed by the application; without it nothing can be chosen.
    std::function<QString(const TListaCertificados& aLista, const QString& aTitulo, const QString& aTexto)>
        OnSelecionarCertificado;

    // --- Certificate
    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    void DescarregarCertificado();
    void LerCertificadosStore();
    const TListaCertificados& ListaCertificados() const { return fListaCertificados; }
    QString SelecionarCertificado();

    bool CertificadoLido() const { return fCertificadoLido; }
    // Fingerprint of a PFX with its password: the SHA-256 of the bytes followed by a digest of the password
    // keyed with a secret drawn once per process, so that the password is never kept nor compared in clear.
    static QByteArray ImpressaoPFX(const QByteArray& aDadosPFX, const QString& aSenha);
    // Fingerprint (ImpressaoPFX) of the PFX loaded now; empty when none is loaded or it came from a token.
    const QByteArray& ImpressaoCarregada() const { return fImpressaoCarregada; }
    // Certificates loaded by this object since its creation (each parse of a PFX or login to a token).
    int Carregamentos() const { return fCarregamentos; }
    TDadosCertificado DadosCertificado();
    QString CertNumeroSerie();
    QString CertCNPJ();
    QString CertRazaoSocial();
    QString CertCertificadora();
    QDateTime CertDataVenc();
    QString CertSubjectName();
    QString CertIssuerName();
    int CertTipo();
    // Certificate in DER (for the TLS client and for X509Certificate).
    QByteArray CertificadoDER();
    TDFeSSLCryptClass& SSLCryptClass();

    // Compares a document's CNPJ with the certificate's: a branch of the certificate's company (same
    // first 8 digits) passes. Raises EFiscalNFe otherwise.
    void ValidarCNPJCertificado(const QString& aCNPJ);
    // The rule of ValidarCNPJCertificado: empty when a certificate with aCNPJCertificado may sign for
    // the issuer aCNPJDocumento, else the reason. A document CNPJ asks for a certificate of the same
    // company (root); a document CPF, for that person's certificate; a document without either passes.
    static QString ConferirCNPJ(const QString& aCNPJDocumento, const QString& aCNPJCertificado);
    // Refuses a certificate the verifier would refuse: a key that is not RSA of 2048 bits or more, a
    // certificate out of its validity, and (ConferirCadeia) one that does not chain to a trusted authority.
    void ConferirCertificadoAssinante();

    // Signs aConteudoXML: docElement "NFe"/infElement "infNFe"; events "evento"/"infEvento"; voidings
    // "inutNFe"/"infInut". Returns the signed text, in one line.
    QString Assinar(const QString& aConteudoXML,
        const QString& docElement,
        const QString& infElement,
        const QString& SignatureNode = QString(),
        const QString& SelectionNamespaces = QString(),
        const QString& IdSignature = QString(),
        const QString& IdAttr = QString());
    // Same for UTF-8 bytes; with aTodos every docElement of the text is signed (an event batch).
    QByteArray AssinarUtf8(
        const QByteArray& aConteudoXML, const QString& docElement, const QString& infElement, bool aTodos = false);

    // Checks the signature of every document of the text (TVerificadorAssinatura, with Confianca).
    // Raises EFiscalNFe when the text cannot be read or is no signed document of the standard.
    TResultadosAssinatura VerificarAssinaturas(const QByteArray& aConteudoXML);
    // True when every document of the text carries a valid signature; otherwise aMsgErro says why.
    bool VerificarAssinatura(const QByteArray& aConteudoXML, QString& aMsgErro);

    // Digest, or signature with the private key (aAssinar), of the data; raw, hexadecimal or Base64.
    QByteArray CalcHash(const QByteArray& aDados, TSSLDgst aDigest, TSSLHashOutput aSaida, bool aAssinar);

private:
    void AtualizarClasses();
    void CarregarDeDados();

    TSSLLib fSSLLib = TSSLLib::libWinCrypt;
    TSSLCryptLib fSSLCryptLib = TSSLCryptLib::cryWinCrypt;
    TSSLHttpLib fSSLHttpLib = TSSLHttpLib::httpWinHttp;
    TSSLXmlSignLib fSSLXmlSignLib = TSSLXmlSignLib::xsLibXml2;
    QString fArquivoPFX;
    QByteArray fDadosPFX;
    QString fURLPFX;
    QString fNumeroSerie;
    TSenhaProtegida fSenha;
    QString fModuloPKCS11;
    bool fCertificadoLido = false;
    QByteArray fImpressaoCarregada;
    int fCarregamentos = 0;
    // Chain of the loaded certificate, checked once (ConferirCadeia).
    bool fCadeiaConferida = false;
    TCadeiaCertificados::TResultado fCadeia;
    TCadeiaCertificados::TConfianca fConfiancaConferida;
    TDadosCertificado fDadosCertificado;
    TListaCertificados fListaCertificados;
    std::unique_ptr<TDFeSSLCryptClass> fCrypt;
    std::unique_ptr<TDFeSSLXmlSignClass> fXmlSign;
};
