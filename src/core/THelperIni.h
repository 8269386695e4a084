#pragma once

#include <QString>

// Settings in "String_Conexao.ini". Every call opens the file in the current working directory, reads or
// writes one value and closes it: nothing is cached, so a value written anywhere is seen by the next read.
// Sections and keys match without regard to letter case, as in Windows INI files. Booleans are 1/0.
// The secret keys (CONEXAO/Password, PARAMETROS/SMTP_KEY, SOFTWARE_HOUSE/HASH_CRT) are written protected
// (TProtecaoDados) and read back in clear; a plain value typed by hand is read as it stands.
class THelperIni
{
public:
    static QString doLeString(const QString& aSecao,
        const QString& aChave,
        const QString& aFile = QString(),
        const QString& aPadrao = QString());
    static int doLeInteger(
        const QString& aSecao, const QString& aChave, const QString& aFile = QString(), int aPadrao = 0);
    static bool doLeBoolean(
        const QString& aSecao, const QString& aChave, const QString& aFile = QString(), bool aPadrao = false);
    // Same as doLeString, but the file defaults to "VersaoServidor.ini".
    static QString doLeStringVersao(const QString& aSecao,
        const QString& aChave,
        const QString& aFile = QString(),
        const QString& aPadrao = QString());

    static void doGravaString(
        const QString& aSecao, const QString& aChave, const QString& aFile, const QString& aValor);
    static void doGravaInteger(const QString& aSecao, const QString& aChave, const QString& aFile, int aValor);
    static void doGravaBoolean(const QString& aSecao, const QString& aChave, const QString& aFile, bool aValor);

    static bool IsChaveSecreta(const QString& aSecao, const QString& aChave);
    // Full path of the file: aFile joined to the current working directory (an absolute aFile as given).
    static QString doCaminhoArquivo(const QString& aFile, const QString& aPadrao);

    // The raw stored text, without opening protected values (for tests and diagnostics).
    static bool doLeValorBruto(const QString& aSecao, const QString& aChave, const QString& aFile, QString& aValor);
};
