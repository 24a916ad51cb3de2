// Redirects predefined registry roots of this process into scratch keys, in the
// manner of Chromium's RegistryOverrideManager (RegOverridePredefKey). While an
// instance lives, every thread of the process that opens an overridden root
// (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER) reaches a fresh, empty key below the
// real HKCU\Software\LumoraTests\<unique> instead; the scratch keys are deleted
// at the end. Tests then write and check the program's real key names without
// touching the machine's or the user's keys.
//
// What it does not redirect (under Windows and Wine alike), so the tests
// concerned keep to the real keys:
// - Other processes: a child process, the uninstaller's executable or a system
//   service reads and writes the real registry.
// - Registrations the system writes by absolute path (MoveFileEx's
//   PendingFileRenameOperations).
// - The 32- and 64-bit views: below the scratch key they are one key.
// And what it breaks: system code in this process reads the overridden roots
// too, so signature checks (WinVerifyTrust finds its providers under HKLM) fail
// while HKLM is overridden.
//
// One instance per root at a time (no nesting).
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

class RegistryOverride {
public:
    explicit RegistryOverride(std::initializer_list<HKEY> roots = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER});
    ~RegistryOverride();
    RegistryOverride(const RegistryOverride&) = delete;
    RegistryOverride& operator=(const RegistryOverride&) = delete;

private:
    std::wstring path_;  // below the real HKEY_CURRENT_USER
    std::vector<HKEY> roots_;
};

}  // namespace testing_support
