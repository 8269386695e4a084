#pragma once

#include "core/EErro.h"

#include <QString>
#include <functional>

// The text of the error an action raises; empty when it raises none.
inline QString MensagemDaAcao(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const std::exception& e) {
        return MensagemDe(e);
    }
    return QString();
}
