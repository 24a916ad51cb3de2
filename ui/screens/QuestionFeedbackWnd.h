// The remedy for membership wishes: a contact request. The contact window
// (QuestionInputWnd) covers the content until the service took the request;
// then the window shrinks to a confirmation whose "继续使用" closes it.
#pragma once

#include "ui/screens/BaseTipWnd.h"
#include "ui/screens/QuestionInputWnd.h"
#include "ui/screens/RetentionMessages.h"

class QuestionFeedbackWnd final : public CBaseTipWnd {
public:
    QuestionFeedbackWnd() : CBaseTipWnd(542, 509) {}
    ~QuestionFeedbackWnd() override { DestroyWnd(); }

    QuestionInputWnd& Input() { return input_; }
    bool ShowsResult() const { return showsResult_; }

    BEGIN_MSG_MAP(QuestionFeedbackWnd)
        CHAIN_MSG_MAP(CBaseTipWnd)
        MESSAGE_HANDLER(WM_INPUT_DONE, OnInputDone)
        COMMAND_ID_HANDLER(kActionId, OnContinue)
    END_MSG_MAP()

    void OnLayerDestroy() override { input_.DestroyWnd(); }

protected:
    WindowClassInfo& ClassInfo() override { return RetentionWindowClass<QuestionFeedbackWnd>(); }
    void BuildContent() override;
    HWND HostedInputWindow() override { return input_.GetHwnd(); }

private:
    LRESULT OnInputDone(UINT, WPARAM, LPARAM, bool&);
    LRESULT OnContinue(WORD, WORD, HWND, bool&);

    QuestionInputWnd input_;
    bool showsResult_ = false;
};
