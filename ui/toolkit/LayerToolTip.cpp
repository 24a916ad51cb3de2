/*
 * Manages one tooltips_class32 window per drawn window. EnsureWindow creates it lazily after
 * registering the common control classes. Update removes the single tool, which is keyed by the
 * owner's handle, and adds it again whenever the text changes. Relay forwards the owner's mouse
 * messages so the tool tip can track hovering, and Destroy drops the window and the remembered
 * text.
 */
#include "ui/toolkit/LayerToolTip.h"

#include <commctrl.h>

#include "base/SystemLibrary.h"

namespace {

// comctl32 is not a known DLL: its window classes are registered from the
// system directory's copy, once.
void RegisterToolTipClass() {
    // The static initialiser runs once per process, and a failed registration is not retried.
    static const bool registered = [] {
        using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        auto init = win::SystemFunction<InitCommonControlsExFn>(L"comctl32.dll", "InitCommonControlsEx");
        INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
        return init && init(&controls);
    }();
    (void)registered;
}

UINT ToolInfoSize() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ::GetVersionExW(&version);
#pragma GCC diagnostic pop
    // The tool structure size depends on the system's major version: above 5 gives 48, otherwise
    // 44.
    return version.dwMajorVersion > 5 ? 48 : 44;
}

}  // namespace

bool CLayerToolTip::EnsureWindow(HWND owner) {
    if (window_) return true;
    RegisterToolTipClass();
    window_.reset(::CreateWindowExW(WS_EX_TOPMOST, L"tooltips_class32", nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr));
    if (!window_) return false;
    ::SendMessageW(window_.get(), TTM_SETMAXTIPWIDTH, 0, 300);
    ::SendMessageW(window_.get(), TTM_ACTIVATE, TRUE, 0);
    return true;
}

static void FillToolInfo(HWND owner, TOOLINFOW& info) {
    info = {};
    info.cbSize = ToolInfoSize();
    info.uFlags = TTF_IDISHWND;
    // The tool is the owner window itself (TTF_IDISHWND with the handle as uId), and hwnd holds
    // the owner's parent.
    info.hwnd = ::GetParent(owner);
    info.uId = reinterpret_cast<UINT_PTR>(owner);
}

void CLayerToolTip::Update(HWND owner, bool show, const std::wstring& text) {
    if (!EnsureWindow(owner)) return;
    TOOLINFOW info;
    FillToolInfo(owner, info);
    if (!show) {
        ::SendMessageW(window_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        // Clearing the text means the next show re-adds the tool even with the same text.
        text_.clear();
        return;
    }
    // Unchanged text sends no messages at all.
    if (text == text_) return;
    // The text is stored before lpszText points into it, so the pointer refers to the member's
    // buffer.
    text_ = text;
    ::SendMessageW(window_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    info.lpszText = const_cast<wchar_t*>(text_.c_str());
    ::SendMessageW(window_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CLayerToolTip::Relay(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window_) return;
    MSG msg = {};
    msg.hwnd = owner;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    ::SendMessageW(window_.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void CLayerToolTip::Destroy() {
    window_.reset();
    text_.clear();
}
