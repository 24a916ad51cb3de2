// A picture: from the resource registry or loaded from a file (owned), drawn
// at its natural size centred (mode 0), in nine parts (1), in three parts along
// x (2) or y (3), one frame stretched (4) or whole and stretched (5), with an
// optional caption over it. Drags the window unless clickable.
#pragma once

#include <memory>

#include "ui/toolkit/Image.h"
#include "ui/toolkit/LayerControlBase.h"

class CLayerImageCtrl : public CLayerControlBase {
public:
    enum Mode : int {
        kNatural = 0,
        kNineGrid = 1,
        kThreePartHorizontal = 2,
        kThreePartVertical = 3,
        kFrameStretched = 4,
        kStretched = 5,
    };

    CLayerImageCtrl() : CLayerControlBase(kImage) {}

    // A registry picture; with creation flag bit 0 the control takes its size.
    void SetImage(CImage* image, bool redraw);
    CImage* GetImage() const { return image_; }
    // Loads a picture file when the path changed (or always with `reload`); a
    // failed load leaves no file picture.
    bool SetImageFile(const std::wstring& path, bool reload, bool redraw);
    void SetMode(int mode) { mode_ = mode; }
    int GetMode() const { return mode_; }
    // Centre rectangle in picture pixels (mode 1).
    void SetNineGrid(const RECT& centre) { nineGrid_ = centre; }
    void SetVerticalCaps(int top, int bottom) { verticalCaps_[0] = top, verticalCaps_[1] = bottom; }
    void SetHorizontalCaps(int left, int right) { horizontalCaps_[0] = left, horizontalCaps_[1] = right; }
    void SetFrameIndex(int frame) { frameIndex_ = frame; }

    void Draw(HDC dc) override;
    void OnLButtonUp(UINT flags, int x, int y, bool* handled) override;

protected:
    explicit CLayerImageCtrl(int kind) : CLayerControlBase(kind) {}
    // The picture in use: the file picture when loaded, else the registry's.
    const CImage* CurrentImage() const;
    void DrawImage(HDC dc);

    int mode_ = kNatural;
    RECT nineGrid_ = {0, 0, 0, 0};
    int verticalCaps_[2] = {0, 0};
    int horizontalCaps_[2] = {0, 0};
    CImage* image_ = nullptr;
    std::unique_ptr<CImage> fileImage_;
    std::wstring filePath_;
    int frameIndex_ = -1;
};
