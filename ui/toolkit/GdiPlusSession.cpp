/*
 * Starts and ends GDI+ through the bound table; a nonzero token means started, so Start repeats
 * harmlessly and Shutdown acts only once.
 */
#include "ui/toolkit/GdiPlusSession.h"

#include "ui/toolkit/GdiPlusApi.h"

namespace gdip {

bool CGdiPlusSession::Start() {
    if (token_ != 0) return true;
    if (!Flat().Startup || !Flat().Shutdown) return false;
    StartupInput input;
    ULONG_PTR token = 0;
    if (Flat().Startup(&token, &input, nullptr) != kOk) return false;
    token_ = token;
    return true;
}

void CGdiPlusSession::Shutdown() {
    if (token_ == 0) return;
    Flat().Shutdown(token_);
    token_ = 0;
}

}  // namespace gdip
