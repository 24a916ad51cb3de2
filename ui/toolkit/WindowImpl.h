// Binds C++ window objects to their HWNDs: one window class per C++ class,
// registered on first creation; an HWND-to-object lookup; message maps that
// read as a table of message and handler, chain to the base class's map and
// fall back to the previous window procedure (DefWindowProcW, or the system
// procedure of a superclassed control).
//
// A window class writes its map like this:
//
//   BEGIN_MSG_MAP(CMyWnd)
//       CHAIN_MSG_MAP(CLayerWindowBase<CMyWnd>)
//       MESSAGE_HANDLER(WM_CLOSE, OnClose)
//       COMMAND_ID_HANDLER(1004, OnCloseButton)
//   END_MSG_MAP()
//
//   LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
//   LRESULT OnCloseButton(WORD notifyCode, WORD id, HWND control, bool& handled);
//
// A handler is entered with `handled` true; clearing it passes the message on.
#pragma once

#include <windows.h>

// How a window class is registered: a fixed name, or a generated one; for a
// superclass, the system class it copies.
struct WindowClassInfo {
    const wchar_t* fixedName = nullptr;
    const wchar_t* superclassOf = nullptr;
    UINT style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    ATOM atom = 0;
    WNDPROC superclassProc = nullptr;
    wchar_t generatedName[32] = {};

    // Registers the class once per process with `windowProc` in front; the
    // atom, or 0 on failure.
    ATOM Register(WNDPROC windowProc);
    const wchar_t* Name() const { return fixedName ? fixedName : generatedName; }
};

class CWindowImplBase {
public:
    CWindowImplBase() = default;
    CWindowImplBase(const CWindowImplBase&) = delete;
    CWindowImplBase& operator=(const CWindowImplBase&) = delete;

    // The message map; true when the message was handled, its result in `result`.
    virtual bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual ~CWindowImplBase();
    virtual WNDPROC GetWindowProc() { return &CWindowImplBase::WindowProc; }
    // Called after WM_NCDESTROY, when the object no longer has a window.
    virtual void OnFinalMessage(HWND /*hwnd*/) {}

    HWND GetHwnd() const { return hwnd_; }
    bool IsWindow() const { return hwnd_ != nullptr && ::IsWindow(hwnd_) != FALSE; }
    // The object bound to a window of this framework; null for other windows.
    static CWindowImplBase* FromHandle(HWND hwnd);

    // The current message's default handling (previous window procedure).
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Registers the class (first time) and creates the window bound to this
    // object. Null on failure; the object then has no window.
    HWND CreateWithClass(WindowClassInfo& info, HWND parent, const RECT* rect, const wchar_t* title, DWORD style,
                         DWORD exStyle, HMENU menuOrId, void* createParam);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Attach(HWND hwnd);

    HWND hwnd_ = nullptr;
    WNDPROC previousProc_ = ::DefWindowProcW;
};

// Declares a window class with a fixed name (a name other programs look for).
#define DECLARE_WND_CLASS_NAME(name)               \
    static WindowClassInfo& GetWndClassInfo() {    \
        static WindowClassInfo info = {name};      \
        return info;                               \
    }

// Declares a superclass of a system control class.
#define DECLARE_WND_SUPERCLASS(systemClass)                    \
    static WindowClassInfo& GetWndClassInfo() {                \
        static WindowClassInfo info = {nullptr, systemClass}; \
        return info;                                           \
    }

#define BEGIN_MSG_MAP(theClass)                                                                       \
public:                                                                                               \
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) \
        override {                                                                                    \
        bool handled = true;                                                                          \
        (void)hwnd;                                                                                   \
        (void)handled;

#define MESSAGE_HANDLER(msg, func)                           \
    if (message == (msg)) {                                  \
        handled = true;                                      \
        result = func(message, wParam, lParam, handled);     \
        if (handled) return true;                            \
    }

#define MESSAGE_RANGE_HANDLER(first, last, func)             \
    if (message >= (first) && message <= (last)) {           \
        handled = true;                                      \
        result = func(message, wParam, lParam, handled);     \
        if (handled) return true;                            \
    }

#define COMMAND_ID_HANDLER(id, func)                                                                    \
    if (message == WM_COMMAND && LOWORD(wParam) == (id)) {                                              \
        handled = true;                                                                                 \
        result = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), handled);         \
        if (handled) return true;                                                                       \
    }

#define COMMAND_RANGE_HANDLER(first, last, func)                                                        \
    if (message == WM_COMMAND && LOWORD(wParam) >= (first) && LOWORD(wParam) <= (last)) {               \
        handled = true;                                                                                 \
        result = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), handled);         \
        if (handled) return true;                                                                       \
    }

#define CHAIN_MSG_MAP(theChainClass) \
    if (theChainClass::ProcessWindowMessage(hwnd, message, wParam, lParam, result)) return true;

#define END_MSG_MAP() \
    return false;     \
    }
