// A caption: optional shadow 1 pixel below, or an outline drawn one pixel
// left, up, right and down, then the text. Drags the window unless clickable.
#pragma once

#include "ui/toolkit/LayerControlBase.h"

class CLayerLabelCtrl : public CLayerControlBase {
public:
    CLayerLabelCtrl() : CLayerControlBase(kLabel) { format_ = kTextNoWrap | kTextVCenter; }

    void SetOutlineColor(COLORREF colour) { outlineColor_ = colour; }

    void Draw(HDC dc) override;
    void OnLButtonUp(UINT flags, int x, int y, bool* handled) override;

private:
    int reserved_ = 0;
    COLORREF outlineColor_ = kNoColor;
};
