#pragma once

#include "EErro.h"

// A refused value: the message the user reads and the column it belongs to, so that a window can put the
// focus on the control of that column (a column the window does not show leaves the focus where it is).
class ERecusaCampo : public EErro
{
public:
    ERecusaCampo(const QString& aMensagem, const QString& aCampo)
        : EErro(aMensagem, TTipoErro::teCampo, 0, aCampo)
        , Campo(aCampo)
    {
    }
    QString Campo;
};
