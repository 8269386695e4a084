#include "TContingenciaNfe.h"

#include "core/THelperIni.h"

#include <QHash>

namespace {

const QString kSecao = QStringLiteral("CONTINGENCIA");

QString Chave(const char* aNome, int aIdEmpresa)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(aNome)).arg(aIdEmpresa);
}

} // namespace

QString TContingenciaNfe::SvcDaUF(const QString& aUF)
{
    // The states served by SVC-RS; every other state's contingency is SVC-AN.
    static const QStringList svcRS = { QStringLiteral("AM"), QStringLiteral("BA"), QStringLiteral("GO"),
        QStringLiteral("MA"), QStringLiteral("MS"), QStringLiteral("MT"), QStringLiteral("PE"), QStringLiteral("PR") };
    static const QStringList svcAN = { QStringLiteral("AC"), QStringLiteral("AL"), QStringLiteral("AP"),
        QStringLiteral("CE"), QStringLiteral("DF"), QStringLiteral("ES"), QStringLiteral("MG"), QStringLiteral("PA"),
        QStringLiteral("PB"), QStringLiteral("PI"), QStringLiteral("RJ"), QStringLiteral("RN"), QStringLiteral("RO"),
        QStringLiteral("RR"), QStringLiteral("RS"), QStringLiteral("SC"), QStringLiteral("SE"), QStringLiteral("SP"),
        QStringLiteral("TO") };
    const QString uf = aUF.trimmed().toUpper();
    if (svcRS.contains(uf))
        return QStringLiteral("SVC-RS");
    if (svcAN.contains(uf))
        return QStringLiteral("SVC-AN");
    return QString();
}

TpcnTipoEmissao TContingenciaNfe::FormaDaUF(const QString& aUF)
{
    const QString svc = SvcDaUF(aUF);
    return svc == QLatin1String("SVC-RS") ? teSVCRS : svc == QLatin1String("SVC-AN") ? teSVCAN : teNormal;
}

QString TContingenciaNfe::NomeDaForma(TpcnTipoEmissao aForma)
{
    return aForma == teSVCAN ? QStringLiteral("SVC-AN") : aForma == teSVCRS ? QStringLiteral("SVC-RS") : QString();
}

QString TContingenciaNfe::NomeAutorizadora() const { return NomeDaForma(Forma); }

QString TContingenciaNfe::JustificativaPadrao(const QString& aUF)
{
    return QStringLiteral("Servico de autorizacao da SEFAZ %1 indisponivel").arg(aUF.trimmed().toUpper());
}

bool TContingenciaNfe::IsJustificativaValida(const QString& aJustificativa)
{
    const qsizetype n = aJustificativa.trimmed().size();
    return n >= 15 && n <= 256;
}

TContingenciaNfe TContingenciaNfe::doLer(int aIdEmpresa)
{
    TContingenciaNfe c;
    const QString forma = THelperIni::doLeString(kSecao, Chave("FORMA", aIdEmpresa)).trimmed();
    TpcnTipoEmissao f = teNormal;
    if (forma.isEmpty() || !DeCodigo(forma, f) || (f != teSVCAN && f != teSVCRS))
        return c;
    c.DhCont = QDateTime::fromString(THelperIni::doLeString(kSecao, Chave("DHCONT", aIdEmpresa)), Qt::ISODate);
    c.XJust = THelperIni::doLeString(kSecao, Chave("XJUST", aIdEmpresa)).trimmed();
    if (!c.DhCont.isValid() || !IsJustificativaValida(c.XJust))
        return c;
    c.Forma = f;
    return c;
}

void TContingenciaNfe::doEntrar(int aIdEmpresa, TpcnTipoEmissao aForma, const QDateTime& aDhCont, const QString& aXJust)
{
    // Seconds only: the document carries the entry time to the second.
    QDateTime dh = aDhCont;
    dh.setTime(QTime(dh.time().hour(), dh.time().minute(), dh.time().second()));
    THelperIni::doGravaString(kSecao, Chave("DHCONT", aIdEmpresa), QString(), dh.toString(Qt::ISODate));
    THelperIni::doGravaString(kSecao, Chave("XJUST", aIdEmpresa), QString(), aXJust.simplified());
    THelperIni::doGravaString(kSecao, Chave("FORMA", aIdEmpresa), QString(), QLatin1String(CodigoDe(aForma)));
    doZerarTimeouts(aIdEmpresa);
}

void TContingenciaNfe::doSair(int aIdEmpresa)
{
    THelperIni::doGravaString(kSecao, Chave("FORMA", aIdEmpresa), QString(), QString());
    THelperIni::doGravaString(kSecao, Chave("DHCONT", aIdEmpresa), QString(), QString());
    THelperIni::doGravaString(kSecao, Chave("XJUST", aIdEmpresa), QString(), QString());
    doZerarTimeouts(aIdEmpresa);
}

int TContingenciaNfe::doRegistrarTimeout(int aIdEmpresa)
{
    const int n = THelperIni::doLeInteger(kSecao, Chave("TIMEOUTS", aIdEmpresa)) + 1;
    THelperIni::doGravaInteger(kSecao, Chave("TIMEOUTS", aIdEmpresa), QString(), n);
    return n;
}

void TContingenciaNfe::doZerarTimeouts(int aIdEmpresa)
{
    if (THelperIni::doLeInteger(kSecao, Chave("TIMEOUTS", aIdEmpresa)) != 0)
        THelperIni::doGravaInteger(kSecao, Chave("TIMEOUTS", aIdEmpresa), QString(), 0);
}
