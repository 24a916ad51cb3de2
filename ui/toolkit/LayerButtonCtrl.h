// A push button: a three-frame image strip (normal, hover, pressed; disabled
// asks for frame 3) or state colours, and a caption. Posts WM_COMMAND with its
// id when the left button is released after a press on it, wherever the
// pointer is by then.
#pragma once

#include "ui/toolkit/LayerControlBase.h"

class CImage;

class CLayerButtonCtrl : public CLayerControlBase {
public:
    CLayerButtonCtrl() : CLayerButtonCtrl(kButton) {}

    void SetImage(CImage* strip) { image_ = strip; }
    CImage* GetImage() const { return image_; }
    // Caption colours per state (normal, hover, pressed, disabled); also makes
    // the caption follow the state.
    void SetStateTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);
    // Fills per state when there is no image; kNoColor leaves that state unfilled.
    void SetStateBackgroundColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);

    // 3 disabled, 2 pressed, 1 hover, 0 normal.
    int StateIndex() const { return !enabled_ ? 3 : pressed_ ? 2 : hover_ ? 1 : 0; }

    void Draw(HDC dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnMouseHover(UINT flags, int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(UINT flags, int x, int y, bool* handled) override;
    void OnLButtonUp(UINT flags, int x, int y, bool* handled) override;

protected:
    explicit CLayerButtonCtrl(int kind);
    COLORREF StateTextColor() const;

    CImage* image_ = nullptr;
    bool useStateTextColors_ = false;
    COLORREF stateTextColors_[4] = {kNoColor, kNoColor, kNoColor, kNoColor};
    COLORREF stateBackgroundColors_[4] = {kNoColor, kNoColor, kNoColor, kNoColor};
};
