/*
 * Draws the label's text with the shadow helper or, when an outline colour is set, four times in
 * that colour shifted one pixel each way, then once in the text colour on top.
 */
#include "ui/toolkit/LayerLabelCtrl.h"

void CLayerLabelCtrl::Draw(HDC dc) {
    if (text_.empty() || !font_) return;
    RECT textRect = TextRect();
    if (outlineColor_ == kNoColor) {
        DrawTextWithShadow(dc, textRect, textColor_);
        return;
    }
    // Only the four straight shifts are used, with no diagonals.
    const POINT shifts[] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (const POINT& shift : shifts) {
        RECT shifted = textRect;
        ::OffsetRect(&shifted, shift.x, shift.y);
        DrawLayerText(dc, text_, shifted, font_, outlineColor_, format_);
    }
    // Drawn last, so the main text covers the outline copies.
    DrawLayerText(dc, text_, textRect, font_, textColor_, format_);
}

void CLayerLabelCtrl::OnLButtonUp(UINT, int, int, bool*) {
    if (clickable_) PostCommand();
}
