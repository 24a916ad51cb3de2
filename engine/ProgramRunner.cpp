/*
 * Starts programs and calls exports of companion libraries. RunProgram checks and quotes the path,
 * optionally verifies the file and launches it through ShellExecuteExW, waiting and reading the
 * exit code on request. RunExeLogged first ends a running copy of the same file and logs around
 * the call. Exports are called in a helper process after the optional check, and
 * LoadCompanionLibrary accepts full paths only.
 */
#include "engine/ProgramRunner.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <new>
#include <vector>

#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "engine/CompanionHost.h"
#include "engine/ProcessShutdown.h"
#include "sysinfo/SystemChecks.h"

namespace {

constexpr size_t kMaxQuotedPathChars = 1023;


}  // namespace

bool RunProgram(const wchar_t* path, const wchar_t* parameters, int show, bool checkSignature, bool wait,
                DWORD* exitCode, DWORD timeoutMs) {
    try {
        // Paths longer than MAX_PATH (260) characters are refused before anything is touched.
        if (path == nullptr || *path == L'\0' || std::wcslen(path) > MAX_PATH) return false;
        // A folder would be opened in a shell window instead of being run.
        if (!path::IsExistingFile(path)) return false;

        // Quoting keeps a path with blanks a single file name for the shell.
        std::wstring quoted = L"\"" + std::wstring(path) + L"\"";
        if (quoted.size() > kMaxQuotedPathChars) return false;
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = quoted.c_str();
        info.lpParameters = parameters;
        info.nShow = show;

        // Checked after the path tests but before launch, so a file failing IsTrustedFile is never
        // started.
        if (checkSignature && !IsTrustedFile(path)) return false;

        bool started = ::ShellExecuteExW(&info) != FALSE;
        // The process handle is owned here and closed on every return. It may be null even after a
        // successful launch when no new process is reported.
        win::UniqueHandle process(started ? info.hProcess : nullptr);
        // A wait that times out returns without error; GetExitCodeProcess then reports
        // STILL_ACTIVE (259).
        if (started && wait && process) ::WaitForSingleObject(process.get(), timeoutMs);
        if (exitCode != nullptr) {
            if (!started) return false;
            DWORD code = 0;
            // Without a process handle, the exit code reported is 0.
            if (process) ::GetExitCodeProcess(process.get(), &code);
            *exitCode = code;
        }
        return started;
    } catch (...) {
        return false;
    }
}

bool RunExeLogged(const std::wstring& path, const std::wstring& commandLine, bool checkSignature, bool wait,
                  DWORD timeoutMs) {
    if (!path::Exists(path)) return false;
    // A copy still running would keep its files and registrations in use.
    KillProcessByPath(path);
    WriteLog(L"call exe begin, path=[%s] cmd=[%s]", path.c_str(), commandLine.c_str());
    bool result = RunProgram(path.c_str(), commandLine.c_str(), SW_SHOWNORMAL, checkSignature, wait, nullptr,
                             timeoutMs);
    WriteLog(L"call exe return [%d], path=[%s], cmd=[%s], sync[%d]", result ? 1 : 0, path.c_str(),
             commandLine.c_str(), wait ? 1 : 0);
    return result;
}

HMODULE LoadCompanionLibrary(const std::wstring& path) {
    // Only full paths: a relative name would be searched for.
    if (path.empty() || ::PathIsRelativeW(path.c_str())) return nullptr;
    DWORD previousMode = 0;
    // Suppresses the system's error dialogs while loading; the previous mode is restored on return
    // only when it was changed.
    BOOL modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    win::ScopeExit restoreMode([&] {
        if (modeSet) ::SetThreadErrorMode(previousMode, nullptr);
    });
    // Dependencies are searched for only in the library's own folder and System32.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows 7 without the search-path update knows only the older flag.
    if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

// Only the helper call's called flag is returned; a null argument is passed as an empty string.
bool CallDllExport(const wchar_t* path, const char* exportName, const wchar_t* argument, bool checkSignature) {
    if (path == nullptr || exportName == nullptr) return false;
    if (checkSignature && !IsTrustedFile(path)) {
        WriteLog(L"file[%s] check sign fail.", path);
        return false;
    }
    // Loaded and called in a helper process: a hang or crash there is bounded and logged.
    return CallInHelperProcess(CompanionCallKind::Simple, path, exportName, argument != nullptr ? argument : L"")
        .called;
}

std::wstring CallDllInterfaceEx(const wchar_t* path, const char* exportName, const wchar_t* argument,
                                bool checkSignature) {
    WriteLog(L"Call Dll Interface Ex ,path=[%s]", path != nullptr ? path : L"(null)");
    if (path == nullptr || exportName == nullptr) return std::wstring();
    if (checkSignature && !IsTrustedFile(path)) {
        WriteLog(L"file[%s] check sign fail", path);
        return std::wstring();
    }
    // A null path or export, a failed check and a call returning no text all give an empty string.
    return CallInHelperProcess(CompanionCallKind::Interface, path, exportName, argument != nullptr ? argument : L"")
        .text;
}
