// The main window's entry to the retention windows: the window of the problem
// the user picked. (Picking the first problem also records the user's choice:
// RecordFewerAdsChoice, FewerAdsChoice.h.)
#pragma once

#include <memory>

#include "engine/IUninstallTask.h"
#include "ui/screens/BaseTipWnd.h"

// The retention window of the problem at `problemIndex` (the problem code - 1):
// 0 AdvFeedbackWnd, 1 LostFeedbackWnd, 2 DynFeedbackWnd, 3 QuestionFeedbackWnd;
// null for any other index. The window is not created yet: the caller gives it
// its notify and anchor windows and calls ShowWnd. `task` gives the product's
// installation folder and must outlive the window.
std::unique_ptr<CBaseTipWnd> CreateRetentionWindow(int problemIndex, IUninstallTask& task);
