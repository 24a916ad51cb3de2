// A button with an icon per state at its natural size and the caption 3
// pixels to its right.
#pragma once

#include "ui/toolkit/LayerButtonCtrl.h"

class CLayerIconButtonCtrl : public CLayerButtonCtrl {
public:
    CLayerIconButtonCtrl() = default;

    // Icons per state; a missing state's icon falls back to the normal one.
    void SetIcons(CImage* normal, CImage* hover, CImage* pressed, CImage* disabled);
    void SetIconOffset(int x, int y) { iconOffsetX_ = x, iconOffsetY_ = y; }

    void Draw(HDC dc) override;

private:
    int iconOffsetX_ = 0;
    int iconOffsetY_ = 0;
    CImage* icons_[4] = {nullptr, nullptr, nullptr, nullptr};
};
