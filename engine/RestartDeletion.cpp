/*
 * Registers paths for deletion at the next restart through a replaceable IRestartDeletion, the
 * system one using MoveFileExW, and remembers every path it registered. When a folder is moved,
 * RestartDeletionFollowsMove registers the moved copies of remembered paths below it.
 * RestartRegistrationCount subtracts those copies so that each original counts once.
 */
#include "engine/RestartDeletion.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

class CSystemRestartDeletion : public IRestartDeletion {
public:
    bool Schedule(const std::wstring& path) override {
        return !path.empty() && ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    }
};

IRestartDeletion* g_current = nullptr;

// What this process registered, for RestartDeletionFollowsMove.
struct Registered {
    CRITICAL_SECTION lock;
    std::vector<std::wstring> paths;
    long superseded = 0;
    Registered() { ::InitializeCriticalSection(&lock); }
};
Registered& RegisteredPaths() {
    static Registered* registered = new Registered();  // outlives every caller
    return *registered;
}

bool IsBelow(const std::wstring& folder, const std::wstring& path) {
    // Requires a backslash right after the folder, so C:\A does not contain C:\AB\x; the prefix is
    // compared ignoring case.
    return path.size() > folder.size() + 1 && path[folder.size()] == L'\\' &&
           _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

}  // namespace

IRestartDeletion& SystemRestartDeletion() {
    static CSystemRestartDeletion instance;
    return instance;
}

IRestartDeletion& CurrentRestartDeletion() { return g_current ? *g_current : SystemRestartDeletion(); }

// With no replacement set, previous is the system instance, so passing it back restores the same
// behaviour.
IRestartDeletion* SetRestartDeletion(IRestartDeletion* replacement) {
    IRestartDeletion* previous = &CurrentRestartDeletion();
    g_current = replacement;
    return previous;
}

bool ScheduleDeleteAtRestart(const std::wstring& path) {
    // Only paths the current implementation accepted are remembered.
    if (!CurrentRestartDeletion().Schedule(path)) return false;
    Registered& registered = RegisteredPaths();
    ::EnterCriticalSection(&registered.lock);
    registered.paths.push_back(path);
    ::LeaveCriticalSection(&registered.lock);
    return true;
}

void RestartDeletionFollowsMove(const std::wstring& from, const std::wstring& to) {
    std::vector<std::wstring> moved;
    Registered& registered = RegisteredPaths();
    ::EnterCriticalSection(&registered.lock);
    for (const std::wstring& path : registered.paths) {
        // Example: from C:\A and to D:\T turn C:\A\b.txt into D:\T\b.txt.
        if (IsBelow(from, path)) moved.push_back(to + path.substr(from.size()));
    }
    ::LeaveCriticalSection(&registered.lock);
    // Deepest first: a folder's contents go before the folder at restart.
    std::sort(moved.begin(), moved.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (const std::wstring& path : moved) {
        if (!ScheduleDeleteAtRestart(path)) continue;
        ::EnterCriticalSection(&registered.lock);
        // Each successful re-registration adds one path and one superseded entry, leaving the
        // count unchanged.
        ++registered.superseded;
        ::LeaveCriticalSection(&registered.lock);
    }
}

long RestartRegistrationCount() {
    Registered& registered = RegisteredPaths();
    ::EnterCriticalSection(&registered.lock);
    long count = static_cast<long>(registered.paths.size()) - registered.superseded;
    ::LeaveCriticalSection(&registered.lock);
    return count;
}
