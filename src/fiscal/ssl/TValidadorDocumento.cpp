#include "TValidadorDocumento.h"

namespace {

bool TodosIguais(const QString& a)
{
    for (QChar c : a)
        if (c != a.at(0))
            return false;
    return true;
}

// Modulo-11 check digit over the given characters with weights cycling from 2 upwards (right to left)
// up to aPesoMaximo.
int DigitoModulo11(const QString& aBase, int aPesoMaximo)
{
    int soma = 0;
    int peso = 2;
    for (int i = aBase.size() - 1; i >= 0; --i) {
        soma += (aBase.at(i).unicode() - '0') * peso;
        peso = peso == aPesoMaximo ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

} // namespace

QString TValidadorDocumento::SoNumeros(const QString& aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    for (QChar c : aTexto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

QString TValidadorDocumento::ValidarCNPJ(const QString& aCNPJ)
{
    const QString cnpj = aCNPJ.trimmed().toUpper();
    if (cnpj.size() != 14)
        return QStringLiteral("CNPJ deve ter 14 caracteres");
    for (int i = 0; i < 14; ++i) {
        const QChar c = cnpj.at(i);
        const bool digito = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letra = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
        if (!(digito || (letra && i < 12)))
            return QStringLiteral("CNPJ contém caracteres inválidos");
    }
    if (TodosIguais(cnpj))
        return QStringLiteral("CNPJ inválido");
    const int dv1 = DigitoModulo11(cnpj.left(12), 9);
    const int dv2 = DigitoModulo11(cnpj.left(12) + QChar('0' + dv1), 9);
    if (cnpj.at(12).unicode() - '0' != dv1 || cnpj.at(13).unicode() - '0' != dv2)
        return QStringLiteral("Dígito verificador do CNPJ inválido");
    return {};
}

QString TValidadorDocumento::ValidarCPF(const QString& aCPF)
{
    const QString cpf = aCPF.trimmed();
    if (cpf.size() != 11 || SoNumeros(cpf).size() != 11)
        return QStringLiteral("CPF deve ter 11 dígitos");
    if (TodosIguais(cpf))
        return QStringLiteral("CPF inválido");
    const int dv1 = DigitoModulo11(cpf.left(9), 11);
    const int dv2 = DigitoModulo11(cpf.left(9) + QChar('0' + dv1), 11);
    if (cpf.at(9).unicode() - '0' != dv1 || cpf.at(10).unicode() - '0' != dv2)
        return QStringLiteral("Dígito verificador do CPF inválido");
    return {};
}
