#include "TfrmCfopConsulta.h"

#include "TfrmCfopCadastro.h"
#include "registries/TServiceCfop.h"

TfrmCfopConsulta::TfrmCfopConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmCfopConsulta"));
    doDefineTitulo(QStringLiteral("CADASTRO - CFOP"), QStringLiteral("DIGITE O CFOP OU DESCRIÇÃO"));
    doDefineColunas({ { QStringLiteral("CFOP"), QStringLiteral("CFOP"), 80, Qt::AlignCenter },
        { QStringLiteral("DESCRICAO"), QStringLiteral("Descrição") },
        { QStringLiteral("TIPO"), QStringLiteral("Entrada/Saída"), 110, Qt::AlignCenter,
            [](const QVariant& v) {
                const QString t = v.toString().trimmed();
                return t == QLatin1String("E") ? QStringLiteral("Entrada")
                    : t == QLatin1String("S")  ? QStringLiteral("Saída")
                                               : t;
            } },
        { QStringLiteral("OPERACAO"), QStringLiteral("Operação UF"), 150, Qt::AlignCenter, [](const QVariant& v) {
             const QString t = v.toString().trimmed();
             return t == QLatin1String("D") ? QStringLiteral("Dentro do estado")
                 : t == QLatin1String("F")  ? QStringLiteral("Fora do estado")
                 : t == QLatin1String("E")  ? QStringLiteral("Exterior")
                                            : t;
         } } });
}

void TfrmCfopConsulta::doConsultar(const QString& aTermo)
{
    TServiceCfop::doConsultarCfop(aTermo, cdsRegistro, LimitePesquisa());
}

TfrmPadraoCadastro* TfrmCfopConsulta::doCriaCadastro() { return new TfrmCfopCadastro(cdsRegistro, this); }

void TfrmCfopConsulta::doExcluirRegistro()
{
    TServiceCfop::doExcluiCfop(cdsRegistro.FieldByName(QStringLiteral("CFOP")).AsInteger());
}

void TfrmCfopConsulta::cdsRegistroNewRecord(TClientDataSet& aCDS)
{
    aCDS.FieldByName(QStringLiteral("TIPO")).SetAsString(QStringLiteral("S"));
    aCDS.FieldByName(QStringLiteral("OPERACAO")).SetAsString(QStringLiteral("D"));
}
