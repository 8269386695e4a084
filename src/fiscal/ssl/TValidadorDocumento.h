#pragma once

#include <QString>

// Check digits of the Brazilian taxpayer numbers. The CNPJ check accepts the alphanumeric form
// (12 characters 0-9/A-Z and two numeric check digits), whose digits count as their value.
class TValidadorDocumento
{
public:
    // Empty text when valid, otherwise the reason.
    static QString ValidarCNPJ(const QString& aCNPJ);
    static QString ValidarCPF(const QString& aCPF);

    static bool IsCNPJValido(const QString& aCNPJ) { return ValidarCNPJ(aCNPJ).isEmpty(); }
    static bool IsCPFValido(const QString& aCPF) { return ValidarCPF(aCPF).isEmpty(); }

    // Only the decimal digits of a text ("12.345.678/0001-95" -> "12345678000195").
    static QString SoNumeros(const QString& aTexto);
};
