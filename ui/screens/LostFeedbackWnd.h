// The remedy for lost wallpaper beans: binding a phone number to the account
// on the product family's web page. "绑定手机号" (or the link area on the
// picture) opens that page and shows an overlay that asks the user to log in
// again; its "登录找回" starts the product and closes the window.
#pragma once

#include "engine/IUninstallTask.h"
#include "ui/screens/BaseTipWnd.h"

class LostFeedbackWnd final : public CBaseTipWnd {
public:
    enum : int {
        kOverlayCloseId = 205,
        kPictureLinkId = 206,
        kOverlayGroupId = 203,
        kLoginId = 207,
    };

    explicit LostFeedbackWnd(IUninstallTask& task) : CBaseTipWnd(542, 415), task_(task) {}
    ~LostFeedbackWnd() override { DestroyWnd(); }

    CLayerControlGroup* Overlay() const { return overlay_; }

    BEGIN_MSG_MAP(LostFeedbackWnd)
        CHAIN_MSG_MAP(CBaseTipWnd)
        COMMAND_ID_HANDLER(kActionId, OnBindPhone)
        COMMAND_ID_HANDLER(kPictureLinkId, OnBindPhone)
        COMMAND_ID_HANDLER(kOverlayCloseId, OnCloseOverlay)
        COMMAND_ID_HANDLER(kLoginId, OnLogin)
    END_MSG_MAP()

protected:
    WindowClassInfo& ClassInfo() override { return RetentionWindowClass<LostFeedbackWnd>(); }
    void BuildContent() override;

private:
    LRESULT OnBindPhone(WORD, WORD, HWND, bool&);
    LRESULT OnCloseOverlay(WORD, WORD, HWND, bool&);
    LRESULT OnLogin(WORD, WORD, HWND, bool&);
    void BuildOverlay();

    IUninstallTask& task_;
    CLayerControlGroup* overlay_ = nullptr;
};
