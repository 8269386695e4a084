#include "TModuloPKCS11.h"

#include "fiscal/EFiscalNFe.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>
#include <vector>

namespace {

CK_FUNCTION_LIST* Fn(void* p) { return static_cast<CK_FUNCTION_LIST*>(p); }

QString TextoFixo(const unsigned char* aTexto, size_t aTam)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(aTexto), static_cast<int>(aTam)).trimmed();
}

QByteArray Atributo(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo)
{
    CK_ATTRIBUTE a { tipo, nullptr, 0 };
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    QByteArray valor(static_cast<int>(a.ulValueLen), '\0');
    a.pValue = valor.data();
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK)
        return {};
    return valor;
}

QList<CK_OBJECT_HANDLE> Procurar(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_ATTRIBUTE* aModelo, CK_ULONG aQtd)
{
    QList<CK_OBJECT_HANDLE> r;
    if (f->C_FindObjectsInit(s, aModelo, aQtd) != CKR_OK)
        return r;
    CK_OBJECT_HANDLE objs[32];
    CK_ULONG n = 0;
    while (f->C_FindObjects(s, objs, 32, &n) == CKR_OK && n > 0)
        for (CK_ULONG i = 0; i < n; ++i)
            r << objs[i];
    f->C_FindObjectsFinal(s);
    return r;
}

} // namespace

QString TModuloPKCS11::ModuloPadrao()
{
#ifdef NOTIVO_P11KIT_PROXY
    return QStringLiteral(NOTIVO_P11KIT_PROXY);
#else
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so");
#endif
}

std::shared_ptr<TModuloPKCS11> TModuloPKCS11::Abrir(const QString& aCaminho)
{
    // Kept until the process ends and never finalised: at exit the modules' own static data (and
    // OpenSSL, which SoftHSM and others use) may already be gone, and C_Finalize would crash.
    static std::mutex mutex;
    static auto& modulos = *new std::map<QString, std::shared_ptr<TModuloPKCS11>>();
    const QString caminho = aCaminho.trimmed().isEmpty() ? ModuloPadrao() : aCaminho.trimmed();
    std::lock_guard trava(mutex);
    auto it = modulos.find(caminho);
    if (it != modulos.end())
        return it->second;
    std::shared_ptr<TModuloPKCS11> m(new TModuloPKCS11(caminho));
    modulos[caminho] = m;
    return m;
}

TModuloPKCS11::TModuloPKCS11(const QString& aCaminho)
    : fCaminho(aCaminho)
{
    if (!QFileInfo::exists(aCaminho))
        throw EFiscalNFe(QStringLiteral("Módulo PKCS#11 não encontrado: ") + aCaminho);
    fBiblioteca = dlopen(QFile::encodeName(aCaminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!fBiblioteca)
        throw EFiscalNFe(QStringLiteral("Falha ao carregar o módulo PKCS#11 ") + aCaminho + QStringLiteral(": ")
            + QString::fromLocal8Bit(dlerror()));
    auto obter = reinterpret_cast<CK_C_GetFunctionList>(dlsym(fBiblioteca, "C_GetFunctionList"));
    CK_FUNCTION_LIST* lista = nullptr;
    if (!obter || obter(&lista) != CKR_OK || !lista) {
        dlclose(fBiblioteca);
        throw EFiscalNFe(QStringLiteral("O arquivo não é um módulo PKCS#11: ") + aCaminho);
    }
    fFuncoes = lista;
    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = lista->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        dlclose(fBiblioteca);
        throw EFiscalNFe(QStringLiteral("Falha ao inicializar o módulo PKCS#11: ") + TextoErro(rv));
    }
    fInicializado = rv == CKR_OK;
}

TModuloPKCS11::~TModuloPKCS11()
{
    for (auto& [slot, sessao] : fSessoes)
        Fn(fFuncoes)->C_CloseSession(sessao);
    if (fInicializado)
        Fn(fFuncoes)->C_Finalize(nullptr);
    if (fBiblioteca)
        dlclose(fBiblioteca);
}

QString TModuloPKCS11::TextoErro(unsigned long aRv)
{
    switch (aRv) {
    case CKR_PIN_INCORRECT:
        return QStringLiteral("PIN incorreto");
    case CKR_PIN_LOCKED:
        return QStringLiteral("PIN bloqueado");
    case CKR_PIN_LEN_RANGE:
        return QStringLiteral("tamanho do PIN inválido");
    case CKR_PIN_EXPIRED:
        return QStringLiteral("PIN expirado");
    case CKR_USER_NOT_LOGGED_IN:
        return QStringLiteral("token não autenticado (PIN não informado)");
    case CKR_TOKEN_NOT_PRESENT:
        return QStringLiteral("token ausente");
    case CKR_DEVICE_REMOVED:
        return QStringLiteral("token removido");
    case CKR_KEY_HANDLE_INVALID:
        return QStringLiteral("chave privada não encontrada no token");
    default:
        return QStringLiteral("erro PKCS#11 0x") + QString::number(aRv, 16).toUpper();
    }
}

CK_SESSION_HANDLE TModuloPKCS11::Sessao(unsigned long aSlot)
{
    auto it = fSessoes.find(aSlot);
    if (it != fSessoes.end()) {
        CK_SESSION_INFO info;
        if (Fn(fFuncoes)->C_GetSessionInfo(it->second, &info) == CKR_OK)
            return it->second;
        fSessoes.erase(it);
    }
    CK_SESSION_HANDLE s = 0;
    const CK_RV rv = Fn(fFuncoes)->C_OpenSession(aSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
    if (rv != CKR_OK)
        throw EFiscalNFe(QStringLiteral("Falha ao abrir sessão no token: ") + TextoErro(rv));
    fSessoes[aSlot] = s;
    return s;
}

QList<TModuloPKCS11::TCertificadoToken> TModuloPKCS11::ListarCertificados()
{
    std::lock_guard trava(fMutex);
    CK_FUNCTION_LIST* f = Fn(fFuncoes);
    QList<TCertificadoToken> r;
    CK_ULONG qtd = 0;
    if (f->C_GetSlotList(CK_TRUE, nullptr, &qtd) != CKR_OK || qtd == 0)
        return r;
    std::vector<CK_SLOT_ID> listaSlots(qtd);
    if (f->C_GetSlotList(CK_TRUE, listaSlots.data(), &qtd) != CKR_OK)
        return r;
    listaSlots.resize(qtd);
    for (CK_SLOT_ID slot : listaSlots) {
        CK_TOKEN_INFO token;
        if (f->C_GetTokenInfo(slot, &token) != CKR_OK || !(token.flags & CKF_TOKEN_INITIALIZED))
            continue;
        CK_SESSION_HANDLE s = 0;
        try {
            s = Sessao(slot);
        } catch (const EFiscalNFe&) {
            continue;
        }
        CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE tipo = CKC_X_509;
        CK_ATTRIBUTE modelo[] = { { CKA_CLASS, &classe, sizeof classe }, { CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo } };
        for (CK_OBJECT_HANDLE o : Procurar(f, s, modelo, 2)) {
            TCertificadoToken c;
            c.Slot = slot;
            c.DER = Atributo(f, s, o, CKA_VALUE);
            c.Id = Atributo(f, s, o, CKA_ID);
            c.Rotulo = QString::fromUtf8(Atributo(f, s, o, CKA_LABEL));
            c.Token = TextoFixo(token.label, sizeof token.label);
            const auto* p = reinterpret_cast<const unsigned char*>(c.DER.constData());
            X509* x = d2i_X509(nullptr, &p, c.DER.size());
            if (!x)
                continue;
            const bool ac = X509_check_ca(x) > 0;
            X509_free(x);
            if (!ac)
                r << c;
        }
    }
    return r;
}

bool TModuloPKCS11::Logado(unsigned long aSlot)
{
    std::lock_guard trava(fMutex);
    CK_SESSION_INFO info;
    if (Fn(fFuncoes)->C_GetSessionInfo(Sessao(aSlot), &info) != CKR_OK)
        return false;
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
}

void TModuloPKCS11::Login(unsigned long aSlot, const QByteArray& aPin)
{
    std::lock_guard trava(fMutex);
    if (Logado(aSlot))
        return;
    QByteArray pin = aPin;
    const CK_RV rv = Fn(fFuncoes)->C_Login(
        Sessao(aSlot), CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), static_cast<CK_ULONG>(pin.size()));
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
        throw EFiscalNFe(QStringLiteral("Falha ao informar o PIN ao token: ") + TextoErro(rv));
}

CK_OBJECT_HANDLE TModuloPKCS11::ChavePrivada(unsigned long aSessao, const QByteArray& aId)
{
    CK_FUNCTION_LIST* f = Fn(fFuncoes);
    CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
    QByteArray id = aId;
    CK_ATTRIBUTE modelo[]
        = { { CKA_CLASS, &classe, sizeof classe }, { CKA_ID, id.data(), static_cast<CK_ULONG>(id.size()) } };
    QList<CK_OBJECT_HANDLE> chaves;
    if (!id.isEmpty())
        chaves = Procurar(f, aSessao, modelo, 2);
    // Tokens that write no CKA_ID: a single private key is the certificate's.
    if (chaves.isEmpty()) {
        const QList<CK_OBJECT_HANDLE> todas = Procurar(f, aSessao, modelo, 1);
        if (todas.size() == 1)
            chaves = todas;
    }
    return chaves.isEmpty() ? CK_INVALID_HANDLE : chaves.first();
}

QByteArray TModuloPKCS11::AssinarDigestInfo(
    unsigned long aSlot, const QByteArray& aIdChave, const QByteArray& aDigestInfo, bool aBruto)
{
    std::lock_guard trava(fMutex);
    CK_FUNCTION_LIST* f = Fn(fFuncoes);
    const CK_SESSION_HANDLE s = Sessao(aSlot);
    const CK_OBJECT_HANDLE chave = ChavePrivada(s, aIdChave);
    if (chave == CK_INVALID_HANDLE)
        throw EFiscalNFe(QStringLiteral("Chave privada do certificado não encontrada no token")
            + (Logado(aSlot) ? QString() : QStringLiteral(" (PIN não informado ou recusado)")));
    CK_MECHANISM mecanismo { aBruto ? CKM_RSA_X_509 : CKM_RSA_PKCS, nullptr, 0 };
    CK_RV rv = f->C_SignInit(s, &mecanismo, chave);
    if (rv != CKR_OK)
        throw EFiscalNFe(QStringLiteral("Falha ao assinar no token: ") + TextoErro(rv));
    QByteArray dados = aDigestInfo;
    CK_ULONG tam = 0;
    rv = f->C_Sign(s, reinterpret_cast<CK_BYTE_PTR>(dados.data()), static_cast<CK_ULONG>(dados.size()), nullptr, &tam);
    if (rv != CKR_OK)
        throw EFiscalNFe(QStringLiteral("Falha ao assinar no token: ") + TextoErro(rv));
    QByteArray assinatura(static_cast<int>(tam), '\0');
    rv = f->C_Sign(s, reinterpret_cast<CK_BYTE_PTR>(dados.data()), static_cast<CK_ULONG>(dados.size()),
        reinterpret_cast<CK_BYTE_PTR>(assinatura.data()), &tam);
    if (rv != CKR_OK)
        throw EFiscalNFe(QStringLiteral("Falha ao assinar no token: ") + TextoErro(rv));
    assinatura.resize(static_cast<int>(tam));
    return assinatura;
}
