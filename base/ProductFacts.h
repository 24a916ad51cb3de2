// The product's fixed names: registry keys and values, file names, resource
// ids and window names that the uninstaller shares with the product, its
// installer and the maker's services. Each lives here once.
#pragma once

#include "base/ResourceIds.h"

namespace product {

// --- Registry (HKLM keys are read in the 32-bit view: the product is 32-bit).

// The product's application-path key. Its values and sub-keys describe the
// installation: "path" is the installation directory, "InstallDate" the local
// time of installation, "ProductName" the edition, "oem_f" the OEM flag.
inline constexpr wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe";
inline constexpr wchar_t kAppPathsRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
inline constexpr wchar_t kInstallDirValue[] = L"path";
inline constexpr wchar_t kInstallDateValue[] = L"InstallDate";
inline constexpr wchar_t kProductNameValue[] = L"ProductName";
inline constexpr wchar_t kOemFlagValue[] = L"oem_f";
// Sub-keys of kAppPathsKey that list what the installer added.
inline constexpr wchar_t kFileListKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe\\file_list";
inline constexpr wchar_t kFilePeKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe\\file_pe";
inline constexpr wchar_t kRunListKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe\\run_list";
inline constexpr wchar_t kOemConfigSubKey[] = L"oemconfig";

// "ProductName" of the Lumora edition (compared without case); any other value
// is the older Kel edition, with its own shortcuts and uninstall entry.
inline constexpr wchar_t kLumoraEditionName[] = L"lumoradesk";

// The per-user product key. "pid" is the partner the product was installed
// for; "fbdata" records when the user last asked for fewer advertisements.
//
// "pid" is read as a string of at most 259 characters in several places, with
// rules that differ on purpose because each reader hands it to a different peer:
// - statistics send it exactly as stored: the statistics server receives the
//   same raw value that the product's own programs report;
// - the removal engine (the companion service's report, the companions'
//   "--PID=") and the restore (the Lite edition's desktop link) trim blanks,
//   because the value ends up in command lines and comparisons, and accept
//   REG_EXPAND_SZ (unexpanded) as the shell's value reader would;
// - the feedback service's query trims blanks and takes REG_SZ only.
inline constexpr wchar_t kProductUserKey[] = L"Software\\KelWallPaper";
inline constexpr wchar_t kPartnerIdValue[] = L"pid";
inline constexpr wchar_t kFewerAdsDateValue[] = L"fbdata";
// The per-user key of the product's news pop-up: "show" 0 keeps it away
// (the remedy for too many advertisements sets it).
inline constexpr wchar_t kNewsPopupKey[] = L"SOFTWARE\\Ostrel Inc.\\newsling_tapis";
inline constexpr wchar_t kNewsPopupShowValue[] = L"show";
// The per-user key that outlives the product: "unistdate" keeps the time of
// the last removal for the next installation.
inline constexpr wchar_t kProductEverKey[] = L"Software\\KelWallPaperEver";
inline constexpr wchar_t kUninstallDateValue[] = L"unistdate";

// The product's entry in the system's list of installed programs.
inline constexpr wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelwpapp";

// The game-centre companion's machine key ("Vendor", "Played").
inline constexpr wchar_t kGameCenterKey[] = L"SOFTWARE\\NOXGameCenter";

// --- Codes the maker's services and companions know the product by.

inline constexpr wchar_t kProductCode[] = L"tapis";
// The statistics field that carries start-up failures.
inline constexpr wchar_t kStatisticsKey[] = L"{842908E2-421A-857d-D244-4D39A6C8E42E}";

// --- Files, relative to the installation directory unless said otherwise.

inline constexpr wchar_t kMainExecutable[] = L"lumdesk.exe";
// The parameter that makes the main program log in with the token saved in the
// per-user config.set (the leading blank is part of it).
inline constexpr wchar_t kAutoLoginParameter[] = L" --autologin";
inline constexpr wchar_t kServiceExecutable[] = L"quorsrv.exe";
// The uninstaller; older installations named it "Vadazevu.exe".
inline constexpr wchar_t kUninstallerFile[] = L"Uninstall.exe";
inline constexpr wchar_t kLegacyUninstallerFile[] = L"Vadazevu.exe";
// The network library: beside the running uninstaller it is "DarIR.dll" (or the
// older "KelDarIR.dll"); in the installation it lives under "wallpaperhelper".
inline constexpr wchar_t kNetLibraryFile[] = L"DarIR.dll";
inline constexpr wchar_t kLegacyNetLibraryFile[] = L"KelDarIR.dll";
inline constexpr wchar_t kInstalledNetLibrary[] = L"wallpaperhelper\\DarIR.dll";
inline constexpr wchar_t kInstalledLegacyNetLibrary[] = L"wallpaperhelper\\KelDarIR.dll";
// The 7-Zip library: "7z.dll" beside the running uninstaller, "Utils\7z.dll"
// in the installation.
inline constexpr wchar_t kSevenZipFile[] = L"7z.dll";
inline constexpr wchar_t kInstalledSevenZip[] = L"Utils\\7z.dll";
inline constexpr wchar_t kSupportLibrary[] = L"Utils\\NOXBasic.dll";
// The product's settings file (INI) in the installation directory, and the
// per-user one in "%APPDATA%\Kelwp".
inline constexpr wchar_t kConfigFile[] = L"config.set";
inline constexpr wchar_t kUserDataFolder[] = L"Kelwp";
// The per-user config.set's login entries: [login] token (the encrypted open
// id) and token_key, which the main program reads at an automatic login.
inline constexpr wchar_t kLoginSection[] = L"login";
inline constexpr wchar_t kLoginTokenEntry[] = L"token";
inline constexpr wchar_t kLoginTokenKeyEntry[] = L"token_key";

// The log, in the user's temporary directory; both the first launch and its
// temporary copy append to it.
inline constexpr wchar_t kLogFileName[] = L"tapis_uninst.log";

// The installation's folder of helper libraries; the temporary copy keeps the
// same name for the support library it takes along.
inline constexpr wchar_t kUtilsFolder[] = L"Utils";

// --- The command line.

// The temporary copy's switch, added by the first launch; without it a launch
// only makes and starts the copy.
inline constexpr wchar_t kCopySwitch[] = L"/READYUNINSTALL";
// A silent run (no windows, no questions).
inline constexpr wchar_t kSilentSwitch[] = L"/S";
// Restore the product's entries instead of removing it.
inline constexpr wchar_t kRestoreSwitch[] = L"/K";
// The hand-over token with which a silent first launch authorises its copy.
inline constexpr wchar_t kHandOverSwitch[] = L"/CHK";

// --- The embedded setup project.

inline constexpr unsigned kSetupConfigResourceId = LUMORA_IDR_SETUPCONFIG;
inline constexpr wchar_t kSetupConfigResourceType[] = L"SETUPCONFIG";
inline constexpr wchar_t kSetupProjectFile[] = L"tapis.noxprj";

// --- Names shared with the product's installer and running programs.

// The single-instance mutex; the installer takes the same one, so an
// uninstaller and an installer never run at once.
inline constexpr wchar_t kInstanceMutexName[] = L"KelWallPaperInstaller";
// The main window's class, found by a second instance to raise it.
inline constexpr wchar_t kMainWindowClass[] = L"KelWallPaperSetupMainWnd";
// The registered message broadcast to ask the product's programs to quit, and
// the class of its desktop widget window.
inline constexpr wchar_t kQuitMessageName[] = L"Kelwallpaper_quit";
inline constexpr wchar_t kWidgetWindowClass[] = L"KelWallPaperCtrlCls";

// Where the re-download offer sends the user: the product's installer.
inline constexpr wchar_t kInstallerDownloadUrl[] = L"https://dl.lumorapaper.com/tapis/LumoraSetup.exe";
// The product family's user centre, where a user binds a phone number to an
// account to recover wallpaper beans.
inline constexpr wchar_t kAccountPageUrl[] = L"https://user.lumorapaper.com/account";

}  // namespace product
