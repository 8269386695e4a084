#pragma once

#include <QString>
#include <QVariant>

// A control whose value is not its text (a city chosen by name, a radio group): the edit window reads and
// writes it through these, and asks it whether what it holds is acceptable.
class iCampoValor
{
public:
    virtual ~iCampoValor() = default;
    virtual QVariant Valor() const = 0;
    virtual void SetValor(const QVariant& aValor) = 0;
    // Empty when the control's content is acceptable (checked after "required"), otherwise the reason.
    virtual QString doValida() const { return {}; }
};
