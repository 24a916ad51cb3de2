/*
 * Draws the check-box frame chosen by state and check, centred vertically at the left edge, with
 * the caption after it. A release on an enabled box flips the check, unless auto-toggle is off,
 * and posts WM_COMMAND.
 */
#include "ui/toolkit/LayerCheckboxCtrl.h"

#include "ui/toolkit/Image.h"

// The caption is left aligned: the base format's horizontal centring is dropped.
CLayerCheckboxCtrl::CLayerCheckboxCtrl() : CLayerButtonCtrl(kCheckbox) { format_ = kTextNoWrap | kTextVCenter; }

void CLayerCheckboxCtrl::SetCheck(bool checked, bool redraw) {
    checked_ = checked;
    if (redraw) Invalidate(nullptr);
}

void CLayerCheckboxCtrl::Draw(HDC dc) {
    int boxWidth = 0;
    if (image_) {
        boxWidth = image_->GetFrameWidth();
        int height = image_->GetHeight();
        // For a 30-pixel-high control and a 16-pixel-high strip, the box starts 7 pixels below the
        // control's top.
        int top = rect_.top + (rect_.bottom - rect_.top - height) / 2;
        image_->DrawFrame(dc, rect_.left, top, boxWidth, height, FrameIndex());
    }
    if (text_.empty() || !font_) return;
    RECT textRect = TextRect();
    // The left inset counts from past the box: with a 13-pixel frame and an inset of 2, the
    // caption starts 20 pixels in.
    textRect.left = rect_.left + boxWidth + 5 + textInsets_.left;
    DrawLayerText(dc, text_, textRect, font_, textColor_, format_);
}

void CLayerCheckboxCtrl::OnLButtonUp(UINT, int, int, bool*) {
    // A disabled box ignores the release entirely, with no toggle and no WM_COMMAND.
    if (!enabled_) return;
    if (pressed_) {
        pressed_ = false;
        Invalidate(nullptr);
    }
    if (autoToggle_) {
        checked_ = !checked_;
        Invalidate(nullptr);
    }
    PostCommand();
}
