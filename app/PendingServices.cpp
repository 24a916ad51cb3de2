/*
 * Relaunch here only logs that nothing was started and returns 0, the not-started outcome.
 */
#include "app/PendingServices.h"

#include "base/SmartLogger.h"

namespace pending {

int Relaunch(const std::wstring&) {
    WriteLog(L"relaunch from a temporary copy is not available in this build");
    return 0;
}

}  // namespace pending
