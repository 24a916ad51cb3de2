/*
 * Helpers the input windows use to create their edit boxes with the shared interface font and to
 * show them.
 */
#include "ui/screens/InputWndBase.h"

#include "ui/toolkit/FontChooser.h"

namespace input_window {

bool CreateEdit(CEditEx& edit, HWND parent, const RECT& rect, int maxChars) {
    // On failure no font or limit is set and the caller gets false.
    if (!edit.Create(parent, rect, kEditStyle, kEditId)) return false;
    ::SendMessageW(edit.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontChooser::Instance()->GetFont()), TRUE);
    ::SendMessageW(edit.GetHwnd(), EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    return true;
}

void ShowEdit(CEditEx& edit) {
    // An edit that was never created is skipped.
    if (!edit.GetHwnd()) return;
    ::ShowWindow(edit.GetHwnd(), SW_SHOWNA);
    ::SetFocus(edit.GetHwnd());
}

}  // namespace input_window
