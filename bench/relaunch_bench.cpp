// Time from a launch of Uninstall.exe in the installation directory (what the
// program list does) to the first window of its temporary copy: the first
// launch copies the program and its libraries, reports the launch, and starts
// the copy, which starts up and shows its main window. A scratch installation
// is laid out from the build folder; the product's "path" value points at it
// for the runs and is put back afterwards. Prints every run, the median and the
// best, and the part the first launch itself took.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The median reported at the end is the fourth of the seven sorted runs.
constexpr int kRuns = 7;
// Bounds the wait for the copy's window, then the wait for the first launch to end, then the wait
// for the copy to exit.
constexpr DWORD kWindowWaitMs = 30000;
// The key whose "path" value InstallPathValue saves, sets and restores; it is opened in the 32-bit
// registry view.
const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe";
// The window class that FindMainWindow matches.
const wchar_t kMainClass[] = L"KelWallPaperSetupMainWnd";

// Cuts at the last backslash; with no backslash, find_last_of returns npos and substr keeps the
// whole string.
std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// The build folder: where this program's folder (bench/) lies.
std::wstring BuildDir() {
    wchar_t self[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The first Parent drops the executable's name and the second drops its folder: a program at
    // X\bench\b.exe gives X.
    return Parent(Parent(std::wstring(self, length)));
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now;
}

// Carries the match out of the EnumWindows callback through its LPARAM; it must start null so that
// a search with no match returns null.
struct Search {
    HWND found;
};

// Returning TRUE keeps the enumeration going; FALSE stops it at the first visible window of the
// class. Class names are read into 63 characters plus a terminator.
BOOL CALLBACK MatchMainWindow(HWND window, LPARAM parameter) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (std::wstring(name) != kMainClass || !::IsWindowVisible(window)) return TRUE;
    reinterpret_cast<Search*>(parameter)->found = window;
    return FALSE;
}

HWND FindMainWindow() {
    Search search{nullptr};
    ::EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Depth-first: each folder is emptied before RemoveDirectoryW, because that call fails on a folder
// that still has entries. Failures are ignored, so a missing root does nothing.
void RemoveTree(const std::wstring& root) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((root + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Skipping these entries keeps the recursion from walking back into the folder itself
            // or its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring entry = root + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(entry);
            else ::DeleteFileW(entry.c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(root.c_str());
}

// The product's "path" value for the runs; the earlier state comes back at the end.
class InstallPathValue {
public:
    // Creates the key if it is absent and records whether a "path" value already existed and what
    // it held.
    InstallPathValue() {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                          &key_, nullptr);
        wchar_t buffer[1024] = {};
        // Passing two bytes less than the buffer keeps the last wchar_t zero, so the text read
        // stays terminated; when the read fails, the buffer stays empty.
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        hadValue_ = ::RegQueryValueExW(key_, L"path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
                    ERROR_SUCCESS;
        previous_ = buffer;
    }
    // Puts back the earlier value, or deletes the value when there was none, so the machine ends
    // as it started.
    ~InstallPathValue() {
        if (hadValue_) Set(previous_);
        else ::RegDeleteValueW(key_, L"path");
        if (key_) ::RegCloseKey(key_);
    }
    // The byte count includes the terminating null: "C:\A" has 4 characters and gives 10 bytes.
    void Set(const std::wstring& value) {
        ::RegSetValueExW(key_, L"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

private:
    HKEY key_ = nullptr;
    bool hadValue_ = false;
    std::wstring previous_;
};

// Starts `program` with the temporary directory `temp`; the process handle, or null.
HANDLE Start(const std::wstring& program, const std::wstring& temp) {
    // Builds a new environment block with TEMP and TMP first and pointing at `temp`. The inherited
    // entries follow, minus their own TEMP and TMP. The launched program therefore uses the
    // scratch temp folder.
    std::vector<wchar_t> environment;
    for (const std::wstring& entry : {L"TEMP=" + temp, L"TMP=" + temp}) {
        environment.insert(environment.end(), entry.begin(), entry.end());
        environment.push_back(L'\0');
    }
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            std::wstring text = entry;
            // The comparison ignores case because Windows variable names are case-insensitive; 5
            // and 4 are the lengths of the two prefixes.
            if (_wcsnicmp(entry, L"TEMP=", 5) == 0 || _wcsnicmp(entry, L"TMP=", 4) == 0) continue;
            environment.insert(environment.end(), text.begin(), text.end());
            environment.push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(block);
    }
    // Each entry already ends in a null; this extra null ends the whole block.
    environment.push_back(L'\0');
    // CreateProcessW may write into its command-line buffer, so it gets a writable string and not
    // a literal.
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The block holds wide characters, which CREATE_UNICODE_ENVIRONMENT declares. The working
    // directory is inherited.
    if (!::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &startup, &process))
        return nullptr;
    ::CloseHandle(process.hThread);
    // The caller owns this handle and must close it.
    return process.hProcess;
}

}  // namespace

int main() {
    const std::wstring build = BuildDir();
    wchar_t tempRoot[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, tempRoot);
    const std::wstring scratch = std::wstring(tempRoot) + L"lumora-relaunch-bench";
    const std::wstring install = scratch + L"\\Lumora", temp = scratch + L"\\temp";
    // Clears anything an earlier run left before the layout is created again.
    RemoveTree(scratch);
    // The folders are created parents first, since CreateDirectoryW makes only one level.
    for (const std::wstring& folder : {scratch, install, install + L"\\Utils", install + L"\\wallpaperhelper", temp})
        ::CreateDirectoryW(folder.c_str(), nullptr);
    // Maps each file's name in the build folder to its place in the scratch installation.
    struct Placed {
        const wchar_t *from, *to;
    } placed[] = {{L"Uninstall.exe", L"Uninstall.exe"},
                  {L"7z.dll", L"Utils\\7z.dll"},
                  {L"DarIR.dll", L"wallpaperhelper\\DarIR.dll"}};
    for (const Placed& p : placed) {
        if (!::CopyFileW((build + L"\\" + p.from).c_str(), (install + L"\\" + p.to).c_str(), FALSE)) {
            std::printf("%ls: missing in %ls\n", p.from, build.c_str());
            RemoveTree(scratch);
            return 1;
        }
    }

    int status = 0;
    std::vector<double> toWindow, firstLaunch;
    {
        // The object's scope ends before the results print, so the registry is restored even when
        // a run breaks out early.
        InstallPathValue value;
        value.Set(install);
        for (int run = 0; run < kRuns; ++run) {
            // Read before the process starts, so both timings include CreateProcessW.
            LARGE_INTEGER started = Now();
            HANDLE first = Start(install + L"\\Uninstall.exe", temp);
            if (!first) {
                std::printf("run %d: the first launch could not be started\n", run + 1);
                status = 1;
                break;
            }
            HWND window = nullptr;
            bool firstEnded = false;
            LARGE_INTEGER firstEnd = started;
            DWORD begin = ::GetTickCount();
            // Polls about every 2 ms. It notes once when the first launch ends and stops as soon
            // as a visible main window exists.
            while (!window && ::GetTickCount() - begin < kWindowWaitMs) {
                if (!firstEnded && ::WaitForSingleObject(first, 0) == WAIT_OBJECT_0) {
                    firstEnded = true;
                    firstEnd = Now();
                }
                window = FindMainWindow();
                if (!window) ::Sleep(2);
            }
            // Read right after the loop, so it trails the window's appearance by at most one poll.
            LARGE_INTEGER shown = Now();
            // If the first launch outlives the window, this waits for it. If it still has not
            // ended after the wait, firstEnd stays equal to started and reports 0 ms.
            if (!firstEnded && ::WaitForSingleObject(first, kWindowWaitMs) == WAIT_OBJECT_0) firstEnd = Now();
            ::CloseHandle(first);
            if (!window) {
                std::printf("run %d: no window of the copy within %lu ms\n", run + 1, kWindowWaitMs);
                status = 1;
                break;
            }
            // The copy's window may appear before the first launch has ended.
            DWORD copyId = 0;
            ::GetWindowThreadProcessId(window, &copyId);
            // The handle is opened before WM_CLOSE is posted, so the wait below can see the copy
            // exit and the next run starts with no copy running.
            HANDLE copy = ::OpenProcess(SYNCHRONIZE, FALSE, copyId);
            ::PostMessageW(window, WM_CLOSE, 0, 0);
            if (copy) {
                ::WaitForSingleObject(copy, kWindowWaitMs);
                ::CloseHandle(copy);
            }
            toWindow.push_back(Seconds(started, shown));
            firstLaunch.push_back(Seconds(started, firstEnd));
            std::printf("run %d: copy's first window after %.0f ms (first launch ended after %.0f ms)\n", run + 1,
                        toWindow.back() * 1000, firstLaunch.back() * 1000);
            // Writes the installation path again before the next run, so each launch reads the
            // same value whatever the previous run left there.
            value.Set(install);
        }
    }
    if (!toWindow.empty()) {
        // The middle element of the sorted list is the median: index 3 of 7 runs, or the upper
        // middle value for an even count. front() is the best run.
        std::vector<double> sorted = toWindow;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> sortedFirst = firstLaunch;
        std::sort(sortedFirst.begin(), sortedFirst.end());
        std::printf("launch to the copy's first window: median %.0f ms, best %.0f ms over %zu runs; "
                    "first launch alone: median %.0f ms\n",
                    sorted[sorted.size() / 2] * 1000, sorted.front() * 1000, sorted.size(),
                    sortedFirst[sortedFirst.size() / 2] * 1000);
    }
    // Removes the scratch installation and temp folder on the normal path too.
    RemoveTree(scratch);
    return status;
}
