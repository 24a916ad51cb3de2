/*
 * Removes the product's desktop links and program-menu folders, and creates shell links.
 * RemoveDesktopShortcuts looks up the common and per-user desktops through SpecialFolderPath and
 * deletes three fixed link names from each. A link that is not deleted only produces a log line.
 * RemoveStartMenuShortcuts does the same for the common and per-user program menus: a menu folder
 * is removed as a whole tree, but only if it exists and the way to it passes through no link.
 * CreateShortcut is separate: it builds a link with IShellLinkW and writes it with IPersistFile.
 */
#include "engine/Shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "engine/FileRemoval.h"
#include "engine/LogText.h"
#include "engine/PathSafety.h"

// These are file names joined onto a desktop folder. The menu names below are relative to a
// programs folder, and one of them spans two levels.
const wchar_t kKelEditionLink[] = L"Kel壁纸.lnk";
const wchar_t kLumoraEditionLink[] = L"Lumora.lnk";
const wchar_t kLumoraLiteLink[] = L"LumoraLite.lnk";
const wchar_t kKelUninstallLink[] = L"卸载Kel壁纸.lnk";
const wchar_t kLumoraUninstallLink[] = L"卸载Lumora.lnk";
const wchar_t kKelMenuGroup[] = L"Kel安全中心";
const wchar_t kKelMenuFolder[] = L"Kel安全中心\\Kel壁纸";
const wchar_t kLumoraMenuFolder[] = L"Lumora";

namespace {

constexpr int kShowNormal = 5;                 // SW_SHOW
constexpr WPARAM kIniChangeNotification = 42;  // what the product's own programs listen for

const CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kShellLinkInterface = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kPersistFileInterface = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The short (8.3) form of an existing file's path; the path itself when the
// volume keeps no short names or the file is missing.
std::wstring ShortPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    // Failure returns 0. A buffer that is too small returns the size needed, which is more than
    // MAX_PATH. Both cases fall back to the unchanged path.
    DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

void RemoveDesktopLinks(const std::wstring& desktop) {
    // Joining onto an empty folder would leave a bare relative name.
    if (desktop.empty()) return;  // never a bare name in the current directory
    for (const wchar_t* name : {kKelEditionLink, kLumoraEditionLink, kLumoraLiteLink}) {
        std::wstring link = path::Join(desktop, name);
        // A failure is only logged; the remaining names are still tried.
        if (!DeleteFileOrSchedule(link)) WriteLog(L"desktop link %s left for deletion at restart", link.c_str());
    }
}

void RemoveMenuTree(const std::wstring& programsFolder, const std::wstring& relative) {
    std::wstring folder = path::Join(programsFolder, relative);
    // A missing folder is not an error, because either menu may never have been created.
    if (!path::Exists(folder)) return;
    // A link on the way would put the folder outside the program menu.
    if (PassesThroughLink(programsFolder, relative)) {
        WriteLog(L"program menu folder %s lies behind a link, kept", LogText(folder).c_str());
        return;
    }
    // Reached only after the link check.
    DeleteDirectoryTree(folder);
}

}  // namespace

std::wstring SpecialFolderPath(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    // On failure the result is empty, and both removal paths treat an empty folder as nothing to
    // do.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    // Forces a terminator even if the call filled the whole buffer.
    buffer[MAX_PATH - 1] = L'\0';
    return buffer;
}

bool CreateShortcut(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath,
                    const std::wstring& iconFile, int iconIndex, bool notify) {
    // The target must exist and fit in MAX_PATH, so a link is never made to nothing. Each later
    // step returns false at its first failure.
    if (target.empty() || target.size() >= MAX_PATH || !path::Exists(target)) return false;
    if (linkPath.empty() || linkPath.size() >= MAX_PATH) return false;
    win::ComApartment apartment;  // the callers' threads have one already; this only balances
    win::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkInterface,
                                  link.put_void())) ||
        !link)
        return false;
    win::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(kPersistFileInterface, file.put_void())) || !file) return false;
    if (FAILED(link->SetPath(target.c_str()))) return false;
    if (!arguments.empty() && FAILED(link->SetArguments(arguments.c_str()))) return false;
    if (FAILED(link->SetShowCmd(kShowNormal))) return false;
    // A negative iconIndex leaves the link's default icon. Otherwise iconFile is given in its 8.3
    // form when one exists.
    if (iconIndex >= 0 && FAILED(link->SetIconLocation(ShortPath(iconFile).c_str(), iconIndex))) return false;
    // The program starts in the folder that holds the target.
    if (FAILED(link->SetWorkingDirectory(path::Parent(target).c_str()))) return false;
    // Nothing is written to disk before this call, so a failure at any earlier step leaves no link
    // file behind.
    if (FAILED(file->Save(linkPath.c_str(), TRUE))) return false;
    // The notifications are sent only after the file is saved.
    if (notify) {
        ::PostMessageW(HWND_BROADCAST, WM_WININICHANGE, kIniChangeNotification, 0);
        // Flushed without waiting: a hung shell window must not hold the uninstaller.
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, nullptr, nullptr);
    }
    return true;
}

void RemoveDesktopShortcuts() {
    RemoveDesktopLinks(SpecialFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY));
    RemoveDesktopLinks(SpecialFolderPath(CSIDL_DESKTOPDIRECTORY));
}

void RemoveProgramMenuFolders(const std::wstring& programsFolder, bool removeEmptyGroup) {
    if (programsFolder.empty()) return;
    RemoveMenuTree(programsFolder, kLumoraMenuFolder);
    RemoveMenuTree(programsFolder, kKelMenuFolder);
    // Both callers in this file pass false, so the shared group folder is left in place here.
    if (!removeEmptyGroup) return;
    std::wstring group = path::Join(programsFolder, kKelMenuGroup);
    DWORD attributes = ::GetFileAttributesW(group.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !IsReparsePoint(attributes))
        ::RemoveDirectoryW(group.c_str());  // only when empty
}

void RemoveStartMenuShortcuts() {
    // Common menu first; the result of either call does not affect the other.
    RemoveProgramMenuFolders(SpecialFolderPath(CSIDL_COMMON_PROGRAMS), false);
    // Older installations also put them in the user's own menu.
    RemoveProgramMenuFolders(SpecialFolderPath(CSIDL_PROGRAMS), false);
}
