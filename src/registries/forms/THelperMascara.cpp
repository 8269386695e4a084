#include "THelperMascara.h"

#include "fiscal/ssl/TValidadorDocumento.h"
#include "fiscal/xml/TValidadorIE.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
bool digito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool letra(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

// Lays the characters over a pattern ('#' takes one); a separator is written only when more follows.
QString padrao(const QString& aValor, const QString& aPadrao)
{
    QString r;
    int i = 0;
    for (const QChar p : aPadrao) {
        if (i >= aValor.size())
            break;
        if (p == QLatin1Char('#'))
            r += aValor.at(i++);
        else
            r += p;
    }
    return r + aValor.mid(i);
}

bool temLetra(const QString& aValor)
{
    for (const QChar c : aValor)
        if (letra(c))
            return true;
    return false;
}
} // namespace

int THelperMascara::doTamanho(TMascara aMascara)
{
    switch (aMascara) {
    case TMascara::tmCnpj:
    case TMascara::tmCnpjCpf:
    case TMascara::tmFone:
        return 14;
    case TMascara::tmCpf:
        return 11;
    case TMascara::tmCep:
        return 8;
    case TMascara::tmIE:
        return 14;
    default:
        return 0;
    }
}

bool THelperMascara::IsSignificativo(TMascara aMascara, QChar aCaractere)
{
    const QChar c = aCaractere.toUpper();
    switch (aMascara) {
    case TMascara::tmCnpj:
    case TMascara::tmCnpjCpf:
        return digito(c) || letra(c);
    case TMascara::tmIE:
        return digito(c) || letra(c);
    case TMascara::tmDigitos:
    case TMascara::tmCpf:
    case TMascara::tmCep:
    case TMascara::tmFone:
        return digito(c);
    default:
        return true;
    }
}

QString THelperMascara::doLimpa(TMascara aMascara, const QString& aTexto)
{
    switch (aMascara) {
    case TMascara::tmTexto:
        return aTexto;
    case TMascara::tmMaiusculas:
        return aTexto.toUpper();
    case TMascara::tmMinusculas:
        return aTexto.toLower();
    case TMascara::tmEmail:
        return aTexto.trimmed().toLower();
    case TMascara::tmIE: {
        const QString t = aTexto.trimmed().toUpper();
        if (QStringLiteral("ISENTO").startsWith(t) && !t.isEmpty() && letra(t.at(0)) && t != QLatin1String("P"))
            return t; // typing ISENTO letter by letter
        QString r;
        for (const QChar c : t)
            if (digito(c) || (r.isEmpty() && c == QLatin1Char('P')))
                r += c;
        return r.left(doTamanho(aMascara));
    }
    default:
        break;
    }
    QString r;
    for (const QChar c : aTexto)
        if (IsSignificativo(aMascara, c))
            r += c.toUpper();
    if (aMascara == TMascara::tmCnpj || aMascara == TMascara::tmCnpjCpf) {
        // The last two characters of a CNPJ are check digits: a letter there is a typing slip, not kept.
        if (r.size() > 12) {
            QString dv;
            for (const QChar c : r.mid(12))
                if (digito(c))
                    dv += c;
            r = r.left(12) + dv;
        }
    }
    return doTamanho(aMascara) > 0 ? r.left(doTamanho(aMascara)) : r;
}

QString THelperMascara::doFormata(TMascara aMascara, const QString& aValor)
{
    switch (aMascara) {
    case TMascara::tmCnpj:
        return padrao(aValor, QStringLiteral("##.###.###/####-##"));
    case TMascara::tmCpf:
        return padrao(aValor, QStringLiteral("###.###.###-##"));
    case TMascara::tmCnpjCpf:
        return aValor.size() > 11 || temLetra(aValor) ? padrao(aValor, QStringLiteral("##.###.###/####-##"))
                                                      : padrao(aValor, QStringLiteral("###.###.###-##"));
    case TMascara::tmCep:
        return padrao(aValor, QStringLiteral("#####-###"));
    case TMascara::tmFone:
        switch (aValor.size()) {
        case 8:
            return padrao(aValor, QStringLiteral("####-####"));
        case 9:
            return padrao(aValor, QStringLiteral("#####-####"));
        case 10:
            return padrao(aValor, QStringLiteral("(##) ####-####"));
        case 11:
            return aValor.startsWith(QLatin1String("0")) ? padrao(aValor, QStringLiteral("####-###-####"))
                                                         : padrao(aValor, QStringLiteral("(##) #####-####"));
        default:
            return aValor;
        }
    default:
        return aValor;
    }
}

bool THelperMascara::IsEmailValido(const QString& aEmail)
{
    // One address: something@domain.tld, no spaces, the domain made of labels separated by dots.
    static const QRegularExpression forma(QStringLiteral(
        R"(^[a-z0-9!#$%&'*+/=?^_`{|}~.-]+@[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*\.[a-z]{2,}$)"));
    const QString e = aEmail.trimmed().toLower();
    if (e.startsWith(QLatin1Char('.')) || e.contains(QLatin1String("..")) || e.contains(QLatin1String(".@")))
        return false;
    return forma.match(e).hasMatch();
}

QString THelperMascara::doValida(TMascara aMascara, const QString& aValor, const QString& aRotulo, const QString& aUF)
{
    switch (aMascara) {
    case TMascara::tmCnpj:
        return TValidadorDocumento::IsCNPJValido(aValor)
            ? QString()
            : QStringLiteral("%1 inválido: confira os 14 caracteres, os dois últimos são dígitos verificadores !")
                  .arg(aRotulo);
    case TMascara::tmCpf:
        return TValidadorDocumento::IsCPFValido(aValor)
            ? QString()
            : QStringLiteral("%1 inválido: confira os 11 dígitos, os dois últimos são dígitos verificadores !")
                  .arg(aRotulo);
    case TMascara::tmCnpjCpf:
        if (aValor.size() == 11 && !temLetra(aValor))
            return TValidadorDocumento::IsCPFValido(aValor)
                ? QString()
                : QStringLiteral("%1 inválido: o CPF não confere com seus dígitos verificadores !").arg(aRotulo);
        if (aValor.size() == 14)
            return TValidadorDocumento::IsCNPJValido(aValor)
                ? QString()
                : QStringLiteral("%1 inválido: o CNPJ não confere com seus dígitos verificadores !").arg(aRotulo);
        return QStringLiteral("%1 inválido: informe o CPF (11 dígitos) ou o CNPJ (14 caracteres) !").arg(aRotulo);
    case TMascara::tmCep:
        return aValor.size() == 8 ? QString() : QStringLiteral("%1 deve possuir 8 dígitos !").arg(aRotulo);
    case TMascara::tmFone:
        return aValor.size() >= 10 && aValor.size() <= 14
            ? QString()
            : QStringLiteral("%1 inválido: informe o DDD e o número (10 ou 11 dígitos) !").arg(aRotulo);
    case TMascara::tmIE:
        if (TValidadorIE::IsIEValida(aValor, aUF))
            return QString();
        return aUF.isEmpty() ? QStringLiteral("%1 inválida !").arg(aRotulo)
                             : QStringLiteral("%1 inválida para a UF %2 !").arg(aRotulo, aUF);
    case TMascara::tmEmail: {
        const QStringList enderecos = aValor.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& e : enderecos)
            if (!IsEmailValido(e))
                return QStringLiteral("%1 inválido: \"%2\". Informe no formato nome@empresa.com.br !")
                    .arg(aRotulo, e.trimmed());
        return enderecos.isEmpty() ? QStringLiteral("%1 inválido !").arg(aRotulo) : QString();
    }
    default:
        return QString();
    }
}
