// Window styles of the drawn windows. The extended style of the traits also
// selects how a window class composes: plain (WM_PAINT) or layered
// (UpdateLayeredWindow with per-pixel alpha) when it has WS_EX_LAYERED.
#pragma once

#include <windows.h>

template <DWORD Style, DWORD ExStyle>
struct CLayerWinTraits {
    static constexpr DWORD kStyle = Style;
    static constexpr DWORD kExStyle = ExStyle;
    static constexpr bool kLayered = (ExStyle & WS_EX_LAYERED) != 0;
};

// WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX
constexpr DWORD kLayerPopupStyle = 0x86020000;
using CLayerPopupTraits = CLayerWinTraits<kLayerPopupStyle, 0>;
using CLayeredPopupTraits = CLayerWinTraits<kLayerPopupStyle, WS_EX_LAYERED>;
