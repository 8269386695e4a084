#pragma once

#include "iCampoValor.h"

#include <QGroupBox>
#include <QVariant>

class QButtonGroup;
class QGridLayout;

// A radio group bound to one column: each item carries the value it stores.
class TGrupoOpcoes : public QGroupBox, public iCampoValor
{
    Q_OBJECT
public:
    TGrupoOpcoes(const QString& aTitulo, int aColunas, QWidget* aPai = nullptr);
    void doAdiciona(const QString& aCaption, const QVariant& aValor);
    QVariant Valor() const override;
    void SetValor(const QVariant& aValor) override;
    int ItemIndex() const;

private:
    QButtonGroup* fGrupo;
    QGridLayout* fLayout;
    QList<QVariant> fValores;
    int fColunas;
};
