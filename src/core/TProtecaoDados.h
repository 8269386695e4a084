#pragma once

#include <QByteArray>
#include <QString>

// Protection of stored secrets, in place of the Windows per-user data protection: AES-256-GCM with a
// random key kept in a file only this machine's user can read (mode 0600). A protected value is text
// marked by PREFIXO, so a plain value typed into a file by hand is still recognised and read as is.
class TProtecaoDados
{
public:
    static inline const QString PREFIXO = QStringLiteral("NTVENC1:");

    static QString Proteger(const QString& aTexto);
    // Plain text comes back unchanged; a protected value that cannot be opened (other user's key,
    // damaged text) raises an EErro.
    static QString Desproteger(const QString& aValor);
    static bool IsProtegido(const QString& aValor);

    // Key file: NOTIVO_CHAVE_ARQUIVO, else $XDG_CONFIG_HOME/notivo/notivo.chave (or ~/.config/...).
    static QString ArquivoChave();

private:
    static QByteArray Chave();
};
