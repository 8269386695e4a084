#include "TConsultasOnline.h"

#include "core/THelperSystem.h"

std::function<bool()> TConsultasOnline::fPossuiInternet
    = [] { return THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()); };
