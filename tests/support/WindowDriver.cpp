/*
 * Finds the top-level windows of a process and drives them with synthetic input. Windows are
 * looked up by class name or, for the screens in `Screen`, by class, layered style and client
 * size. `WaitUntil` polls a condition every 20 ms and backs every `Wait…` helper. Clicks and keys
 * are posted as mouse and keyboard messages, each followed by a WM_NULL sent to the window.
 * Message-box buttons are found from the dialog's client size, not from child windows.
 */
#include "support/WindowDriver.h"

namespace window_driver {

namespace {

// Filled in by MatchWindow; a processId of 0 accepts windows of any process.
struct Search {
    const wchar_t* className;
    DWORD processId;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first visible window whose class matches exactly and,
// when asked, whose process matches.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    wchar_t name[128] = {};
    ::GetClassNameW(hwnd, name, 128);
    if (wcscmp(name, search->className) != 0 || !::IsWindowVisible(hwnd)) return TRUE;
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (search->processId != 0 && owner != search->processId) return TRUE;
    search->found = hwnd;
    return FALSE;
}

struct ProcessWindows {
    DWORD processId;
    std::vector<HWND> windows;
};

// Always returns TRUE so every top-level window is visited; the vector keeps EnumWindows' order.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam) {
    auto* collect = reinterpret_cast<ProcessWindows*>(lParam);
    if (!::IsWindowVisible(hwnd)) return TRUE;
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (collect->processId == 0 || owner == collect->processId) collect->windows.push_back(hwnd);
    return TRUE;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[128] = {};
    ::GetClassNameW(hwnd, name, 128);
    return name;
}

// Both drawn screens need a class starting with "ATL:" and a 542-wide client area; the layered
// style and the height tell them apart. For example, a layered 542 by 255 window is kProgress, and
// a 542 by 378 one without the style is kQuestionnaire.
bool IsScreen(HWND hwnd, Screen screen) {
    std::wstring className = ClassOf(hwnd);
    SIZE size = ClientSize(hwnd);
    bool layered = (::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    bool drawn = className.compare(0, 4, L"ATL:") == 0;
    switch (screen) {
        case Screen::kMain: return className == L"KelWallPaperSetupMainWnd";
        case Screen::kMessageBox: return className == L"#32770";
        case Screen::kQuestionnaire: return drawn && !layered && size.cx == 542 && size.cy == 378;
        case Screen::kProgress: return drawn && layered && size.cx == 542 && size.cy == 255;
    }
    return false;
}

// Client coordinates as the lParam of a mouse message.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

}  // namespace

// `found` is cleared before each poll so a window that has since closed is not returned; the
// result is null on time-out.
HWND WaitForWindow(const wchar_t* className, DWORD processId, DWORD timeoutMs) {
    Search search{className, processId, nullptr};
    WaitUntil(
        [&] {
            search.found = nullptr;
            ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

std::vector<HWND> VisibleWindows(DWORD processId) {
    ProcessWindows collect{processId, {}};
    ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&collect));
    return collect.windows;
}

// Returns the first match in enumeration order when several windows qualify.
HWND FindScreen(DWORD processId, Screen screen) {
    for (HWND hwnd : VisibleWindows(processId))
        if (IsScreen(hwnd, screen)) return hwnd;
    return nullptr;
}

HWND WaitForScreen(DWORD processId, Screen screen, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindScreen(processId, screen)) != nullptr; }, timeoutMs);
    return found;
}

// The deadline is checked with unsigned subtraction, so a GetTickCount wrap still measures
// correctly. After the deadline `done` is asked once more, so a condition met during the last
// sleep still counts.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (done()) return true;
        if (::GetTickCount() - start >= timeoutMs) return done();
        ::Sleep(20);
    }
}

bool WaitUntilHidden(HWND window, DWORD timeoutMs) {
    return WaitUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }, timeoutMs);
}

// The cursor is also moved to the point on screen. The final wait gives up after 5000 ms when the
// window's thread does not answer.
void Click(HWND window, int x, int y) {
    POINT screen = {x, y};
    ::ClientToScreen(window, &screen);
    ::SetCursorPos(screen.x, screen.y);
    ::PostMessageW(window, WM_MOUSEMOVE, 0, At(x, y));
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
    ::PostMessageW(window, WM_LBUTTONUP, 0, At(x, y));
    // Until the window has taken all three, nothing else may come between.
    DWORD_PTR unused = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &unused);
}

void ClickAt(HWND window, const RECT& rect) {
    Click(window, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// Each character is sent and awaited before the next one, with a repeat count of 1 in lParam.
void TypeText(HWND window, const std::wstring& text) {
    DWORD_PTR unused = 0;
    for (wchar_t c : text) ::SendMessageTimeoutW(window, WM_CHAR, c, 1, SMTO_NORMAL, 5000, &unused);
}

// lParam carries a repeat count of 1 and the scan code in bits 16 to 23. The key-up message also
// sets bit 30 (previously down) and bit 31 (being released).
void PressKey(HWND window, UINT virtualKey) {
    UINT scan = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    ::PostMessageW(window, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    ::PostMessageW(window, WM_KEYUP, virtualKey, 1 | (scan << 16) | (1u << 30) | (1u << 31));
    DWORD_PTR unused = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &unused);
}

void PressAltF4(HWND window) {
    UINT scan = ::MapVirtualKeyW(VK_F4, MAPVK_VK_TO_VSC);
    // Context bit 29: the Alt key is down.
    ::PostMessageW(window, WM_SYSKEYDOWN, VK_F4, 1 | (scan << 16) | (1u << 29));
    ::PostMessageW(window, WM_SYSKEYUP, VK_F4, 1 | (scan << 16) | (1u << 29) | (1u << 30) | (1u << 31));
    DWORD_PTR unused = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &unused);
}

// Longer titles are cut to 1023 characters.
std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

HWND ChildById(HWND parent, int id) { return ::GetDlgItem(parent, id); }

// A failed GetClientRect leaves the rectangle zeroed, so the size is 0 by 0.
SIZE ClientSize(HWND window) {
    RECT client = {0, 0, 0, 0};
    ::GetClientRect(window, &client);
    return SIZE{client.right - client.left, client.bottom - client.top};
}

std::wstring DialogText(HWND dialog) { return WindowText(dialog); }

// For a 400 by 200 client area, kFirst is {274,140,380,180}. kSecond is moved left by its
// 106-pixel width plus 20, giving {148,140,254,180}. kClose is {362,16,380,34}.
RECT BoxButtonRect(HWND dialog, BoxButton button) {
    SIZE size = ClientSize(dialog);
    RECT first = {size.cx - 126, size.cy - 60, size.cx - 20, size.cy - 20};
    switch (button) {
        case BoxButton::kFirst: return first;
        case BoxButton::kSecond: {
            RECT second = first;
            ::OffsetRect(&second, -((first.right - first.left) + 20), 0);
            return second;
        }
        case BoxButton::kClose: return RECT{size.cx - 38, 16, size.cx - 20, 34};
    }
    return first;
}

void ClickBoxButton(HWND dialog, BoxButton button) { ClickAt(dialog, BoxButtonRect(dialog, button)); }

// A result of 7 clicks kSecond, 8 clicks kClose, and any other value clicks kFirst.
void PressButton(HWND dialog, int buttonResult) {
    BoxButton button = buttonResult == 7 ? BoxButton::kSecond : buttonResult == 8 ? BoxButton::kClose : BoxButton::kFirst;
    ClickBoxButton(dialog, button);
}

}  // namespace window_driver
