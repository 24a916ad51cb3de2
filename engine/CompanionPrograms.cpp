/*
 * Runs the companion programs and libraries that must be told about an uninstall. Every path is
 * built from an installation directory that IsUsableInstallDir accepts. The sources are the
 * configuration's program and rundll lists, the value names under the run_list and file_pe
 * registry keys, and fixed files. ForEachListValue reads the registry lists in the 32-bit view,
 * and ListedCompanionPath checks each name. Executables start through RunExeLogged or RunProgram;
 * library exports are called through CallDllExport, CallDllInterfaceEx or CallInHelperProcess. A
 * missing, refused or failing entry is logged and the next one is tried.
 */
#include "engine/CompanionPrograms.h"

#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/WinHandle.h"
#include "config/SetupConfig.h"
#include "engine/CompanionHost.h"
#include "engine/FileRemoval.h"
#include "engine/PathSafety.h"
#include "engine/ProcessShutdown.h"
#include "engine/ProductInfo.h"
#include "engine/ProgramRunner.h"
#include "sysinfo/SystemChecks.h"


namespace {

// Registry list value names longer than this are passed over.
constexpr DWORD kMaxListNameChars = MAX_PATH - 1;

// Every companion path is built from the installation directory: a relative
// one would make it depend on the current directory, and a longer one than
// the classic limit cannot hold a usable companion path.
bool IsUsableInstallDir(const std::wstring& installDir) {
    // Example: "C:\App" passes, while "App", an empty string or a directory of more than 260
    // characters does not.
    return !installDir.empty() && installDir.size() <= MAX_PATH && !::PathIsRelativeW(installDir.c_str());
}

// Copies out a fixed-size text field, ending it at its last element whatever the record holds.
std::wstring Field(const wchar_t (&field)[MAX_PATH]) { return std::wstring(field, wcsnlen(field, MAX_PATH - 1)); }

// A string value of at most maxChars characters; false when it is of another
// type or longer.
bool ReadListValue(HKEY key, const wchar_t* name, size_t maxChars, std::wstring& text) {
    return registry::ReadString(key, name, maxChars, true, text);
}

// Calls `visit(key, name)` for every value name of root\keyPath (32-bit
// view), in index order. Over-long names are logged and passed over.
template <typename Visit>
void ForEachListValue(HKEY root, const wchar_t* keyPath, const wchar_t* listName, Visit visit) {
    win::UniqueRegKey key;
    // A key that cannot be opened means no visits.
    if (::RegOpenKeyExW(root, keyPath, 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kMaxListNameChars + 1] = {};
        // Goes in as the buffer size including the terminator and comes back as the name length
        // without it, so the name below is taken exactly.
        DWORD nameChars = kMaxListNameChars + 1;
        LONG status = ::RegEnumValueW(key.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        // Skipping moves on to the next index rather than ending the walk.
        if (status == ERROR_MORE_DATA) {
            WriteLog(L"%s value %lu: name too long, skipped", listName, index);
            continue;
        }
        // ERROR_NO_MORE_ITEMS and any other failure end the walk.
        if (status != ERROR_SUCCESS) break;
        visit(key.get(), std::wstring(name, nameChars));
    }
}

// The full path of a registry-listed companion, or empty (logged) when the
// name could lead outside the installation directory.
std::wstring ListedCompanionPath(const std::wstring& installDir, const std::wstring& name, const wchar_t* listName) {
    // Empty when the name is acceptable; the link checks run only then.
    std::wstring reason = WhyUnsafeRelativeName(name);
    std::wstring path = path::Join(installDir, name);
    // Checks both each step from the installation directory and the final entry itself.
    if (reason.empty() && (PassesThroughLink(installDir, name) || IsReparsePoint(::GetFileAttributesW(path.c_str())))) {
        reason = L"passes through a link";
    }
    if (!reason.empty()) {
        WriteLog(L"%s entry [%s] refused: %s", listName, name.c_str(), reason.c_str());
        return std::wstring();
    }
    return path;
}

bool HasExtension(const std::wstring& path, const wchar_t* extension) {
    // PathFindExtensionW yields the last extension, so "a.dll.bak" matches only ".bak". Case is
    // ignored, so "A.DLL" matches ".dll".
    return ::StrCmpIW(::PathFindExtensionW(path.c_str()), extension) == 0;
}

}  // namespace

DWORD EffectiveWaitTime(DWORD waitTime) {
    // Zero is read as the cap rather than as no wait, and anything above kMaxProjectProgramWaitMs
    // is cut to it.
    return waitTime == 0 || waitTime > kMaxProjectProgramWaitMs ? kMaxProjectProgramWaitMs : waitTime;
}

bool CallProgramOnUninst(ISetupConfig* config, const std::wstring& installDir) {
    // Returns false only when there is nothing to work with; entries that fail still give true.
    if (config == nullptr || installDir.empty()) return false;
    int count = config->GetUninstProgramCount();
    // An empty list succeeds before the directory is checked.
    if (count <= 0) return true;
    if (!IsUsableInstallDir(installDir)) {
        WriteLog(L"call program: unusable installation directory [%s]", installDir.c_str());
        return false;
    }

    for (int index = 0; index < count; ++index) {
        CallProgramEntry entry = {};
        if (!config->GetUninstProgram(index, &entry)) continue;
        const std::wstring path = path::Join(installDir, Field(entry.fileName));
        const std::wstring signType = Field(entry.signType);
        if (!path::Exists(path)) {
            WriteLog(L"file[%s] is not exist", path.c_str());
            continue;
        }
        // An empty sign type uses IsTrustedFile; otherwise the file must be signed by the named
        // signer.
        bool trusted = signType.empty() ? IsTrustedFile(path.c_str()) : IsSignedBy(path.c_str(), signType.c_str());
        if (!trusted) {
            WriteLog(L"check sign fail, signType[%s], filepath[%s]", signType.c_str(), path.c_str());
            continue;
        }

        const std::wstring type = Field(entry.type);
        // Types other than exe and dll are passed over silently.
        if (text::EqualsNoCase(type, L"exe")) {
            RunExeLogged(path, Field(entry.cmdline), false, entry.sync != 0, EffectiveWaitTime(entry.waitTime));
        } else if (text::EqualsNoCase(type, L"dll")) {
            // Converted to the thread's ANSI code page for the narrow export lookup.
            std::string function = text::ToCodePage(Field(entry.funcName), CP_THREAD_ACP);
            CallDllExport(path.c_str(), function.c_str(), Field(entry.para).c_str(), false);
        }
    }
    return true;
}

bool RundllUnRegisterOnUnInst(const CSetupConfig& config, const std::wstring& installDir) {
    if (!IsUsableInstallDir(installDir)) return false;
    // The helper matches the system's bitness. If it fails IsTrustedFile, no entry runs and false
    // is returned.
    const std::wstring helper =
        path::Join(installDir, Is64BitSystem() ? L"Utils\\rundll64.exe" : L"Utils\\rundll.exe");
    if (!IsTrustedFile(helper.c_str())) return false;

    for (const RundllEntry& entry : config.GetRundllList()) {
        const std::wstring library = path::Join(installDir, Field(entry.fileName));
        if (!path::Exists(library)) {
            WriteLog(L"file[%s] is not exist", library.c_str());
            continue;
        }
        // Example: --dll="C:\App\x.dll" --entry=Fn followed by the entry's own command line. The
        // entry's wait time is passed without EffectiveWaitTime.
        std::wstring commandLine =
            L"--dll=\"" + library + L"\" --entry=" + Field(entry.entry) + L" " + Field(entry.cmdline);
        RunExeLogged(helper, commandLine, false, true, entry.waitTime);
    }
    return true;
}

void UninstallGameCenter(const std::wstring& installDir, bool uninstall) {
    if (!IsUsableInstallDir(installDir)) return;
    // The same switch line goes to both the library and the executable, ending in /UNINSTALL or
    // /NOUNINSTALL.
    const std::wstring argument = std::wstring(L"/S /PID=tapis") + (uninstall ? L" /UNINSTALL" : L" /NOUNINSTALL");

    const std::wstring library = path::Join(installDir, L"Utils\\noxgamecenter_tapis.dll");
    if (IsTrustedFile(library.c_str())) {
        // Called in a helper process, whose end bounds a hang or crash.
        if (CallInHelperProcess(CompanionCallKind::Simple, library, "Start4RunDll", argument).called) return;
    }

    const std::wstring program = path::Join(installDir, L"Utils\\noxgamecenter_tapis.exe");
    // Started without an existence check here, and the log line follows whatever the outcome.
    RunProgram(program.c_str(), argument.c_str(), SW_SHOWNORMAL, true, true, nullptr, kGameCenterWaitMs);
    WriteLog(L"Call exe:%s,param:%s", program.c_str(), argument.c_str());
}

void CallRunListCompanions(const std::wstring& installDir) {
    if (!IsUsableInstallDir(installDir) || !path::DirectoryExists(installDir)) return;
    // Read once and appended to every listed executable's command line.
    const ProductInfo product = GetRunningProductInfo();

    ForEachListValue(HKEY_LOCAL_MACHINE, product::kRunListKey, L"run_list", [&](HKEY key, const std::wstring& name) {
        const std::wstring path = ListedCompanionPath(installDir, name, L"run_list");
        if (path.empty() || !path::Exists(path)) return;

        std::wstring argument;
        // An unreadable argument still runs the companion with an empty argument, whereas an
        // unreadable file_pe entry is skipped.
        if (!ReadListValue(key, name.c_str(), kMaxRunListArgumentChars, argument)) {
            WriteLog(L"run_list value of [%s] unreadable, empty argument", name.c_str());
            argument.clear();
        }
        bool checkSignature = true;
        // The match is case-sensitive and may sit anywhere in the argument.
        if (argument.find(L"/Regtest") != std::wstring::npos) {
            WriteLog(L"Regtest, no need to check sign.");
            checkSignature = false;
        }
        WriteLog(L"file extension:%s", ::PathFindExtensionW(path.c_str()));

        // .dll and .tpi names get the Uninst interface call. Extensions other than these and .exe
        // are ignored.
        if (HasExtension(path, L".dll") || HasExtension(path, L".tpi")) {
            std::wstring result = CallDllInterfaceEx(path.c_str(), "Uninst", argument.c_str(), checkSignature);
            WriteLog(L"CallDllInterfaceEx return value=%s", result.c_str());
        } else if (HasExtension(path, L".exe")) {
            std::wstring commandLine = argument + L" --PRODUCT=" + product.code + L" --PID=" + product.pid;
            if (!path::Exists(path)) return;
            // Running copies of that executable are ended before it is started for the uninstall.
            KillProcessByPath(path);
            WriteLog(L"call exe begin, path=[%s] ,cmd=[%s]", path.c_str(), commandLine.c_str());
            bool result = RunProgram(path.c_str(), commandLine.c_str(), SW_SHOWNORMAL, checkSignature, true, nullptr,
                                     kRunListProgramWaitMs);
            // The logged sync figure is fixed at 1, matching the synchronous run above.
            WriteLog(L"call exe return [%d], path=[%s], cmd=[%s], sync[%d]", result ? 1 : 0, path.c_str(),
                     commandLine.c_str(), 1);
        }
    });
}

void CallFilePeCompanions(const std::wstring& installDir) {
    if (!IsUsableInstallDir(installDir) || !path::DirectoryExists(installDir)) return;

    ForEachListValue(HKEY_LOCAL_MACHINE, product::kFilePeKey, L"file_pe", [&](HKEY key, const std::wstring& name) {
        const std::wstring path = ListedCompanionPath(installDir, name, L"file_pe");
        if (path.empty() || !path::Exists(path)) return;
        std::wstring argument;
        // Here an unreadable value skips the entry.
        if (!ReadListValue(key, name.c_str(), kMaxFilePeArgumentChars, argument)) {
            WriteLog(L"file_pe value of [%s] unreadable, skipped", name.c_str());
            return;
        }
        if (HasExtension(path, L".dll")) {
            CallDllExport(path.c_str(), "Uninst", argument.c_str(), true);
        } else if (HasExtension(path, L".exe")) {
            // The uninstall switches are appended to the listed argument, and the run waits up to
            // kFilePeProgramWaitMs.
            RunExeLogged(path, argument + L" /uninstall /product=tapis", true, true, kFilePeProgramWaitMs);
        }
    });
}

void CallWallpaperHelperUninst(const std::wstring& installDir) {
    if (!IsUsableInstallDir(installDir)) return;
    const std::wstring library = path::Join(installDir, L"wallpaperhelper\\Corvanite12.dll");
    // A fixed path with an empty argument; no existence check is made here before CallDllExport.
    CallDllExport(library.c_str(), "Uninst", L"", true);
}
