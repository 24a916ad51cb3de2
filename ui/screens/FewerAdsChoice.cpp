#include "ui/screens/FewerAdsChoice.h"

#include <cwchar>

#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/SmartLogger.h"

std::wstring FewerAdsDateText(const SYSTEMTIME& localTime) {
    wchar_t text[32] = {};
    std::swprintf(text, 32, L"%04d-%02d-%02d %02d:%02d:%02d", localTime.wYear, localTime.wMonth, localTime.wDay,
                  localTime.wHour, localTime.wMinute, localTime.wSecond);
    return text;
}

bool RecordFewerAdsChoice() {
    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    // Keys shared with the product's other programs: the 32-bit view.
    bool dated = registry::WriteString(HKEY_CURRENT_USER, product::kProductUserKey, product::kFewerAdsDateValue,
                                       FewerAdsDateText(now), KEY_WOW64_32KEY);
    bool silenced = registry::WriteDword(HKEY_CURRENT_USER, product::kAdPopupUserKey, product::kAdPopupShowValue, 0,
                                         KEY_WOW64_32KEY);
    if (!dated || !silenced) WriteLog(L"fewer ads choice not recorded: date[%d] show[%d]", dated ? 1 : 0, silenced ? 1 : 0);
    return dated && silenced;
}
