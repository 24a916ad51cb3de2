// Hosts a real child window inside the control tree: the window follows the
// control's rectangle and visibility (and its group's page).
#pragma once

#include "ui/toolkit/LayerImageCtrl.h"

class CLayerCtrl : public CLayerImageCtrl {
public:
    CLayerCtrl() : CLayerImageCtrl(kWindowHost) {}

    // The hosted window (a child of the layered window); not owned.
    void SetHostedWindow(HWND hosted);
    HWND GetHostedWindow() const { return hosted_; }

    void SetVisible(bool visible, bool redraw) override;
    void OnRectChanged(int left, int top, int right, int bottom) override;

private:
    HWND hosted_ = nullptr;
};
