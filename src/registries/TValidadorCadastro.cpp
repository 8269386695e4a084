#include "TValidadorCadastro.h"

#include "data/TClientDataSet.h"
#include "fiscal/ssl/TValidadorDocumento.h"
#include "fiscal/xml/TNFeRegrasNegocio.h"
#include "fiscal/xml/TValidadorIE.h"

QString TValidadorCadastro::doSoDigitos(const QString& aTexto) { return TValidadorDocumento::SoNumeros(aTexto); }

QString TValidadorCadastro::doDocumento(const QString& aTexto)
{
    QString r;
    for (const QChar c : aTexto)
        if (c.unicode() < 128 && c.isLetterOrNumber())
            r += c.toUpper();
    return r;
}

QString TValidadorCadastro::doVerificaDocumento(const QString& aDocumento)
{
    const QString d = doDocumento(aDocumento);
    if (d.size() == 14)
        return TValidadorDocumento::IsCNPJValido(d)
            ? QString()
            : QStringLiteral("CNPJ \"%1\" inválido: %2 !")
                  .arg(aDocumento.trimmed(), TValidadorDocumento::ValidarCNPJ(d));
    if (d.size() == 11)
        return TValidadorDocumento::IsCPFValido(d)
            ? QString()
            : QStringLiteral("CPF \"%1\" inválido: %2 !").arg(aDocumento.trimmed(), TValidadorDocumento::ValidarCPF(d));
    return QStringLiteral("CNPJ/CPF deve possuir 14 ou 11 dígitos !");
}

QString TValidadorCadastro::doVerificaIE(const QString& aIE, const QString& aUF)
{
    const QString ie = aIE.trimmed();
    if (ie.isEmpty() || ie.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0)
        return QString();
    if (!IsUFValida(aUF))
        return QStringLiteral("Informe a UF para conferir a Inscrição Estadual !");
    if (!TValidadorIE::IsIEValida(ie, aUF.trimmed().toUpper()))
        return QStringLiteral("Inscrição Estadual \"%1\" inválida para a UF %2 !").arg(ie, aUF.trimmed().toUpper());
    return QString();
}

bool TValidadorCadastro::IsUFValida(const QString& aUF)
{
    return TNFeRegrasNegocio::CodigoUF(aUF) > 0 || aUF.trimmed().compare(QLatin1String("EX"), Qt::CaseInsensitive) == 0;
}

QString TValidadorCadastro::doVerificaMunicipio(const QString& aCodigo, const QString& aUF)
{
    bool ok = false;
    const qint64 codigo = aCodigo.trimmed().toLongLong(&ok);
    if (!ok || !TNFeRegrasNegocio::IsCodigoMunicipioValido(codigo))
        return QStringLiteral("Código IBGE \"%1\" inválido !").arg(aCodigo.trimmed());
    const int uf = TNFeRegrasNegocio::CodigoUF(aUF);
    if (uf > 0 && codigo != 9999999 && codigo / 100000 != uf)
        return QStringLiteral("Código IBGE \"%1\" não pertence à UF %2 !")
            .arg(aCodigo.trimmed(), aUF.trimmed().toUpper());
    return QString();
}

void TValidadorCadastro::doAjustaCaixa(TClientDataSet& aCDS,
    std::initializer_list<const char*> aMaiusculas,
    std::initializer_list<const char*> aMinusculas)
{
    auto ajusta = [&aCDS](const char* aCampo, bool aMaiuscula) {
        TField* f = aCDS.FindField(QLatin1String(aCampo));
        if (!f || f->IsNull())
            return;
        const QString atual = f->AsString();
        const QString novo = aMaiuscula ? atual.toUpper() : atual.toLower();
        if (novo != atual)
            f->SetValue(novo);
    };
    for (const char* c : aMaiusculas)
        ajusta(c, true);
    for (const char* c : aMinusculas)
        ajusta(c, false);
}
