/*
 * Offers a process-wide object that forwards uninstall settings and the start request to engine_,
 * whose configuration object is config_. PreInitCheck rejects an untrusted own module before it
 * creates the UI thread window and loads the 7-Zip library. The game-centre checks read values
 * from a key in the 32-bit registry view and pass what they find on to the engine. GetInstallDir
 * copies the engine's folder into a caller buffer only when the whole string fits.
 */
#include "engine/UninstallTask.h"

#include <algorithm>
#include <cwctype>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/WinHandle.h"
#include "config/SevenZipLibrary.h"
#include "base/UIThreadWindow.h"
#include "sysinfo/SystemChecks.h"

namespace {


// A string value of the game centre's key (32-bit view), at most 259 characters.
std::wstring ReadGameCenterValue(const wchar_t* name) {
    // MAX_PATH - 1 is 259, the longest value read.
    return registry::ReadString(HKEY_LOCAL_MACHINE, product::kGameCenterKey, name, MAX_PATH - 1, KEY_WOW64_32KEY, true);
}

// Constructs the task when this file's globals are initialized, rather than waiting for the first
// call.
CUninstallTask& g_processTask = UninstallTask();

}  // namespace

CUninstallTask& UninstallTask() {
    // A function-local static is constructed once, even when several threads make the first call
    // at the same time.
    static CUninstallTask task;
    return task;
}

// The engine keeps a pointer to this object's own config_, so the two live and die together.
CUninstallTask::CUninstallTask() : engine_(&config_) {}

int CUninstallTask::PreInitCheck() {
    // Checked first, so an untrusted copy creates no window and loads no library.
    if (!IsTrustedFile(path::ModulePath().c_str())) return kPreInitUntrustedSelf;
    CUIThreadWindow::Create();
    return LoadSevenZipBesideProgram() == 0 ? kPreInitOk : kPreInitSevenZipMissing;
}

bool CUninstallTask::InitConfig(HINSTANCE module, UINT resourceId, const wchar_t* resourceType,
                                const wchar_t* fileName) {
    return config_.InitConfig(module, resourceId, resourceType, fileName);
}

void CUninstallTask::StartUninstall(IUninstallCallback* callback) {
    engine_.StartUninstall(callback);
    ::WriteLog(L"start uninstall thread...");
}

void CUninstallTask::WriteLog(const wchar_t* text) {
    if (text) ::WriteLog(L"%s", text);
}

bool CUninstallTask::IsGameCenterPlayed() { return ReadGameCenterValue(L"Played").empty(); }

void CUninstallTask::SetUninstallGameCenter(int uninstall) { engine_.SetUninstallGameCenter(uninstall); }

bool CUninstallTask::CheckGameCenterVendor() {
    std::wstring vendor = ReadGameCenterValue(L"VendorID");
    // The value is lowercased before the substring search, so "ABC" and "abc" match alike. The
    // result reaches the engine as 1 or 0.
    std::transform(vendor.begin(), vendor.end(), vendor.begin(), [](wchar_t c) { return std::towlower(c); });
    bool isVendor = vendor.find(product::kProductCode) != std::wstring::npos;
    engine_.SetGameCenterVendor(isVendor ? 1 : 0);
    return isVendor;
}

void CUninstallTask::SetRemoveAppData(int remove) { engine_.SetRemoveAppData(remove); }

// Null is passed on as an empty folder.
void CUninstallTask::SetInstallDir(const wchar_t* directory) { engine_.SetInstallDir(directory ? directory : L""); }

void CUninstallTask::GetInstallDir(wchar_t* buffer, int capacity) {
    const std::wstring& directory = engine_.GetInstallDir();
    // The buffer is left untouched when the folder is empty or does not fit with its terminator.
    // For example, with capacity 10, at most 9 characters are copied.
    if (!buffer || capacity <= 0 || directory.empty() || directory.size() >= static_cast<size_t>(capacity)) return;
    std::copy(directory.begin(), directory.end(), buffer);
    buffer[directory.size()] = L'\0';
}

void CUninstallTask::DetachCallback() { engine_.DetachCallback(); }
