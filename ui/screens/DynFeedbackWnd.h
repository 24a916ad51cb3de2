// The remedy for paid wallpapers: free wallpaper beans for a verified phone
// number. The phone window (PhoneInputWnd) covers the content until the claim
// succeeded; then the window shrinks to its result, whose "继续使用" starts the
// product (logging in by itself when a token was saved) and closes.
#pragma once

#include "engine/IUninstallTask.h"
#include "ui/screens/BaseTipWnd.h"
#include "ui/screens/PhoneInputWnd.h"
#include "ui/screens/RetentionMessages.h"

class DynFeedbackWnd final : public CBaseTipWnd {
public:
    explicit DynFeedbackWnd(IUninstallTask& task) : CBaseTipWnd(542, 387), task_(task) {}
    ~DynFeedbackWnd() override { DestroyWnd(); }

    PhoneInputWnd& Input() { return input_; }
    bool AutoLogin() const { return autoLogin_; }
    bool ShowsResult() const { return showsResult_; }

    BEGIN_MSG_MAP(DynFeedbackWnd)
        CHAIN_MSG_MAP(CBaseTipWnd)
        MESSAGE_HANDLER(WM_INPUT_DONE, OnInputDone)
        COMMAND_ID_HANDLER(kActionId, OnContinue)
    END_MSG_MAP()

    void OnLayerDestroy() override { input_.DestroyWnd(); }

protected:
    WindowClassInfo& ClassInfo() override { return RetentionWindowClass<DynFeedbackWnd>(); }
    void BuildContent() override;
    HWND HostedInputWindow() override { return input_.GetHwnd(); }

private:
    LRESULT OnInputDone(UINT, WPARAM wParam, LPARAM, bool&);
    LRESULT OnContinue(WORD, WORD, HWND, bool&);

    IUninstallTask& task_;
    PhoneInputWnd input_;
    bool autoLogin_ = false;
    bool showsResult_ = false;
};
