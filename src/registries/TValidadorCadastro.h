#pragma once

#include <QString>
#include <initializer_list>

class TClientDataSet;

// Checks shared by the emitter, client and product registries (the windows and notivo-cli alike). Each
// answers an empty text when the value passes, otherwise the message shown to the user.
class TValidadorCadastro
{
public:
    // A CNPJ or CPF as typed ("12.345.678/0001-95") reduced to its letters and digits, upper case.
    static QString doDocumento(const QString& aTexto);
    // Check digits of a CNPJ (14 characters, alphanumeric form included) or CPF (11 digits).
    static QString doVerificaDocumento(const QString& aDocumento);
    // State registration by the state's rule; empty and "ISENTO" pass.
    static QString doVerificaIE(const QString& aIE, const QString& aUF);
    // IBGE municipality code: seven digits with a valid check digit, of the state given (when given).
    static QString doVerificaMunicipio(const QString& aCodigo, const QString& aUF);
    static bool IsUFValida(const QString& aUF);
    static QString doSoDigitos(const QString& aTexto);

    // Registry texts are stored in upper case, e-mail addresses and mail settings in lower case (the edit
    // controls convert while typing; this does the same for rows that come from elsewhere).
    static void doAjustaCaixa(TClientDataSet& aCDS,
        std::initializer_list<const char*> aMaiusculas,
        std::initializer_list<const char*> aMinusculas);
};
