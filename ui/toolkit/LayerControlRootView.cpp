/*
 * Routes the window's mouse input to the control that ChildFromPoint finds, converting window
 * client coordinates to that control's local ones. hover_ follows the control under the pointer
 * and drives enter, leave, tooltip and cursor. pressed_ remembers the enabled control that took a
 * button press, so the release goes to it wherever the pointer is.
 */
#include "ui/toolkit/LayerControlRootView.h"

void CLayerControlRootView::UpdateToolTipFor(ILayerControl* control) {
    if (!owner_) return;
    // The tooltip is shown only for a control that has one with non-empty text; otherwise it is
    // hidden.
    if (control && control->HasToolTip()) {
        std::wstring text = control->GetToolTipText();
        owner_->UpdateToolTip(!text.empty(), text);
    } else {
        owner_->UpdateToolTip(false, std::wstring());
    }
}

void CLayerControlRootView::OnMouseMove(UINT flags, int x, int y) {
    ILayerControl* control = ChildFromPoint(x, y);
    // On a change, the old control gets a leave and the new one a hover, with no move event. A
    // move only reaches a control that was already hovered.
    if (control != hover_) {
        if (hover_) {
            hover_->OnMouseLeave();
            if (owner_) owner_->UpdateToolTip(false, std::wstring());
        }
        if (control) {
            POINT local = control->WindowToLocalPoint(POINT{x, y});
            control->OnMouseHover(flags, local.x, local.y);
            UpdateToolTipFor(control);
        }
        hover_ = control;
    } else if (control) {
        POINT local = control->WindowToLocalPoint(POINT{x, y});
        control->OnMouseMove(flags, local.x, local.y);
        UpdateToolTipFor(control);
    }
}

void CLayerControlRootView::OnMouseLeave() {
    // A control that is both hovered and pressed gets one leave, not two.
    if (hover_ && hover_ != pressed_) hover_->OnMouseLeave();
    if (pressed_) pressed_->OnMouseLeave();
    hover_ = nullptr;
    pressed_ = nullptr;
    if (owner_) owner_->UpdateToolTip(false, std::wstring());
}

void CLayerControlRootView::OnLButtonDown(UINT flags, int x, int y, bool* handled) {
    ILayerControl* control = ChildFromPoint(x, y);
    if (control && control->IsEnabled()) {
        POINT local = control->WindowToLocalPoint(POINT{x, y});
        control->OnLButtonDown(flags, local.x, local.y, handled);
        pressed_ = control;
    }
    // handled ends false when no control is pressed or the pressed one is drag-through, leaving
    // the press unhandled for the window.
    if (handled && (!pressed_ || pressed_->IsDragThrough())) *handled = false;
}

void CLayerControlRootView::OnLButtonDblClk(UINT flags, int x, int y, bool* handled) {
    ILayerControl* control = ChildFromPoint(x, y);
    if (control && control->IsEnabled()) {
        POINT local = control->WindowToLocalPoint(POINT{x, y});
        control->OnLButtonDblClk(flags, local.x, local.y, handled);
        pressed_ = control;
    }
    if (handled && (!pressed_ || pressed_->IsDragThrough())) *handled = false;
}

void CLayerControlRootView::OnLButtonUp(UINT flags, int x, int y, bool* handled) {
    // A release with no recorded press is ignored and leaves `handled` untouched.
    if (!pressed_) return;
    ILayerControl* control = pressed_;
    // pressed_ is cleared before the handler runs, so the control is no longer pressed during its
    // own OnLButtonUp.
    pressed_ = nullptr;
    // The press is reported wherever the pointer is now.
    POINT local = control->WindowToLocalPoint(POINT{x, y});
    control->OnLButtonUp(flags, local.x, local.y, handled);
}

void CLayerControlRootView::OnSetCursor(HWND, UINT, UINT, bool* handled) {
    // Only the hovered control's cursor is used. handled is true only when it supplied one.
    HCURSOR cursor = hover_ ? hover_->GetCursor() : nullptr;
    if (cursor) ::SetCursor(cursor);
    if (handled) *handled = cursor != nullptr;
}
