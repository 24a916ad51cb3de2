// One skin picture, optionally a horizontal strip of equal frames (button
// states, check-box states). An image that failed to load stays invalid and
// every drawing call on it does nothing.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "ui/toolkit/GdiPlusObjects.h"

class CImage {
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Each load first drops the previous picture; false leaves the image invalid.
    bool LoadFromResource(UINT resourceId, HMODULE module, const wchar_t* type = L"PNG");
    bool LoadFromFile(const std::wstring& path);

    // A count of 0 or less counts as 1.
    void SetFrameCount(int frames) { frameCount_ = frames > 0 ? frames : 1; }
    int GetFrameCount() const { return frameCount_; }
    bool IsValid() const { return bitmap_.valid() && width_ != 0 && height_ != 0; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetFrameWidth() const { return width_ / frameCount_; }

    // Draws `frame` into (x, y, w, h). The source is `w` pixels wide from the
    // frame's left edge (not the frame width) and the whole picture high, so a
    // frame keeps its width and is stretched only vertically. A frame past the
    // last one draws frame 0.
    void DrawFrame(HDC dc, int x, int y, int w, int h, int frame) const;
    // How a stretched part is sampled: smoothly (a whole picture), or from the
    // piece alone (a piece of a framed picture: nine-grid, three-part).
    enum class Sampling { kSmooth, kPieceOnly };
    // Draws the source rectangle (picture pixels) into the destination rectangle.
    void DrawPart(HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                  Sampling sampling = Sampling::kSmooth) const;

    gdip::GpImage* GetBitmap() const { return bitmap_.get(); }

private:
    void ReadSize();
    // A piece of the picture as a picture of its own (made on first use and
    // kept: a framed picture has a handful of pieces).
    gdip::GpImage* Piece(const RECT& part) const;

    gdip::UniqueImage bitmap_;
    int width_ = 0;
    int height_ = 0;
    int frameCount_ = 1;
    struct PieceKey {
        int x, y, w, h;
        bool operator<(const PieceKey& o) const {
            return x != o.x ? x < o.x : y != o.y ? y < o.y : w != o.w ? w < o.w : h < o.h;
        }
    };
    mutable std::map<PieceKey, gdip::UniqueImage> pieces_;  // drawn on the user-interface thread only
};
