/*
 * Tracks hover and press from the mouse handlers and repaints only when that look changes. Each
 * state draws its own image frame or fill colour, with the caption on top. Every left-button
 * release delivered to the button clears the press and posts WM_COMMAND.
 */
#include "ui/toolkit/LayerButtonCtrl.h"

#include "ui/toolkit/Image.h"

// A button keeps drags for itself instead of letting them pass through, which the base allows by
// default.
CLayerButtonCtrl::CLayerButtonCtrl(int kind) : CLayerControlBase(kind) { dragThrough_ = false; }

void CLayerButtonCtrl::SetStateTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
    stateTextColors_[0] = normal;
    stateTextColors_[1] = hover;
    stateTextColors_[2] = pressed;
    stateTextColors_[3] = disabled;
    // The background colours set no such flag; kNoColor alone marks a state unfilled.
    useStateTextColors_ = true;
}

void CLayerButtonCtrl::SetStateBackgroundColors(COLORREF normal, COLORREF hover, COLORREF pressed,
                                                COLORREF disabled) {
    stateBackgroundColors_[0] = normal;
    stateBackgroundColors_[1] = hover;
    stateBackgroundColors_[2] = pressed;
    stateBackgroundColors_[3] = disabled;
}

COLORREF CLayerButtonCtrl::StateTextColor() const {
    // Without SetStateTextColors the caption keeps the single text colour, whatever the state.
    return useStateTextColors_ ? stateTextColors_[StateIndex()] : textColor_;
}

void CLayerButtonCtrl::Draw(HDC dc) {
    int state = StateIndex();
    if (image_) {
        // The state index is the frame index, so a strip with fewer frames than states draws frame
        // 0 for the missing ones (a three-frame strip when disabled, for example).
        image_->DrawFrame(dc, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, state);
    } else if (stateBackgroundColors_[state] != kNoColor) {
        FillLayerRect(dc, rect_, stateBackgroundColors_[state]);
    }
    if (!text_.empty() && font_) DrawTextWithShadow(dc, TextRect(), StateTextColor());
}

void CLayerButtonCtrl::OnMouseMove(UINT, int, int) {
    // Only the first move after the pointer enters repaints.
    if (hover_) return;
    hover_ = true;
    Invalidate(nullptr);
}

// Calls its own class's handler explicitly, so a subclass override of OnMouseMove is not reached
// from here.
void CLayerButtonCtrl::OnMouseHover(UINT flags, int x, int y) { CLayerButtonCtrl::OnMouseMove(flags, x, y); }

void CLayerButtonCtrl::OnMouseLeave() {
    // Leaving also ends the pressed look; the root still reports the release.
    if (!hover_ && !pressed_) return;
    hover_ = false;
    pressed_ = false;
    Invalidate(nullptr);
}

void CLayerButtonCtrl::OnLButtonDown(UINT, int, int, bool*) {
    if (pressed_) return;
    pressed_ = true;
    Invalidate(nullptr);
}

void CLayerButtonCtrl::OnLButtonUp(UINT, int, int, bool*) {
    if (pressed_) {
        pressed_ = false;
        Invalidate(nullptr);
    }
    // Posted whether or not a press was recorded.
    PostCommand();
}
