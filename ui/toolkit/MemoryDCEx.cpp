/*
 * Sends drawing on a rectangle of a target DC into a bitmap in a memory DC, which is copied back
 * with one BitBlt on destruction. A viewport shift lets callers use target coordinates.
 */
#include "ui/toolkit/MemoryDCEx.h"

CMemoryDCEx::CMemoryDCEx(HDC target, const RECT& area, bool dibSection)
    : target_(target), area_(area), dc_(::CreateCompatibleDC(target)) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    // With an empty rectangle or no DC there is no bitmap, so IsValid is false and nothing is
    // copied.
    if (!dc_ || width <= 0 || height <= 0) return;
    if (dibSection) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(::CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    } else {
        bitmap_.reset(::CreateCompatibleBitmap(target, width, height));
    }
    if (!bitmap_) return;
    // With area.left 100, the viewport shift maps target x 100 to bitmap x 0.
    previous_ = ::SelectObject(dc_.get(), bitmap_.get());
    ::SetViewportOrgEx(dc_.get(), -area.left, -area.top, nullptr);
}

CMemoryDCEx::~CMemoryDCEx() {
    if (!IsValid()) return;
    ::SetViewportOrgEx(dc_.get(), 0, 0, nullptr);
    ::BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, dc_.get(), 0, 0,
             SRCCOPY);
    // Restores the old selection before the members release the bitmap.
    if (previous_) ::SelectObject(dc_.get(), previous_);
}
