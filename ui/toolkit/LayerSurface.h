// A client-sized 32-bit DIB section that windows compose into. It persists
// between pushes: a partial repaint changes only its clipped area.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/WinHandle.h"

class CLayerSurface {
public:
    CLayerSurface() = default;
    CLayerSurface(const CLayerSurface&) = delete;
    CLayerSurface& operator=(const CLayerSurface&) = delete;

    // Recreates the surface (cleared to transparent) when its size differs,
    // telling so through `recreated`; false when it cannot be created.
    bool Ensure(int width, int height, bool* recreated = nullptr);
    void Reset();

    HBITMAP Bitmap() const { return static_cast<HBITMAP>(bitmap_.get()); }
    bool IsValid() const { return bitmap_.valid(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // 0xAARRGGBB of a pixel (premultiplied, as stored); 0 outside the surface.
    uint32_t Pixel(int x, int y) const;

private:
    win::UniqueGdiObject bitmap_;
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// A memory DC compatible with another DC, with a bitmap selected for its
// lifetime (the previous one selected back before the DC is deleted).
class CSelectedBitmapDc {
public:
    CSelectedBitmapDc(HDC compatibleWith, HBITMAP bitmap);
    ~CSelectedBitmapDc();
    CSelectedBitmapDc(const CSelectedBitmapDc&) = delete;
    CSelectedBitmapDc& operator=(const CSelectedBitmapDc&) = delete;
    HDC get() const { return dc_.get(); }

private:
    win::UniqueMemoryDc dc_;
    HGDIOBJ previous_ = nullptr;
};
