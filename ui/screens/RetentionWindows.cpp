/*
 * Maps a problem index to a new, not yet created retention window: 0 to 3 pick the four feedback
 * windows, two of which take the task, and any other index gives null.
 */
#include "ui/screens/RetentionWindows.h"

#include "ui/screens/AdvFeedbackWnd.h"
#include "ui/screens/DynFeedbackWnd.h"
#include "ui/screens/LostFeedbackWnd.h"
#include "ui/screens/QuestionFeedbackWnd.h"

std::unique_ptr<CBaseTipWnd> CreateRetentionWindow(int problemIndex, IUninstallTask& task) {
    switch (problemIndex) {
        case 0:
            return std::make_unique<AdvFeedbackWnd>();
        case 1:
            return std::make_unique<LostFeedbackWnd>(task);
        case 2:
            return std::make_unique<DynFeedbackWnd>(task);
        case 3:
            return std::make_unique<QuestionFeedbackWnd>();
        default:
            return nullptr;
    }
}
