// Private window messages of the drawn windows.
#pragma once

#include <windows.h>

#include "base/InstanceMutex.h"  // WM_ACTIVATE_MAIN (0x1400), shared with start-up

// Repaint request: wParam 0, lParam a heap RECT* (client coordinates) that the
// receiver deletes, or null for the whole window.
constexpr UINT WM_LAYER_INVALIDATE = 0x3400;
// A screen tells its notify window how it ended: wParam result code, lParam detail.
constexpr UINT WM_WND_RESULT = WM_USER + 100;  // 0x464
// An animation control that stopped at its end: wParam the control id.
constexpr UINT WM_LAYER_ANIMATION_END = 0x3402;
