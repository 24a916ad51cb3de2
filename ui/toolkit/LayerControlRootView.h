// The root of a window's control tree: routes the window's mouse input to the
// control under the pointer and keeps the hover and pressed controls.
#pragma once

#include "ui/toolkit/LayerControlGroup.h"

class CLayerControlRootView : public CLayerControlGroup {
public:
    CLayerControlRootView() : CLayerControlGroup(kRootView) {}

    ILayerControl* GetParent() override { return nullptr; }
    ILayerControl* GetHoverControl() override { return hover_; }
    void SetHoverControl(ILayerControl* control) override { hover_ = control; }
    ILayerControl* GetPressedControl() override { return pressed_; }
    void SetPressedControl(ILayerControl* control) override { pressed_ = control; }
    ILayerControl* GetRootView() override { return this; }

    // Window client coordinates.
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(UINT flags, int x, int y, bool* handled) override;
    void OnLButtonUp(UINT flags, int x, int y, bool* handled) override;
    void OnLButtonDblClk(UINT flags, int x, int y, bool* handled) override;
    void OnSetCursor(HWND window, UINT hitTest, UINT message, bool* handled) override;

private:
    void UpdateToolTipFor(ILayerControl* control);

    ILayerControl* hover_ = nullptr;
    ILayerControl* pressed_ = nullptr;
};
