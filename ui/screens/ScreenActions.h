// How a screen reports what the user did: one statistics action, handed to its
// own thread (the screen never waits for it).
#pragma once

#include "net/Statistic.h"

inline void ReportScreenAction(const wchar_t* action) {
    if (CStatistic* statistic = CStatistic::Instance()) statistic->SendAction(action, nullptr, false);
}
