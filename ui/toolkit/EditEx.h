// The one real text box of the drawn windows: the system "EDIT" class,
// superclassed, with a grey placeholder while it is empty, Enter reported to a
// listener instead of typed, and hiding itself when it loses the focus empty.
#pragma once

#include <windows.h>

#include <string>

#include "ui/toolkit/WindowImpl.h"
#include "ui/toolkit/LayerWindowTraits.h"

// Receives Enter typed into a CEditEx.
class IEditEnterListener {
public:
    virtual void OnEnter(HWND edit) = 0;

protected:
    ~IEditEnterListener() = default;
};

// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
using CEditExTraits = CLayerWinTraits<0x56000000, 0>;

class CEditExImpl : public CWindowImplBase {
public:
    DECLARE_WND_SUPERCLASS(L"EDIT")

    // Creates the box as a child of `parent` with a control id.
    HWND Create(HWND parent, const RECT& rect, DWORD style = CEditExTraits::kStyle, UINT id = 0,
                DWORD exStyle = CEditExTraits::kExStyle);
};

class CEditEx : public CEditExImpl {
public:
    static constexpr COLORREF kPlaceholderColor = 0xD7D7D7;

    void SetPlaceholder(const std::wstring& text, bool alwaysShow = false);
    const std::wstring& GetPlaceholder() const { return placeholder_; }
    void SetEnterListener(IEditEnterListener* listener) { enterListener_ = listener; }
    std::wstring GetText() const;
    // True when the placeholder is what the box shows now.
    bool ShowsPlaceholder() const;

    BEGIN_MSG_MAP(CEditEx)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    END_MSG_MAP()

private:
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, bool&) { return 1; }
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnChar(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void PaintPlaceholder();

    std::wstring placeholder_;
    bool alwaysShow_ = false;
    IEditEnterListener* enterListener_ = nullptr;
};
