/*
 * Builds and runs the lost-beans remedy window. BuildContent lays out a white content group
 * holding a picture, a wide action button and a clickable label over the picture's link, then
 * calls BuildOverlay to add a hidden overlay group. The button and the label both reach
 * OnBindPhone, which shows the overlay, opens the account page and reports the action. The
 * overlay's close button hides it again, and its login button starts the product through the task
 * and closes the tip. overlay_ is set only in BuildOverlay, so the handlers need BuildContent to
 * have run first.
 */
#include "ui/screens/LostFeedbackWnd.h"

#include "base/ProductFacts.h"
#include "ui/screens/ProductStarter.h"
#include "ui/screens/ScreenReport.h"
#include "base/WebAddress.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

void LostFeedbackWnd::BuildContent() {
    const int width = Width(), height = Height();
    // The group sits 72 pixels down and 1 pixel in from each side; a 542 by 415 window gives it
    // 540 by 342.
    CLayerControlGroup* content = AddGroup(kContentGroupId, 1, 72, width - 2, height - 73);
    content->SetBackgroundColor(0xFFFFFF, false);
    SetContentGroup(content);
    AddPicture(315, 20, 0, 476, 223, content);
    AddWideButton(kActionId, 123, height - 150, L"绑定手机号", content);
    // A click area over the picture's link.
    auto* link = AddControl<CLayerLabelCtrl>(kPictureLinkId, 170, 80, 70, 30, content);
    link->SetClickable(true);
    link->SetCursor(SkinCursor(skin::kHandCursor));
    link->SetFormat(kTextVCenter);
    link->SetTextColor(0xFFAB19, false);
    link->SetFont(SkinFont(skin::kFont12));
    BuildOverlay();
}

void LostFeedbackWnd::BuildOverlay() {
    const int width = Width(), height = Height();
    overlay_ = AddGroup(kOverlayGroupId, 0, 0, width, height);
    // Hidden without a redraw; it first appears when OnBindPhone shows it with a redraw.
    overlay_->SetVisible(false, false);
    // The dimmed backdrop is a button, so the controls below take no clicks.
    AddPicture(314, 0, 0, width - 1, height, overlay_);
    AddControl<CLayerImageCtrl>(NextId(), 65, 60, 404, 264, overlay_)->SetImage(SkinImage(313), false);
    AddControl<CLayerButtonCtrl>(kOverlayCloseId, 430, 80, 23, 23, overlay_)->SetImage(SkinImage(316));
    AddNote(0, 100, width, 40, L"绑定完成！", 0x000000, skin::kFont22, overlay_);
    AddNote(80, 160, 349, 60, L"请使用刚才绑定的手机号登陆,如果已经\n登录请您退出后重新登录。", 0x555555, skin::kFont18,
            overlay_);
    // Placed where the content's action button is, so while the overlay is up this button stands
    // in its place.
    AddWideButton(kLoginId, 123, height - 150, L"登录找回", overlay_);
}

LRESULT LostFeedbackWnd::OnBindPhone(WORD, WORD, HWND, bool&) {
    overlay_->SetVisible(true, true);
    web::OpenWebAddress(product::kAccountPageUrl);
    screens::ReportAction(L"bind_phone_number");
    return 0;
}

LRESULT LostFeedbackWnd::OnCloseOverlay(WORD, WORD, HWND, bool&) {
    // The check means a click on an already hidden overlay causes no redraw.
    if (overlay_->IsVisible()) overlay_->SetVisible(false, true);
    return 0;
}

LRESULT LostFeedbackWnd::OnLogin(WORD, WORD, HWND, bool&) {
    StartProduct(task_, false);
    CloseTip();
    return 0;
}
