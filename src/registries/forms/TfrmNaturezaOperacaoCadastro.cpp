#include "TfrmNaturezaOperacaoCadastro.h"

#include "THelperControles.h"
#include "core/EErro.h"
#include "registries/TServiceCadastro.h"

#include <QPlainTextEdit>

TfrmNaturezaOperacaoCadastro::TfrmNaturezaOperacaoCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("NATUREZA DA OPERAÇÃO"), aPai)
{
    setObjectName(QStringLiteral("frmNaturezaOperacaoCadastro"));
    mmoDescricao = new QPlainTextEdit(this);
    mmoDescricao->setObjectName(QStringLiteral("mmoDescricao"));
    mmoDescricao->setFixedHeight(90);
    THelperControles::doMaiusculas(mmoDescricao);
    doAdicionaCampo(QStringLiteral("Descrição"), mmoDescricao);
    doVincula(mmoDescricao, QStringLiteral("DESCRICAO"));
}

void TfrmNaturezaOperacaoCadastro::doValidar()
{
    if (mmoDescricao->toPlainText().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a DESCRIÇÃO !"));
}

void TfrmNaturezaOperacaoCadastro::doGravar()
{
    TServiceCadastro::doGravarRegistro(
        dts, QStringLiteral("TB_NATOPERACAO"), QStringLiteral("ID_NATOPERACAO"), fInserindo, true);
}
