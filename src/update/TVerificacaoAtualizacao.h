#pragma once

#include <QByteArray>
#include <QString>

// What the update server hands out is checked before use: "VersaoServidor.ini" carries a detached
// RSA-SHA256 signature (Base64, "VersaoServidor.ini.sig") made with the maker's private key, verified here
// with the maker's public key (a PEM file named by PARAMETROS/CHAVE_PUBLICA_ATUALIZACAO); every file it
// lists (script, executable, packages) carries a SHA256 key in its section that the downloaded file must
// match. TLS alone only says which server answered, not that the file is the maker's.
class TVerificacaoAtualizacao
{
public:
    // The configured public key file (absolute, or relative to the executable's folder); empty when unset.
    static QString doArquivoChavePublica();
    // Raises EErro with the reason when the signature does not verify (or no key is configured).
    static void doVerificarAssinatura(const QByteArray& aConteudo, const QByteArray& aAssinaturaBase64);
    static void doVerificarAssinatura(
        const QByteArray& aConteudo, const QByteArray& aAssinaturaBase64, const QString& aArquivoChave);
    // Lower-case hex SHA-256 of a file; raises when it cannot be read.
    static QString doSha256Arquivo(const QString& aArquivo);
    // Raises when the file's SHA-256 differs from aEsperado (hex, any case) or aEsperado is empty.
    static void doVerificarSha256(const QString& aArquivo, const QString& aEsperado);
};
