// winctl: drives the uninstaller's windows from scripts (the demo), as a user would.
//   winctl answer RESULT TIMEOUT_MS        waits for a message box, prints its text, presses the button of
//                                          RESULT (1 确定, 2 取消, 6 是, 7 否, 8 close) at its place
//   winctl wait SCREEN TIMEOUT_MS          waits for a screen
//   winctl click SCREEN X Y TIMEOUT_MS     waits for a screen and clicks at (X, Y) of its client area
//   winctl type SCREEN TEXT TIMEOUT_MS     waits for a screen and types TEXT into its text box (id 2000)
//   winctl key SCREEN KEY TIMEOUT_MS       waits for a screen and presses KEY (esc, enter, altf4)
//   winctl shot SCREEN FILE TIMEOUT_MS     waits for a screen and saves its picture on screen as PNG FILE
//   winctl close SCREEN TIMEOUT_MS         waits for a screen and asks it to close (WM_CLOSE)
//   winctl closewait SCREEN TIMEOUT_MS     as close, then waits for the screen's process to end
//   winctl browse URL                      stands in for a browser: fetches URL once and exits
//   winctl signal NAME                     sets the named event NAME (lets a waiting fixture program go on)
// SCREEN is main, questionnaire, progress or messagebox (of any process), or a window class name.
// Exit code 0 when the window was found (or the page fetched), 1 on time-out or failure, 2 on bad usage.
#include <windows.h>
#include <urlmon.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "support/Screenshot.h"
#include "support/WindowDriver.h"

namespace {

using window_driver::Screen;

// The questionnaire's text box.
constexpr int kSuggestionBoxId = 2000;

void PrintUtf8(const std::wstring& text) {
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length > 0 ? length : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &bytes[0], length, nullptr, nullptr);
    std::fwrite(bytes.c_str(), 1, std::strlen(bytes.c_str()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND WaitForNamedScreen(const std::wstring& name, DWORD timeout) {
    if (name == L"main") return window_driver::WaitForScreen(0, Screen::kMain, timeout);
    if (name == L"questionnaire") return window_driver::WaitForScreen(0, Screen::kQuestionnaire, timeout);
    if (name == L"progress") return window_driver::WaitForScreen(0, Screen::kProgress, timeout);
    if (name == L"messagebox") return window_driver::WaitForScreen(0, Screen::kMessageBox, timeout);
    return window_driver::WaitForWindow(name.c_str(), 0, timeout);
}

// Wine's URLDownloadToCacheFileW fails for a dotted host: the page goes to a
// temporary file, deleted at once.
int Browse(const wchar_t* url) {
    wchar_t folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"wct", 0, file)) return 1;
    bool fetched = SUCCEEDED(::URLDownloadToFileW(nullptr, url, file, 0, nullptr));
    ::DeleteFileW(file);
    return fetched ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    std::wstring command = argv[1];
    if (command == L"browse") return Browse(argv[2]);
    if (command == L"signal") {
        HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, argv[2]);
        bool set = event && ::SetEvent(event);
        if (event) ::CloseHandle(event);
        return set ? 0 : 1;
    }
    DWORD timeout = static_cast<DWORD>(_wtoi(argv[argc - 1]));

    if (command == L"answer" && argc == 4) {
        HWND dialog = window_driver::WaitForScreen(0, Screen::kMessageBox, timeout);
        if (!dialog) return 1;
        PrintUtf8(window_driver::DialogText(dialog));
        window_driver::PressButton(dialog, _wtoi(argv[2]));
        return 0;
    }
    HWND window = WaitForNamedScreen(argv[2], timeout);
    if (!window) return 1;
    if (command == L"wait" && argc == 4) return 0;
    if (command == L"close" && argc == 4) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"closewait" && argc == 4) {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD waited = process ? ::WaitForSingleObject(process, timeout) : WAIT_FAILED;
        if (process) ::CloseHandle(process);
        return waited == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (command == L"click" && argc == 6) {
        window_driver::Click(window, _wtoi(argv[3]), _wtoi(argv[4]));
        return 0;
    }
    if (command == L"type" && argc == 5) {
        HWND edit = window_driver::ChildById(window, kSuggestionBoxId);
        if (!edit) return 1;
        window_driver::TypeText(edit, argv[3]);
        return 0;
    }
    if (command == L"key" && argc == 5) {
        std::wstring key = argv[3];
        if (key == L"altf4") window_driver::PressAltF4(window);
        else if (key == L"esc") window_driver::PressKey(window, VK_ESCAPE);
        else if (key == L"enter") window_driver::PressKey(window, VK_RETURN);
        else return 2;
        return 0;
    }
    if (command == L"shot" && argc == 5) return screenshot::SaveWindow(window, argv[3]) ? 0 : 1;
    return 2;
}
