// The messages between a retention window, the input window it hosts and the
// main window.
#pragma once

#include <windows.h>

#include "ui/toolkit/LayerMessages.h"

// An input window's request succeeded: its host shows the result. wParam, from
// the phone window: 1 when an auto-login token was saved, else 0; lParam 0.
constexpr UINT WM_INPUT_DONE = WM_USER + 220;  // 0x4DC

// WM_WND_RESULT's wParam from a retention window (lParam 0): the user is done
// with it and the program ends.
constexpr WPARAM kRetentionWindowResult = 2;
