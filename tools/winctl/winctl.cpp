// winctl: drives the uninstaller's windows from scripts (the demo), as a user would.
//   winctl answer RESULT TIMEOUT_MS        waits for a message box, prints its text, presses the button of
//                                          RESULT (1 确定, 2 取消, 6 是, 7 否, 8 close) at its place
//   winctl wait SCREEN TIMEOUT_MS          waits for a screen
//   winctl click SCREEN X Y TIMEOUT_MS     waits for a screen and clicks at (X, Y) of its client area
//                                          (a negative Y counts from the client area's bottom edge)
//   winctl type SCREEN TEXT TIMEOUT_MS     waits for a screen and types TEXT into its text box (id 2000)
//   winctl key SCREEN KEY TIMEOUT_MS       waits for a screen and presses KEY (esc, enter, altf4)
//   winctl shot SCREEN FILE TIMEOUT_MS     waits for a screen and saves its picture on screen as PNG FILE
//   winctl close SCREEN TIMEOUT_MS         waits for a screen and asks it to close (WM_CLOSE)
//   winctl closewait SCREEN TIMEOUT_MS     as close, then waits for the screen's process to end
//   winctl browse URL                      stands in for a browser: fetches URL once and exits
//   winctl signal NAME                     sets the named event NAME (lets a waiting fixture program go on)
//   winctl hold FILE EVENT TIMEOUT_MS      keeps FILE open, shared for reading only (as a program showing a
//                                          picture does), until the named event EVENT is set or the time is up
//   winctl waitexit PROGRAM TIMEOUT_MS     waits until no process runs from the image path PROGRAM
// SCREEN is main, questionnaire, progress or messagebox (of any process), or a window class name.
// Exit code 0 when the window was found (or the page fetched), 1 on time-out or failure, 2 on bad usage.
#include <windows.h>
#include <tlhelp32.h>
#include <urlmon.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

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

// Keeps the file open until the event is set (or the time is up): what stays
// locked when the removal comes.
int Hold(const wchar_t* file, const wchar_t* eventName, DWORD timeout) {
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, eventName);
    if (!release) return 1;
    HANDLE held = ::CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    int result = held == INVALID_HANDLE_VALUE ? 1 : 0;
    if (held != INVALID_HANDLE_VALUE) {
        std::printf("holding\n");
        std::fflush(stdout);
        ::WaitForSingleObject(release, timeout);
        ::CloseHandle(held);
    }
    ::CloseHandle(release);
    return result;
}

// Handles of the running processes started from `program`.
std::vector<HANDLE> ProcessesOf(const wchar_t* program) {
    std::vector<HANDLE> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t image[1024] = {};
        DWORD length = 1024;
        if (::QueryFullProcessImageNameW(process, 0, image, &length) && ::lstrcmpiW(image, program) == 0)
            found.push_back(process);
        else
            ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return found;
}

int WaitExit(const wchar_t* program, DWORD timeout) {
    DWORD start = ::GetTickCount();
    bool ended = true;
    for (HANDLE process : ProcessesOf(program)) {
        DWORD spent = ::GetTickCount() - start;
        if (spent >= timeout || ::WaitForSingleObject(process, timeout - spent) != WAIT_OBJECT_0) ended = false;
        ::CloseHandle(process);
    }
    return ended ? 0 : 1;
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
    if (command == L"hold" && argc == 5) return Hold(argv[2], argv[3], timeout);
    if (command == L"waitexit" && argc == 4) return WaitExit(argv[2], timeout);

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
        int y = _wtoi(argv[4]);
        if (y < 0) y += window_driver::ClientSize(window).cy;
        window_driver::Click(window, _wtoi(argv[3]), y);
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
