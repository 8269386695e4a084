#include "TfrmUnidadeMedidaCadastro.h"

#include "THelperControles.h"
#include "core/EErro.h"
#include "registries/TServiceCadastro.h"

#include <QLineEdit>

TfrmUnidadeMedidaCadastro::TfrmUnidadeMedidaCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("UNIDADE DE MEDIDA"), aPai)
{
    setObjectName(QStringLiteral("frmUnidadeMedidaCadastro"));
    edtSigla = new QLineEdit(this);
    edtSigla->setObjectName(QStringLiteral("edtSigla"));
    edtSigla->setMaximumWidth(120);
    THelperControles::doMaiusculas(edtSigla);
    edtDescricao = new QLineEdit(this);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    edtDescricao->setMaxLength(60);
    THelperControles::doMaiusculas(edtDescricao);
    doAdicionaCampo(QStringLiteral("Sigla"), edtSigla);
    doAdicionaCampo(QStringLiteral("Descrição"), edtDescricao);
    doVincula(edtSigla, QStringLiteral("ID_UNIDADE"));
    doVincula(edtDescricao, QStringLiteral("UNIDADE"));
}

void TfrmUnidadeMedidaCadastro::showEvent(QShowEvent* aEvento)
{
    // The sigla addresses the row and products refer to it: an existing unit keeps its sigla.
    edtSigla->setReadOnly(!fInserindo);
    TfrmPadraoCadastro::showEvent(aEvento);
}

void TfrmUnidadeMedidaCadastro::doValidar()
{
    const QString sigla = edtSigla->text().trimmed();
    if (sigla.isEmpty())
        throw EErro(QStringLiteral("Informe a SIGLA !"));
    if (sigla.size() > 6)
        throw EErro(QStringLiteral("SIGLA deve possuir no máximo 6 letras !"));
    if (edtDescricao->text().trimmed().isEmpty())
        throw EErro(QStringLiteral("Informe a Descrição da UNIDADE DE MEDIDA !"));
}

void TfrmUnidadeMedidaCadastro::doGravar()
{
    TServiceCadastro::doGravarRegistro(
        dts, QStringLiteral("TB_UNIDADE"), QStringLiteral("ID_UNIDADE"), fInserindo, false);
}
