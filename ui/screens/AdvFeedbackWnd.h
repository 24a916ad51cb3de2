// The remedy for too many advertisements: a note that the problem is solved
// (the main window has already turned the pop-ups off) and "继续使用", which
// closes it.
#pragma once

#include "ui/screens/BaseTipWnd.h"

class AdvFeedbackWnd final : public CBaseTipWnd {
public:
    AdvFeedbackWnd() : CBaseTipWnd(542, 300) {}
    ~AdvFeedbackWnd() override { DestroyWnd(); }

    BEGIN_MSG_MAP(AdvFeedbackWnd)
        CHAIN_MSG_MAP(CBaseTipWnd)
        COMMAND_ID_HANDLER(kActionId, OnContinue)
    END_MSG_MAP()

protected:
    WindowClassInfo& ClassInfo() override { return RetentionWindowClass<AdvFeedbackWnd>(); }
    void BuildContent() override;

private:
    LRESULT OnContinue(WORD, WORD, HWND, bool&);
};
