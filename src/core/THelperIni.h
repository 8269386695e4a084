#pragma once

#include <QString>

// Settings in "String_Conexao.ini", in the current working directory. Every call sees the file as it is on
// disk: a value written anywhere (by this program, another one or by hand) is seen by the next read. The file
// is parsed again only when it changed (its identity, size or times on disk), so reads in hot paths cost a
// stat. Sections and keys match without regard to letter case, as in Windows INI files. Booleans are 1/0.
// Files in UTF-8 (with or without BOM), Windows-1252 or UTF-16 with BOM are read, and a write keeps the
// file's encoding and every line it does not change byte for byte; a file in none of these encodings is
// refused with a clear error (and never rewritten).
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
    // Several keys in one write: the file holds either all of them or none (as it was).
    struct TValor
    {
        QString Secao;
        QString Chave;
        QString Valor;
    };
    static void doGravaStrings(const QString& aFile, const QList<TValor>& aValores);
    static void doGravaInteger(const QString& aSecao, const QString& aChave, const QString& aFile, int aValor);
    static void doGravaBoolean(const QString& aSecao, const QString& aChave, const QString& aFile, bool aValor);

    static bool IsChaveSecreta(const QString& aSecao, const QString& aChave);
    // Full path of the file: aFile joined to the current working directory (an absolute aFile as given).
    static QString doCaminhoArquivo(const QString& aFile, const QString& aPadrao);

    // The raw stored text, without opening protected values (for tests and diagnostics).
    static bool doLeValorBruto(const QString& aSecao, const QString& aChave, const QString& aFile, QString& aValor);
};
