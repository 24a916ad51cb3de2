/*
 * Registers window classes lazily, creates windows bound to C++ objects and routes their messages.
 * The object is stored as a window property. During CreateWindowExW a thread-local pointer lets
 * WindowProc bind the window on its first message, before the property exists. Unhandled messages
 * go to the previous procedure, and WM_NCDESTROY unbinds the object.
 */
#include "ui/toolkit/WindowImpl.h"

#include <cwchar>

namespace {

// The object a window is bound to, as a window property.
const wchar_t kObjectProperty[] = L"LumoraWindowObject";

// The object whose window is being created on this thread: the first messages
// (WM_GETMINMAXINFO, WM_NCCREATE) arrive before CreateWindowExW returns.
thread_local CWindowImplBase* t_creating = nullptr;

}  // namespace

ATOM WindowClassInfo::Register(WNDPROC windowProc) {
    // Registered once; later creations reuse the cached atom.
    if (atom != 0) return atom;
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (superclassOf) {
        if (!::GetClassInfoExW(nullptr, superclassOf, &wc)) return 0;
        // The system class's procedure is copied with its class data and kept for DefWindowProc,
        // then replaced by windowProc.
        superclassProc = wc.lpfnWndProc;
    } else {
        wc.style = style;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    }
    // The name comes from the info object's address, so it is unique per WindowClassInfo in the
    // process.
    if (!fixedName) _snwprintf(generatedName, 32, L"ATL:%p", static_cast<void*>(this));
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = windowProc;
    wc.hInstance = module;
    wc.lpszClassName = Name();
    atom = ::RegisterClassExW(&wc);
    // A class of that name already registered in this module is reused; GetClassInfoExW returns
    // its atom.
    if (atom == 0 && ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
        WNDCLASSEXW existing = {};
        existing.cbSize = sizeof(existing);
        atom = static_cast<ATOM>(::GetClassInfoExW(module, Name(), &existing));
    }
    return atom;
}

CWindowImplBase::~CWindowImplBase() {
    // A window still alive loses its object: later messages go to DefWindowProcW.
    if (hwnd_ && ::IsWindow(hwnd_)) ::RemovePropW(hwnd_, kObjectProperty);
}

CWindowImplBase* CWindowImplBase::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CWindowImplBase*>(::GetPropW(hwnd, kObjectProperty)) : nullptr;
}

bool CWindowImplBase::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CWindowImplBase::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(previousProc_, hwnd_, message, wParam, lParam);
}

HWND CWindowImplBase::CreateWithClass(WindowClassInfo& info, HWND parent, const RECT* rect, const wchar_t* title,
                                      DWORD style, DWORD exStyle, HMENU menuOrId, void* createParam) {
    if (hwnd_) return nullptr;  // one window per object
    if (!info.Register(GetWindowProc())) return nullptr;
    // Set before creation, since messages sent during CreateWindowExW may already need default
    // handling.
    previousProc_ = info.superclassProc ? info.superclassProc : ::DefWindowProcW;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    if (rect) {
        x = rect->left;
        y = rect->top;
        w = rect->right - rect->left;
        h = rect->bottom - rect->top;
    }
    // Saved and restored so that a window created while another is being created on this thread
    // binds to the right object.
    CWindowImplBase* outer = t_creating;
    t_creating = this;
    HWND created = ::CreateWindowExW(exStyle, MAKEINTATOM(info.atom), title, style, x, y, w, h, parent, menuOrId,
                                     ::GetModuleHandleW(nullptr), createParam);
    t_creating = outer;
    return created;
}

void CWindowImplBase::Attach(HWND hwnd) {
    hwnd_ = hwnd;
    ::SetPropW(hwnd, kObjectProperty, this);
}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindowImplBase* self = FromHandle(hwnd);
    // Only an object still without a window is bound, so the first window whose message arrives
    // takes it.
    if (!self && t_creating && !t_creating->hwnd_) {
        self = t_creating;
        self->Attach(hwnd);
    }
    if (!self) {
        // A window of a superclassed control created outside this framework.
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    bool handled = self->ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    if (!handled) result = self->DefWindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kObjectProperty);
        self->hwnd_ = nullptr;
        // This is the last use of self, after default handling, so an override may delete the
        // object.
        self->OnFinalMessage(hwnd);
    }
    return result;
}
