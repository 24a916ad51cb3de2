/*
 * A superclassed edit box that paints a placeholder over itself while empty, passes Enter to a
 * listener instead of the control, and hides itself on losing the focus empty. Its paint and
 * character handlers either do the work or clear handled so the system edit's own procedure runs.
 */
#include "ui/toolkit/EditEx.h"

HWND CEditExImpl::Create(HWND parent, const RECT& rect, DWORD style, UINT id, DWORD exStyle) {
    // The id travels in the menu parameter, as a child window's control id does.
    return CreateWithClass(GetWndClassInfo(), parent, &rect, nullptr, style, exStyle,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr);
}

void CEditEx::SetPlaceholder(const std::wstring& text, bool alwaysShow) {
    placeholder_ = text;
    alwaysShow_ = alwaysShow;
    if (GetHwnd()) ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

std::wstring CEditEx::GetText() const {
    if (!GetHwnd()) return std::wstring();
    int length = ::GetWindowTextLengthW(GetHwnd());
    // One extra character for the terminator GetWindowTextW writes; the string is then cut to what
    // was copied, so an empty box gives an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int copied = ::GetWindowTextW(GetHwnd(), &text[0], length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

bool CEditEx::ShowsPlaceholder() const {
    if (!GetHwnd() || placeholder_.empty() || ::GetWindowTextLengthW(GetHwnd()) != 0) return false;
    // An unfocused empty box shows the placeholder; a focused one does only when alwaysShow was
    // set.
    return ::GetFocus() != GetHwnd() || alwaysShow_;
}

LRESULT CEditEx::OnPaint(UINT, WPARAM, LPARAM, bool& handled) {
    if (!ShowsPlaceholder()) {
        handled = false;  // the edit paints itself
        return 0;
    }
    PaintPlaceholder();
    return 0;
}

void CEditEx::PaintPlaceholder() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(GetHwnd(), &paint);
    if (!dc) return;
    RECT client;
    ::GetClientRect(GetHwnd(), &client);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(GetHwnd(), WM_GETFONT, 0, 0));
    if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ previousFont = ::SelectObject(dc, font);
    int previousMode = ::SetBkMode(dc, TRANSPARENT);
    // The parent's WM_CTLCOLOREDIT brush fills the background, since OnEraseBackground skips
    // erasing and the placeholder is drawn transparently.
    HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageW(::GetParent(GetHwnd()), WM_CTLCOLOREDIT,
                                                           reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(GetHwnd())));
    if (brush) ::FillRect(dc, &client, brush);
    COLORREF previousColour = ::SetTextColor(dc, kPlaceholderColor);
    // DT_VCENTER without DT_SINGLELINE: the placeholder starts at the top left.
    ::DrawTextW(dc, placeholder_.c_str(), -1, &client, DT_VCENTER);
    ::SetTextColor(dc, previousColour);
    ::SetBkMode(dc, previousMode);
    ::SelectObject(dc, previousFont);
    ::EndPaint(GetHwnd(), &paint);
}

LRESULT CEditEx::OnChar(UINT, WPARAM wParam, LPARAM, bool& handled) {
    if (wParam != VK_RETURN) {
        handled = false;
        return 0;
    }
    // Enter never reaches the edit; without a listener it is simply dropped.
    if (enterListener_) enterListener_->OnEnter(GetHwnd());
    return 0;
}

LRESULT CEditEx::OnKillFocus(UINT, WPARAM, LPARAM, bool& handled) {
    if (GetText().empty()) ::ShowWindow(GetHwnd(), SW_HIDE);
    handled = false;  // the edit still hears of it
    return 0;
}
