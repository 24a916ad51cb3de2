// The GDI+ drawing routines of the drawn controls: fills, text, nine-part and
// three-part pictures. Every call makes and frees its own graphics object, so
// it works on any device context, including a 32-bit layered surface.
#pragma once

#include <windows.h>

#include <string>

#include "ui/toolkit/GdiPlusApi.h"

class CImage;

// Every toolkit fill and text is nearly opaque: on a layered surface an alpha
// of 255 would be indistinguishable from "never drawn" for nothing, and areas
// left untouched stay fully transparent.
constexpr BYTE kLayerAlpha = 254;
// A colour that is not set.
constexpr COLORREF kNoColor = static_cast<COLORREF>(-1);

// Text format flags of the controls.
enum LayerTextFormat : int {
    kTextVCenter = 0x0001,
    kTextBottom = 0x0002,  // when kTextVCenter is clear
    kTextHCenter = 0x0010,
    kTextRight = 0x0020,   // when kTextHCenter is clear
    kTextEllipsisChar = 0x0100,
    kTextEllipsisWord = 0x0200,  // when kTextEllipsisChar is clear
    kTextNoClip = 0x0400,
    kTextNoWrap = 0x1000,
};

// The process-wide text smoothing switch (anti-aliased text when on).
void SetTextSmoothing(bool on);
bool IsTextSmoothing();

// COLORREF (0x00BBGGRR) and alpha to GDI+ ARGB (0xAARRGGBB).
constexpr gdip::ARGB LayerColor(COLORREF colour, BYTE alpha) {
    return (static_cast<gdip::ARGB>(alpha) << 24) | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) |
           ((colour >> 16) & 0xFFu);
}

void FillLayerRect(HDC dc, const RECT& rect, COLORREF colour, BYTE alpha = kLayerAlpha);
// Draws `text` into the layout rectangle with the format flags; nothing without
// a font or with alpha 0.
void DrawLayerText(HDC dc, const std::wstring& text, const RECT& rect, gdip::GpFont* font, COLORREF colour,
                   int format, BYTE alpha = kLayerAlpha);
// Corners unscaled, edges stretched along one axis, the centre along both;
// `centre` is in picture pixels.
void DrawNineGrid(HDC dc, const CImage* image, const RECT& dest, const RECT& centre);
// Two unscaled caps and a stretched middle, along x (`vertical` false, at the
// picture's own height from the destination's top) or along y (at its own
// width from the destination's left).
void DrawThreePart(HDC dc, const CImage* image, const RECT& dest, int cap1, int cap2, bool vertical);
