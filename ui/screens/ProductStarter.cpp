#include "ui/screens/ProductStarter.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "engine/ProgramRunner.h"

bool StartProduct(IUninstallTask& task, bool autoLogin) {
    wchar_t folder[MAX_PATH + 1] = {};
    task.GetInstallDir(folder, MAX_PATH + 1);
    folder[MAX_PATH] = L'\0';
    // A relative or empty folder would make the program's name relative to the
    // current directory: whatever lies there must not be run.
    if (folder[0] == L'\0' || ::PathIsRelativeW(folder)) {
        WriteLog(L"start product: no installation folder");
        return false;
    }
    std::wstring program = path::Join(folder, product::kMainExecutable);
    const wchar_t* parameters = autoLogin ? product::kAutoLoginParameter : nullptr;
    // RunProgram refuses a path above 260 characters, a missing file and one
    // that fails the signature check; the window closes either way.
    bool started = RunProgram(program.c_str(), parameters, SW_SHOWNORMAL, true, false, nullptr, 0);
    WriteLog(L"start product [%s] param[%s] result[%d]", program.c_str(), parameters ? parameters : L"",
             started ? 1 : 0);
    return started;
}
