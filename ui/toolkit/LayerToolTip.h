// The single tool tip of a drawn window: one tool identified by the window,
// whose text changes with the control under the pointer.
#pragma once

#include <windows.h>

#include <string>

#include "base/WinHandle.h"

class CLayerToolTip {
public:
    // Shows, changes or removes the tool; creates the tool tip window on first use.
    void Update(HWND owner, bool show, const std::wstring& text);
    // Passes a mouse message of the owner to the tool tip (it shows on hover).
    void Relay(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);
    void Destroy();

    HWND Handle() const { return window_.get(); }
    const std::wstring& Text() const { return text_; }

private:
    bool EnsureWindow(HWND owner);

    win::UniqueWindow window_;
    std::wstring text_;
};
