/*
 * Builds the paid-wallpaper remedy: a phone input window over a content group that starts hidden.
 * The input's WM_INPUT_DONE switches to the result once and remembers whether to log in
 * automatically. The result's button reports the action, starts the product and closes.
 */
#include "ui/screens/DynFeedbackWnd.h"

#include "ui/screens/ProductStarter.h"
#include "ui/screens/ScreenReport.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/SkinTable.h"

void DynFeedbackWnd::BuildContent() {
    autoLogin_ = false;
    showsResult_ = false;
    // The input is created before PlaceHostedInput, so it can be moved to the content's corner at
    // once.
    input_.Create(GetHwnd(), WM_INPUT_DONE, 540, 330);
    PlaceHostedInput();
    const int width = Width(), height = Height();
    CLayerControlGroup* content = AddGroup(kContentGroupId, 1, 46, width - 2, height - 48);
    content->SetVisible(false, false);
    SetContentGroup(content);
    AddPicture(320, 223, 15, 96, 96, content);
    AddNote(0, 140, width, 20, L"恭喜您！已经免费领取200壁纸豆，可用于购买付费动态壁纸。", 0x888888, skin::kFont17,
            content);
    AddWideButton(kActionId, 123, 180, L"继续使用", content);
}

LRESULT DynFeedbackWnd::OnInputDone(UINT, WPARAM wParam, LPARAM, bool&) {
    // A later WM_INPUT_DONE cannot change the autoLogin_ of the first.
    if (showsResult_) return 0;  // the result state is final
    autoLogin_ = wParam != 0;
    showsResult_ = true;
    ShowResultContent(RECT{0, 100, 542, 300});
    return 0;
}

LRESULT DynFeedbackWnd::OnContinue(WORD, WORD, HWND, bool&) {
    screens::ReportAction(L"bean_continue_use");
    StartProduct(task_, autoLogin_);
    CloseTip();
    return 0;
}
