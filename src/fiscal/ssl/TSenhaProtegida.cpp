#include "TSenhaProtegida.h"

#include <QTime>
#include <openssl/crypto.h>
#include <openssl/evp.h>

TSenhaProtegida::~TSenhaProtegida() { Limpar(); }

void TSenhaProtegida::Apagar(QByteArray& aDados)
{
    if (!aDados.isEmpty())
        OPENSSL_cleanse(aDados.data(), static_cast<size_t>(aDados.size()));
    aDados.clear();
}

void TSenhaProtegida::Limpar()
{
    Apagar(fEmbaralhada);
    Apagar(fChave);
}

// XOR with a keystream of SHA-256 blocks of key + block counter.
void TSenhaProtegida::Embaralhar(QByteArray& aDados) const
{
    unsigned char bloco[32];
    for (int i = 0; i < aDados.size(); ++i) {
        if (i % 32 == 0) {
            QByteArray entrada = fChave;
            entrada.append(QByteArray::number(i / 32));
            EVP_Digest(entrada.constData(), static_cast<size_t>(entrada.size()), bloco, nullptr, EVP_sha256(), nullptr);
        }
        aDados[i] = static_cast<char>(aDados[i] ^ bloco[i % 32]);
    }
    OPENSSL_cleanse(bloco, sizeof bloco);
}

void TSenhaProtegida::Definir(const QString& aSenha)
{
    Limpar();
    if (aSenha.isEmpty())
        return;
    fChave = QTime::currentTime().toString(QStringLiteral("hhmmsszzz")).toLatin1();
    QByteArray dados = aSenha.toUtf8();
    Embaralhar(dados);
    fEmbaralhada = dados;
}

QByteArray TSenhaProtegida::Texto() const
{
    QByteArray dados = fEmbaralhada;
    dados.detach();
    Embaralhar(dados);
    return dados;
}

bool TSenhaProtegida::Igual(const QString& aSenha) const
{
    QByteArray atual = Texto();
    QByteArray outra = aSenha.toUtf8();
    const bool igual = atual == outra;
    Apagar(atual);
    Apagar(outra);
    return igual;
}
