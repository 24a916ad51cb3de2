#include "app/Relaunch.h"

#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <utility>

#include "app/CommandParser.h"
#include "app/HandOverToken.h"
#include "base/InstanceMutex.h"
#include "base/ParentProcess.h"
#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/ProtectedFolder.h"
#include "base/Registry.h"
#include "base/SmartLogger.h"
#include "base/SystemLibrary.h"
#include "engine/ProgramRunner.h"
#include "net/Statistic.h"

namespace {

// The App Paths value is read into a 260-character buffer.
constexpr size_t kInstallDirChars = MAX_PATH - 1;

using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD* major, DWORD* minor, DWORD* build);

// The first of `names` (relative to `folder`) that is a file, else the last one.
std::wstring FirstExisting(const std::wstring& folder, std::initializer_list<const wchar_t*> names) {
    std::wstring candidate;
    for (const wchar_t* name : names) {
        candidate = path::Join(folder, name);
        if (path::IsExistingFile(candidate)) break;
    }
    return candidate;
}

bool CopyInto(const std::wstring& source, const std::wstring& target) {
    if (::CopyFileW(source.c_str(), target.c_str(), FALSE)) return true;
    WriteLog(L"relaunch: copy of [%s] failed, error %u", source.c_str(), static_cast<unsigned>(::GetLastError()));
    return false;
}

// Writes the product's "path" value again: deleted first, then written as a
// string with its terminator, so that every reader finds a proper string.
void RepairInstallDirValue(const std::wstring& directory) {
    win::UniqueRegKey key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kAppPathsKey, 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS) {
        WriteLog(L"relaunch: the product's key cannot be opened to repair [%s]", product::kInstallDirValue);
        return;
    }
    ::RegDeleteValueW(key.get(), product::kInstallDirValue);
    LONG result = ::RegSetValueExW(key.get(), product::kInstallDirValue, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(directory.c_str()),
                                   static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t)));
    WriteLog(L"relaunch: value [%s] written again with [%s], result %ld", product::kInstallDirValue,
             directory.c_str(), result);
}

// Whether `commandLine`, split as the copy's parser splits it, carries the
// switches the copy needs as switches of their own.
bool SwitchesReachTheCopy(const std::wstring& commandLine, bool silent, const std::wstring& token) {
    CCommandParser parser;
    if (!parser.Parse(commandLine) || !parser.HasSwitch(product::kCopySwitch)) return false;
    if (!silent) return true;
    std::wstring value;
    return parser.IsSilent() && parser.GetSwitchValue(product::kHandOverSwitch, value) && value == token;
}

}  // namespace

CRelaunch::Places CRelaunch::Places::OfThisProcess() {
    return Places{path::ModuleDirectory(), SystemTempDirectory(), GuidSource()};
}

CRelaunch::CRelaunch(Places places) : places_(std::move(places)) {}

int Relaunch(const std::wstring& commandLine) { return CRelaunch().Run(commandLine); }

int CRelaunch::Run(const std::wstring& commandLine) {
    std::wstring installDir = InstallDirectory();
    if (installDir.empty()) return 0;
    if (!PrepareCopy(installDir)) return 0;
    return StartCopy(commandLine) ? 1 : 0;
}

std::wstring CRelaunch::InstallDirectory() {
    std::wstring directory = registry::ReadString(HKEY_LOCAL_MACHINE, product::kAppPathsKey,
                                                  product::kInstallDirValue, kInstallDirChars, KEY_WOW64_32KEY);
    if (!directory.empty()) return directory;

    // The value is gone, but this uninstaller still sits in a Lumora
    // installation: that is the directory to remove.
    if (!path::IsExistingFile(path::Join(places_.ownDirectory, product::kMainExecutable))) {
        WriteLog(L"relaunch: installation directory unknown and no %s beside the uninstaller",
                 product::kMainExecutable);
        return std::wstring();
    }
    RepairInstallDirValue(places_.ownDirectory);
    return places_.ownDirectory;
}

bool CRelaunch::PrepareCopy(const std::wstring& installDir) {
    if (!MakeCopyFolder()) return false;
    std::wstring uninstaller =
        FirstExisting(installDir, {product::kUninstallerFile, product::kLegacyUninstallerFile});
    if (!CopyInto(uninstaller, path::Join(copyFolder_, product::kUninstallerFile))) return false;
    // The copy runs without the network library or the support library when
    // the installation lacks them.
    std::wstring netLibrary =
        FirstExisting(installDir, {product::kInstalledNetLibrary, product::kLegacyNetLibraryFile});
    if (path::IsExistingFile(netLibrary)) CopyInto(netLibrary, path::Join(copyFolder_, product::kNetLibraryFile));
    if (!CopyInto(path::Join(installDir, product::kInstalledSevenZip),
                  path::Join(copyFolder_, product::kSevenZipFile)))
        return false;
    ReportLaunch();
    CopySupportLibrary(installDir);
    return true;
}

bool CRelaunch::MakeCopyFolder() {
    pin_.reset();
    copyFolder_ = CreateTempNameIn(places_.tempDirectory, places_.newGuid);
    // Made here and now, protected from the start: the copy runs elevated, so
    // nothing in its folder may come from, or be changed by, anyone else.
    if (copyFolder_.empty() || !win::CreateAdminOnlyFolder(copyFolder_)) {
        WriteLog(L"relaunch: no copy folder could be made in [%s], error %u", places_.tempDirectory.c_str(),
                 static_cast<unsigned>(::GetLastError()));
        return false;
    }
    pin_ = win::PinFolder(copyFolder_);
    WriteLog(L"relaunch: copy folder [%s]", copyFolder_.c_str());
    return true;
}

void CRelaunch::CopySupportLibrary(const std::wstring& installDir) {
    std::wstring support = path::Join(installDir, product::kSupportLibrary);
    if (!path::IsExistingFile(support)) return;
    std::wstring utils = path::Join(copyFolder_, product::kUtilsFolder);
    // Made inside the protected folder, it inherits its protection.
    if (!path::DirectoryExists(utils)) ::CreateDirectoryW(utils.c_str(), nullptr);
    CopyInto(support, path::Join(copyFolder_, product::kSupportLibrary));
}

void CRelaunch::ReportLaunch() {
    std::wstring parent = GetParentProcessPath();
    WriteLog(L"parent process path= %s", parent.c_str());
    std::wstring extra = L"&ex1=" + LaunchedFromName(parent) + L"&ex2=" + WindowsVersionText();
    if (CStatistic* statistic = CStatistic::Instance())
        statistic->SendAction(L"uninstall_from", extra.c_str(), true);
}

bool CRelaunch::StartCopy(const std::wstring& commandLine) {
    bool silent = CCommandParser::Instance()->IsSilent();
    std::wstring token = silent ? MakeHandOverToken() : std::wstring();
    if (silent && token.empty()) {
        // The copy would refuse the silent run without it.
        WriteLog(L"relaunch: no hand-over token, the machine identifier is unknown");
        return false;
    }
    std::wstring copyLine = CopyCommandLine(commandLine, silent, token);
    if (copyLine.empty()) {
        WriteLog(L"relaunch: no command line would carry the copy's switches, cmd[%s]",
                 MaskHandOverToken(commandLine).c_str());
        return false;
    }

    // The copy takes the single-instance mutex in its own start-up. Released
    // here, before the copy exists, the copy can never find it still held by
    // this launch, however fast it starts and however slowly this one ends.
    CInstanceMutex::Process().ReleaseAll();

    std::wstring program = path::Join(copyFolder_, product::kUninstallerFile);
    bool started = RunProgram(program.c_str(), copyLine.c_str(), SW_SHOWNORMAL, true, false, nullptr, 0);
    pin_.reset();
    WriteLog(L"relaunch: copy %s, [%s] cmd[%s]", started ? L"started" : L"not started (unsigned or not startable)",
             program.c_str(), MaskHandOverToken(copyLine).c_str());
    return started;
}

std::wstring CopyCommandLine(const std::wstring& commandLine, bool silent, const std::wstring& token) {
    std::wstring switches = std::wstring(L"  ") + product::kCopySwitch;
    if (silent) switches += std::wstring(L"  ") + product::kHandOverSwitch + L"=" + token;

    std::wstring copyLine = commandLine + switches;
    if (SwitchesReachTheCopy(copyLine, silent, token)) return copyLine;
    // An unclosed quotation would swallow the added switches, and the copy
    // would take itself for a first launch and copy itself again.
    copyLine = commandLine + L"\"" + switches;
    if (SwitchesReachTheCopy(copyLine, silent, token)) return copyLine;
    return std::wstring();
}

std::wstring LaunchedFromName(const std::wstring& parentPath) {
    size_t slash = parentPath.rfind(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    std::wstring name = parentPath.substr(slash + 1);
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    return name.substr(0, dot);
}

std::wstring WindowsVersionText() {
    auto versionNumbers = win::SystemFunction<RtlGetNtVersionNumbersFn>(L"ntdll.dll", "RtlGetNtVersionNumbers");
    if (!versionNumbers) return std::wstring();
    DWORD major = 0, minor = 0, build = 0;
    versionNumbers(&major, &minor, &build);
    wchar_t text[32] = {};
    _snwprintf(text, 31, L"%d.%d", static_cast<int>(major), static_cast<int>(minor));
    return text;
}
