#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

// Access to the certificates and private keys of the PKCS#11 tokens (smart cards and USB tokens of A3
// certificates, or software tokens) of one PKCS#11 module. This is the certificate store of this platform,
// standing in for the Windows "My" store: keys never leave the token, signing happens inside it.
// One instance per module path lives for the whole run, so a token logged in stays logged in.
class TModuloPKCS11
{
public:
    struct TCertificadoToken
    {
        unsigned long Slot = 0;
        QByteArray Id; // CKA_ID, shared by the certificate and its private key
        QByteArray DER;
        QString Rotulo;
        QString Token;
    };

    // p11-kit's proxy module: every module registered on the system in one.
    static QString ModuloPadrao();
    // The module of that path, loaded and initialised once per run.
    static std::shared_ptr<TModuloPKCS11> Abrir(const QString& aCaminho);

    ~TModuloPKCS11();
    TModuloPKCS11(const TModuloPKCS11&) = delete;
    TModuloPKCS11& operator=(const TModuloPKCS11&) = delete;

    const QString& Caminho() const { return fCaminho; }
    // End-entity certificates of every token present (authority certificates are left out).
    QList<TCertificadoToken> ListarCertificados();
    // Logs the token of the slot in with the PIN; an already logged-in token is left as it is.
    // Raises EFiscalNFe with the reason when the token refuses the PIN.
    void Login(unsigned long aSlot, const QByteArray& aPin);
    bool Logado(unsigned long aSlot);
    // RSA PKCS#1 v1.5 signature of an encoded DigestInfo with the private key of that id; with aBruto the
    // data is already padded to the key size (raw RSA, for PSS).
    QByteArray AssinarDigestInfo(
        unsigned long aSlot, const QByteArray& aIdChave, const QByteArray& aDigestInfo, bool aBruto = false);

    static QString TextoErro(unsigned long aRv);

private:
    explicit TModuloPKCS11(const QString& aCaminho);
    unsigned long Sessao(unsigned long aSlot);
    unsigned long ChavePrivada(unsigned long aSessao, const QByteArray& aId);

    QString fCaminho;
    void* fBiblioteca = nullptr;
    void* fFuncoes = nullptr; // CK_FUNCTION_LIST*
    bool fInicializado = false;
    std::map<unsigned long, unsigned long> fSessoes;
    std::recursive_mutex fMutex;
};
