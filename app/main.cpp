#include <windows.h>

#include "app/StartUp.h"
#include "base/SystemLibrary.h"
#include "engine/CompanionHost.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    win::HardenDllSearch();
    // A helper for one companion library call, started by the removal itself.
    if (IsCompanionCallCommandLine(::GetCommandLineW())) return RunCompanionCallCommandLine(::GetCommandLineW());
    CStartUp startUp;
    return startUp.Run(instance, commandLine);
}
