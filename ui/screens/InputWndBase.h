// The common part of the two input windows that retention windows host: an
// owned drawn pop-up laid over the host's content, real edit boxes shown when
// their drawn frame is clicked, an error label that the network library's
// replies may change from their own thread, and the hand-over to the host.
#pragma once

#include <windows.h>

#include <string>

#include "netlib/include/HttpInterfaces.h"
#include "ui/screens/TipLabel.h"
#include "ui/toolkit/EditEx.h"
#include "ui/toolkit/LayerWindowBase.h"

class CLayerLabelCtrl;

namespace input_window {

// The edits' style: child, clip siblings and children, automatic horizontal
// scroll; not visible until their frame is clicked.
constexpr DWORD kEditStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | ES_AUTOHSCROLL;
constexpr UINT kEditId = 2000;

// Creates `edit` in `parent` with the interface font and a text limit.
bool CreateEdit(CEditEx& edit, HWND parent, const RECT& rect, int maxChars);
// Shows `edit` without activating anything and gives it the focus.
void ShowEdit(CEditEx& edit);

}  // namespace input_window

template <class Screen>
class CInputWndBase : public CLayerWindowBase<Screen>, public IHttpTaskCallback {
public:
    using LayerBase = CLayerWindowBase<Screen>;
    using InputBase = CInputWndBase;

    // Creates the window owned by `owner` at screen position (6, 0), (width - 6)
    // x height; it shows itself without activation once built. `notifyMessage`
    // goes to the owner when a request succeeded. Null on failure.
    HWND Create(HWND owner, UINT notifyMessage, int width, int height) {
        owner_ = owner;
        notifyMessage_ = notifyMessage;
        RECT rect = {6, 0, width, height};
        return LayerBase::Create(owner, &rect);
    }
    void DestroyWnd() {
        if (this->IsWindow()) ::DestroyWindow(this->GetHwnd());
    }

    // The error label: when `show`, sets `text` and shows it, else hides it.
    // Safe from any thread.
    void ShowTip(bool show, const std::wstring& text) { tip_.Request(show, text); }

    BEGIN_MSG_MAP(CInputWndBase)
        CHAIN_MSG_MAP(LayerBase)
        MESSAGE_HANDLER(CTipLabel::kApplyMessage, OnApplyTip)
    END_MSG_MAP()

    // The window lies over its host's content: a press on its background must
    // not drag it away from the host, which the user moves by its header.
    CInputWndBase() { this->SetDraggable(false); }

protected:
    void AttachTip(CLayerLabelCtrl* label) { tip_.Attach(label, this->GetHwnd()); }
    void DetachTip() { tip_.Detach(); }
    void ShowBuiltWindow() { ::ShowWindow(this->GetHwnd(), SW_SHOWNA); }
    void NotifyHost(WPARAM wParam) {
        if (owner_) ::PostMessageW(owner_, notifyMessage_, wParam, 0);
    }

private:
    LRESULT OnApplyTip(UINT, WPARAM, LPARAM, bool&) {
        tip_.Apply();
        return 0;
    }

    HWND owner_ = nullptr;
    UINT notifyMessage_ = 0;
    CTipLabel tip_;
};
