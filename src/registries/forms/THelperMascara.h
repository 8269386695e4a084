#pragma once

#include <QString>

// What an edit field holds, which fixes how typed or pasted text is kept, shown and checked.
enum class TMascara {
    tmTexto, // as typed
    tmMaiusculas, // upper case while typing (registry texts)
    tmMinusculas, // lower case while typing
    tmDigitos, // digits only
    tmCnpj, // 14 characters: 12 digits or letters (alphanumeric CNPJ) + 2 check digits
    tmCpf, // 11 digits
    tmCnpjCpf, // CPF up to 11 digits, CNPJ beyond or with a letter
    tmCep, // 8 digits
    tmFone, // 6 to 14 digits, DDD included
    tmIE, // state registration: digits (SP rural producer: a leading P), or ISENTO
    tmEmail // lower case, one address or several separated by ";"
};

// Keeping, showing and checking the values of masked fields, apart from any widget: a field keeps only
// the significant characters ("01310-100" -> "01310100") and shows them formatted ("01310-100").
class THelperMascara
{
public:
    // The value kept for a text typed or pasted with or without punctuation, cut to the mask's size.
    static QString doLimpa(TMascara aMascara, const QString& aTexto);
    // The value as shown (partial values formatted as far as they go).
    static QString doFormata(TMascara aMascara, const QString& aValor);
    // Most significant characters the mask keeps (0: no limit of its own).
    static int doTamanho(TMascara aMascara);
    // Is the character kept by the mask (for the cursor position while formatting)?
    static bool IsSignificativo(TMascara aMascara, QChar aCaractere);
    // Check of a kept, non-empty value: empty when valid, otherwise the reason, naming the field
    // (aRotulo) as the user sees it. aUF is the state of the address, for the state registration.
    static QString doValida(TMascara aMascara, const QString& aValor, const QString& aRotulo, const QString& aUF = {});

    static bool IsEmailValido(const QString& aEmail);
};
