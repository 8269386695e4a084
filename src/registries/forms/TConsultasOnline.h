#pragma once

#include "registries/TConsultaCep.h"
#include "registries/THelperRequestPadrao.h"

#include <functional>

// The online lookups of the emitter and client windows (replaceable, so the windows can be driven without
// a network): postal code, company by CNPJ, the maker's mail settings, and the internet check before them.
struct TConsultasOnline
{
    static inline std::function<void(const QString&, TConsultaCep::TEndereco&)> fConsultaCep
        = &TConsultaCep::DoConsultaCEP;
    static inline std::function<TDadosEmpresa(const QString&, bool)> fConsultaEmpresa
        = &THelperRequestPadrao::RequestCnpjApi;
    static inline std::function<TConfigSmtp()> fConsultaSmtp = &THelperRequestPadrao::doRequestSmtp;
    static std::function<bool()> fPossuiInternet;
};
