#include "TGrupoOpcoes.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TGrupoOpcoes::TGrupoOpcoes(const QString& aTitulo, int aColunas, QWidget* aPai)
    : QGroupBox(aTitulo, aPai)
    , fGrupo(new QButtonGroup(this))
    , fLayout(new QGridLayout(this))
    , fColunas(std::max(1, aColunas))
{
}

void TGrupoOpcoes::doAdiciona(const QString& aCaption, const QVariant& aValor)
{
    const int i = static_cast<int>(fValores.size());
    auto* opcao = new QRadioButton(aCaption, this);
    fGrupo->addButton(opcao, i);
    fLayout->addWidget(opcao, i / fColunas, i % fColunas);
    fValores << aValor;
}

QVariant TGrupoOpcoes::Valor() const
{
    const int i = fGrupo->checkedId();
    return i >= 0 ? fValores.at(i) : QVariant();
}

void TGrupoOpcoes::SetValor(const QVariant& aValor)
{
    for (int i = 0; i < fValores.size(); ++i) {
        if (fValores.at(i).toString() == aValor.toString()) {
            fGrupo->button(i)->setChecked(true);
            return;
        }
    }
    fGrupo->setExclusive(false);
    for (QAbstractButton* b : fGrupo->buttons())
        b->setChecked(false);
    fGrupo->setExclusive(true);
}

int TGrupoOpcoes::ItemIndex() const { return fGrupo->checkedId(); }
