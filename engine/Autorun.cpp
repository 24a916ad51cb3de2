/*
 * Sets up and tears down start-at-logon for the program. SetAutorun first tries a logon-triggered
 * scheduled task through CurrentTaskScheduler, built by MakeAutorunTaskDefinition, and falls back
 * to a value under the machine Run key in the 32-bit registry view. Turning it off deletes both.
 * WriteAutorunSwitch separately records the choice as open=1 or open=0 in the [auto_run] section
 * of the settings file in the installation directory, and refuses a path that is a link, a folder
 * or a second name of another file. RemoveAutorun clears the switch, the Run values, the task and
 * the legacy Run value, in that order.
 */
#include "engine/Autorun.h"

#include <windows.h>
#include <shlwapi.h>

#include <vector>

#include "base/FileIdentity.h"
#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/SystemLibrary.h"
#include "base/WinHandle.h"
#include "engine/LogText.h"
#include "engine/PathSafety.h"
#include "sysinfo/SystemChecks.h"

const wchar_t kAutorunTaskName[] = L"Kelwp-srv";
const wchar_t kAutorunTaskDescription[] = L"Starts Kelwp-srv when a user logs on.";
const wchar_t kAutorunArguments[] = L"/autorun --from=task";
const wchar_t kLegacyRunValue[] = L"wpapp";
// With 60, FormatTaskDelay gives "PT1M0S" for the logon trigger's delay.
const int kAutorunDelaySeconds = 60;

namespace {

// Every use here opens this key in the 32-bit view, except the optional native-view pass of
// DeleteLegacyRunValue.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kAutorunSection[] = L"auto_run";
const wchar_t kAutorunKey[] = L"open";
const wchar_t kTriggerId[] = L"Trigger1";
const wchar_t kAdministratorsGroup[] = L"BUILTIN\\Administrators";
// A zero execution time limit in the task schema lets the task run without limit.
const wchar_t kNoTimeLimit[] = L"PT0S";
constexpr int kNameSamCompatible = 2;  // EXTENDED_NAME_FORMAT: DOMAIN\name

// The Run key is shared with the maker's other programs: 32-bit view.
void DeleteValue(HKEY root, const wchar_t* subKey, const std::wstring& name, REGSAM view) {
    win::UniqueRegKey key;
    // A key that cannot be opened or a value that is absent is passed over silently, and the
    // delete's own result is not checked.
    if (::RegOpenKeyExW(root, subKey, 0, KEY_SET_VALUE | view, key.put()) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(key.get(), name.c_str());
}

std::wstring AccountName() {
    // Room for 256 characters plus the terminator. GetUserNameW takes and updates the size in
    // characters, and any failure yields an empty name, which then becomes the task's author,
    // principal and registering user.
    wchar_t buffer[256 + 1] = {};
    DWORD size = sizeof(buffer) / sizeof(buffer[0]);
    return ::GetUserNameW(buffer, &size) ? std::wstring(buffer) : std::wstring();
}

std::wstring DownLevelUserName() {
    using GetUserNameExFn = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
    // Looked up at run time in secur32.dll. When the function cannot be found, the trigger user is
    // left empty.
    auto getUserNameEx = win::SystemFunction<GetUserNameExFn>(L"secur32.dll", "GetUserNameExW");
    if (getUserNameEx == nullptr) return std::wstring();
    std::vector<wchar_t> buffer(512, L'\0');
    ULONG size = static_cast<ULONG>(buffer.size());
    if (!getUserNameEx(kNameSamCompatible, buffer.data(), &size)) {
        // Only a too-small buffer is retried, and only when the reported need lies between 1 and
        // 32768 characters. Any other failure returns an empty name.
        if (::GetLastError() != ERROR_MORE_DATA || size == 0 || size > 32768) return std::wstring();
        // One element beyond the reported need keeps room for the terminator, however the size was
        // counted.
        buffer.assign(size + 1, L'\0');
        size = static_cast<ULONG>(buffer.size());
        if (!getUserNameEx(kNameSamCompatible, buffer.data(), &size)) return std::wstring();
    }
    // Forces an end at the last element, so the copy below stops inside the buffer even if the
    // name filled it.
    buffer.back() = L'\0';
    return buffer.data();
}

// One leading and one trailing double quote removed.
std::wstring Unquoted(const std::wstring& path) {
    std::wstring bare = path;
    // Example: "\"C:\\App\\a.exe\"" becomes C:\App\a.exe. A lone "\"" becomes empty after the
    // first erase, so SetAutorun refuses it.
    if (!bare.empty() && bare.front() == L'"') bare.erase(0, 1);
    if (!bare.empty() && bare.back() == L'"') bare.pop_back();
    return bare;
}

bool RegisterAutorunTask(const std::wstring& quotedPath, const std::wstring& name, const std::wstring& description,
                         int delaySeconds) {
    HRESULT result = S_OK;
    std::unique_ptr<IAutorunTaskFolder> folder = CurrentTaskScheduler().OpenRootFolder(result);
    if (!folder) {
        WriteLog(L"Task scheduler not available, hr 0x%08X", static_cast<unsigned>(result));
        return false;
    }
    ExistingTask existing = folder->FindTask(name);
    // A task already under this name that FindTask reports as starting a program is kept as it
    // stands. It is only enabled when disabled, and the new path, description and delay are not
    // applied to it.
    if (existing.exists && existing.startsProgram) {
        if (existing.enabled) return true;
        if (folder->EnableTask(name)) return true;
        WriteLog(L"Enable auto run task %s failed", name.c_str());
        return false;
    }
    LogonTaskDefinition definition = MakeAutorunTaskDefinition(quotedPath, description, delaySeconds);
    // Clears any other task of that name first. Its result is ignored because a missing task is
    // the usual case.
    folder->DeleteTask(name);
    result = folder->RegisterTask(name, definition);
    if (FAILED(result)) {
        WriteLog(L"Register auto run task failed, hr 0x%08X", static_cast<unsigned>(result));
        return false;
    }
    return true;
}

// The fall-back: "<quoted path> /autorun --from=task" under HKLM Run, written
// only when the value differs (ignoring case).
bool WriteRunValue(const std::wstring& quotedPath, const std::wstring& name) {
    win::UniqueRegKey key;
    // Creates the Run key if absent, in the 32-bit view, with rights both to read the current
    // value and to set it.
    LONG opened = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0,
                                    KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                                    key.put(), nullptr);
    if (opened != ERROR_SUCCESS) {
        WriteLog(L"Open auto run register failed, error %u", static_cast<unsigned>(opened));
        return false;
    }
    // Example: "\"C:\\App\\a.exe\" /autorun --from=task".
    std::wstring command = quotedPath + L" " + kAutorunArguments;
    // A longer, differently typed or unreadable value reads as empty and is replaced.
    std::wstring current =
        registry::ReadString(HKEY_LOCAL_MACHINE, kRunKey, name.c_str(), command.size() + 1, KEY_WOW64_32KEY);
    if (!text::EqualsNoCase(current, command)) {
        LONG written = ::RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(command.c_str()),
                                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        if (written != ERROR_SUCCESS) {
            WriteLog(L"Write auto run register failed, error %u", static_cast<unsigned>(written));
            return false;
        }
    }
    // Logged and reported as success also when the value already matched and nothing was written.
    WriteLog(L"Add auto run register, %s", quotedPath.c_str());
    return true;
}

}  // namespace

std::wstring FormatTaskDelay(int seconds) {
    if (seconds < 0) seconds = 0;
    wchar_t text[32] = {};
    // An ISO 8601 duration in minutes and seconds only: 90 gives "PT1M30S", 3600 gives "PT60M0S",
    // and a negative input gives "PT0M0S". 31 characters hold any int input.
    _snwprintf(text, 31, L"PT%dM%dS", seconds / 60, seconds % 60);
    return text;
}

LogonTaskDefinition MakeAutorunTaskDefinition(const std::wstring& quotedPath, const std::wstring& description,
                                              int delaySeconds) {
    // The plain account name serves as author, principal and registering user, while the trigger
    // user uses the DOMAIN\name form.
    std::wstring account = AccountName();
    LogonTaskDefinition definition;
    definition.author = account;
    definition.description = description;
    definition.triggerId = kTriggerId;
    definition.triggerUser = DownLevelUserName();
    definition.delay = FormatTaskDelay(delaySeconds);
    definition.programPath = quotedPath;
    definition.arguments = kAutorunArguments;
    definition.workingDirectory.clear();
    definition.principalId = account;
    // The task runs in the Administrators group at the highest run level.
    definition.principalGroup = kAdministratorsGroup;
    definition.highestRunLevel = true;
    // The battery, hard-termination, time-limit and idle settings neither keep the task from
    // starting nor stop it once running.
    definition.stopIfGoingOnBatteries = false;
    definition.disallowStartIfOnBatteries = false;
    definition.allowHardTerminate = false;
    definition.executionTimeLimit = kNoTimeLimit;
    definition.stopOnIdleEnd = false;
    definition.registrationUser = account;
    return definition;
}

bool DeleteRunValue(const std::wstring& name) {
    if (name.empty()) return true;  // never the key's default value
    // Removes the value from both the per-user and the machine Run key in the 32-bit view. Absent
    // keys or values are not errors, so this always returns true.
    DeleteValue(HKEY_CURRENT_USER, kRunKey, name, KEY_WOW64_32KEY);
    DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, name, KEY_WOW64_32KEY);
    return true;
}

bool DeleteAutorunTask(const std::wstring& name) {
    HRESULT result = S_OK;
    std::unique_ptr<IAutorunTaskFolder> folder = CurrentTaskScheduler().OpenRootFolder(result);
    // False only when the task scheduler cannot be opened; a missing task still gives true.
    if (!folder) return false;
    if (!name.empty()) folder->DeleteTask(name);
    return true;
}

// A name is required even to turn autorun off. Turning off removes both the task and the Run value
// and always returns true. Turning on checks and requotes the path, then tries the task and only
// then the Run value; a successful task leaves any earlier Run value in place.
bool SetAutorun(bool enable, const std::wstring& programPath, const std::wstring& name,
                const std::wstring& description, int delaySeconds) {
    if (name.empty()) {
        WriteLog(L"Auto run refused: no name");
        return false;
    }
    if (!enable) {
        DeleteAutorunTask(name);
        DeleteRunValue(name);
        return true;
    }
    // The path may come quoted or bare; either way it is rebuilt below with exactly one pair of
    // quotes.
    std::wstring bare = Unquoted(programPath);
    if (bare.empty()) {
        WriteLog(L"Auto run refused: no program path");
        return false;
    }
    // A quote inside would end the quoted path early and turn the rest into arguments.
    if (bare.size() >= MAX_PATH || bare.find(L'"') != std::wstring::npos) {
        WriteLog(L"Auto run refused for program path %s", LogText(bare).c_str());
        return false;
    }
    std::wstring quoted = L"\"" + bare + L"\"";
    if (RegisterAutorunTask(quoted, name, description, delaySeconds)) {
        WriteLog(L"Add auto run task schedule success, %s", quoted.c_str());
        return true;
    }
    // Reached when the scheduler is unavailable, the task cannot be enabled, or registration
    // fails.
    return WriteRunValue(quoted, name);
}

// Returns false when nothing was written, except that switching off with no settings file present
// counts as done.
bool WriteAutorunSwitch(const std::wstring& installDir, bool on) {
    const wchar_t* value = on ? L"1" : L"0";
    // A bare file name would land in the Windows directory.
    if (installDir.empty() || ::PathIsRelativeW(installDir.c_str())) {
        WriteLog(L"config.set auto_run open=%s not written: installation directory [%s] is not absolute", value,
                 LogText(installDir).c_str());
        return false;
    }
    // The full settings path, not just the directory, must fit within MAX_PATH.
    std::wstring configPath = path::Join(installDir, product::kConfigFile);
    if (configPath.size() >= MAX_PATH) {
        WriteLog(L"config.set auto_run open=%s not written: path too long, %s", value, LogText(configPath).c_str());
        return false;
    }
    DWORD attributes = ::GetFileAttributesW(configPath.c_str());
    // Switching off needs no settings file: the removal does not create one in
    // the directory it is about to delete.
    if (!on && attributes == INVALID_FILE_ATTRIBUTES) return true;
    // An existing entry that is a reparse point or a folder is refused before any handle is
    // opened.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (IsReparsePoint(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        WriteLog(L"config.set auto_run open=%s not written: %s is a link or a folder", value, configPath.c_str());
        return false;
    }
    // A file link (which a platform may show as a plain file) or a second
    // name of another file would carry the write elsewhere.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // The handle is opened for attributes only. Its final path must equal the settings file
        // name under the resolved installation directory, it must not be a reparse point, and the
        // file may have no more than one name.
        win::UniqueFile entry = fileid::OpenEntry(configPath, FILE_READ_ATTRIBUTES);
        std::wstring folder = fileid::FinalPath(installDir);
        if (!entry || folder.empty() || !fileid::NamesEntry(entry.get(), path::Join(folder, product::kConfigFile)) ||
            fileid::IsReparsePointHandle(entry.get()) || fileid::LinkCount(entry.get()) > 1) {
            WriteLog(L"config.set auto_run open=%s not written: %s is a link", value, configPath.c_str());
            return false;
        }
    }
    // Creates the file, section and key when absent. This is how switching on works with no
    // settings file yet, since the link checks above apply only to an existing file.
    if (!::WritePrivateProfileStringW(kAutorunSection, kAutorunKey, value, configPath.c_str())) {
        WriteLog(L"config.set auto_run open=%s not written to %s, error %u", value, configPath.c_str(),
                 static_cast<unsigned>(::GetLastError()));
        return false;
    }
    return true;
}

void DeleteLegacyRunValue(bool alsoNativeView) {
    // The legacy value is always removed from the 32-bit view; the native 64-bit view is cleared
    // only when asked.
    DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kLegacyRunValue, KEY_WOW64_32KEY);
    if (alsoNativeView) DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kLegacyRunValue, KEY_WOW64_64KEY);
}

void RemoveAutorun(const std::wstring& installDir) {
    // Switched off first, while the installation directory still holds the settings file; the
    // result is not checked.
    WriteAutorunSwitch(installDir, false);
    // Each result is logged as 1 or 0; DeleteRunValue always reports 1.
    WriteLog(L"Delete AutoRun Registry, ret = %d", DeleteRunValue(kAutorunTaskName) ? 1 : 0);
    WriteLog(L"Delete AutoRun Task Schedule, ret = %d", DeleteAutorunTask(kAutorunTaskName) ? 1 : 0);
    DeleteLegacyRunValue(Is64BitSystem());
}
