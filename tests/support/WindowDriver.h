// Drives another process's windows the way a user would: finds the program's
// screens, clicks at places with real mouse messages (the pointer is moved
// there first, so hover tracking sees it inside), types into edit boxes,
// presses keys, and reads what a window says of itself.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace window_driver {

// Waits for a visible top-level window of the class (and owning process, when
// not 0); null on time-out.
HWND WaitForWindow(const wchar_t* className, DWORD processId, DWORD timeoutMs);

// The visible top-level windows of a process (all processes for 0).
std::vector<HWND> VisibleWindows(DWORD processId);

// The uninstaller's screens as a user tells them apart: the main window by
// its class, the message box by the dialog class, the others by their size
// (the questionnaire 542 x 378, the progress window 542 x 255 and layered).
enum class Screen { kMain, kQuestionnaire, kProgress, kMessageBox };
// The visible screen of that kind of the process, or null.
HWND FindScreen(DWORD processId, Screen screen);
// Waits for it; null on time-out.
HWND WaitForScreen(DWORD processId, Screen screen, DWORD timeoutMs);

// Polls `done` every 20 ms until it holds or `timeoutMs` passed; its last result.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Waits until the window is gone or hidden.
bool WaitUntilHidden(HWND window, DWORD timeoutMs);

// A left click at a point of the window's client area: the pointer moves
// there, then the window gets WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP.
void Click(HWND window, int x, int y);
// A click in the middle of a rectangle (client coordinates).
void ClickAt(HWND window, const RECT& rect);

// Types `text` into a window (an edit box) one character at a time, as the
// keyboard would (WM_CHAR), and waits until each has been taken.
void TypeText(HWND window, const std::wstring& text);
// A key press and release (WM_KEYDOWN, WM_KEYUP) posted to the window.
void PressKey(HWND window, UINT virtualKey);
// Alt+F4 as the keyboard sends it to the active window.
void PressAltF4(HWND window);

// The window's text (a top-level window's title); the message box keeps its
// message there.
std::wstring WindowText(HWND window);
// A child window by its control id (the questionnaire's text box is 2000), or null.
HWND ChildById(HWND parent, int id);
// The window's client rectangle size.
SIZE ClientSize(HWND window);

// A message box's text (its window text).
std::wstring DialogText(HWND dialog);
// The message box's buttons by place: the first (right), the second (left of
// it) and the close button, clicked where the box draws them.
enum class BoxButton { kFirst, kSecond, kClose };
RECT BoxButtonRect(HWND dialog, BoxButton button);
void ClickBoxButton(HWND dialog, BoxButton button);
// Presses a message-box button by its result: 2 (取消) and 6 (是) are the first
// button, 7 (否) the second, 8 the close button, 1 (确定) the first (the only
// button of an OK box; in an OK/Cancel box click BoxButton::kSecond).
void PressButton(HWND dialog, int buttonResult);

}  // namespace window_driver
