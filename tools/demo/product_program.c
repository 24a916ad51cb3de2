/* Stands in for the product's own programs in the demo installation (lumdesk.exe,
   the crash reporter, the services and helpers the uninstaller calls). Signed and
   versioned like the product's files. It records each start with its arguments
   (companions/record.h, when LUMORA_RECORD_FILE is set), then:
     /uninstall or --uninst anywhere  does what a companion told to undo its
                                      registrations does here: records and exits 0
     otherwise                        stays resident like the running product:
       --window=CLASS   opens a hidden top-level window of CLASS (repeatable); the
                        product's quit request to it (WM_COMMAND 40011, or WM_CLOSE)
                        ends the program
       --hold=NAME      keeps NAME (relative to its own folder) open, shared for
                        reading only, as a running program holds its log
     A resident program records "ready" once its windows and files are open, and
     ends by itself after 10 minutes at the latest. */
#include <windows.h>

#include "../../tests/fixtures/companions/record.h"

#define MAX_WINDOWS 4
#define MAX_HOLDS 4
#define QUIT_COMMAND 40011
#define LIFETIME_MS (10 * 60 * 1000)

static const wchar_t* SkipProgramName(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

static BOOL HasText(const wchar_t* text, const wchar_t* part) {
    int length = lstrlenW(part);
    for (; *text; ++text)
        if (lstrlenW(text) >= length && CompareStringOrdinal(text, length, part, length, TRUE) == CSTR_EQUAL) return TRUE;
    return FALSE;
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_COMMAND && LOWORD(wParam) == QUIT_COMMAND) || message == WM_CLOSE) {
        RecordAppend(L"exe", L"quit", L"asked to quit", NULL);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

/* Copies the value of the next "--NAME=" switch after `from` into `out`; returns
   the position after it, or NULL when there is none. */
static const wchar_t* NextValue(const wchar_t* from, const wchar_t* name, wchar_t* out, int capacity) {
    int length = lstrlenW(name);
    for (; *from; ++from) {
        if (CompareStringOrdinal(from, length, name, length, TRUE) != CSTR_EQUAL) continue;
        from += length;
        int n = 0;
        while (*from && *from != L' ' && n < capacity - 1) out[n++] = *from++;
        out[n] = 0;
        return from;
    }
    return NULL;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    (void)show;
    const wchar_t* arguments = SkipProgramName(GetCommandLineW());
    RecordAppend(L"exe", L"start", arguments, NULL);
    if (HasText(arguments, L"/uninstall") || HasText(arguments, L"--uninst")) {
        RecordAppend(L"exe", L"end", arguments, NULL);
        return 0;
    }

    wchar_t value[MAX_PATH];
    const wchar_t* at = arguments;
    for (int count = 0; count < MAX_WINDOWS && (at = NextValue(at, L"--window=", value, MAX_PATH)); ++count) {
        WNDCLASSW windowClass = {0};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = value;
        RegisterClassW(&windowClass);
        CreateWindowExW(0, value, L"", WS_POPUP, 0, 0, 0, 0, NULL, NULL, instance, NULL);
    }

    wchar_t folder[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, folder, MAX_PATH);
    while (length > 0 && folder[length - 1] != L'\\') --length;
    folder[length] = 0;
    HANDLE held[MAX_HOLDS];
    int heldCount = 0;
    at = arguments;
    while (heldCount < MAX_HOLDS && (at = NextValue(at, L"--hold=", value, MAX_PATH))) {
        wchar_t file[2 * MAX_PATH];
        lstrcpyW(file, folder);
        lstrcatW(file, value);
        held[heldCount] = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, NULL);
        if (held[heldCount] != INVALID_HANDLE_VALUE) ++heldCount;
    }

    RecordAppend(L"exe", L"ready", arguments, NULL);
    SetTimer(NULL, 0, LIFETIME_MS, NULL);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == NULL) break;
        DispatchMessageW(&message);
    }
    for (int i = 0; i < heldCount; ++i) CloseHandle(held[i]);
    RecordAppend(L"exe", L"end", arguments, NULL);
    return 0;
}
