#include "engine/PluginTask.h"

#include <shlwapi.h>

#include <vector>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "engine/ProgramRunner.h"
#include "sysinfo/SystemChecks.h"

const wchar_t kPluginConfigSection[] = L"plugin_xd";
const wchar_t kPluginUninstallKey[] = L"uninstall_cmd_param";
const wchar_t kPluginLauncherKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VIRUzoveradeRadida.exe";
const wchar_t kPluginLauncherValue[] = L"Launcher";

namespace {

// The uninstall command line, empty when there is none or when it is longer
// than allowed (a cut command line would run something nobody configured).
std::wstring ReadUninstallCommand(const std::wstring& installDir) {
    if (installDir.empty()) return std::wstring();
    std::wstring file = path::Join(installDir, product::kConfigFile);
    std::vector<wchar_t> buffer(kMaxPluginCommandChars + 2, L'\0');
    DWORD length = ::GetPrivateProfileStringW(kPluginConfigSection, kPluginUninstallKey, L"", buffer.data(),
                                              static_cast<DWORD>(buffer.size()), file.c_str());
    if (length > kMaxPluginCommandChars) return std::wstring();
    return std::wstring(buffer.data(), length);
}

}  // namespace

bool CPluginTask::StartTask(const std::wstring& installDir) {
    installDir_ = installDir;
    commandLine_ = ReadUninstallCommand(installDir_);
    bool started = false;
    int code = -1;
    if (!commandLine_.empty()) {
        // The launcher's path and the command line come from places only
        // administrators can write, so it starts without a signature check.
        launcher_ = registry::ReadString(HKEY_LOCAL_MACHINE, kPluginLauncherKey, kPluginLauncherValue, MAX_PATH,
                                         KEY_WOW64_32KEY);
        if (launcher_.empty()) {
            WriteLog(L"plug-in launcher not started: no launcher registered");
        } else if (::PathIsRelativeW(launcher_.c_str())) {
            // A bare name would be looked for along the search path.
            WriteLog(L"plug-in launcher [%s] not started: not a full path", launcher_.c_str());
        } else if (!path::IsExistingFile(launcher_)) {
            WriteLog(L"plug-in launcher [%s] not started: no such file", launcher_.c_str());
        } else {
            DWORD exitCode = 0;
            started = RunProgram(launcher_.c_str(), commandLine_.c_str(), SW_SHOWNORMAL, false, true, &exitCode,
                                 kPluginLauncherWaitMs);
            if (started) code = static_cast<int>(exitCode);
            else WriteLog(L"plug-in launcher [%s] not started, error %u", launcher_.c_str(),
                          static_cast<unsigned>(::GetLastError()));
        }
    }
    WriteLog(L"CPluginTask::StartTask result=%d code=%d", started ? 1 : 0, code);
    return started;
}
