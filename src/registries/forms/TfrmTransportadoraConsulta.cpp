#include "TfrmTransportadoraConsulta.h"

#include "THelperMascara.h"
#include "TfrmTransportadoraCadastro.h"
#include "registries/TServiceTransportadora.h"

TfrmTransportadoraConsulta::TfrmTransportadoraConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmTransportadoraConsulta"));
    doDefineTitulo(
        QStringLiteral("CADASTRO - TRANSPORTADORA"), QStringLiteral("DIGITE O CNPJ OU RAZÃO SOCIAL DA TRANSPORTADORA"));
    doDefineColunas(
        { { QStringLiteral("ID_TRANSPORTADORA"), QStringLiteral("Código"), 90, Qt::AlignCenter,
              [](const QVariant& v) { return QStringLiteral("%1").arg(v.toLongLong(), 6, 10, QLatin1Char('0')); } },
            { QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("Razão Social") },
            { QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ"), 170, Qt::AlignLeft | Qt::AlignVCenter,
                [](const QVariant& v) {
                    return THelperMascara::doFormata(
                        TMascara::tmCnpjCpf, THelperMascara::doLimpa(TMascara::tmCnpjCpf, v.toString()));
                } },
            { QStringLiteral("EMAIL"), QStringLiteral("E-mail"), 240 } });
}

void TfrmTransportadoraConsulta::doConsultar(const QString& aTermo)
{
    TServiceTransportadora::doConsultar(aTermo, cdsRegistro, LimitePesquisa());
}

TfrmPadraoCadastro* TfrmTransportadoraConsulta::doCriaCadastro()
{
    return new TfrmTransportadoraCadastro(cdsRegistro, this);
}

void TfrmTransportadoraConsulta::doExcluirRegistro()
{
    TServiceTransportadora::doExcluir(cdsRegistro.FieldByName(QStringLiteral("ID_TRANSPORTADORA")).AsInteger());
}
