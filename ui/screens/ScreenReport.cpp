/*
 * Hands an action, and an optional extra, to the statistics singleton if one exists.
 */
#include "ui/screens/ScreenReport.h"

#include "net/Statistic.h"

namespace screens {

void ReportAction(const wchar_t* action, const wchar_t* extra) {
    if (CStatistic* statistic = CStatistic::Instance()) statistic->SendAction(action, extra, false);
}

}  // namespace screens
