/*
 * Keeps one 32-bit bottom-up DIB section together with its pixel pointer, rebuilt by Ensure only
 * when the requested size changes. A helper memory DC selects a bitmap for its lifetime and
 * restores the previous one on destruction.
 */
#include "ui/toolkit/LayerSurface.h"

bool CLayerSurface::Ensure(int width, int height, bool* recreated) {
    if (recreated) *recreated = false;
    if (bitmap_ && width == width_ && height == height_) return true;
    if (recreated) *recreated = true;
    Reset();
    // Reset has already run, so a failed or zero-sized request leaves the surface empty and
    // invalid.
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap_ || !bits) {
        Reset();
        return false;
    }
    bits_ = static_cast<uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return true;
}

void CLayerSurface::Reset() {
    bitmap_.reset();
    bits_ = nullptr;
    width_ = height_ = 0;
}

uint32_t CLayerSurface::Pixel(int x, int y) const {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    ::GdiFlush();
    // Rows are stored bottom-up, so row y lives at height - 1 - y: with height 10, y 0 reads
    // stored row 9. GdiFlush first completes any pending GDI drawing into the bits.
    return bits_[static_cast<size_t>(height_ - 1 - y) * width_ + x];
}

CSelectedBitmapDc::CSelectedBitmapDc(HDC compatibleWith, HBITMAP bitmap) : dc_(::CreateCompatibleDC(compatibleWith)) {
    if (dc_ && bitmap) previous_ = ::SelectObject(dc_.get(), bitmap);
}

CSelectedBitmapDc::~CSelectedBitmapDc() {
    if (dc_ && previous_) ::SelectObject(dc_.get(), previous_);
}
