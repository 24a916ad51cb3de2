// A check box: an eight-frame strip (unchecked normal, hover, pressed,
// disabled, then the same four checked) at the left edge, the caption 5 pixels
// to its right. Toggles itself on click and posts WM_COMMAND with its id.
#pragma once

#include "ui/toolkit/LayerButtonCtrl.h"

class CLayerCheckboxCtrl : public CLayerButtonCtrl {
public:
    CLayerCheckboxCtrl();

    void SetCheck(bool checked, bool redraw);
    bool GetCheck() const { return checked_; }
    void SetAutoToggle(bool autoToggle) { autoToggle_ = autoToggle; }

    int FrameIndex() const { return StateIndex() + (checked_ ? 4 : 0); }

    void Draw(HDC dc) override;
    void OnLButtonUp(UINT flags, int x, int y, bool* handled) override;

private:
    bool checked_ = false;
    bool autoToggle_ = true;
};
