// An input window's error label. Replies change it on the network library's
// thread, but the label belongs to the window's thread: a change is stored
// under a lock and the window applies the latest one on its own thread (at
// once when the change comes from that thread, else when the posted
// kApplyMessage arrives). Texts are made displayable on the way in.
#pragma once

#include <windows.h>

#include <string>

#include "base/Locker.h"

class CLayerLabelCtrl;

class CTipLabel {
public:
    // Posted to the window to apply a change made on another thread.
    static constexpr UINT kApplyMessage = WM_USER + 221;
    static constexpr size_t kMaxChars = 256;

    // Window thread: the label to drive and the window it lives in.
    void Attach(CLayerLabelCtrl* label, HWND window);
    // Window thread, before the label goes: later changes are dropped.
    void Detach();

    // Any thread: shows `text` (a label without text stays hidden) or hides the label.
    void Request(bool show, const std::wstring& text);
    // Window thread: puts the latest request on the label.
    void Apply();

    // A text as the label shows it: line breaks and other control characters
    // become blanks, invisible direction and zero-width marks go, and at most
    // kMaxChars characters remain.
    static std::wstring Displayable(const std::wstring& text);

private:
    mutable _BaseModule::CCriticalSection lock_;
    CLayerLabelCtrl* label_ = nullptr;
    HWND window_ = nullptr;
    bool show_ = false;
    std::wstring text_;
};
