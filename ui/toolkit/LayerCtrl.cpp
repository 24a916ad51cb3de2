/*
 * Keeps a hosted child window placed over the control's rectangle, converted to window
 * coordinates, and shows or hides it with the control.
 */
#include "ui/toolkit/LayerCtrl.h"

void CLayerCtrl::SetHostedWindow(HWND hosted) {
    hosted_ = hosted;
    // Reapplies the current rectangle, so a newly attached window moves into place at once.
    OnRectChanged(rect_.left, rect_.top, rect_.right, rect_.bottom);
}

void CLayerCtrl::SetVisible(bool visible, bool redraw) {
    CLayerControlBase::SetVisible(visible, redraw);
    // Only the control's own flag is used here. The group's page and visibility are applied
    // separately by UpdateHostedWindows.
    if (hosted_) ::ShowWindow(hosted_, visible ? SW_SHOW : SW_HIDE);
}

void CLayerCtrl::OnRectChanged(int left, int top, int right, int bottom) {
    if (!hosted_) return;
    RECT placed = LocalToWindow(RECT{left, top, right, bottom});
    ::MoveWindow(hosted_, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top, TRUE);
}
