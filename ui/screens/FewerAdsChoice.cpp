/*
 * Records the fewer-advertisements choice in the current user's registry. The second value is
 * written even when the first write fails, so a partial record is possible and is logged.
 */
#include "ui/screens/FewerAdsChoice.h"

#include <windows.h>

#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/SmartLogger.h"
#include "ui/screens/UninstallDate.h"

bool RecordFewerAdsChoice() {
    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    // Keys shared with the product's other programs: the 32-bit view.
    bool dated = registry::WriteString(HKEY_CURRENT_USER, product::kProductUserKey, product::kFewerAdsDateValue,
                                       uninstall_date::Format(now), KEY_WOW64_32KEY);
    bool silenced = registry::WriteDword(HKEY_CURRENT_USER, product::kNewsPopupKey, product::kNewsPopupShowValue, 0,
                                         KEY_WOW64_32KEY);
    // Logs which write failed, with 1 for written and 0 for not written.
    if (!dated || !silenced) WriteLog(L"fewer ads choice not recorded: date[%d] show[%d]", dated ? 1 : 0, silenced ? 1 : 0);
    return dated && silenced;
}
