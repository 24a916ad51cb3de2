/*
 * Decides whether this launch may go on. A launch without the silent switch always may. A silent
 * launch with the copy switch must carry a non-empty hand-over token that verifies against this
 * machine. Any other silent launch needs a non-empty parent path that IsTrustedFile accepts.
 */
#include "app/CallerCheck.h"

#include "app/CommandParser.h"
#include "base/ParentProcess.h"
#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "app/HandOverToken.h"
#include "sysinfo/SystemChecks.h"

bool CheckCaller() {
    CCommandParser* parser = CCommandParser::Instance();
    if (!parser->IsSilent()) return true;

    if (parser->HasSwitch(product::kCopySwitch)) {
        std::wstring token;
        if (!parser->GetSwitchValue(product::kHandOverSwitch, token) || token.empty()) return false;
        return VerifyHandOverToken(token);
    }

    std::wstring parent = GetParentProcessPath();
    if (!parent.empty() && IsTrustedFile(parent.c_str())) return true;
    // Only the refused case logs the parent's path; an empty path is logged too.
    WriteLog(L"parent process = %s", parent.c_str());
    return false;
}
