/*
 * Puts an installation's shortcuts, uninstall entry and autostart back. The constructor reads the
 * edition once from the App Paths key. RestoreProductEntries removes the old desktop links and
 * program-menu folders, then makes the edition's links one after another, stopping at the first
 * failure. It writes the uninstall entry from MakeUninstallEntry only when every link was made.
 * EnableAutorun runs independently, and both steps only log when the installation directory is
 * unusable.
 */
#include "engine/ProductRestore.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "engine/Autorun.h"
#include "engine/LogText.h"
#include "engine/Shortcuts.h"
#include "sysinfo/SystemChecks.h"


const wchar_t kKelEditionDisplayName[] = L"Kel壁纸";
const wchar_t kKelEditionPublisher[] = L"Kel互联网安全中心";
const wchar_t kLumoraEditionDisplayName[] = L"Lumora";
const wchar_t kLumoraEditionPublisher[] = L"Lumora";
const wchar_t kProductAboutPage[] = L"http://www.lumorapaper.com/";

namespace {

const wchar_t kLiteVariantPid[] = L"paperLite";
const wchar_t kLumoraIcon[] = L"Utils\\lumoradesk.ico";
// 259 characters, the same bound IsUsableInstallDir keeps for the directory.
constexpr size_t kMaxValueChars = MAX_PATH - 1;

// An absolute, existing directory short enough for the links' paths.
bool IsUsableInstallDir(const std::wstring& directory) {
    return !directory.empty() && directory.size() < MAX_PATH && !::PathIsRelativeW(directory.c_str()) &&
           path::DirectoryExists(directory);
}

// Creates the folder (and its parents) when missing; true when it exists afterwards.
bool EnsureFolder(const std::wstring& folder) {
    // The creation call's result is ignored. Existence is checked again afterwards, so a folder
    // that appeared meanwhile also counts.
    if (path::DirectoryExists(folder)) return true;
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return path::DirectoryExists(folder);
}

// One link of the sequence; false (logged) ends it.
bool MakeLink(const std::wstring& target, const std::wstring& linkPath, int iconIndex, bool notify) {
    // The target doubles as the icon file, and no arguments are passed.
    if (CreateShortcut(target, std::wstring(), linkPath, target, iconIndex, notify)) return true;
    WriteLog(L"restore: shortcut %s to %s not created", LogText(linkPath).c_str(), LogText(target).c_str());
    return false;
}

bool MakeMenuFolder(const std::wstring& folder) {
    if (EnsureFolder(folder)) return true;
    WriteLog(L"restore: program menu folder %s not created", LogText(folder).c_str());
    return false;
}

}  // namespace

// The edition starts as the default and changes only when ProductName, read in the 32-bit view,
// equals product::kLumoraEditionName ignoring case.
CProductRestore::CProductRestore(const std::wstring& installDir)
    : installDir_(installDir), edition_(ProductEdition::Kel) {
    std::wstring productName =
        registry::ReadString(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kProductNameValue, kMaxValueChars, KEY_WOW64_32KEY);
    if (text::EqualsNoCase(productName, product::kLumoraEditionName)) edition_ = ProductEdition::Lumora;
}

void CProductRestore::RestoreProductEntries() {
    if (!IsUsableInstallDir(installDir_)) {
        WriteLog(L"restore: installation directory [%s] missing, nothing restored", LogText(installDir_).c_str());
        return;
    }
    RemoveDesktopShortcuts();
    RemoveProgramMenuFolders(SpecialFolderPath(CSIDL_COMMON_PROGRAMS), true);
    RemoveProgramMenuFolders(SpecialFolderPath(CSIDL_PROGRAMS), true);

    bool lumora = edition_ == ProductEdition::Lumora;
    bool linked = lumora ? CreateLumoraEditionShortcuts() : CreateKelEditionShortcuts();
    WriteLog(L"restore: %s edition shortcuts %s", lumora ? L"Lumora" : L"Kel", linked ? L"created" : L"incomplete");
    // Without every link the uninstall entry is not written, so a partial restore leaves no entry.
    if (!linked) return;
    bool written = WriteUninstallEntry(MakeUninstallEntry());
    WriteLog(L"restore: uninstall registry %s", written ? L"written" : L"incomplete");
}

bool CProductRestore::CreateKelEditionShortcuts() {
    std::wstring desktop = SpecialFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
    std::wstring programs = SpecialFolderPath(CSIDL_COMMON_PROGRAMS);
    // Without either common folder no link is attempted, and the restore counts as incomplete.
    if (desktop.empty() || programs.empty()) return false;
    std::wstring mainProgram = path::Join(installDir_, product::kMainExecutable);
    std::wstring menu = path::Join(programs, kKelMenuFolder);
    // The && chain stops at the first failure. The order is: desktop link, menu folder, program
    // link in the menu, then the uninstaller link, the only one created with notify set.
    return MakeLink(mainProgram, path::Join(desktop, kKelEditionLink), 0, false) && MakeMenuFolder(menu) &&
           MakeLink(mainProgram, path::Join(menu, kKelEditionLink), 0, false) &&
           MakeLink(path::Join(installDir_, product::kUninstallerFile), path::Join(menu, kKelUninstallLink), 0, true);
}

bool CProductRestore::CreateLumoraEditionShortcuts() {
    std::wstring desktop = SpecialFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
    std::wstring programs = SpecialFolderPath(CSIDL_COMMON_PROGRAMS);
    if (desktop.empty() || programs.empty()) return false;
    std::wstring pid =
        text::Trim(registry::ReadString(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue, kMaxValueChars, 0, true));
    const wchar_t* desktopLink = text::EqualsNoCase(pid, kLiteVariantPid) ? kLumoraLiteLink : kLumoraEditionLink;
    std::wstring mainProgram = path::Join(installDir_, product::kMainExecutable);
    std::wstring menu = path::Join(programs, kLumoraMenuFolder);
    // Both program links use icon index 1 here; the uninstaller link uses index 0.
    return MakeLink(mainProgram, path::Join(desktop, desktopLink), 1, false) && MakeMenuFolder(menu) &&
           MakeLink(mainProgram, path::Join(menu, kLumoraEditionLink), 1, false) &&
           MakeLink(path::Join(installDir_, product::kUninstallerFile), path::Join(menu, kLumoraUninstallLink), 0, true);
}

UninstallEntry CProductRestore::MakeUninstallEntry() const {
    bool lumora = edition_ == ProductEdition::Lumora;
    UninstallEntry entry;
    // Only the edition with an icon file below Utils sets DisplayIcon; the other writes it empty.
    entry.displayIcon = lumora ? path::Join(installDir_, kLumoraIcon) : std::wstring();
    entry.displayName = lumora ? kLumoraEditionDisplayName : kKelEditionDisplayName;
    wchar_t version[64] = {};
    // When the version cannot be read from the main program, DisplayVersion stays empty and is
    // still written.
    if (GetFixedFileVersion(path::Join(installDir_, product::kMainExecutable).c_str(), version, 64)) entry.displayVersion = version;
    entry.installLocation = installDir_;
    entry.publisher = lumora ? kLumoraEditionPublisher : kKelEditionPublisher;
    // Quoted: an unquoted path with blanks could start another program on the way.
    entry.uninstallString = L"\"" + path::Join(installDir_, product::kUninstallerFile) + L"\"";
    entry.urlInfoAbout = kProductAboutPage;
    return entry;
}

bool CProductRestore::EnableAutorun() {
    if (!IsUsableInstallDir(installDir_)) {
        WriteLog(L"restore: no installation directory [%s], autorun not enabled", LogText(installDir_).c_str());
        return false;
    }
    // The switch is written unconditionally, and its outcome is not part of the result, which is
    // SetAutorun's alone.
    WriteAutorunSwitch(installDir_, true);
    return SetAutorun(true, path::Join(installDir_, product::kServiceExecutable), kAutorunTaskName, kAutorunTaskDescription,
                      kAutorunDelaySeconds);
}

// EnableAutorun runs even when RestoreProductEntries ended early; with an unusable directory, both
// only log.
void RunRestore(const std::wstring& installDir) {
    CProductRestore restore(installDir);
    restore.RestoreProductEntries();
    restore.EnableAutorun();
}
